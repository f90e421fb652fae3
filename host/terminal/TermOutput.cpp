// ANSI/VT output with the least bytes for moves and colours.
#include "host/terminal/TermOutput.h"

#include <cstdio>

#include "host/terminal/Cp437.h"

namespace {

constexpr int kCols = 80, kRows = 24;

void Append(TermOut* out, const char* s) { out->buf += s; }

// The bytes that show CP437 character c in the output's character set;
// never a control byte.
void AppendGlyph(TermOut* out, uint8_t c) {
    if (out->charset == TermUtf8) {
        char u[4];
        out->buf.append(u, Cp437ToUtf8(c, u));
    } else {
        out->buf += char(Cp437Printable(c));
    }
}

std::string Csi(int n, char final, bool omitOne) {
    char b[24];
    if (omitOne && n == 1) std::snprintf(b, sizeof b, "\x1b[%c", final);
    else std::snprintf(b, sizeof b, "\x1b[%d%c", n, final);
    return b;
}

// The bytes that take the terminal's cursor from have to (col, row).
std::string MoveBytes(const TermCursor& have, int col, int row) {
    std::string best;
    char b[24];
    if (row == 1 && col == 1) best = "\x1b[H";
    else if (col == 1) {
        std::snprintf(b, sizeof b, "\x1b[%dH", row);
        best = b;
    } else {
        std::snprintf(b, sizeof b, "\x1b[%d;%dH", row, col);
        best = b;
    }
    if (!have.known) return best;
    auto consider = [&](const std::string& s) {
        if (s.size() < best.size()) best = s;
    };
    if (have.row == row) {
        if (col == 1) consider("\r");
        else if (!have.wrap && col < have.col) {
            consider(Csi(have.col - col, 'D', true));
            if (have.col - col <= 3) consider(std::string(size_t(have.col - col), '\b'));
        } else if (!have.wrap && col > have.col) {
            consider(Csi(col - have.col, 'C', true));
        }
    } else if (row == have.row + 1 && col == 1) {
        consider("\r\n");
    }
    return best;
}

bool SamePlace(const TermCursor& a, const TermCursor& b) {
    return a.known && b.known && a.col == b.col && a.row == b.row && a.wrap == b.wrap;
}

void SyncAttr(TermOut* out) {
    if (out->haveAttrKnown && out->haveAttr == out->wantAttr) return;
    out->buf += SgrFor(out->haveAttrKnown, out->haveAttr, out->wantAttr);
    out->haveAttr = out->wantAttr;
    out->haveAttrKnown = true;
}

// Moves the terminal's cursor where the plug-in's is, when that is known.
void SyncPos(TermOut* out) {
    if (!out->want.known || SamePlace(out->want, out->have)) return;
    if (out->want.wrap) {
        // Only reachable by writing the last column; the cursor stands there.
        if (!(out->have.known && out->have.row == out->want.row && out->have.col == kCols && !out->have.wrap)) {
            out->buf += MoveBytes(out->have, kCols, out->want.row);
            out->have = TermCursor{kCols, out->want.row, false, true};
        }
        return;
    }
    out->buf += MoveBytes(out->have, out->want.col, out->want.row);
    out->have = out->want;
}

// The plug-in's cursor goes to the start of the next line; at the bottom
// row the screen scrolls, which only a real line feed there does.
void WantNewLine(TermOut* out) {
    TermCursor& w = out->want;
    if (!w.known) {
        Append(out, "\r\n");
        out->have.known = false;
        return;
    }
    if (w.row < kRows) {
        w = TermCursor{1, w.row + 1, false, true};
        return;
    }
    if (!(out->have.known && out->have.row == kRows)) {
        out->buf += MoveBytes(out->have, 1, kRows);
        out->have = TermCursor{1, kRows, false, true};
    }
    Append(out, "\r\n");
    w = TermCursor{1, kRows, false, true};
    out->have = w;
}

}  // namespace

int AnsiColor(int pcColor) {
    static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[pcColor & 7];
}

std::string SgrFor(bool fromKnown, TextAttr from, TextAttr to) {
    const int fg = to & 7, bg = (to >> 4) & 7;
    const bool bold = to & 0x08, blink = to & 0x80;
    char b[8];
    std::string reset = "0";
    if (bold) reset += ";1";
    if (blink) reset += ";5";
    if (fg != 7) {
        std::snprintf(b, sizeof b, ";3%d", AnsiColor(fg));
        reset += b;
    }
    if (bg != 0) {
        std::snprintf(b, sizeof b, ";4%d", AnsiColor(bg));
        reset += b;
    }
    std::string best = reset;
    const bool wasBold = from & 0x08, wasBlink = from & 0x80;
    if (fromKnown && !(wasBold && !bold) && !(wasBlink && !blink)) {
        std::string inc;
        auto add = [&](const char* p) {
            if (!inc.empty()) inc += ';';
            inc += p;
        };
        if (bold && !wasBold) add("1");
        if (blink && !wasBlink) add("5");
        if (fg != (from & 7)) {
            std::snprintf(b, sizeof b, "3%d", AnsiColor(fg));
            add(b);
        }
        if (bg != ((from >> 4) & 7)) {
            std::snprintf(b, sizeof b, "4%d", AnsiColor(bg));
            add(b);
        }
        if (inc.empty()) return "";
        if (inc.size() < best.size()) best = inc;
    }
    return "\x1b[" + best + "m";
}

void OutReset(TermOut* out, TermCharset charset) {
    *out = TermOut{};
    out->charset = charset;
}

void OutGlyph(TermOut* out, uint8_t c) {
    TermCursor& w = out->want;
    if (w.known && w.wrap) {
        if (w.row < kRows) {
            bool autoWrap = SamePlace(w, out->have);
            w = TermCursor{1, w.row + 1, false, true};
            if (autoWrap) out->have = w;
        } else if (SamePlace(w, out->have)) {
            // The terminal wraps and scrolls by itself.
            w = TermCursor{1, kRows, false, true};
            out->have = w;
        } else {
            WantNewLine(out);
        }
    }
    SyncPos(out);
    SyncAttr(out);
    if (w.known && w.col == kCols && w.row == kRows) {
        // Writing the bottom right cell makes some terminals scroll at once;
        // it is left as it was.
        w.wrap = true;
        return;
    }
    AppendGlyph(out, c);
    if (!w.known) return;
    if (w.col == kCols) w.wrap = true;
    else ++w.col;
    out->have = w;
}

void OutCarriageReturn(TermOut* out) {
    if (!out->want.known) {
        Append(out, "\r");
        out->have.known = false;
        return;
    }
    out->want.col = 1;
    out->want.wrap = false;
}

void OutNewLine(TermOut* out) { WantNewLine(out); }

void OutBackspace(TermOut* out) {
    if (!out->want.known) {
        Append(out, "\b");
        out->have.known = false;
        return;
    }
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
    col = col < 1 ? 1 : col > kCols ? kCols : col;
    row = row < 1 ? 1 : row > kRows ? kRows : row;
    out->want = TermCursor{col, row, false, true};
}

void OutClearToEol(TermOut* out) {
    SyncPos(out);
    SyncAttr(out);
    Append(out, "\x1b[K");
    // Terminals differ on whether this ends a pending wrap.
    if (out->have.wrap) out->have.known = false;
}

void OutClearScreen(TermOut* out) {
    // The cleared cells are blank on black, whatever the colour.
    if (!out->haveAttrKnown || (out->haveAttr & 0x70) != 0) {
        if ((out->wantAttr & 0x70) == 0) {
            SyncAttr(out);
        } else {
            Append(out, "\x1b[0m");
            out->haveAttr = 0x07;
            out->haveAttrKnown = true;
        }
    }
    Append(out, "\x1b[H\x1b[2J");
    out->want = TermCursor{1, 1, false, true};
    out->have = out->want;
}

void OutRawSequence(TermOut* out, const char* bytes, size_t n) {
    out->buf.append(bytes, n);
    out->have.known = false;
    out->want.known = false;
    out->haveAttrKnown = false;
}

void OutSyncCursor(TermOut* out) { SyncPos(out); }

void OutSyncAll(TermOut* out) {
    SyncPos(out);
    SyncAttr(out);
}

void OutFileGlyph(TermOut* out, uint8_t c) {
    AppendGlyph(out, c);
    out->have.known = out->want.known = false;
}

void OutFileNewLine(TermOut* out, bool afterCR) {
    Append(out, afterCR ? "\n" : "\r\n");
    out->have.known = out->want.known = false;
}

void OutPlainColors(TermOut* out) {
    if (out->haveAttrKnown && out->haveAttr == 0x07) return;
    Append(out, "\x1b[0m");
    out->haveAttr = 0x07;
    out->haveAttrKnown = true;
}
