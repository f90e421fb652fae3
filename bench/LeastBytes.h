// The least bytes that turn one screen of a terminal into another, as a
// viewer sees them: what the bytes benchmark and the end-to-end tests
// measure the terminal host against.
//
// The model of costs: one byte a glyph (CP437); an SGR sequence its bytes,
// from the pen the terminal is in, where intensity and blink go off only
// through a reset (SGR 0); a move the shortest of CUP, and of an optional
// CR, then line feeds (or CUU/CUD), then CUF/CUB (or backspaces); an erase
// to the row's end (ESC [ K, 3 bytes) in the pen's colours; a clear (ESC [ H
// ESC [ 2 J, 7 bytes) once at the start. An erase or a clear is counted only
// in a pen without blink on black (any background where the terminal is
// known to erase in its colour). Cells compare as a viewer sees them: a blank
// (a space, an erased cell, a no-break space) by its background and blink
// only. The bottom right cell is never written. Within this model the least
// is exact over the plans that treat the rows top to bottom and each row left
// to right (a search over the cursor's column, the pen and whether the row's
// rest was erased); every plan found is replayed through libvterm from the
// first screen, and must give the second.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include <vterm.h>

#include "host/Host.h"

namespace bench {

inline int AnsiOf(int pc) {
    static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[pc & 7];
}

// The shortest SGR from one colour to the next, where intensity and blink
// go off only through a reset; empty when they are the same.
inline std::string SgrBytes(TextAttr from, TextAttr to) {
    if (from == to) return "";
    const int fg = to & 7, bg = (to >> 4) & 7;
    const bool bold = to & 0x08, blink = to & 0x80;
    auto make = [&](bool reset) {
        std::string p;
        auto add = [&](const std::string& s) {
            if (!p.empty()) p += ';';
            p += s;
        };
        if (reset) add("0");
        if (bold && (reset || !(from & 0x08))) add("1");
        if (blink && (reset || !(from & 0x80))) add("5");
        if (reset ? fg != 7 : fg != (from & 7)) add("3" + std::to_string(AnsiOf(fg)));
        if (reset ? bg != 0 : bg != ((from >> 4) & 7)) add("4" + std::to_string(AnsiOf(bg)));
        return "\x1b[" + p + "m";
    };
    std::string best = make(true);
    const bool mustReset = ((from & 0x08) && !bold) || ((from & 0x80) && !blink);
    if (!mustReset) {
        std::string inc = make(false);
        if (inc.size() < best.size()) best = inc;
    }
    return best;
}

inline size_t LeastSgr(TextAttr from, TextAttr to) { return SgrBytes(from, to).size(); }

inline std::string CsiN(int n, char final) { return n == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(n) + final; }

// The shortest move from (c0, r0) (wrap: the last column was just written)
// to (c, r).
inline std::string MoveSeq(int c0, int r0, bool wrap, int c, int r) {
    if (c0 == c && r0 == r) return "";
    std::string best = r == 1 && c == 1 ? "\x1b[H" : c == 1 ? "\x1b[" + std::to_string(r) + "H"
                                                          : "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
    for (bool cr : {false, true}) {
        if (!cr && wrap) continue;
        std::string m = cr ? "\r" : "";
        const int from = cr ? 1 : c0;
        if (r > r0) {
            const std::string down = CsiN(r - r0, 'B');
            m += r - r0 < int(down.size()) ? std::string(size_t(r - r0), '\n') : down;
        } else if (r < r0) {
            m += CsiN(r0 - r, 'A');
        }
        if (c > from) m += CsiN(c - from, 'C');
        else if (c < from) {
            const std::string left = CsiN(from - c, 'D');
            m += from - c < int(left.size()) ? std::string(size_t(from - c), '\b') : left;
        }
        if (m.size() < best.size()) best = m;
    }
    return best;
}

inline size_t LeastMove(int c0, int r0, int c, int r) { return MoveSeq(c0, r0, false, c, r).size(); }

// A screen as the caller's terminal has it: characters (Unicode, 0 for an
// erased cell) and PC attributes, the cursor (1-based) and the current
// colour.
struct Screen {
    uint32_t ch[24][80];
    TextAttr attr[24][80];
    int col = 1, row = 1;
    bool wrap = false;
    TextAttr pen = 0x07;
    bool Blank(int c, int r) const {
        const uint32_t u = ch[r - 1][c - 1];
        return u == 0 || u == ' ' || u == 0xA0;
    }
    // Whether cell (c, r) looks the same on both: a blank by its background
    // and blink only.
    bool Same(const Screen& o, int c, int r) const {
        if (Blank(c, r) && o.Blank(c, r)) return (attr[r - 1][c - 1] & 0xF0) == (o.attr[r - 1][c - 1] & 0xF0);
        return ch[r - 1][c - 1] == o.ch[r - 1][c - 1] && attr[r - 1][c - 1] == o.attr[r - 1][c - 1];
    }
};

inline void AppendUtf8(std::string* s, uint32_t u) {
    if (u < 0x80) *s += char(u);
    else if (u < 0x800) {
        *s += char(0xC0 | (u >> 6));
        *s += char(0x80 | (u & 0x3F));
    } else {
        *s += char(0xE0 | (u >> 12));
        *s += char(0x80 | ((u >> 6) & 0x3F));
        *s += char(0x80 | (u & 0x3F));
    }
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

// The screen libvterm holds.
inline Screen ScreenOf(VTerm* vt, VTermScreen* vts) {
    Screen s;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vts, VTermPos{r, c}, &cell);
            s.ch[r][c] = cell.chars[0];
            s.attr[r][c] = PcAttr(cell.fg, cell.bg, cell.attrs.bold, cell.attrs.blink);
        }
    ReadCursorAndPen(vt, &s);
    return s;
}

// What libvterm shows after the bytes that draw screen a, then plan.
inline Screen Replay(const Screen& a, const std::string& plan) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* vts = vterm_obtain_screen(vt);
    vterm_screen_reset(vts, 1);
    std::string draw = "\x1b[H\x1b[2J";
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            draw += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H\x1b[0m" + SgrBytes(0x07, a.attr[r - 1][c - 1]);
            const uint32_t u = a.ch[r - 1][c - 1];
            AppendUtf8(&draw, u == 0 ? ' ' : u);
        }
    draw += "\x1b[" + std::to_string(a.row) + ";" + std::to_string(a.col) + "H\x1b[0m" + SgrBytes(0x07, a.pen);
    draw += plan;
    vterm_input_write(vt, draw.data(), draw.size());
    const Screen s = ScreenOf(vt, vts);
    vterm_free(vt);
    return s;
}

namespace least {

constexpr size_t kNone = size_t(-1);

// A state between rows: the cursor, the pen, the bytes so far (glyphs as
// UTF-8, counted a byte each) and their count.
struct Node {
    int col, row;
    bool wrap;
    TextAttr pen;
    size_t cost;
    int parent;          // the node before, -1 for the start
    std::string bytes;   // this step's bytes
};

struct Plan {
    std::vector<Node> nodes;
    std::vector<int> layer;   // the nodes the rows so far can end in
};

inline bool Erasable(TextAttr a, bool eraseInColour) { return !(a & 0x80) && ((a & 0x70) == 0 || eraseInColour); }

// Row r of the plan: from each node in the layer, the least ways to make
// the row of b, ending in each cursor column and pen.
inline void Row(Plan* plan, const Screen& start, const Screen& b, int r, bool eraseInColour) {
    auto fine = [&](int c, int er) {
        if (r == 24 && c == 80) return true;
        if (er < 0) return start.Same(b, c, r);
        return b.Blank(c, r) && (b.attr[r - 1][c - 1] & 0xF0) == er;
    };
    bool any = false;
    for (int c = 1; c <= 80 && !any; ++c) any = !fine(c, -1);
    if (!any) return;

    // The pens worth being in: the row's colours, every foreground on the
    // backgrounds of its blanks, and the ones the layer comes in.
    std::vector<TextAttr> pens;
    int index[256];
    std::fill(std::begin(index), std::end(index), -1);
    auto addPen = [&](TextAttr a) {
        if (index[a] < 0) {
            index[a] = int(pens.size());
            pens.push_back(a);
        }
    };
    std::vector<int> erases = {-1};
    for (int c = 1; c <= 80; ++c) {
        const TextAttr a = b.attr[r - 1][c - 1];
        if (!b.Blank(c, r)) {
            addPen(a);
            continue;
        }
        for (int f = 0; f < 16; ++f) addPen(TextAttr((a & 0xF0) | f));
        if (Erasable(a, eraseInColour) && std::find(erases.begin(), erases.end(), a & 0xF0) == erases.end())
            erases.push_back(a & 0xF0);
    }
    for (int n : plan->layer) addPen(plan->nodes[size_t(n)].pen);
    const size_t P = pens.size(), E = erases.size();
    // dp over (column 1..81, pen, erase): the cursor there, the cells before
    // it done.
    struct Cell {
        size_t cost = kNone;
        int from = -1;      // the state before (an index), or -2 - node for an entry
        std::string bytes;  // the step's bytes
    };
    const size_t Q = 82;
    std::vector<Cell> dp(Q * P * E);
    auto at = [&](int q, size_t p, size_t e) { return (size_t(q) * P + p) * E + e; };
    auto relax = [&](size_t to, size_t cost, int from, std::string bytes) {
        if (cost < dp[to].cost) dp[to] = Cell{cost, from, std::move(bytes)};
    };
    auto glyph = [&](int c) {
        std::string g;
        const uint32_t u = b.ch[r - 1][c - 1];
        AppendUtf8(&g, b.Blank(c, r) ? ' ' : u);
        return g;
    };
    // The pens a cell can be written in.
    auto writePens = [&](int c, std::vector<size_t>* out) {
        out->clear();
        const TextAttr a = b.attr[r - 1][c - 1];
        if (!b.Blank(c, r)) out->push_back(size_t(index[a]));
        else
            for (int f = 0; f < 16; ++f) out->push_back(size_t(index[(a & 0xF0) | f]));
    };
    std::vector<size_t> wp;
    // Entries from the layer.
    int prefix = 1;   // cells before it are fine as they are
    while (prefix <= 80 && fine(prefix, -1)) ++prefix;
    for (int n : plan->layer) {
        const Node& nd = plan->nodes[size_t(n)];
        const size_t p = size_t(index[nd.pen]);
        for (int q = 1; q <= std::min(prefix, 80); ++q) {
            std::string m = MoveSeq(nd.col, nd.row, nd.wrap, q, r);
            relax(at(q, p, 0), nd.cost + m.size(), -2 - n, m);
        }
        // After the last column of the row above, a glyph goes on at the
        // start of this one.
        if (nd.wrap && nd.row == r - 1) {
            writePens(1, &wp);
            for (size_t p2 : wp) {
                std::string s = SgrBytes(nd.pen, pens[p2]) + glyph(1);
                relax(at(2, p2, 0), nd.cost + s.size() - glyph(1).size() + 1, -2 - n, s);
            }
        }
    }
    std::vector<Node> ends;
    std::unordered_map<int, size_t> endAt;
    for (int q = 1; q <= 81; ++q)
        for (size_t e = 0; e < E; ++e)
            for (size_t p = 0; p < P; ++p) {
                const size_t here = at(q, p, e);
                if (dp[here].cost == kNone) continue;
                const size_t cost = dp[here].cost;
                // An erase of the rest of the row, once.
                if (e == 0 && q <= 80)
                    for (size_t e2 = 1; e2 < E; ++e2)
                        for (size_t p2 = 0; p2 < P; ++p2) {
                            if ((pens[p2] & 0xF0) != erases[e2]) continue;
                            std::string s = SgrBytes(pens[p], pens[p2]) + "\x1b[K";
                            relax(at(q, p2, e2), cost + s.size(), int(here), s);
                        }
                // Done when the rest looks right.
                bool rest = true;
                for (int c = q; c <= 80 && rest; ++c) rest = fine(c, erases[e]);
                if (rest) {
                    const int col = q == 81 ? 80 : q;
                    const int key = (col * 2 + (q == 81)) * 256 + pens[p];
                    auto found = endAt.find(key);
                    if (found == endAt.end() || ends[found->second].cost > cost) {
                        Node nd{col, r, q == 81, pens[p], cost, int(here), ""};
                        if (found == endAt.end()) {
                            endAt[key] = ends.size();
                            ends.push_back(nd);
                        } else {
                            ends[found->second] = nd;
                        }
                    }
                }
                if (q == 81) continue;
                // The cell written.
                if (!(r == 24 && q == 80)) {
                    writePens(q, &wp);
                    const std::string g = glyph(q);
                    for (size_t p2 : wp) {
                        std::string s = SgrBytes(pens[p], pens[p2]);
                        const size_t n = s.size() + 1;
                        relax(at(q + 1, p2, e), cost + n, int(here), s + g);
                    }
                }
                // A move over cells that look right.
                for (int q2 = q + 1; q2 <= 80 && fine(q2 - 1, erases[e]); ++q2) {
                    std::string m = MoveSeq(q, r, false, q2, r);
                    relax(at(q2, p, e), cost + m.size(), int(here), m);
                }
            }
    // Each end's bytes: the steps back to its entry.
    std::vector<int> layer;
    for (Node& nd : ends) {
        std::vector<const std::string*> steps;
        int s = nd.parent;
        while (s >= 0) {
            steps.push_back(&dp[size_t(s)].bytes);
            s = dp[size_t(s)].from;
        }
        nd.parent = -2 - s;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) nd.bytes += **it;
        layer.push_back(int(plan->nodes.size()));
        plan->nodes.push_back(std::move(nd));
    }
    plan->layer = std::move(layer);
}

// The least plan from start (its cursor and pen in node 0's) to b: its
// bytes, and its cost into *cost.
inline std::string Least(const Screen& start, const Screen& b, const Node& first, bool eraseInColour, size_t* cost) {
    Plan plan;
    plan.nodes.push_back(first);
    plan.layer = {0};
    for (int r = 1; r <= 24; ++r) Row(&plan, start, b, r, eraseInColour);
    size_t best = kNone;
    int bestNode = -1;
    std::string bestMove;
    for (int n : plan.layer) {
        const Node& nd = plan.nodes[size_t(n)];
        const bool there = nd.row == b.row && (nd.col == b.col || (nd.wrap && b.col == 80));
        std::string m = there ? "" : MoveSeq(nd.col, nd.row, nd.wrap, b.col, b.row);
        if (nd.cost + m.size() < best) {
            best = nd.cost + m.size();
            bestNode = n;
            bestMove = m;
        }
    }
    std::vector<const std::string*> steps;
    for (int n = bestNode; n >= 0; n = plan.nodes[size_t(n)].parent) steps.push_back(&plan.nodes[size_t(n)].bytes);
    std::string bytes;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) bytes += **it;
    *cost = best;
    return bytes + bestMove;
}

}  // namespace least

// The least bytes that turn screen a into screen b as a viewer sees them
// (the model above), on a terminal that erases in black unless
// eraseInColour. The plan is checked through libvterm; one that does not
// give b is a fault of this planner, and stops the run. The plan's bytes
// (glyphs in UTF-8) into *planOut when asked.
inline size_t LeastChange(const Screen& a, const Screen& b, bool eraseInColour = false, std::string* planOut = nullptr) {
    size_t best = 0;
    std::string plan = least::Least(a, b, least::Node{a.col, a.row, a.wrap, a.pen, 0, -1, ""}, eraseInColour, &best);
    // From a clear in a pen that erases the same everywhere.
    Screen cleared = a;
    for (TextAttr pen = 0; pen < 0x80; ++pen) {
        if (!least::Erasable(pen, eraseInColour)) continue;
        if ((pen & 0xF0) != 0 && !eraseInColour) continue;
        for (auto& row : cleared.ch) std::fill(std::begin(row), std::end(row), uint32_t(' '));
        for (auto& row : cleared.attr) std::fill(std::begin(row), std::end(row), pen);
        const std::string open = SgrBytes(a.pen, pen) + "\x1b[H\x1b[2J";
        // Only one foreground per background is worth trying: the cheapest.
        if ((pen & 0x0F) != 0) {
            bool cheaper = true;
            for (int f = 0; f < 16 && cheaper; ++f)
                if (SgrBytes(a.pen, TextAttr((pen & 0xF0) | f)).size() < SgrBytes(a.pen, pen).size() ||
                    (SgrBytes(a.pen, TextAttr((pen & 0xF0) | f)).size() == SgrBytes(a.pen, pen).size() && f < (pen & 0x0F)))
                    cheaper = false;
            if (!cheaper) continue;
        }
        size_t cost = 0;
        std::string rest = least::Least(cleared, b, least::Node{1, 1, false, pen, open.size(), -1, ""}, eraseInColour, &cost);
        if (cost < best) {
            best = cost;
            plan = open + rest;
        }
    }
    const Screen got = Replay(a, plan);
    bool same = got.row == b.row && got.col == b.col;
    for (int r = 1; r <= 24 && same; ++r)
        for (int c = 1; c <= 80 && same; ++c) same = (r == 24 && c == 80) || got.Same(b, c, r);
    if (!same) {
        std::fprintf(stderr, "LeastChange: the least plan does not replay to the screen wanted\n");
        std::abort();
    }
    if (planOut) *planOut = plan;
    return best;
}

}  // namespace bench
