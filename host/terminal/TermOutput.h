// What goes to the caller's terminal: the seam's cursor, colour and control
// bytes turned into ANSI/VT bytes in CP437 or UTF-8.
//
// Two cursors are kept: the one the plug-in means (moved by every call, the
// same model as the test host's screen) and the one the terminal has. Bytes
// for a move or a colour are made only when a character, a clear or a wait
// needs them, and only when the two differ, each by the shortest form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/Host.h"

enum TermCharset : uint8_t {
    TermCp437 = 0,
    TermUtf8 = 1,
};

struct TermCursor {
    int col = 1, row = 1;    // 1-based
    bool wrap = false;       // the last column was written: the next glyph starts a new line
    bool known = false;      // false until something fixes it (a clear, a move)
};

struct TermOut {
    TermCharset charset = TermCp437;
    std::string buf;              // bytes not sent yet
    TermCursor want;              // where the plug-in's next character goes
    TextAttr wantAttr = 0x07;     // the plug-in's current colour
    TermCursor have;              // the terminal's cursor
    TextAttr haveAttr = 0x07;
    bool haveAttrKnown = false;
};

// A fresh output: nothing known about the terminal.
void OutReset(TermOut* out, TermCharset charset);

// The seam's operations.
void OutGlyph(TermOut* out, uint8_t c);          // any byte, shown as its CP437 character
void OutPutChar(TermOut* out, uint8_t c);        // HostPutChar: 13 and 10 end a line
void OutText(TermOut* out, const char* bytes, size_t n);   // HostPrintf text, control bytes
                                                            // interpreted (a 9 is dropped)
void OutSetColor(TermOut* out, TextAttr attr);
void OutGoto(TermOut* out, int col, int row);
void OutClearToEol(TermOut* out);
void OutClearScreen(TermOut* out);
void OutCarriageReturn(TermOut* out);
void OutNewLine(TermOut* out);
void OutBackspace(TermOut* out);

// Bytes that act on the terminal by themselves (screen files' own escape
// sequences); afterwards the terminal's cursor and colour count as unknown.
void OutRawSequence(TermOut* out, const char* bytes, size_t n);

// Brings the terminal to the plug-in's cursor and colour (before a screen
// file's own drawing starts from there).
void OutSyncAll(TermOut* out);

// A character of a screen file drawn with the file's own colours at the
// terminal's cursor, wherever that is; CR and LF likewise.
void OutFileGlyph(TermOut* out, uint8_t c);
void OutFileNewLine(TermOut* out, bool afterCR);

// Brings the terminal's cursor to the plug-in's (before a wait, so that the
// caller sees the cursor where it is meant to be).
void OutSyncCursor(TermOut* out);

// Sets the terminal back to its plain colours (at the end of a run).
void OutPlainColors(TermOut* out);

// The shortest SGR sequence taking a terminal in colour from (fromKnown
// false: anything) to colour to. Intensity and blink can only be turned off
// by a reset (SGR 0), which older terminals need.
std::string SgrFor(bool fromKnown, TextAttr from, TextAttr to);

// The ANSI colour index 0-7 of a PC colour 0-7.
int AnsiColor(int pcColor);
