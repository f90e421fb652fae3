#!/usr/bin/env python3
"""tools/check_includes on small trees written to a temporary directory."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_includes")

# A tree that keeps every arrow: the layers of the plug-in, the seam, a host
# with its own headers, the generated version header, system headers.
CLEAN = {
    "host/Host.h": "#include <cstdint>\nint PluginMain(int argc, char** argv);\n",
    "host/HostData.h": "#pragma once\n",
    "host/IniFile.h": "#pragma once\n",
    "host/IniFile.cpp": '#include "host/IniFile.h"\n',
    "host/terminal/Term.h": '#include "host/Host.h"\n',
    "host/terminal/Term.cpp": '#include "host/terminal/Term.h"\n#include "host/IniFile.h"\n#include "QaxVersion.h"\n',
    "config/Settings.h": '#include "host/Host.h"\n',
    "store/Wall.cpp": '#include "store/Wall.h"\n#include "config/Settings.h"\n#include "host/HostData.h"\n',
    "store/Wall.h": "#include <cstddef>\n",
    "viewers/WallView.cpp": '#include "store/Wall.h"\n#include "QaxVersion.h"\n',
    "flow/Flow.cpp": '#include "viewers/WallView.h"\n#include "sysop/Xtra.h"\n',
    "sysop/Xtra.h": '#include "store/Wall.h"\n',
    "app/main.cpp": '#include "host/terminal/Term.h"\n#include "flow/Flow.h"\n',
    "tests/flow/FlowTest.cpp": '#include "host/terminal/Term.h"\n#include "flow/Flow.h"\n',
}


def run(extra):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**CLEAN, **extra}.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return r.returncode, r.stdout.splitlines()


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("a clean tree passes", {}, 0, []),
            ("a cycle of two folders", {"sysop/Xtra.cpp": '#include "flow/Flow.h"\n'}, 1,
             ["include cycle: flow -> sysop -> flow (flow/Flow.cpp:2 includes sysop/Xtra.h; "
              "sysop/Xtra.cpp:1 includes flow/Flow.h)"]),
            ("a cycle of three folders", {"store/Back.cpp": '#include "flow/Flow.h"\n'}, 1,
             ["include cycle: flow -> sysop -> store -> flow (flow/Flow.cpp:2 includes sysop/Xtra.h; "
              "sysop/Xtra.h:1 includes store/Wall.h; store/Back.cpp:1 includes flow/Flow.h)",
              "include cycle: flow -> viewers -> store -> flow (flow/Flow.cpp:1 includes viewers/WallView.h; "
              "viewers/WallView.cpp:1 includes store/Wall.h; store/Back.cpp:1 includes flow/Flow.h)"]),
            ("a plug-in includes a terminal header", {"viewers/Show.cpp": '#include "host/terminal/Term.h"\n'}, 1,
             ["viewers/Show.cpp:1: a plug-in folder includes the host header host/terminal/Term.h"]),
            ("a plug-in includes the INI lookup", {"config/Cache.cpp": '\n  # include "host/IniFile.h"\n'}, 1,
             ["config/Cache.cpp:2: a plug-in folder includes the host header host/IniFile.h"]),
            ("a host includes the flow", {"host/terminal/Run.cpp": '#include "host/Host.h"\n#include "flow/Flow.h"\n'},
             1, ["host/terminal/Run.cpp:2: a host includes the plug-in header flow/Flow.h"]),
            ("the seam's own file includes the store", {"host/Host.cpp": '#include "store/Wall.h"\n'}, 1,
             ["host/Host.cpp:1: a host includes the plug-in header store/Wall.h"]),
        ]
        for name, extra, rc, lines in cases:
            with self.subTest(name):
                got_rc, got = run(extra)
                self.assertEqual(got, lines)
                self.assertEqual(got_rc, rc)


if __name__ == "__main__":
    unittest.main()
