// The update: the least bytes that turn the screen the terminal shows into
// the one the plug-in has drawn, as curses' update does. Cells are compared
// as the caller sees them: a blank (a space, or a glyph that draws nothing)
// is only its background and blink, whatever its foreground, so a blank is
// never rewritten for a colour no one sees, and one is written in whatever
// foreground the terminal is in. Each row is sent the shorter way of two:
// every changed cell written (reached by the shortest move, or by writing
// the unchanged cells on the way over when that is shorter), or the changes
// before the row's blank end written and that end erased. An erase is used
// only where its blanks come out the same on every terminal: on black
// without blink, or on a colour where the terminal is known to erase in its
// current one. The whole screen is also tried from a clear, when the
// plug-in has drawn all of it; the shorter wins. The first screen goes out
// from a clear straight away. The model of the terminal holds what the
// bytes left there (a blank kept with its old foreground), so the next
// update starts from the truth.
#include <array>
#include <cstdio>
#include <cstring>

#include "host/terminal/TermEncode.h"
#include "host/terminal/TermOutput.h"

namespace {

constexpr int kCols = TermCols, kRows = TermRows;
using Grid = TermCell[TermRows][TermCols];

// The terminal as the bytes chosen so far leave it.
struct Sim {
    std::string bytes;
    TermCursor cur;
    TextAttr pen = 0x07;
    bool penKnown = false;
};

void Pen(Sim* s, TextAttr attr) {
    if (s->penKnown && s->pen == attr) return;
    s->bytes += SgrFor(s->penKnown, s->pen, attr);
    s->pen = attr;
    s->penKnown = true;
}

// What a blank cell shows: its background and blink.
constexpr TextAttr kSeen = 0xF0;

// A glyph that draws nothing: a space, NUL (sent as one) and CP437's
// non-breaking space where it goes as such (not to a terminal taking the
// byte as Latin-1).
bool Blank(const TermOut& out, uint8_t ch) { return ch == ' ' || ch == 0 || (ch == 0xFF && out.charset != TermCp437NoC1); }

// Whether the terminal's cell h looks as the plug-in's w.
bool Looks(const TermOut& out, const TermCell& h, const TermCell& w) {
    if (!h.known) return false;
    if (Blank(out, h.ch) && Blank(out, w.ch)) return (h.attr & kSeen) == (w.attr & kSeen);
    return h.ch == w.ch && h.attr == w.attr;
}

// The colour for a blank in attr's colours seen: the terminal's when that
// will do; else attr (the plug-in's), or the terminal's foreground or the
// next cell's on attr's background, whichever costs less with the step to
// the colour of the cell written next (next, when known).
TextAttr BlankPen(const Sim& s, TextAttr attr, const TermCell* next = nullptr) {
    if (s.penKnown && (s.pen & kSeen) == (attr & kSeen)) return s.pen;
    if (!s.penKnown) return attr;
    auto cost = [&](TextAttr a) {
        return SgrLength(s.pen, a) + (next ? SgrLength(a, next->attr) : 0);
    };
    TextAttr best = attr;
    for (int fg : {s.pen & 0x0F, next ? next->attr & 0x0F : attr & 0x0F}) {
        const TextAttr a = TextAttr((attr & kSeen) | fg);
        if (cost(a) < cost(best)) best = a;
    }
    return best;
}

// Writes cell w at the cursor: a blank as a space in the colour BlankPen
// gives (next: the cell written after it, when known). Returns the cell the
// terminal then holds.
TermCell Write(Sim* s, const TermOut& out, const TermCell& w, const TermCell* next = nullptr) {
    if (Blank(out, w.ch)) {
        Pen(s, BlankPen(*s, w.attr, next && next->known && !Blank(out, next->ch) ? next : nullptr));
        s->bytes += ' ';
        return TermCell{' ', s->pen, true};
    }
    Pen(s, w.attr);
    AppendGlyph(&s->bytes, out.charset, w.ch);
    return w;
}

bool Changed(const TermOut& out, const TermCell* shownRow, int col, int row) {
    if (row == kRows && col == kCols) return false;   // never written
    const TermCell& w = out.screen[row - 1][col - 1];
    return w.known && !Looks(out, shownRow[col - 1], w);
}


// Writes the plug-in's cell (col, row) to the terminal, getting there the
// shortest way.
void Put(Sim* s, const TermOut& out, TermCell* shownRow, int col, int row) {
    const TermCursor& c = s->cur;
    const bool there = c.known && !c.wrap && c.col == col && c.row == row;
    // After the last column the terminal goes on at the next row by itself.
    const bool wraps = c.known && c.wrap && col == 1 && row == c.row + 1;
    if (!there && !wraps) {
        const std::string move = MoveBytes(c, col, row, !out.fileMoves);
        Sim t;
        t.pen = s->pen;
        t.penKnown = s->penKnown;
        TermCell passed[kCols];
        bool through = c.known && !c.wrap && c.row == row && col > c.col;
        for (int k = c.col; through && k < col; ++k) {
            const TermCell& cell = out.screen[row - 1][k - 1];
            through = cell.known && t.bytes.size() < move.size();
            if (!through) break;
            // A cell that looks right already stays as it is when written
            // over: a blank keeps whatever colour the terminal is in.
            passed[k - 1] = Looks(out, shownRow[k - 1], cell) && Blank(out, cell.ch) && t.penKnown &&
                                    (t.pen & kSeen) == (cell.attr & kSeen)
                                ? Write(&t, out, TermCell{' ', t.pen, true})
                                : Write(&t, out, cell, &out.screen[row - 1][k]);
        }
        if (through && t.bytes.size() < move.size()) {
            for (int k = c.col; k < col; ++k) shownRow[k - 1] = passed[k - 1];
            s->bytes += t.bytes;
            s->pen = t.pen;
            s->penKnown = t.penKnown;
        } else {
            s->bytes += move;
        }
    }
    shownRow[col - 1] = Write(s, out, out.screen[row - 1][col - 1], col < kCols ? &out.screen[row - 1][col] : nullptr);
    s->cur = TermCursor{col == kCols ? kCols : col + 1, row, col == kCols, true};
}

// Writes the changed cells of a row from column from to column to.
void PutChanged(Sim* s, const TermOut& out, TermCell* shownRow, int row, int from, int to) {
    for (int col = from; col <= to; ++col)
        if (Changed(out, shownRow, col, row)) Put(s, out, shownRow, col, row);
}

// Brings one row of the terminal to the plug-in's, the shorter way of the two.
void PutRow(Sim* s, const TermOut& out, TermCell* shownRow, int row) {
    int first = 1;
    while (first <= kCols && !Changed(out, shownRow, first, row)) ++first;
    if (first > kCols) return;

    // The row's end: blanks that look alike and an erase makes (the last
    // cell of the screen does not count, being never written).
    const TermCell* w = out.screen[row - 1];
    const int last = row == kRows ? kCols - 1 : kCols;
    int tail = last + 1;
    const TextAttr endAttr = w[last - 1].attr, seen = TextAttr(endAttr & kSeen);
    while (tail > 1 && w[tail - 2].known && Blank(out, w[tail - 2].ch) && (w[tail - 2].attr & kSeen) == seen) --tail;
    int erase = tail;
    while (erase <= kCols && !Changed(out, shownRow, erase, row)) ++erase;
    // Besides every change written, the changes written up to a point (the
    // row's start, its first change, the first change in its blank end, or
    // the start of a run of blanks), the rest erased from there and what is
    // not blank in it written after. An erase helps only before a blank
    // still to be made.
    // An erase wipes all after it: only where the plug-in has drawn every
    // cell to the row's end, or it would take what it left alone.
    int drawnFrom = last + 1;
    while (drawnFrom > 1 && w[drawnFrom - 2].known) --drawnFrom;
    int lastBlank = 0;
    for (int k = first; k <= kCols; ++k)
        if (Changed(out, shownRow, k, row) && Blank(out, w[k - 1].ch)) lastBlank = k;
    int points[kCols + 2], count = 0;
    if (first > 1) points[count++] = 1;
    points[count++] = first;
    for (int k = first + 1; k <= last - 3; ++k)
        if ((k == erase && tail <= last) ||
            (w[k - 1].known && Blank(out, w[k - 1].ch) && !(w[k - 2].known && Blank(out, w[k - 2].ch)) &&
             w[k].known && Blank(out, w[k].ch) && w[k + 1].known && Blank(out, w[k + 1].ch)))
            points[count++] = k;
    if (erase > last - 3 && erase > first && erase <= kCols && tail <= last) points[count++] = erase;

    // The way of every change written, run up to each point in turn: what
    // comes before a point is sent the same either way.
    Sim plain = *s;
    plain.bytes.clear();
    TermCell plainRow[kCols];
    std::memcpy(plainRow, shownRow, sizeof plainRow);
    Sim best;
    TermCell bestRow[kCols];
    bool erased = false;
    int done = first;   // plain has written the changes before this column
    for (int i = 0; i < count; ++i) {
        const int from = points[i];
        if (from > lastBlank) break;
        if (from < drawnFrom) continue;
        if (from > done) {
            PutChanged(&plain, out, plainRow, row, done, from - 1);
            done = from;
        }
        // In black, or in the colour the row ends in.
        for (int k = 0; k < 2; ++k) {
            const TextAttr blank = k == 0 ? TextAttr(0x07) : endAttr;
            if (!OutErasesIn(out, blank) || (k == 1 && (endAttr & kSeen) == 0)) continue;
            Sim e = plain;
            TermCell eraseRow[kCols];
            std::memcpy(eraseRow, plainRow, sizeof eraseRow);
            if (!(e.cur.known && !e.cur.wrap && e.cur.col == from && e.cur.row == row)) {
                e.bytes += MoveBytes(e.cur, from, row, !out.fileMoves);
                e.cur = TermCursor{from, row, false, true};
            }
            int text = from;
            while (text <= kCols && !(w[text - 1].known && !Blank(out, w[text - 1].ch))) ++text;
            Pen(&e, BlankPen(e, blank, text <= kCols ? &w[text - 1] : nullptr));
            e.bytes += "\x1b[K";
            for (int c = from; c <= kCols; ++c) eraseRow[c - 1] = TermCell{' ', e.pen, true};
            PutChanged(&e, out, eraseRow, row, from, kCols);
            if (!erased || e.bytes.size() < best.bytes.size()) {
                best = std::move(e);
                std::memcpy(bestRow, eraseRow, sizeof bestRow);
                erased = true;
            }
        }
    }
    PutChanged(&plain, out, plainRow, row, done, kCols);
    if (erased && best.bytes.size() < plain.bytes.size()) {
        plain = std::move(best);
        std::memcpy(plainRow, bestRow, sizeof plainRow);
    }
    s->bytes += plain.bytes;
    s->cur = plain.cur;
    s->pen = plain.pen;
    s->penKnown = plain.penKnown;
    std::memcpy(shownRow, plainRow, sizeof plainRow);
}

// The cursor where the plug-in has it; one standing after the last column
// stands on it.
void PutCursor(Sim* s, const TermCursor& want, bool controls) {
    const TermCursor& c = s->cur;
    if (want.wrap) {
        if (c.known && c.row == want.row && c.col == kCols) return;
        s->bytes += MoveBytes(c, kCols, want.row, controls);
        s->cur = TermCursor{kCols, want.row, false, true};
        return;
    }
    if (c.known && !c.wrap && c.col == want.col && c.row == want.row) return;
    s->bytes += MoveBytes(c, want.col, want.row, controls);
    s->cur = TermCursor{want.col, want.row, false, true};
}

void PutScreen(Sim* s, const TermOut& out, Grid* shown) {
    for (int r = 1; r <= kRows; ++r) PutRow(s, out, (*shown)[r - 1], r);
    PutCursor(s, out.want, !out.fileMoves);
}

// The colours seen most of the plug-in's blank cells have, of those a clear
// gives on every terminal (black, else a colour the terminal is known to
// clear in); false when the plug-in has not drawn the whole screen (a clear
// would wipe what it left alone).
bool ClearColour(const TermOut& out, TextAttr* attr) {
    int count[256] = {}, seen[256] = {};
    for (const auto& row : out.screen)
        for (const TermCell& c : row) {
            if (!c.known) return false;
            if (Blank(out, c.ch) && OutErasesIn(out, c.attr)) {
                ++count[c.attr];
                ++seen[c.attr & kSeen];
            }
        }
    int bestSeen = 0;
    for (int a = 0; a < 256; ++a)
        if (seen[a] > seen[bestSeen]) bestSeen = a;
    int best = bestSeen | 0x07;
    for (int a = bestSeen; a < bestSeen + 16; ++a)
        if (count[a] > count[best]) best = a;
    *attr = TextAttr(best);
    return true;
}

// Whether the terminal already shows what a clear in attr would: every
// cell known and a blank that looks like one of attr. A clear then only
// costs its bytes.
bool ShowsCleared(const TermOut& out, TextAttr attr) {
    for (const auto& row : out.shown)
        for (const TermCell& c : row)
            if (!c.known || !Blank(out, c.ch) || (c.attr & kSeen) != (attr & kSeen)) return false;
    return true;
}

bool NothingKnown(const TermOut& out) {
    for (const auto& row : out.shown)
        for (const TermCell& c : row)
            if (c.known) return false;
    return true;
}

}  // namespace

void OutUpdate(TermOut* out) {
    if (!out->want.known) return;   // nothing placed yet: it went out as drawn
    Sim plain;
    plain.cur = out->have;
    plain.pen = out->haveAttr;
    plain.penKnown = out->haveAttrKnown;
    Grid plainShown, clearShown;
    std::memcpy(plainShown, out->shown, sizeof plainShown);
    TextAttr blank = 0x07;
    const bool canClear = ClearColour(*out, &blank);
    // The first screen, with nothing on the terminal known, is sent from a
    // clear without a look at the other way.
    const bool first = canClear && NothingKnown(*out);
    if (!first) PutScreen(&plain, *out, &plainShown);

    Sim* best = &plain;
    Grid* bestShown = &plainShown;
    Sim cleared;
    // A clear costs at least its own 7 bytes.
    if (canClear && (first || (plain.bytes.size() > 7 && !ShowsCleared(*out, blank)))) {
        cleared.pen = out->haveAttr;
        cleared.penKnown = out->haveAttrKnown;
        Pen(&cleared, BlankPen(cleared, blank));
        cleared.bytes += "\x1b[H\x1b[2J";
        cleared.cur = TermCursor{1, 1, false, true};
        for (auto& row : clearShown)
            for (TermCell& c : row) c = TermCell{' ', cleared.pen, true};
        PutScreen(&cleared, *out, &clearShown);
        if (first || cleared.bytes.size() < plain.bytes.size()) {
            best = &cleared;
            bestShown = &clearShown;
        }
    }
    out->buf += best->bytes;
    std::memcpy(out->shown, *bestShown, sizeof out->shown);
    out->have = best->cur;
    out->haveAttr = best->pen;
    out->haveAttrKnown = best->penKnown;
}
