#!/usr/bin/env python3
"""The --check example of doc/settings.md, run on the sample board.

The page states its mistakes in a block after <!-- check-example: edits -->
and what `qaxline --check` prints after <!-- check-example: output -->. This
applies the edits to a fresh copy of the board, runs the real binary on it
and compares its output line for line, and its exit status, so the page's
line numbers follow the board.

    check_example_test.py DOC QAXLINE BOARD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def block_after(text, marker):
    at = text.find(marker)
    if at < 0:
        sys.exit(f"no {marker} in the page")
    m = re.compile(r"```[a-z]*\n(.*?)```", re.S).search(text, at + len(marker))
    if not m:
        sys.exit(f"no fenced block after {marker}")
    return m.group(1).splitlines()


def line_end(data):
    return b"\r\n" if b"\r\n" in data else b"\n"


def key_of(line):
    """The key a line of the INI sets, or None for a comment or no setting."""
    s = line.strip()
    if not s or s[0] in ";#[" or "=" not in s:
        return None
    return s.split("=", 1)[0].strip().lower()


def edit_ini(board, change):
    """change(lines, key_index) edits the INI's lines in place."""
    path = os.path.join(board, "QAXLINE.INI")
    data = open(path, "rb").read()
    end = line_end(data)
    lines = data.decode("latin-1").split(end.decode())
    index = {}
    for i, line in enumerate(lines):
        index.setdefault(key_of(line), i)
    change(lines, index)
    open(path, "wb").write(end.decode().join(lines).encode("latin-1"))


def apply(board, edit):
    op, _, rest = edit.partition(" ")
    if op == "set":
        key, sep, value = rest.partition("=")
        key = key.strip()
        if not sep or not key:
            sys.exit(f"set without KEY = VALUE: {edit}")

        def change(lines, index):
            if key.lower() not in index:
                sys.exit(f"set: the sample board sets no {key}")
            lines[index[key.lower()]] = f"{key} = {value.strip()}"
        edit_ini(board, change)
    elif op == "rename":
        old, new = rest.split()

        def change(lines, index):
            if old.lower() not in index:
                sys.exit(f"rename: the sample board sets no {old}")
            i = index[old.lower()]
            written, sep, value = lines[i].partition("=")
            lines[i] = written.replace(written.strip(), new, 1) + sep + value
        edit_ini(board, change)
    elif op == "append":
        name, _, line = rest.partition(" ")
        path = os.path.join(board, name)
        data = open(path, "rb").read()
        end = line_end(data)
        if data and not data.endswith(b"\n"):
            data += end
        open(path, "wb").write(data + line.encode("latin-1") + end)
    elif op == "remove":
        os.remove(os.path.join(board, rest.strip()))
    else:
        sys.exit(f"unknown edit: {edit}")


def main():
    doc, qaxline, board = sys.argv[1:4]
    text = open(doc, encoding="utf-8").read()
    edits = [e for e in block_after(text, "<!-- check-example: edits -->") if e.strip()]
    shown = block_after(text, "<!-- check-example: output -->")
    command = shown[0].split()
    if command[:3] != ["$", "qaxline", "--check"] or "--system" not in command:
        sys.exit(f"the output block does not start with `$ qaxline --check --system DIR`: {shown[0]}")
    shown_dir = command[command.index("--system") + 1]
    if "$ echo $?" not in shown:
        sys.exit("the output block gives no `$ echo $?`")
    at = shown.index("$ echo $?")
    expected, expected_status = shown[1:at], int(shown[at + 1])

    work = tempfile.mkdtemp(prefix="qaxline-doc-")
    try:
        copy = os.path.join(work, "board")
        shutil.copytree(board, copy)
        for edit in edits:
            apply(copy, edit)
        run = subprocess.run([qaxline] + command[2:command.index("--system")] + ["--system", copy]
                             + command[command.index("--system") + 2:],
                             capture_output=True, timeout=60)
        got = run.stdout.decode("latin-1").replace(copy, shown_dir).splitlines()
    finally:
        shutil.rmtree(work)

    failed = False
    for i in range(max(len(expected), len(got))):
        want = expected[i] if i < len(expected) else "(nothing)"
        have = got[i] if i < len(got) else "(nothing)"
        if want != have:
            print(f"line {i + 1}:\n  the page says: {want}\n  qaxline says:  {have}")
            failed = True
    if run.returncode != expected_status:
        print(f"exit status: the page says {expected_status}, qaxline ends with {run.returncode}")
        failed = True
    if run.stderr:
        print("qaxline wrote to standard error:\n" + run.stderr.decode("latin-1"))
        failed = True
    if failed:
        print(f"{doc}: its --check example is not what qaxline says on the sample board")
        return 1
    print(f"the --check example: {len(edits)} edits, {len(expected)} lines and status {expected_status} as qaxline gives them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
