#!/usr/bin/env python3
"""The JSON that qaxline writes against the schemas doc/formats.md gives for it.

  json_schema_test.py FORMATS_MD QAXLINE BOARD

Runs the built qaxline on a copy of the sample board, with a wall and a
statistics log of every kind of line, and validates --list --json, --export
json and --stats --json against the schemas of doc/formats.md; what a schema can't say
(the runs cover the text, the lines are numbered in order) is checked here.
Also the exit statuses of the commands as qaxline's main returns them.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import jsonschema


def schemas(readme):
    """The schemas doc/formats.md marks with <!-- json-schema: NAME -->."""
    text = open(readme, encoding="utf-8").read()
    found = {}
    for m in re.finditer(r"<!-- json-schema: ([a-z-]+) -->\s*```json\n(.*?)```", text, re.S):
        found[m.group(1)] = json.loads(m.group(2))
    return found


def record(text, attrs, writer, date):
    """A 191-byte wall record: text and writer CP437, attributes per char."""
    attr = bytes(attrs[i] if i < len(attrs) else attrs[-1] for i in range(80))
    return text.ljust(80, b"\0")[:80] + attr + writer.ljust(26, b"\0")[:26] + bytes(date)


def stat(writer, day, month, year, alt, kind):
    return writer.ljust(26, b"\0") + bytes([day, month, year, alt, kind])


def check_wall(doc, view, num_lines):
    assert doc["view"] == view, doc["view"]
    assert doc["settings"]["NumLines"] == num_lines
    assert [l["index"] for l in doc["lines"]] == list(range(1, num_lines + 1))
    for line in doc["lines"]:
        at = 0
        for run in line["runs"]:
            assert run["start"] == at, line
            at += run["length"]
        assert at == len(line["text"]), line


def run(qaxline, *args):
    return subprocess.run([qaxline, *args], capture_output=True, timeout=60)


def main(argv):
    readme, qaxline, board = argv[1:4]
    found = schemas(readme)
    assert set(found) == {"qaxline-wall", "qaxline-stats"}, sorted(found)
    for schema in found.values():
        jsonschema.Draft7Validator.check_schema(schema)
    wall_schema = jsonschema.Draft7Validator(found["qaxline-wall"])
    stats_schema = jsonschema.Draft7Validator(found["qaxline-stats"])

    problems = []
    with tempfile.TemporaryDirectory(prefix="qaxjson.") as tmp:
        system = os.path.join(tmp, "board")
        shutil.copytree(board, system)
        ini = os.path.join(system, "QAXLINE.INI")
        with open(ini, "ab") as f:
            f.write(b"\nStripDigits = Yes\nMaxDigits = 2\n")
        lines = [
            record(b"Caf\x82 \x01 \xc9\xcd\xbb", [0x1E, 0x1E, 0x1E, 0x1E, 0x07, 0x8C, 0x07, 0x0B], b"Jos\x82",
                   [22, 12, 126, 10, 30]),
            record(b"Call 555-1234 |n", [0x0A], b"Ann Other", [5, 1, 99, 0, 5]),
            record(b'Esc\x1b\x07"\\<script>&', [0x4F], b'"><img src=x>', [0, 0, 0, 0, 0]),
            record(b"W" * 80, [0xF1], b"Z" * 26, [31, 12, 255, 23, 59]),
        ]
        with open(os.path.join(system, "QAXLINE.Q22"), "wb") as f:
            f.write(b"".join(lines))
        with open(os.path.join(system, "QAXLINE.STF"), "wb") as f:
            f.write(b"".join([stat(b"Ann", 5, 1, 99, 0, 1), stat(b"Sam\x82", 6, 2, 125, 1, 0),
                              stat(b"Sam\x82", 6, 2, 125, 0, 2), stat(b"Bob", 1, 1, 100, 0, 7)]))

        cases = [
            (["--list", "--json"], wall_schema, "stored"),
            (["--export", "json"], wall_schema, "shown"),
            (["--stats", "--json"], stats_schema, None),
            (["--stats", "--json", "--user-count", "0"], stats_schema, None),
        ]
        for args, validator, view in cases:
            done = run(qaxline, "--system", system, *args)
            if done.returncode != 0:
                problems.append(f"{args}: exit status {done.returncode}: {done.stderr!r}")
                continue
            doc = json.loads(done.stdout.decode("utf-8"))
            for error in validator.iter_errors(doc):
                problems.append(f"{args}: {error.message} at {list(error.path)}")
            if view:
                try:
                    check_wall(doc, view, 12)
                except AssertionError as e:
                    problems.append(f"{args}: {e}")
        os.remove(os.path.join(system, "QAXLINE.STF"))
        done = run(qaxline, "--system", system, "--stats", "--json")
        for error in stats_schema.iter_errors(json.loads(done.stdout.decode("utf-8"))):
            problems.append(f"--stats --json, no log: {error.message}")

        # The exit statuses, one line on standard error for each failure.
        statuses = [
            (["--list"], 0),
            (["--delete", "13"], 2),
            (["--bogus"], 2),
            (["--json"], 2),
        ]
        for args, expected in statuses:
            done = run(qaxline, "--system", system, *args)
            if done.returncode != expected:
                problems.append(f"{args}: exit status {done.returncode}, not {expected}")
            if expected != 0 and not done.stderr.startswith(b"qaxline: "):
                problems.append(f"{args}: {done.stderr!r}")
        done = run(qaxline, "--system", os.path.join(tmp, "nowhere"), "--list")
        if done.returncode != 3 or done.stderr.count(b"\n") != 1:
            problems.append(f"no system directory: {done.returncode} {done.stderr!r}")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
