// Bytes the terminal host sends, against the least bytes that can do the
// same (bench/LeastBytes.h). The first display of a full wall (24 lines of
// 78 characters) from a cleared screen; two walls, a colour per character and
// a colour per word. Then keys on the sample board, typed ahead in one write or one at a
// time, a caller's terminal reading the screen: the least is what turns the
// screen before into the screen after (bench/Caller.h).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/Caller.h"
#include "host/terminal/Cp437.h"
#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "host/terminal/Terminal.h"
#include "store/Stats.h"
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

// Bytes with their controls made visible, for a look at a plan.
std::string Visible(const std::string& bytes) {
    std::string v;
    for (char b : bytes) {
        if (b == '\x1b') v += "^[";
        else if (b == '\r') v += "\\r";
        else if (b == '\n') v += "\\n\n";
        else if (b == '\b') v += "\\b";
        else v += b;
    }
    return v;
}

// The screen a terminal shows after bytes in CP437.
bench::Screen ShownAfter(const std::string& bytes) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* vts = vterm_obtain_screen(vt);
    vterm_screen_reset(vts, 1);
    std::string utf8;
    for (char b : bytes) {
        char u[4];
        if (uint8_t(b) < 0x80) utf8 += b;
        else utf8.append(u, Cp437ToUtf8(uint8_t(b), u));
    }
    vterm_input_write(vt, utf8.data(), utf8.size());
    const bench::Screen s = bench::ScreenOf(vt, vts);
    vterm_free(vt);
    return s;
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
        OutUpdate(out);
        size_t opening = out->buf.size();
        ShowWall(0);
        OutUpdate(out);
        sent = out->buf.size() - opening;
        benchmark::DoNotOptimize(out->buf.data());
    }
    // The least from the cleared screen to the wall.
    const std::string& all = TerminalOutput()->buf;
    const size_t opening = all.size() - sent;
    std::string plan;
    size_t least = bench::LeastChange(ShownAfter(all.substr(0, opening)), ShownAfter(all), false, &plan);
    if (std::getenv("QAX_BENCH_PLANS"))
        std::fprintf(stderr, "sent:\n%s\nleast:\n%s\n", Visible(all.substr(opening)).c_str(), Visible(plan).c_str());
    state.counters["bytes"] = double(sent);
    state.counters["least"] = double(least);
    state.counters["ratio"] = double(sent) / double(least);
    state.SetLabel(state.range(0) == PerChar ? "colour per character" : "colour per word");
    TerminalOutput()->buf.clear();
    TerminalClose();
    close(nullFd);
}

BENCHMARK(BM_FirstDisplay)->Arg(PerChar)->Arg(PerWord)->Unit(benchmark::kMicrosecond);

const std::string Up = "\x1b[A", Right = "\x1b[C", Left = "\x1b[D";

std::string Times(int n, const std::string& key) {
    std::string s;
    for (int i = 0; i < n; ++i) s += key;
    return s;
}

struct KeyCase {
    const char* name;
    std::vector<std::string> before;   // keys sent one at a time to get there
    std::string keys;     // then these in one write
    bool statistics = false;   // the board has a statistics log of 1 000 lines by 50 writers
    bool otherSave = false;    // in place of the keys: another node saves a line
};

// Another node's save of one line on the board at dir: the wall moves up a
// line, the new one at its end, renamed over the wall file as a save does.
void SaveOneLine(const std::string& dir) {
    std::ifstream in(dir + "QAXLINE.Q22", std::ios::binary);
    std::string wall((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t n = wall.size() / sizeof(OnelinerRecord);
    if (n == 0) std::abort();
    OnelinerRecord line{};
    CopyToField(line.text, sizeof line.text, "Greetings from the node next door, have a fine evening");
    for (int i = 0; i < 80; ++i) line.attr[i] = TextAttr(i < 9 ? 0x0E : 0x0B);
    CopyToField(line.writer, sizeof line.writer, "Next Door");
    line.day = 2;
    line.month = 1;
    line.year = 127;
    wall.erase(0, sizeof line);
    wall.append(reinterpret_cast<const char*>(&line), sizeof line);
    std::ofstream(dir + "QAXLINE.TMP", std::ios::binary) << wall;
    if (std::rename((dir + "QAXLINE.TMP").c_str(), (dir + "QAXLINE.Q22").c_str()) != 0) std::abort();
}

// A statistics log of 1 000 lines by 50 writers, into the board at dir.
void WriteStatistics(const std::string& dir) {
    std::mt19937 gen(7);
    std::ofstream out(dir + "QAXLINE.STF", std::ios::binary);
    for (int i = 0; i < 1000; ++i) {
        StatRecord r{};
        const int writer = i < 50 ? i : int(gen() % 50);
        CopyToField(r.writer, sizeof r.writer, ("Writer " + std::to_string(writer)).c_str());
        r.day = uint8_t(1 + gen() % 28);
        r.month = uint8_t(1 + gen() % 12);
        r.year = uint8_t(120 + gen() % 7);
        r.postKind = uint8_t(gen() % 3);
        out.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
}

// The board's main menu, the writers list and the editor.
const std::vector<std::string> kWriters = {Right, Right, "\r"}, kEditor = {Right, "\r", "\r"},
                               kTyped = {Right, "\r", "\r", "a", "b"};
const std::vector<std::string> kStats = {Left};
const KeyCase kKeyCases[] = {
    {"main menu -> writers list", {Right, Right}, "\r"},
    {"writers list -> main menu", kWriters, "\r"},
    {"statistics screen (1 000 records, 50 writers)", kStats, "\r", true},
    {"statistics -> the wall again", {Left, "\r"}, "\r", true},
    {"add menu", {Right}, "\r"},
    {"the live wall: another node saves one line", {}, "", false, true},
    {"menu: 8 moves that cancel out", {}, Times(4, Right) + Times(4, Left)},
    {"menu: 1 move", {}, Right},
    {"writers: 10 moves typed ahead", kWriters, Times(10, Up)},
    {"writers: 1 move", kWriters, Up},
    {"editor: 10 foreground changes typed ahead", kEditor, Times(10, Right)},
    {"editor: 4 Tabs that cancel out", kEditor, "\t\t\t\t"},
    {"editor: 1 foreground change", kEditor, Right},
    {"editor: 1 background change", kEditor, Up},
    {"editor: Tab", kEditor, "\t"},
    {"editor: a character", kEditor, "a"},
    {"editor: a word typed ahead", kTyped, "cdefgh"},
    {"editor: Backspace", kTyped, "\x7f"},
};

void BM_Keys(benchmark::State& state) {
    const KeyCase& c = kKeyCases[state.range(0)];
    size_t sent = 0, least = 0;
    for (auto _ : state) {
        bench::Caller caller;
        if (c.statistics) WriteStatistics(caller.dir);
        caller.Settle();
        for (const std::string& k : c.before) {
            caller.Send(k);
            caller.Settle();
        }
        const bench::Screen before = caller.Shot();
        const size_t start = caller.received;
        if (c.otherSave) SaveOneLine(caller.dir);
        else caller.Send(c.keys);
        caller.Settle();
        sent = caller.received - start;
        std::string plan;
        least = bench::LeastChange(before, caller.Shot(), false, &plan);
        if (std::getenv("QAX_BENCH_PLANS"))
            std::fprintf(stderr, "%s\nsent:\n%s\nleast:\n%s\n", c.name, Visible(caller.raw.substr(start)).c_str(),
                         Visible(plan).c_str());
    }
    state.counters["bytes"] = double(sent);
    state.counters["least"] = double(least);
    state.counters["ratio"] = least ? double(sent) / double(least) : double(sent);
    state.SetLabel(c.name);
}

BENCHMARK(BM_Keys)->DenseRange(0, int(std::size(kKeyCases)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
