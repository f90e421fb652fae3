// What a terminal shows after some bytes, as libvterm draws them: so a test
// can say that the host's bytes draw the screen other bytes draw, or the
// screen the host's model holds.
#pragma once

#include <vterm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/terminal/Cp437.h"

namespace shown {

// A terminal of 80 x 24 fed bytes in CP437 (converted for libvterm, whose
// 8-bit mode is no CP437) or in UTF-8.
struct Vt {
    VTerm* vt;
    VTermScreen* screen;
    bool utf8;
    explicit Vt(bool utf8Bytes = false) : utf8(utf8Bytes) {
        vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    Vt(const Vt&) = delete;
    Vt& operator=(const Vt&) = delete;
    ~Vt() { vterm_free(vt); }

    void Feed(const std::string& bytes) {
        std::string in;
        for (char b : bytes) {
            char u[4];
            if (utf8 || uint8_t(b) < 0x80) in += b;
            else in.append(u, Cp437ToUtf8(uint8_t(b), u));
        }
        vterm_input_write(vt, in.data(), in.size());
    }
    VTermScreenCell Cell(int col, int row) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
        return cell;
    }
    // The character, a blank for an erased cell.
    uint32_t Char(int col, int row) const {
        uint32_t u = Cell(col, row).chars[0];
        return u == 0 ? ' ' : u;
    }
    // The cell's colours as a PC attribute: light grey on black for the
    // terminal's defaults, bold as the bright foreground.
    TextAttr Attr(int col, int row) const {
        static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        const VTermScreenCell c = Cell(col, row);
        int fg = 7, bg = 0;
        if (!VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.fg)) fg = kPc[c.fg.indexed.idx & 7];
        if (!VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && VTERM_COLOR_IS_INDEXED(&c.bg)) bg = kPc[c.bg.indexed.idx & 7];
        return TextAttr(fg | (c.attrs.bold ? 8 : 0) | (bg << 4) | (c.attrs.blink ? 0x80 : 0));
    }
    void Cursor(int* col, int* row) const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        *col = pos.col + 1;
        *row = pos.row + 1;
    }
};

inline std::string Colour(const VTermColor& c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return "-";
    if (VTERM_COLOR_IS_INDEXED(&c)) return std::to_string(c.indexed.idx);
    return "rgb";
}

// Whether a character draws nothing: a blank, or a no-break space.
inline bool Blank(uint32_t u) { return u == 0 || u == ' ' || u == 0xA0; }

// Each cell as "row,col char fg/bg attributes", as libvterm keeps it, then
// the cursor. A blank cell is as a viewer sees it: its background and
// blink, not the foreground (or bold) it would draw a glyph in.
inline std::vector<std::string> Screen(const std::string& bytes, bool utf8 = false) {
    Vt t(utf8);
    t.Feed(bytes);
    std::vector<std::string> cells;
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            const VTermScreenCell cell = t.Cell(c, r);
            char b[96];
            if (Blank(cell.chars[0])) {
                std::snprintf(b, sizeof b, "%d,%d blank on %s%s", r, c, Colour(cell.bg, false).c_str(),
                              cell.attrs.blink ? " blink" : "");
                cells.push_back(b);
                continue;
            }
            std::snprintf(b, sizeof b, "%d,%d U+%04X %s/%s%s%s%s", r, c, unsigned(t.Char(c, r)),
                          Colour(cell.fg, true).c_str(), Colour(cell.bg, false).c_str(), cell.attrs.bold ? " bold" : "",
                          cell.attrs.blink ? " blink" : "", cell.attrs.reverse ? " reverse" : "");
            cells.push_back(b);
        }
    int col = 0, row = 0;
    t.Cursor(&col, &row);
    cells.push_back("cursor " + std::to_string(row) + "," + std::to_string(col));
    return cells;
}

}  // namespace shown
