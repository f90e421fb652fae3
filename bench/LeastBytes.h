// The least bytes that turn one screen of a terminal into another: what the
// bytes benchmark and the end-to-end tests measure the terminal host
// against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include <vterm.h>

#include "host/Host.h"

namespace bench {

// The parameters of the shortest SGR from one colour to the next, where
// intensity and blink go off only through a reset; 0 when they are the same.
inline size_t LeastSgr(TextAttr from, TextAttr to) {
    if (from == to) return 0;
    auto digits = [](int fg, int bg, bool bold, bool blink, bool reset, TextAttr was) {
        size_t params = 0, n = 0;
        auto add = [&](size_t len) {
            params += len;
            ++n;
        };
        if (reset) add(1);
        if (bold && (reset || !(was & 0x08))) add(1);
        if (blink && (reset || !(was & 0x80))) add(1);
        if (reset ? fg != 7 : fg != (was & 7)) add(2);
        if (reset ? bg != 0 : bg != ((was >> 4) & 7)) add(2);
        return params + (n ? n - 1 : 0) + 3;   // ESC [ ... m and the separators
    };
    int fg = to & 7, bg = (to >> 4) & 7;
    bool bold = to & 0x08, blink = to & 0x80;
    size_t best = digits(fg, bg, bold, blink, true, from);
    bool mustReset = ((from & 0x08) && !bold) || ((from & 0x80) && !blink);
    if (!mustReset) best = std::min(best, digits(fg, bg, bold, blink, false, from));
    return best;
}

inline size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// A screen as the caller's terminal has it: characters (Unicode, 0 for an
// erased cell, taken as a blank) and PC attributes, the cursor (1-based;
// wrap when the last column was just written) and the current colour.
struct Screen {
    uint32_t ch[24][80];
    TextAttr attr[24][80];
    int col = 1, row = 1;
    bool wrap = false;
    TextAttr pen = 0x07;
    bool Same(const Screen& o, int c, int r) const {
        auto blank = [](uint32_t u) { return u == 0 ? uint32_t(' ') : u; };
        return blank(ch[r - 1][c - 1]) == blank(o.ch[r - 1][c - 1]) && attr[r - 1][c - 1] == o.attr[r - 1][c - 1];
    }
    bool Blank(int c, int r) const { return ch[r - 1][c - 1] == 0 || ch[r - 1][c - 1] == ' '; }
};

// The shortest of the moves a terminal takes from (c0, r0) to (c, r): the
// absolute one, CR, CR LF, the relative ones and backspaces, and CR or CR LF
// followed by a step right.
inline size_t LeastMove(int c0, int r0, int c, int r) {
    if (c0 == c && r0 == r) return 0;
    size_t best = r == 1 && c == 1 ? 3 : c == 1 ? 3 + Digits(r) : 4 + Digits(r) + Digits(c);
    auto right = [](int n) { return n == 1 ? size_t(3) : 3 + Digits(n); };
    if (r == r0) {
        if (c == 1) best = std::min<size_t>(best, 1);
        if (c > c0) best = std::min(best, right(c - c0));
        if (c < c0) best = std::min(best, std::min(right(c0 - c), size_t(c0 - c)));
        if (c > 1) best = std::min(best, 1 + right(c - 1));
    } else if (c == c0) {
        best = std::min(best, right(r > r0 ? r - r0 : r0 - r));
    }
    if (r == r0 + 1) best = std::min(best, c == 1 ? size_t(2) : 2 + right(c - 1));
    return best;
}

// The least bytes that turn screen a into screen b: every cell whose
// character or colour changes written (each by the shortest move to it, or
// by writing the unchanged cells on the way when that is shorter, and the
// shortest SGR), a row's end erased where that is shorter, or the whole
// screen cleared first; then the cursor where b has it. The bottom right
// cell is never written.
inline size_t LeastChange(const Screen& a, const Screen& b) {
    auto fromScreen = [&](const Screen& start, size_t opening) {
        size_t total = opening;
        int col = start.col, row = start.row;
        bool wrap = start.wrap;
        TextAttr pen = start.pen;
        for (int r = 1; r <= 24; ++r) {
            auto changed = [&](int c) { return !(c == 80 && r == 24) && !start.Same(b, c, r); };
            // The row written from column from to to (inclusive), from the
            // state given; what it costs, and the state after.
            auto writeRun = [&](int from, int to, int* cCol, int* cRow, bool* cWrap, TextAttr* cPen) {
                size_t cost = 0;
                for (int c = from; c <= to; ++c) {
                    if (!changed(c)) continue;
                    size_t move = *cWrap && c == 1 && *cRow == r - 1 ? 0 : LeastMove(*cCol, *cRow, c, r);
                    if (*cRow == r && !*cWrap && c > *cCol) {
                        size_t through = 0;
                        TextAttr p = *cPen;
                        for (int g = *cCol; g < c; ++g) {
                            through += LeastSgr(p, b.attr[r - 1][g - 1]) + 1;
                            p = b.attr[r - 1][g - 1];
                        }
                        if (through < move) {
                            move = through;
                            *cPen = p;
                        }
                    }
                    cost += move + LeastSgr(*cPen, b.attr[r - 1][c - 1]) + 1;
                    *cPen = b.attr[r - 1][c - 1];
                    *cRow = r;
                    *cWrap = c == 80;
                    *cCol = c == 80 ? 80 : c + 1;
                }
                return cost;
            };
            int c1 = col, r1 = row;
            bool w1 = wrap;
            TextAttr p1 = pen;
            size_t plain = writeRun(1, 80, &c1, &r1, &w1, &p1);
            // Erasing from the first changed cell of the row's blank tail.
            int tail = 81;
            while (tail > 1 && b.Blank(tail - 1, r) && b.attr[r - 1][tail - 2] == b.attr[r - 1][79]) --tail;
            int first = tail;
            while (first <= 80 && !changed(first)) ++first;
            size_t erased = size_t(-1);
            int c2 = col, r2 = row;
            bool w2 = wrap;
            TextAttr p2 = pen;
            if (first <= 80) {
                erased = writeRun(1, first - 1, &c2, &r2, &w2, &p2);
                erased += LeastMove(c2, r2, first, r) + LeastSgr(p2, b.attr[r - 1][79]) + 3;
                c2 = first;
                r2 = r;
                w2 = false;
                p2 = b.attr[r - 1][79];
            }
            if (erased < plain) {
                total += erased;
                col = c2, row = r2, wrap = w2, pen = p2;
            } else {
                total += plain;
                col = c1, row = r1, wrap = w1, pen = p1;
            }
        }
        return total + (col == b.col && row == b.row && wrap == b.wrap ? 0 : LeastMove(col, row, b.col, b.row));
    };
    size_t best = fromScreen(a, 0);
    // Cleared in the colour of b's bottom right cell, then drawn.
    Screen cleared = a;
    const TextAttr blank = b.attr[23][79];
    for (auto& r : cleared.ch) std::fill(std::begin(r), std::end(r), uint32_t(' '));
    for (auto& r : cleared.attr) std::fill(std::begin(r), std::end(r), blank);
    cleared.col = cleared.row = 1;
    cleared.wrap = false;
    cleared.pen = blank;
    return std::min(best, fromScreen(cleared, LeastSgr(a.pen, blank) + 7));
}

// A PC attribute from libvterm's colours (an indexed colour, else the
// terminal's plain one) and its bold and blink.
inline TextAttr PcAttr(const VTermColor& fg, const VTermColor& bg, bool bold, bool blink) {
    static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int f = VTERM_COLOR_IS_DEFAULT_FG(&fg) || !VTERM_COLOR_IS_INDEXED(&fg) ? 7 : kPc[fg.indexed.idx & 7];
    const int b = VTERM_COLOR_IS_DEFAULT_BG(&bg) || !VTERM_COLOR_IS_INDEXED(&bg) ? 0 : kPc[bg.indexed.idx & 7];
    return TextAttr(f | (bold ? 8 : 0) | (b << 4) | (blink ? 0x80 : 0));
}

// The terminal's cursor and its current colour (what a cell written now
// takes) into s.
inline void ReadCursorAndPen(VTerm* vt, Screen* s) {
    VTermState* state = vterm_obtain_state(vt);
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    s->row = pos.row + 1;
    s->col = pos.col + 1;
    VTermValue bold, blink, fg, bg;
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    s->pen = PcAttr(fg.color, bg.color, bold.boolean, blink.boolean);
}

}  // namespace bench
