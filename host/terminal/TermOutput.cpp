// The plug-in's drawing and its screen files, into the output's screen
// model; until the screen is known, straight to the terminal.
#include "host/terminal/TermOutput.h"

#include "host/terminal/TermEncode.h"

#include <cstring>

namespace {

constexpr int kCols = TermCols, kRows = TermRows;

TermCell& At(TermCell (*grid)[TermCols], int col, int row) { return grid[row - 1][col - 1]; }

// --- before the screen is known: the bytes go out as they come ---------------

void StreamAttr(TermOut* out, TextAttr attr) {
    out->drawnAttr = attr;
    out->drawnKnown = true;
    if (out->haveAttrKnown && out->haveAttr == attr) return;
    out->buf += SgrFor(out->haveAttrKnown, out->haveAttr, attr);
    out->haveAttr = attr;
    out->haveAttrKnown = true;
}

// A move of the terminal's unknown cursor.
void StreamMove(TermOut* out, const char* bytes) {
    out->buf += bytes;
    out->have.known = false;
}

// Bytes that act on the terminal by themselves: afterwards its cursor and
// colour count as unknown.
void StreamRaw(TermOut* out, const char* bytes, size_t n) {
    out->buf.append(bytes, n);
    out->have.known = false;
    out->haveAttrKnown = false;
    out->drawnKnown = false;
}

// --- the model -------------------------------------------------------------------

// The screen moves up a line. The terminal's goes with it at once, by a line
// feed on its last row in the colour the new row is to have, so the two grids
// move together and what is still to be sent moves with them.
void Scroll(TermOut* out) {
    TermCursor& h = out->have;
    if (!(h.known && h.row == kRows)) out->buf += MoveBytes(h, 1, kRows, !out->fileMoves);
    if (!out->haveAttrKnown || out->haveAttr != out->drawnAttr) {
        out->buf += SgrFor(out->haveAttrKnown, out->haveAttr, out->drawnAttr);
        out->haveAttr = out->drawnAttr;
        out->haveAttrKnown = true;
    }
    out->buf += "\r\n";
    h = TermCursor{1, kRows, false, true};
    // The row scrolled in is blank in that colour only where the terminal is
    // known to fill it so (many BBS terminals fill in black): elsewhere the
    // model does not know it, and the next update draws what it must.
    const bool filledInColour = OutErasesIn(*out, out->drawnAttr);
    for (TermCell (*grid)[TermCols] : {out->screen, out->shown}) {
        std::memmove(grid[0], grid[1], sizeof(TermCell) * kCols * (kRows - 1));
        const bool known = grid == out->screen || filledInColour;
        for (TermCell& c : grid[kRows - 1]) c = TermCell{' ', out->drawnAttr, known};
    }
}

// The plug-in's cursor to the start of the next line; on the last row the
// screen moves up.
void ModelNewLine(TermOut* out) {
    TermCursor& w = out->want;
    w.col = 1;
    w.wrap = false;
    if (w.row < kRows) ++w.row;
    else Scroll(out);
}

// A character at the plug-in's cursor, which moves on; after the last column
// the next one starts a new line.
void DrawCell(TermOut* out, uint8_t c, TextAttr attr) {
    TermCursor& w = out->want;
    if (w.wrap) ModelNewLine(out);
    At(out->screen, w.col, w.row) = TermCell{c, attr, true};
    if (w.col == kCols) w.wrap = true;
    else ++w.col;
}

// Cells from .. to of a row erased in attr.
void Erase(TermOut* out, int row, int from, int to, TextAttr attr) {
    for (int c = from; c <= to; ++c) At(out->screen, c, row) = TermCell{' ', attr, true};
}

// The column the cursor stands on: a pending wrap stands on the last one.
int CursorColumn(const TermCursor& w) { return w.wrap ? kCols : w.col; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A screen file's SGR parameters on its colour, as a terminal takes them
// into the PC attribute's bits.
void FileSgr(TermOut* out, const int* p, int n) {
    TextAttr& a = out->fileAttr;
    if (n == 0) a = 0x07;
    for (int i = 0; i < n; ++i) {
        const int v = p[i];
        if (v == 0) a = 0x07;
        else if (v == 1) a |= 0x08;
        else if (v == 22) a &= ~0x08;
        else if (v == 5 || v == 6) a |= 0x80;
        else if (v == 25) a &= ~0x80;
        else if (v >= 30 && v <= 37) a = TextAttr((a & ~0x07) | AnsiColor(v - 30));
        else if (v == 39) a = TextAttr((a & ~0x07) | 0x07);
        else if (v >= 40 && v <= 47) a = TextAttr((a & ~0x70) | (AnsiColor(v - 40) << 4));
        else if (v == 49) a &= ~0x70;
        else if (v >= 90 && v <= 97) a = TextAttr((a & ~0x07) | AnsiColor(v - 90) | 0x08);
        else if (v >= 100 && v <= 107) a = TextAttr((a & ~0x70) | (AnsiColor(v - 100) << 4));
    }
    out->drawnAttr = a;
}

}  // namespace

void OutReset(TermOut* out, TermCharset charset) {
    *out = TermOut{};
    out->charset = charset;
}

void OutGlyph(TermOut* out, uint8_t c) {
    if (!out->want.known) {
        StreamAttr(out, out->wantAttr);
        AppendGlyph(&out->buf, out->charset, c);
        return;
    }
    DrawCell(out, c, out->wantAttr);
    out->drawnAttr = out->wantAttr;
    out->drawnKnown = true;
}

void OutCarriageReturn(TermOut* out) {
    if (!out->want.known) return StreamMove(out, "\r");
    out->want.col = 1;
    out->want.wrap = false;
}

void OutNewLine(TermOut* out) {
    if (!out->want.known) return StreamMove(out, "\r\n");
    ModelNewLine(out);
}

void OutBackspace(TermOut* out) {
    if (!out->want.known) return StreamMove(out, "\b");
    if (out->want.col > 1 && !out->want.wrap) --out->want.col;
    else if (out->want.wrap) out->want.col = kCols - 1;
    out->want.wrap = false;
}

void OutPutChar(TermOut* out, uint8_t c) {
    if (c == 13) OutCarriageReturn(out);
    else if (c == 10) OutNewLine(out);
    else OutGlyph(out, c);
}

void OutText(TermOut* out, const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(bytes[i]);
        switch (c) {
        case 13: OutCarriageReturn(out); break;
        case 10: OutNewLine(out); break;
        case 12: OutClearScreen(out); break;
        case 7: out->wantAttr = 0x07; break;
        case 3: out->wantAttr = HostInputColor; break;
        case 8: OutBackspace(out); break;
        case 9: break;
        default: OutGlyph(out, c); break;
        }
    }
}

void OutSetColor(TermOut* out, TextAttr attr) { out->wantAttr = attr; }

void OutGoto(TermOut* out, int col, int row) {
    out->want = TermCursor{Clamp(col, 1, kCols), Clamp(row, 1, kRows), false, true};
}

void OutClearToEol(TermOut* out) {
    if (!out->want.known) {
        StreamAttr(out, out->wantAttr);
        out->buf += "\x1b[K";
        return;
    }
    Erase(out, out->want.row, CursorColumn(out->want), kCols, out->wantAttr);
    out->drawnAttr = out->wantAttr;
    out->drawnKnown = true;
}

// The cleared cells are blank on black, whatever the colour: in the colour
// the terminal is in when that has a black background, else in the
// plug-in's when that has one, else light grey.
void OutClearScreen(TermOut* out) {
    TextAttr pen = 0x07;
    if (out->drawnKnown && (out->drawnAttr & 0x70) == 0) pen = out->drawnAttr;
    else if ((out->wantAttr & 0x70) == 0) pen = out->wantAttr;
    for (int r = 1; r <= kRows; ++r) Erase(out, r, 1, kCols, pen);
    out->want = TermCursor{1, 1, false, true};
    out->drawnAttr = pen;
    out->drawnKnown = true;
}

void OutFileBegin(TermOut* out) {
    if (!out->want.known) return StreamAttr(out, out->wantAttr);
    out->fileAttr = out->drawnAttr = out->wantAttr;
    out->drawnKnown = true;
    out->fileSaved = out->want;
}

void OutFileGlyph(TermOut* out, uint8_t c) {
    if (!out->want.known) return AppendGlyph(&out->buf, out->charset, c);
    DrawCell(out, c, out->fileAttr);
}

void OutFileCarriageReturn(TermOut* out) {
    if (!out->want.known) return StreamRaw(out, "\r", 1);
    out->want.col = 1;
    out->want.wrap = false;
    out->drawnKnown = false;
}

void OutFileNewLine(TermOut* out, bool afterCR) {
    if (!out->want.known) return StreamMove(out, afterCR ? "\n" : "\r\n");
    ModelNewLine(out);
}

void OutFileSequence(TermOut* out, const char* bytes, size_t n) {
    if (!out->want.known) return StreamRaw(out, bytes, n);
    out->drawnKnown = false;
    // ESC [ params final; the parameters are digits and ';' only.
    int p[16] = {}, count = 0;
    bool any = false;
    for (size_t i = 2; i + 1 < n; ++i) {
        if (bytes[i] == ';') {
            if (count < 16) ++count;
            any = true;
        } else if (count < 16) {
            p[count] = p[count] * 10 + (bytes[i] - '0');
            if (p[count] > 9999) p[count] = 9999;
            any = true;
        }
    }
    if (any && count < 16) ++count;
    const int n1 = count > 0 && p[0] > 0 ? p[0] : 1;
    TermCursor& w = out->want;
    const TextAttr a = out->fileAttr;
    switch (bytes[n - 1]) {
    case 'm': FileSgr(out, p, count); break;
    case 'H':
    case 'f': w = TermCursor{Clamp(count > 1 && p[1] > 0 ? p[1] : 1, 1, kCols), Clamp(n1, 1, kRows), false, true}; break;
    case 'A': w = TermCursor{CursorColumn(w), Clamp(w.row - n1, 1, kRows), false, true}; break;
    case 'B': w = TermCursor{CursorColumn(w), Clamp(w.row + n1, 1, kRows), false, true}; break;
    case 'C': w = TermCursor{Clamp(CursorColumn(w) + n1, 1, kCols), w.row, false, true}; break;
    case 'D': w = TermCursor{Clamp(CursorColumn(w) - n1, 1, kCols), w.row, false, true}; break;
    case 'J':
        if (p[0] == 2) {
            for (int r = 1; r <= kRows; ++r) Erase(out, r, 1, kCols, a);
        } else if (p[0] == 1) {
            for (int r = 1; r < w.row; ++r) Erase(out, r, 1, kCols, a);
            Erase(out, w.row, 1, CursorColumn(w), a);
        } else if (p[0] == 0) {
            Erase(out, w.row, CursorColumn(w), kCols, a);
            for (int r = w.row + 1; r <= kRows; ++r) Erase(out, r, 1, kCols, a);
        }
        break;
    case 'K':
        if (p[0] == 2) Erase(out, w.row, 1, kCols, a);
        else if (p[0] == 1) Erase(out, w.row, 1, CursorColumn(w), a);
        else if (p[0] == 0) Erase(out, w.row, CursorColumn(w), kCols, a);
        break;
    case 's': out->fileSaved = w; break;
    case 'u':
        if (out->fileSaved.known) w = TermCursor{out->fileSaved.col, out->fileSaved.row, false, true};
        break;
    default: break;
    }
}

void OutPlainColors(TermOut* out) {
    if (out->haveAttrKnown && out->haveAttr == 0x07) return;
    out->buf += "\x1b[0m";
    out->haveAttr = 0x07;
    out->haveAttrKnown = true;
}
