// The terminal's bytes for colours, moves and glyphs (see TermEncode.h).
#include "host/terminal/TermEncode.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "host/terminal/Cp437.h"
#include "host/terminal/Translit.h"

namespace {

std::string Csi(int n, char final, bool omitOne) {
    char b[24];
    if (omitOne && n == 1) std::snprintf(b, sizeof b, "\x1b[%c", final);
    else std::snprintf(b, sizeof b, "\x1b[%d%c", n, final);
    return b;
}

}  // namespace

int AnsiColor(int pcColor) {
    static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[pcColor & 7];
}

namespace {

std::string WorkOutSgr(bool fromKnown, TextAttr from, TextAttr to) {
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

}  // namespace

namespace {

struct KnownSgr {
    uint8_t length;   // plus one, once worked out
    char bytes[23];
};

// Worked out once for each pair: an update weighs it many times a row.
const KnownSgr& Sgr(bool fromKnown, TextAttr from, TextAttr to) {
    static KnownSgr known[2][256][256];
    KnownSgr& k = known[fromKnown][fromKnown ? from : 0][to];
    if (k.length == 0) {
        const std::string b = WorkOutSgr(fromKnown, from, to);
        std::memcpy(k.bytes, b.data(), b.size() < sizeof k.bytes ? b.size() : sizeof k.bytes);
        k.length = uint8_t(b.size() + 1);
    }
    return k;
}

}  // namespace

std::string SgrFor(bool fromKnown, TextAttr from, TextAttr to) {
    const KnownSgr& k = Sgr(fromKnown, from, to);
    return std::string(k.bytes, size_t(k.length - 1));
}

size_t SgrLength(TextAttr from, TextAttr to) { return size_t(Sgr(true, from, to).length - 1); }

std::string MoveBytes(const TermCursor& have, int col, int row, bool controls) {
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
    // Relative moves: a CR first or not (not after the last column, where
    // terminals differ on where a step goes), then up or down (line feeds,
    // which never scroll here, the target being on the screen), then along.
    for (bool cr : {false, true}) {
        if (!cr && have.wrap) continue;
        std::string m = cr ? "\r" : "";
        const int from = cr ? 1 : have.col;
        if (row > have.row) {
            const std::string down = Csi(row - have.row, 'B', true);
            m += controls && row - have.row < int(down.size()) ? std::string(size_t(row - have.row), '\n') : down;
        } else if (row < have.row) {
            m += Csi(have.row - row, 'A', true);
        }
        if (col > from) m += Csi(col - from, 'C', true);
        else if (col < from) {
            const std::string left = Csi(from - col, 'D', true);
            m += controls && from - col < int(left.size()) ? std::string(size_t(from - col), '\b') : left;
        }
        if (m.size() < best.size()) best = m;
    }
    return best;
}

void AppendGlyph(std::string* buf, TermCharset charset, uint8_t c) {
    if (charset == TermUtf8) {
        char u[4];
        buf->append(u, Cp437ToUtf8(c, u));
    } else if (charset == TermCp437NoC1 && c >= 0x80 && c <= 0x9F) {
        static const auto kPlain = [] {
            std::array<char, 32> plain;
            for (int i = 0; i < 32; ++i) {
                const int near = TranslitNearest(Cp437ToUnicode(uint8_t(0x80 + i)));
                plain[size_t(i)] = near >= 0x20 && near < 0x7F ? char(near) : '?';
            }
            return plain;
        }();
        *buf += kPlain[c - 0x80];
    } else {
        *buf += char(Cp437Printable(c));
    }
}
