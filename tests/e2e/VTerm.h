// A terminal for tests: libvterm's screen of 80x24 cells, fed the bytes a
// run sends, read back as PC characters and attributes.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>

#include "host/terminal/Cp437.h"

namespace e2e {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// A cell's colours as a viewer sees them: a blank's (a space, a no-break
// space) only its background and blink, whatever its foreground.
inline uint8_t Seen(const Cell& c) { return c.ch == ' ' || c.ch == 0 || c.ch == 0xFF ? uint8_t(c.attr & 0xF0) : c.attr; }

// The terminal: libvterm in UTF-8, fed CP437 converted when the run sends it;
// or, after EightBit, a Latin-1 VT fed the bytes as they come, which takes
// 0x80-0x9F as C1 controls.
struct Terminal {
    VTerm* vt;
    VTermScreen* screen;
    bool cp437;
    bool eightBit = false;
    std::string raw;       // every byte the run sent
    std::string answers;   // what the terminal answered, not yet sent back
    std::string title;     // the window title last set, "" while none was
    VTermScreenCallbacks callbacks{};

    explicit Terminal(bool cp437Bytes) : cp437(cp437Bytes) {
        vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
            if (prop == VTERM_PROP_TITLE && val->string) static_cast<Terminal*>(user)->title = val->string;
            return 1;
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_reset(screen, 1);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() { vterm_free(vt); }

    void EightBit() {
        eightBit = true;
        vterm_set_utf8(vt, 0);
    }

    void Feed(const char* p, size_t n) {
        raw.append(p, n);
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = uint8_t(p[i]);
            if (cp437 && !eightBit && c >= 0x80) {
                char u[4];
                s.append(u, Cp437ToUtf8(c, u));
            } else {
                s += char(c);
            }
        }
        vterm_input_write(vt, s.data(), s.size());
        char answer[256];
        while (size_t got = vterm_output_read(vt, answer, sizeof answer)) answers.append(answer, got);
    }

    // The cell as a PC character and attribute.
    Cell At(int col, int row) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
        Cell out;
        uint32_t u = c.chars[0];
        int b = u == 0 ? ' ' : UnicodeToCp437(u);
        out.ch = b < 0 ? '?' : uint8_t(b);
        static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        int fg = 7, bg = 0;
        if (!VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.fg))
            fg = c.fg.indexed.idx < 8 ? kPc[c.fg.indexed.idx] : kPc[c.fg.indexed.idx - 8] + 8;
        if (!VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && VTERM_COLOR_IS_INDEXED(&c.bg)) bg = kPc[c.bg.indexed.idx & 7];
        if (c.attrs.bold) fg |= 8;
        out.attr = uint8_t(fg | (bg << 4) | (c.attrs.blink ? 0x80 : 0));
        return out;
    }
    std::string Row(int row) const {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(At(c, row).ch);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string Dump() const {
        std::string s;
        for (int r = 1; r <= 24; ++r) s += std::to_string(r) + "|" + Row(r) + "\n";
        return s;
    }
};

}  // namespace e2e
