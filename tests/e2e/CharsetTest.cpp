// The caller's character set found as the session starts, as the caller
// sees it: telnet clients that tell it (or refuse, or answer nothing), and
// terminals that answer the cursor probe, on telnet and on a pseudo-
// terminal. Each time the name is asked for before the board: nothing of
// the probe may be left above the prompt, and the board must come in the
// set found. And what a UTF-8 caller types is kept, one character for each.
#include <iostream>
#include <regex>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;   // one wall line on disk
constexpr int kBottomRow = 17;

const std::string kBoxUtf8 = "\u2554\u2550";   // the board's frame, ╔═
const std::string kBoxCp437 = "\xC9\xCD";
const std::string kProbe = "\x1b[6n";
// What the log adds for a terminal taken as CP437 without its name.
#define PLAIN_C1 "; bytes 0x80-0x9F as plain characters"

// The log's line on the character set: its text after the figure, and the
// figure (-1 when there is no such line).
int CharsetLine(const std::string& dir, std::string* set, std::string* how) {
    std::smatch m;
    const std::string log = ReadAll(dir + "QAXLINE.LOG");
    if (!std::regex_search(log, m, std::regex("QAXLine : Character set (\\S+) after (\\d+) ms: ([^\n]*)"))) return -1;
    *set = m[1];
    *how = m[3];
    return std::stoi(m[2]);
}

struct Case {
    const char* what;
    bool cp437Terminal;        // the terminal draws CP437 (else UTF-8)
    bool answersProbe;         // it answers a cursor position request
    bool pty;                  // on a pseudo-terminal, else telnet
    const telnet_telopt_t* options;
    bool silent;               // a telnet peer that answers no negotiation
    std::string charset;       // what the client accepts of a CHARSET request
    std::vector<std::pair<std::string, std::string>> environ;
    std::vector<std::string> termTypes;
    const char* set;           // what the log says was found, and how
    const char* how;
    bool probed;
};

TEST(E2eCharset, FoundBeforeTheFirstScreen) {
    const Case cases[] = {
        {"a telnet client accepting UTF-8", false, false, false, kTellingClientOptions, false, "UTF-8", {}, {},
         "UTF-8", "telnet CHARSET accepted UTF-8", false},
        {"a telnet client with LANG=de_DE.UTF-8", false, false, false, kTellingClientOptions, false, "",
         {{"LANG", "de_DE.UTF-8"}}, {}, "UTF-8", "telnet NEW-ENVIRON LANG=de_DE.UTF-8", false},
        {"a BBS terminal program's type", true, false, false, kTellingClientOptions, false, "", {},
         {"SyncTERM", "ANSI-BBS"}, "CP437", "telnet terminal type SyncTERM", false},
        {"a UTF-8 terminal's type", false, false, false, kTellingClientOptions, false, "", {},
         {"XTERM-256COLOR"}, "UTF-8", "telnet terminal type XTERM-256COLOR", false},
        {"a telnet client refusing all, on a UTF-8 terminal", false, true, false, kClientOptions, false, "", {}, {},
         "UTF-8", "the cursor probe moved 1 column", true},
        {"a telnet client refusing all, on a CP437 terminal", true, true, false, kClientOptions, false, "", {}, {},
         "CP437", "the cursor probe moved 2 columns" PLAIN_C1, true},
        {"a telnet peer that answers nothing", true, false, false, kClientOptions, true, "", {}, {}, "CP437",
         "no answer to the cursor probe" PLAIN_C1, true},
        {"a UTF-8 terminal on a pseudo-terminal", false, true, true, nullptr, false, "", {}, {}, "UTF-8",
         "the cursor probe moved 1 column", true},
        {"a CP437 terminal on a pseudo-terminal", true, true, true, nullptr, false, "", {}, {}, "CP437",
         "the cursor probe moved 2 columns" PLAIN_C1, true},
        {"a pseudo-terminal that answers nothing", true, false, true, nullptr, false, "", {}, {}, "CP437",
         "no answer to the cursor probe" PLAIN_C1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session run(c.cp437Terminal);
        run.answers = c.answersProbe;
        run.client.silent = c.silent;
        run.client.charset = c.charset;
        run.client.environ = c.environ;
        if (!c.termTypes.empty()) run.client.termTypes = c.termTypes;
        if (c.pty) run.StartPty({"--stdio"});
        else run.StartTelnet({"--stdio", "--telnet"}, c.options);
        ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find("Your name: ") != std::string::npos; }))
            << run.term.Dump();
        // The probe drew on the first row and took it back; the prompt is below it.
        EXPECT_EQ(run.term.Row(1), "") << run.term.Dump();
        EXPECT_EQ(run.term.Row(2), "Your name:");
        EXPECT_EQ(run.term.raw.find(kProbe) != std::string::npos, c.probed);

        run.Send(c.pty ? "Set Finder\r" : "Set Finder\r\n");
        ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
        const bool utf8 = std::string(c.set) == "UTF-8";
        EXPECT_NE(run.term.raw.find(utf8 ? kBoxUtf8 : kBoxCp437), std::string::npos);
        EXPECT_EQ(run.term.raw.find(utf8 ? kBoxCp437 : kBoxUtf8), std::string::npos);
        EXPECT_EQ(run.term.At(1, 1).ch, 0xC9) << run.term.Dump();   // ╔, drawn as the terminal draws
        EXPECT_EQ(run.term.At(1, 1).attr, 0x1B);

        run.Send(c.pty ? "\r" : std::string("\r\0", 2));
        ASSERT_TRUE(run.WaitExit(5000));
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        std::string set, how;
        const int ms = CharsetLine(run.dir, &set, &how);
        ASSERT_GE(ms, 0) << ReadAll(run.dir + "QAXLINE.LOG");
        EXPECT_EQ(set, c.set);
        EXPECT_EQ(how, c.how);
        // Who answers nothing waits out the whole limit (the host's own wait ends there).
        if (how.rfind("no answer to the cursor probe", 0) == 0) {
            EXPECT_GE(ms, 1500);
        }
        std::cout << "[ figure ] " << c.what << ": " << ms << " ms\n";
    }
}

bool RowHas(const Terminal& t, int row, const std::string& s) { return t.Row(row).find(s) != std::string::npos; }

// A UTF-8 caller types characters CP437 lacks: each becomes one character
// on the wall, the nearest or '?', and is stored so.
TEST(E2eCharset, TypedCharactersCp437LacksKeepTheirPlaces) {
    Session run(false);
    run.StartPty({"--stdio", "--name", "Uni Coder"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\x1b[C\r");   // Add
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "Post as"); })) << run.term.Dump();
    run.Send("\r");         // Real
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 20, "Current attribute"); })) << run.term.Dump();
    const std::string typed = "naïve café ☺ 日本";   // 15 characters
    const std::string stored = "na\x8bve caf\x82 ? ??";
    run.Send(typed);
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(22).rfind(stored, 0) == 0; })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "[ENTER]"); })) << run.term.Dump();
    const int col = 2 + 39 - int(stored.size()) / 2;
    // Nothing more on the row than the 15 characters (the row's trailing blanks are cut).
    EXPECT_EQ(run.term.Row(kBottomRow).substr(size_t(col - 1)), stored) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_GE(wall.size(), kRec);
    EXPECT_EQ(wall.substr(wall.size() - kRec, stored.size() + 1), stored + '\0');
}

// A line posted from a BBS terminal program holds the CP437 signs ¥ £ ¢
// (0x9D, 0x9C, 0x9B): on a Latin-1 VT, OSC, ST and CSI. Its writer's
// terminal, named as a CP437 one, gets the bytes as they are; a caller on
// an 8-bit xterm whose set no answer told (so taken as CP437) gets their
// plain letters: his title stays, his screen is not cleared.
TEST(E2eCharset, C1BytesOfAPostedLineReachOnlyACp437Terminal) {
    const std::string line = "\x9D" "0;PWNED\x9C\x9B" "2J";
    Session poster(true);
    poster.client.termTypes = {"ANSI-BBS"};
    poster.StartTelnet({"--stdio", "--telnet", "--name", "Bbs Caller"}, kTellingClientOptions);
    ASSERT_TRUE(poster.WaitFor([&] { return poster.MenuShown(); })) << poster.term.Dump();
    poster.Send("\x1b[C\r\n");
    ASSERT_TRUE(poster.WaitFor([&] { return RowHas(poster.term, 24, "Post as"); })) << poster.term.Dump();
    poster.Send("\r\n");
    ASSERT_TRUE(poster.WaitFor([&] { return RowHas(poster.term, 20, "Current attribute"); })) << poster.term.Dump();
    const size_t typedFrom = poster.term.raw.size();
    poster.Send(line);
    poster.Send("\r\n");
    ASSERT_TRUE(poster.WaitFor([&] { return RowHas(poster.term, 24, "[ENTER]"); })) << poster.term.Dump();
    EXPECT_NE(poster.term.raw.find(line, typedFrom), std::string::npos);
    poster.Send("\r\n");
    ASSERT_TRUE(poster.WaitExit(5000));
    const std::string wall = ReadAll(poster.dir + "QAXLINE.Q22");
    ASSERT_GE(wall.size(), kRec);
    ASSERT_EQ(wall.substr(wall.size() - kRec, line.size() + 1), line + '\0');

    fs::remove(poster.dir + "QAXLINE.LOG");   // the viewer's lines alone
    Session viewer(false, poster);
    viewer.term.EightBit();
    viewer.answers = false;   // no answer to the probe: CP437 by default
    viewer.StartPty({"--stdio", "--name", "Vt Caller"});
    ASSERT_TRUE(viewer.WaitFor([&] { return viewer.MenuShown(); })) << viewer.term.Dump();
    EXPECT_EQ(viewer.term.title, "");
    EXPECT_NE(viewer.term.Row(kBottomRow).find("Y0;PWNEDLc2J"), std::string::npos) << viewer.term.Dump();
    EXPECT_NE(viewer.term.Row(1), "") << viewer.term.Dump();   // the board's frame is still there
    for (unsigned char c : viewer.term.raw) ASSERT_FALSE(c >= 0x80 && c <= 0x9F) << "C1 byte " << int(c);
    viewer.Send("\r");
    ASSERT_TRUE(viewer.WaitExit(5000));
    std::string set, how;
    ASSERT_GE(CharsetLine(viewer.dir, &set, &how), 0);
    EXPECT_EQ(how, "no answer to the cursor probe; bytes 0x80-0x9F as plain characters");
}

}  // namespace
