// What goes to the caller's terminal: the seam's cursor, colour and control
// bytes turned into ANSI/VT bytes in CP437 or UTF-8.
//
// The output keeps two grids of 80 x 24 cells: the screen the plug-in has
// drawn and the one the terminal shows, and a cursor and a colour for each.
// Drawing changes only the first. OutUpdate, at the points where the caller
// must see the screen, sends the least bytes that turn the second into the
// first (TermUpdate.cpp): so keys typed ahead cost only their net change.
//
// The grids hold what the terminal would show had every drawing gone out at
// once: a cell erased takes the colour the terminal would be in then (a
// clear screen's blanks, a scroll's new row). The bottom right cell is never
// written (some terminals scroll when it is); text that runs past it moves
// the screen up a line and goes on at the start of the last row, as a
// newline there does, and the character written there shows once it has
// moved up. Until the first clear or move nothing is known of the terminal's
// screen or cursor (a BBS's screen is still there): what is drawn then goes
// out as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/Host.h"

enum TermCharset : uint8_t {
    TermCp437 = 0,
    TermUtf8 = 1,
    // CP437 to a terminal not known to draw it (one that said nothing of its
    // set, a Latin-1 or VT one): it may take the bytes 0x80-0x9F as C1
    // controls (0x9B as CSI), so those glyphs go as their nearest plain
    // characters.
    TermCp437NoC1 = 2,
};

constexpr int TermCols = 80, TermRows = 24;

struct TermCursor {
    int col = 1, row = 1;    // 1-based
    bool wrap = false;       // the last column was written: the next glyph starts a new line
    bool known = false;      // false until something fixes it (a clear, a move)
};

struct TermCell {
    uint8_t ch = ' ';        // CP437
    TextAttr attr = 0x07;
    bool known = false;      // drawn (or, on the terminal, known to be there)
};

struct TermOut {
    TermCharset charset = TermCp437;
    // The terminal is known to erase in its current background (else an
    // erase is taken to leave black, as many BBS terminals do).
    bool eraseInColour = false;
    // The bytes are a screen file's: moves by CR and escape sequences only.
    bool fileMoves = false;
    std::string buf;              // bytes not sent yet
    TermCell screen[TermRows][TermCols];   // what the plug-in has drawn
    TermCell shown[TermRows][TermCols];    // what the terminal shows
    TermCursor want;              // where the plug-in's next character goes
    TextAttr wantAttr = 0x07;     // the plug-in's current colour
    TermCursor have;              // the terminal's cursor
    TextAttr haveAttr = 0x07;     // the terminal's colour
    bool haveAttrKnown = false;
    // The colour the terminal would be in had each drawing gone out at once,
    // and whether a clear would find it known (not after a screen file's
    // own sequences): what a clear or a scroll leaves takes it.
    TextAttr drawnAttr = 0x07;
    bool drawnKnown = false;
    TextAttr fileAttr = 0x07;     // a screen file's colour while it draws
    TermCursor fileSaved;         // where a screen file's ESC [ s left the cursor
};

// Whether an erase, a clear or a scroll leaves blanks in attr's colours on
// every terminal the output may go to: on black without blink, or where the
// terminal is known to erase in its current colour.
inline bool OutErasesIn(const TermOut& out, TextAttr attr) {
    return !(attr & 0x80) && ((attr & 0x70) == 0 || out.eraseInColour);
}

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

// A screen file's own drawing, from the plug-in's cursor and colour on: its
// characters in its colours, CR and LF, and its drawing sequences (ESC [
// with digits and ';' and one of the finals m H f A B C D J K s u), as a
// terminal draws them.
void OutFileBegin(TermOut* out);
void OutFileGlyph(TermOut* out, uint8_t c);
void OutFileCarriageReturn(TermOut* out);
void OutFileNewLine(TermOut* out, bool afterCR);
void OutFileSequence(TermOut* out, const char* bytes, size_t n);

// Appends the least bytes that bring the terminal to the plug-in's screen,
// cursor included (TermUpdate.cpp).
void OutUpdate(TermOut* out);

// Sets the terminal back to its plain colours (at the end of a run, after
// the last update).
void OutPlainColors(TermOut* out);

