// The wall as the sysop's tools write it out: taken from the plug-in once
// its settings and wall are loaded, then put as text, JSON or an HTML page.
// The writers never touch the host; only TakeWall does.
#pragma once

#include <string>
#include <vector>

#include "host/Host.h"
#include "host/terminal/TermOutput.h"

struct ToolLine {
    int number = 0;               // 1 for the top (oldest) line, as --delete N counts
    std::string text;             // CP437, one byte per character
    std::vector<TextAttr> attr;   // one per character of text
    int offset = 0;               // blanks before it where the display centres it in MaxChar
    int column = 0, row = 0;      // where the display puts its first character (from 1; shown lines)
    std::string writer;           // CP437
    bool dated = false;           // false for a record without a (whole) date
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;   // the full year
};

struct ToolWall {
    bool shown = false;   // each line as callers see it, rather than as stored
    int numLines = 0, maxChar = 0;
    std::vector<ToolLine> lines;
};

// The wall loaded into the plug-in, with a host open: each line as stored
// (macro codes as typed, every digit), or as the wall display shows it to
// the host's reader.
ToolWall TakeWall(bool shown);

// One run of characters in one colour.
struct ColorRun {
    int start, length;
    TextAttr attr;
};
std::vector<ColorRun> ColorRuns(const ToolLine& line);

// CP437 bytes as UTF-8: control bytes as the PC's glyphs, NUL as a blank.
std::string Utf8Of(const std::string& cp437);
// A UTF-8 text as a JSON string. Besides what JSON requires, <, > and & are
// escaped, so the text can go inside an HTML page's script or attribute
// without becoming markup.
std::string JsonString(const std::string& utf8);

// One line of text per line of the wall: its number, text, writer, date
// and time, in columns.
std::string WallText(const ToolWall& wall);
// The wall as a JSON object; README.md describes it.
std::string WallJson(const ToolWall& wall);
// One standalone page of the wall in its colours, titled title (UTF-8):
// inline CSS, no script, nothing from outside (its policy forbids both);
// each line centred as the display centres it, its writer and date on
// hover, focus and to a screen reader. Every character from the wall is
// escaped.
std::string WallHtml(const ToolWall& wall, const std::string& title);

// The main screen as a page of the same kind: the 80 x 24 cells a caller's
// terminal shows (screen, drawn from a shown wall) as CP437 glyphs in their
// colours, a grid that keeps its shape and fills the window's width. Each
// line of the wall whose cells are there as drawn is text that takes the
// focus (a tap) and then shows its writer and date, which a screen reader
// reads after it; the rest of the screen, the frame, is hidden from it.
std::string ScreenHtml(const ToolWall& wall, const TermCell (&screen)[TermRows][TermCols],
                       const std::string& title);
