// The whole 80x24 screen of the test host as text, compared with a golden
// file: a test asserts every cell and colour at once, and a change shows as
// a diff of the rows it touches.
#pragma once

#include <string>

#include "tests/support/TestHost.h"

namespace th {

// The screen as text: the characters (CP437 shown as its glyphs, in UTF-8),
// then the foreground and the background of each cell (one hex digit each;
// a background of 8 or more blinks), one line per row.
std::string ScreenDump(const Cell (&screen)[24][80]);

// Compares ScreenDump of the current screen with the golden file at path
// (relative to tests/) and fails the test with the rows that differ. With
// QAX_GOLDEN_UPDATE=1 in the environment the file is written instead.
void ExpectScreen(const std::string& goldenPath);

}  // namespace th
