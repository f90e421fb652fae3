#!/usr/bin/env python3
"""A telnet caller posting one line: caller.py PORT NAME TEXT [HOLD]

Answers no telnet option (the service then takes a CP437 terminal), waits
for each screen's words and exits 0 once the line is posted and the
service has closed the connection; 1 with what it saw, if not. With HOLD
(a path) he waits at the main menu until that file exists.
"""

import os

import socket
import sys
import time


def main(port, name, text, hold=None):
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=20)
    seen = b""

    def wait_for(words, seconds=15):
        nonlocal seen
        end = time.monotonic() + seconds
        while words not in seen:
            s.settimeout(max(0.1, end - time.monotonic()))
            try:
                got = s.recv(4096)
            except socket.timeout:
                got = b""
            if not got or time.monotonic() > end:
                raise SystemExit(f"no {words!r} in what came:\n{seen[-2000:]!r}")
            seen += got

    wait_for(b"Your name: ")
    print("name prompt")
    s.sendall(name.encode() + b"\r\n")
    wait_for(b"Stats")
    if hold:
        print("at the main menu")
        sys.stdout.flush()
        end = time.monotonic() + 60
        while not os.path.exists(hold) and time.monotonic() < end:
            time.sleep(0.1)
    time.sleep(0.3)
    s.sendall(b"\x1b[C\r")            # Add
    wait_for(b"Post as")
    s.sendall(b"\r")                  # under his real name
    wait_for(b"Current attribute")
    s.sendall(text.encode() + b"\r")
    wait_for(b"[ENTER]")
    s.sendall(b"\r")
    s.settimeout(10)
    while s.recv(4096):               # the service ends the session
        pass
    print("posted")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
