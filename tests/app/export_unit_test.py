#!/usr/bin/env python3
"""dist/'s path unit and service that export the wall when it changes.

  export_unit_test.py DIST QAXLINE BOARD

DIST holds the units as the build configured them (the installed binary's
path filled in).

The path unit watches the wall file of the service's system directory and
starts that service; the service's command, with its settings as a drop-in
would give them and the built qaxline in place of the installed one, writes
the export. systemd-analyze, where there is one, finds nothing wrong with
either unit.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def keys(path):
    """The unit file's Key=value lines, each key's values in order."""
    found = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line[0] in "#;[":
            continue
        key, _, value = line.partition("=")
        found.setdefault(key, []).append(value)
    return found


def main(argv):
    dist, qaxline, board = argv[1:4]
    problems = []
    service = keys(os.path.join(dist, "qaxline-export.service"))
    path = keys(os.path.join(dist, "qaxline-export.path"))
    env = dict(e.split("=", 1) for e in service["Environment"])
    if path.get("Unit") != ["qaxline-export.service"]:
        problems.append(f"the path unit starts {path.get('Unit')}")
    if path.get("PathChanged") != [env["QAXLINE_SYSTEM"] + "/QAXLINE.Q22"]:
        problems.append(f"the path unit watches {path.get('PathChanged')}, not the service's wall")
    if service.get("Type") != ["oneshot"]:
        problems.append("the service is not a oneshot")

    with tempfile.TemporaryDirectory(prefix="qaxunit.") as tmp:
        system = os.path.join(tmp, "board")
        shutil.copytree(board, system)
        for fmt, mark in [("html", b"<!DOCTYPE html>"), ("json", b'"format": "qaxline-wall"')]:
            out = os.path.join(tmp, "wall." + fmt)
            given = {"QAXLINE_SYSTEM": system, "QAXLINE_EXPORT_FORMAT": fmt, "QAXLINE_EXPORT_FILE": out}
            command = re.sub(r"\$\{(\w+)\}", lambda m: given[m.group(1)], service["ExecStart"][0]).split()
            installed = command[0]
            if not (os.path.isabs(installed) and installed.endswith("/bin/qaxline")):
                problems.append(f"the service runs {installed}")
            done = subprocess.run([qaxline] + command[1:], capture_output=True, timeout=60)
            if done.returncode != 0 or not os.path.exists(out) or mark not in open(out, "rb").read():
                problems.append(f"{fmt}: exit status {done.returncode}, {done.stderr!r}")

        analyze = shutil.which("systemd-analyze")
        if analyze:
            units = os.path.join(tmp, "units")
            os.mkdir(units)
            for name in ("qaxline-export.path", "qaxline-export.service"):
                text = open(os.path.join(dist, name), encoding="utf-8").read()
                open(os.path.join(units, name), "w", encoding="utf-8").write(
                    text.replace(installed, os.path.abspath(qaxline)))
            # The units' manual page, as installed, for verify's look at Documentation=.
            man1 = os.path.join(tmp, "man", "man1")
            os.makedirs(man1)
            shutil.copy(os.path.join(board, os.pardir, "doc", "qaxline.1"), man1)
            done = subprocess.run([analyze, "verify", os.path.join(units, "qaxline-export.path"),
                                   os.path.join(units, "qaxline-export.service")],
                                  capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, MANPATH=os.path.join(tmp, "man")))
            # Only what is said of these two units counts, not of the machine's others.
            said = [l for l in (done.stdout + done.stderr).splitlines() if "qaxline-export" in l]
            problems += said

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
