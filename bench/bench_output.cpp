// Bytes the terminal host sends for the first display of a full wall (24
// lines of 78 characters), against the least bytes that can draw it: the
// characters, one cursor move per line and the shortest SGR for each change
// of colour. Two walls: a colour per character, and a colour per word.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "host/terminal/Terminal.h"
#include "store/Wall.h"
#include "viewers/WallView.h"

namespace {

constexpr int Lines = 24, Width = 78;

enum Pattern { PerChar, PerWord };

void FillWall(Pattern p) {
    std::mt19937 rng(1234);
    for (int i = 0; i < Lines; ++i) {
        OnelinerRecord& r = Wall[i];
        std::memset(&r, 0, sizeof r);
        TextAttr word = 0x07;
        for (int c = 0; c < Width; ++c) {
            bool blank = p == PerWord && rng() % 6 == 0;
            r.text[c] = blank ? ' ' : char('a' + rng() % 26);
            if (p == PerChar) {
                r.attr[c] = TextAttr(1 + rng() % 255);
            } else {
                if (blank || c == 0) word = TextAttr(1 + rng() % 127);
                r.attr[c] = word;
            }
        }
        r.text[Width - 1] = 'z';
        r.text[Width] = '\0';
    }
}

// The parameters of the shortest SGR from one colour to the next, where
// intensity and blink go off only through a reset.
size_t LeastSgr(TextAttr from, TextAttr to) {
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

size_t LeastMove(int row, int col) {
    char b[24];
    return size_t(std::snprintf(b, sizeof b, "\x1b[%d;%dH", row, col));
}

size_t LeastBytes() {
    size_t total = 0;
    TextAttr cur = 0x07;
    for (int i = 0; i < Lines; ++i) {
        const OnelinerRecord& r = Wall[i];
        int len = int(std::strlen(r.text));
        // The first line starts on the cleared screen's home row: one step right.
        total += i == 0 ? 3 : LeastMove(i + 1, 2 + Width / 2 - len / 2);
        for (int c = 0; c < len; ++c) {
            total += LeastSgr(cur, r.attr[c]) + 1;
            cur = r.attr[c];
        }
    }
    return total;
}

void SetUp(int nullFd) {
    TerminalConfig c;
    char dir[] = "/tmp/qaxbench.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    c.systemDir = c.screensDir = std::string(dir) + "/";
    c.logPath = c.systemDir + "LOG";
    c.link = TermLinkStdio;
    c.inFd = nullFd;
    c.outFd = nullFd;
    CopyToField(c.data.systemPath, sizeof c.data.systemPath, c.systemDir.c_str());
    std::string error;
    if (!TerminalOpen(c, &error)) std::abort();
    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.NumLines = Lines;
    gSettings.MaxChar = Width;
    gSettings.StartX = 2;
    gSettings.StartY = 1;
}

void BM_FirstDisplay(benchmark::State& state) {
    int nullFd = open("/dev/null", O_RDWR);
    SetUp(nullFd);
    FillWall(Pattern(state.range(0)));
    size_t sent = 0;
    for (auto _ : state) {
        TermOut* out = TerminalOutput();
        out->buf.clear();
        HostPrintf("\x07\x0c");
        size_t opening = out->buf.size();
        ShowWall(0);
        sent = out->buf.size() - opening;
        benchmark::DoNotOptimize(out->buf.data());
    }
    size_t least = LeastBytes();
    state.counters["bytes"] = double(sent);
    state.counters["least"] = double(least);
    state.counters["ratio"] = double(sent) / double(least);
    state.SetLabel(state.range(0) == PerChar ? "colour per character" : "colour per word");
    TerminalOutput()->buf.clear();
    TerminalClose();
    close(nullFd);
}

BENCHMARK(BM_FirstDisplay)->Arg(PerChar)->Arg(PerWord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
