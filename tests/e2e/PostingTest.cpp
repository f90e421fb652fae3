// Posting through the terminal host: a line coloured by hand, a line faded
// through a palette, and callers on two nodes posting at the same moment.
#include <cstdio>
#include <ctime>
#include <set>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;       // one wall line on disk
constexpr size_t kStatRec = 31;    // one statistics record
constexpr int kWallRows = 12;      // the sample board's NumLines
constexpr int kBottomRow = 6 + kWallRows - 1;

struct WallLine {
    std::string text;
    std::string attr;   // one byte per character of text
    std::string writer;
    int day, month, year;
};

std::string CString(const std::string& field) { return field.substr(0, field.find('\0')); }

std::vector<WallLine> Lines(const std::string& wall) {
    std::vector<WallLine> out;
    for (size_t at = 0; at + kRec <= wall.size(); at += kRec) {
        std::string r = wall.substr(at, kRec);
        WallLine l;
        l.text = CString(r.substr(0, 80));
        l.attr = r.substr(80, l.text.size());
        l.writer = CString(r.substr(160, 26));
        l.day = uint8_t(r[186]);
        l.month = uint8_t(r[187]);
        l.year = uint8_t(r[188]);
        out.push_back(l);
    }
    return out;
}

// The board's fade palettes, from its settings file.
std::vector<std::vector<int>> FadePalettes() {
    std::vector<std::vector<int>> pal(8, std::vector<int>(4, -1));
    std::string ini = ReadAll(QAX_BOARD_DIR "/QAXLINE.INI");
    size_t at = 0;
    while ((at = ini.find("FadeColor[", at)) != std::string::npos) {
        int p, s, v;
        if (std::sscanf(ini.c_str() + at, "FadeColor[%d][%d] = %d", &p, &s, &v) == 3 && p >= 0 && p < 8 && s >= 0 && s < 4)
            pal[size_t(p)][size_t(s)] = v;
        ++at;
    }
    return pal;
}

bool RowHas(const Terminal& t, int row, const std::string& s) { return t.Row(row).find(s) != std::string::npos; }

int Count(const std::string& row, const std::string& s) {
    int n = 0;
    for (size_t at = row.find(s); at != std::string::npos; at = row.find(s, at + 1)) ++n;
    return n;
}

bool EditorShown(const Terminal& t) { return RowHas(t, 20, "Current attribute") && t.At(79, 22).ch == 254; }

// Main menu, Add, Real: the editor is up.
void OpenEditor(Session& run) {
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\x1b[C\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "Post as"); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return EditorShown(run.term); })) << run.term.Dump();
}

bool Reap(Session& run) {
    if (!run.exited && waitpid(run.pid, &run.status, WNOHANG) == run.pid) run.exited = true;
    return run.exited;
}

bool ExitedCleanly(const Session& run) { return run.exited && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

// The newest line stands centred on the wall's bottom row in its own colours.
void ExpectBottomRow(const Terminal& t, const std::string& text, const std::string& attr) {
    int col = 2 + 39 - int(text.size()) / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        Cell c = t.At(col + int(i), kBottomRow);
        EXPECT_EQ(c.ch, uint8_t(text[i])) << "char " << i << "\n" << t.Dump();
        EXPECT_EQ(int(c.attr), int(uint8_t(attr[i]))) << "colour of char " << i;
    }
}

// The wall after one post: everything one line up, the new line at the
// bottom; today's date; one statistics record for the writer.
void ExpectPosted(const std::string& before, const std::string& dir, const std::string& text, const std::string& attr,
                  const std::string& writer) {
    std::string after = ReadAll(dir + "QAXLINE.Q22");
    ASSERT_EQ(after.size(), kWallRows * kRec);
    EXPECT_EQ(after.substr(0, (kWallRows - 1) * kRec), before.substr(kRec, (kWallRows - 1) * kRec));
    WallLine l = Lines(after).back();
    EXPECT_EQ(l.text, text);
    EXPECT_EQ(l.attr, attr);
    EXPECT_EQ(l.writer, writer);
    time_t now = time(nullptr);
    tm lt;
    localtime_r(&now, &lt);
    EXPECT_EQ(l.year, lt.tm_year);
    EXPECT_EQ(l.month, lt.tm_mon + 1);
    EXPECT_NEAR(l.day, lt.tm_mday, 1);   // a run across midnight
    std::string stats = ReadAll(dir + "QAXLINE.STF");
    ASSERT_EQ(stats.size(), kStatRec);
    EXPECT_EQ(CString(stats.substr(0, 26)), writer);
    EXPECT_EQ(stats[30], 0);   // posted under the caller's name
}

TEST(E2ePost, FreeColorChosenWithTheArrowKeys) {
    Session run(true);
    std::string before = ReadAll(run.dir + "QAXLINE.Q22");
    run.StartPty({"--charset", "cp437", "--name", "Free Colourist"});
    OpenEditor(run);
    // Starts in light grey on black: FG under colour 7, BG under colour 0.
    EXPECT_EQ(run.term.At(37, 17).ch, 'F');
    EXPECT_EQ(run.term.At(2, 19).ch, 'B');

    // Light red on blue, then light blue on black: each word keeps its own.
    struct Step {
        std::string keys, text;
        int fg, bg;
    } steps[] = {
        {"\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[A", "Hello", 12, 1},
        {"\x1b[D\x1b[D\x1b[D\x1b[B", " world", 9, 0},
    };
    std::string typed, attrs;
    for (const Step& s : steps) {
        int attr = s.bg * 16 + s.fg;
        run.Send(s.keys);
        ASSERT_TRUE(run.WaitFor([&] {
            return run.term.At(5 * s.fg + 2, 17).ch == 'F' && run.term.At(5 * s.bg + 2, 19).ch == 'B' &&
                   run.term.At(32, 20).attr == attr;
        })) << run.term.Dump();
        EXPECT_EQ(Count(run.term.Row(17), "FG"), 1) << run.term.Dump();
        EXPECT_EQ(Count(run.term.Row(19), "BG"), 1) << run.term.Dump();
        EXPECT_EQ(run.term.Row(20).find(" Current attribute"), 30u);
        run.Send(s.text);
        typed += s.text;
        attrs += std::string(s.text.size(), char(attr));
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(22).rfind(typed, 0) == 0; })) << run.term.Dump();
    }
    for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(int(run.term.At(int(i) + 1, 22).attr), int(uint8_t(attrs[i]))) << i;

    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "[ENTER]"); })) << run.term.Dump();
    ExpectBottomRow(run.term, typed, attrs);
    const std::string former = "Fade mode colours each word through a palette";
    EXPECT_EQ(run.term.Row(kBottomRow - 1).find(former), size_t(2 + 39 - int(former.size()) / 2 - 1))
        << "the former bottom line, one up";
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(ExitedCleanly(run)) << run.status;
    ExpectPosted(before, run.dir, typed, attrs, "Free Colourist");
}

TEST(E2ePost, FadeWithAChosenPalette) {
    const auto pal = FadePalettes();
    for (const auto& p : pal)
        for (int a : p) ASSERT_GE(a, 0) << "palette missing from the board's settings";
    Session run(false);
    std::string before = ReadAll(run.dir + "QAXLINE.Q22");
    run.StartPty({"--charset", "utf8", "--name", "Fay Der"});
    OpenEditor(run);

    run.Send("\t");
    auto markerAt = [&] {
        for (int i = 0; i < 8; ++i)
            if (run.term.At(9 * i + 8, 18).ch == 30 && run.term.At(9 * i + 9, 18).ch == 30) return i;
        return -1;
    };
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 14, "change fade scheme") && markerAt() >= 0; }))
        << run.term.Dump();
    // Each palette's sample shows its four steps.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 6; ++k) {
            Cell c = run.term.At(6 + 9 * i + k, 17);
            EXPECT_EQ(c.ch, uint8_t("Sample"[k])) << "palette " << i;
            EXPECT_EQ(int(c.attr), pal[size_t(i)][size_t(std::min(k, 3))]) << "palette " << i << " letter " << k;
        }
    EXPECT_EQ(run.term.Row(18).find_first_not_of(' '), size_t(9 * markerAt() + 7)) << "the colour row is gone";

    // From the palette the run drew to palette 2 (at least once round), then
    // palette 3 in the middle of the line.
    int start = markerAt();
    int presses = (2 - start + 8) % 8;
    std::string right;
    for (int i = 0; i < (presses ? presses : 8); ++i) right += "\x1b[C";
    struct Step {
        std::string keys, text;
        int palette;
    } steps[] = {{right, "Fading words", 2}, {"\x1b[C", " glow", 3}};
    std::string typed, attrs;
    int letters = 0;
    for (const Step& s : steps) {
        run.Send(s.keys);
        int next = pal[size_t(s.palette)][size_t(std::min(letters, 3))];
        ASSERT_TRUE(run.WaitFor([&] { return markerAt() == s.palette && run.term.At(32, 20).attr == next; }))
            << run.term.Dump();
        run.Send(s.text);
        for (char ch : s.text) {
            attrs += char(pal[size_t(s.palette)][size_t(std::min(letters, 3))]);
            letters = ch == ' ' ? 0 : letters + 1;
        }
        typed += s.text;
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(22).rfind(typed, 0) == 0; })) << run.term.Dump();
    }
    for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(int(run.term.At(int(i) + 1, 22).attr), int(uint8_t(attrs[i]))) << i;

    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "[ENTER]"); })) << run.term.Dump();
    ExpectBottomRow(run.term, typed, attrs);
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(ExitedCleanly(run)) << run.status;
    ExpectPosted(before, run.dir, typed, attrs, "Fay Der");
}

// Two callers on one board, both at the editor, both press Enter at once
// and leave at once: neither line may be lost, neither statistics record
// torn. Pseudo-terminals and telnet connections in turn.
TEST(E2ePost, TwoNodesPostingAtTheSameMoment) {
    Session board(true);
    std::vector<std::string> model;
    for (const WallLine& l : Lines(ReadAll(board.dir + "QAXLINE.Q22"))) model.push_back(l.text);
    ASSERT_EQ(model.size(), size_t(kWallRows));

    const int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool telnet = round % 2 == 1;
        Session a(true, board), b(true, board);
        const std::string who[2] = {"Ann Node" + std::string(1, char('A' + round)),
                                    "Bob Node" + std::string(1, char('A' + round))};
        const std::string says[2] = {who[0] + " was here", who[1] + " too"};
        Session* runs[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            if (telnet) runs[i]->StartTelnet({"--stdio", "--telnet", "--name", who[i], "--node", std::to_string(i + 1)});
            else runs[i]->StartPty({"--charset", "cp437", "--name", who[i], "--node", std::to_string(i + 1)});
        }
        std::vector<Session*> both = {&a, &b};
        auto all = [&](const std::function<bool(Session&)>& f) { return f(a) && f(b); };
        ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return r.MenuShown(); }); }))
            << a.term.Dump() << b.term.Dump();
        for (Session* r : runs) r->Send("\x1b[C\r");
        ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return RowHas(r.term, 24, "Post as"); }); }));
        for (Session* r : runs) r->Send("\r");
        ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return EditorShown(r.term); }); }));
        for (int i = 0; i < 2; ++i) runs[i]->Send(says[i]);
        ASSERT_TRUE(WaitAll(both, [&] {
            return a.term.Row(22).rfind(says[0], 0) == 0 && b.term.Row(22).rfind(says[1], 0) == 0;
        })) << a.term.Dump() << b.term.Dump();

        a.Send("\r");
        b.Send("\r");
        ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return RowHas(r.term, 24, "[ENTER]"); }); }))
            << a.term.Dump() << b.term.Dump();
        a.Send(telnet ? std::string("\r\0", 2) : "\r");
        b.Send(telnet ? std::string("\r\0", 2) : "\r");
        ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return Reap(r); }); }, 15000));
        EXPECT_TRUE(ExitedCleanly(a)) << a.status;
        EXPECT_TRUE(ExitedCleanly(b)) << b.status;

        std::vector<WallLine> wall = Lines(ReadAll(board.dir + "QAXLINE.Q22"));
        ASSERT_EQ(wall.size(), size_t(kWallRows));
        std::set<std::string> newest = {wall[kWallRows - 2].text, wall[kWallRows - 1].text};
        EXPECT_EQ(newest, (std::set<std::string>{says[0], says[1]}));
        for (int i = kWallRows - 2; i < kWallRows; ++i)
            EXPECT_EQ(wall[size_t(i)].writer, wall[size_t(i)].text == says[0] ? who[0] : who[1]);
        model.erase(model.begin(), model.begin() + 2);
        model.push_back(wall[kWallRows - 2].text);
        model.push_back(wall[kWallRows - 1].text);
        std::vector<std::string> texts;
        for (const WallLine& l : wall) texts.push_back(l.text);
        EXPECT_EQ(texts, model) << "an earlier line lost or doubled";

        std::string stats = ReadAll(board.dir + "QAXLINE.STF");
        ASSERT_EQ(stats.size(), kStatRec * 2 * size_t(round + 1));
        std::set<std::string> writers = {CString(stats.substr(stats.size() - 2 * kStatRec, 26)),
                                         CString(stats.substr(stats.size() - kStatRec, 26))};
        EXPECT_EQ(writers, (std::set<std::string>{who[0], who[1]}));
        EXPECT_FALSE(fs::exists(board.dir + "QAXLINE.BSY"));
        std::string log = ReadAll(board.dir + "QAXLINE.LOG");
        for (const std::string& w : who) EXPECT_NE(log.find("User entered a oneliner as " + w), std::string::npos) << log;
    }
}

}  // namespace
