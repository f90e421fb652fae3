// qaxline as a caller sees it: the built binary on a pseudo-terminal or a
// telnet connection, its screen read back through libvterm.
#include "tests/e2e/E2e.h"
#include "tests/support/TestHost.h"

namespace {

using namespace e2e;

// A screen file's text without its escape sequences and SAUCE, as the test
// host shows a .ASC file.
std::string PlainText(const std::string& ans) {
    std::string out;
    for (size_t i = 0; i < ans.size() && ans[i] != '\x1a'; ++i) {
        if (ans[i] == '\x1b' && i + 1 < ans.size() && ans[i + 1] == '[') {
            i += 2;
            while (i < ans.size() && !(ans[i] >= 0x40 && ans[i] <= 0x7E)) ++i;
            continue;
        }
        out += ans[i];
    }
    return out;
}

// The first display of the board as the test host draws it (QLMAIN as
// plain text).
std::vector<Cell> TestHostFirstScreen() {
    th::Reset();
    std::string board = QAX_BOARD_DIR "/";
    for (const char* f : {"QAXLINE.INI", "QAXLINE.CEN", "QAXLINE.Q22"}) th::WriteFile(f, ReadAll(board + f));
    th::WriteFile("QLMAIN.ASC", PlainText(ReadAll(board + "QLMAIN.ANS")));
    std::vector<Cell> shot;
    int polls = 0;
    th::S().onPoll = [&] {
        if (++polls == 1) {
            for (int r = 1; r <= 24; ++r)
                for (int c = 1; c <= 80; ++c) shot.push_back(Cell{th::At(c, r).ch, th::At(c, r).attr});
        } else if (polls == 2) {
            th::Key(13);
        }
    };
    th::RunPlugin();
    th::Cleanup();
    return shot;
}

// Every character as the test host has it; the colours where the program
// draws (the wall's rows and the menu row) and on the frame.
void ExpectBoardScreen(const Terminal& t, const std::vector<Cell>& want) {
    ASSERT_EQ(want.size(), 24u * 80u);
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            const Cell& w = want[size_t((r - 1) * 80 + (c - 1))];
            Cell got = t.At(c, r);
            ASSERT_EQ(int(got.ch), int(w.ch)) << "col " << c << " row " << r << "\n" << t.Dump();
            if ((r >= 6 && r <= 17) || r == 24) {
                ASSERT_EQ(int(Seen(got)), int(Seen(w))) << "colour at col " << c << " row " << r;
            }
        }
    EXPECT_EQ(t.At(1, 1).attr, 0x1B);   // the frame: bright cyan on blue
    EXPECT_EQ(t.At(15, 2).attr, 0x1E);  // the title: yellow on blue
    EXPECT_EQ(t.At(1, 5).attr, 0x01);   // the rule: blue
}

bool Raw(int fd) {
    termios t;
    return tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
}

TEST(E2e, FirstDisplayArrowsAndLeavingOnAPseudoTerminal) {
    std::vector<Cell> want = TestHostFirstScreen();
    Session run(true);
    run.StartPty({"--charset", "cp437"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    ExpectBoardScreen(run.term, want);
    EXPECT_TRUE(Raw(run.fd));

    run.Send("\x1b[C");   // Right: Add
    ASSERT_TRUE(run.WaitFor([&] { return run.term.At(45, 24).attr == 0x1F; }));
    EXPECT_EQ(run.term.At(40, 24).attr, 0x07);
    run.Send("\x1bOD");   // Left: No
    run.Send("\x1b[D");   // Left: round to Stats
    ASSERT_TRUE(run.WaitFor([&] { return run.term.At(61, 24).attr == 0x1F; }));
    EXPECT_EQ(run.term.At(45, 24).attr, 0x07);
    run.Send("6");        // Right: round to No
    ASSERT_TRUE(run.WaitFor([&] { return run.term.At(40, 24).attr == 0x1F; }));

    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(run.term.Row(r), "") << "row " << r;
    termios t;
    ASSERT_EQ(tcgetattr(run.fd, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST(E2e, Cp437AndUtf8DrawTheSameScreen) {
    Session a(true), b(false);
    a.StartPty({"--charset", "cp437"});
    b.StartPty({"--charset", "utf8"});
    ASSERT_TRUE(a.WaitFor([&] { return a.MenuShown(); }));
    ASSERT_TRUE(b.WaitFor([&] { return b.MenuShown(); }));
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            ASSERT_EQ(a.term.At(c, r).ch, b.term.At(c, r).ch) << c << "," << r << "\n" << b.term.Dump();
            ASSERT_EQ(Seen(a.term.At(c, r)), Seen(b.term.At(c, r))) << c << "," << r;
        }
    EXPECT_NE(b.term.raw.find("\u2554\u2550"), std::string::npos);   // ╔═ as UTF-8
    EXPECT_NE(a.term.raw.find("\xC9\xCD"), std::string::npos);       // and as CP437
}

TEST(E2e, TelnetClientThatNegotiates) {
    std::vector<Cell> want = TestHostFirstScreen();
    Session run(true);
    run.StartTelnet({"--stdio", "--telnet", "--name", "Tel Net", "--level", "10"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    ExpectBoardScreen(run.term, want);
    auto offered = [&](int ev, int opt) {
        for (auto& o : run.client.offers)
            if (o.first == ev && o.second == opt) return true;
        return false;
    };
    EXPECT_TRUE(offered(TELNET_EV_WILL, TELNET_TELOPT_ECHO));
    EXPECT_TRUE(offered(TELNET_EV_WILL, TELNET_TELOPT_SGA));
    EXPECT_TRUE(offered(TELNET_EV_WILL, TELNET_TELOPT_BINARY));

    run.Send("\x1b[C");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.At(45, 24).attr == 0x1F; }));
    run.Send("\x1b[D");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.At(40, 24).attr == 0x1F; }));
    run.Send(std::string("\r\0", 2));
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.term.Row(12), "");
}

TEST(E2e, RemoteCallerWithoutANameIsAskedForOne) {
    Session run(true);
    run.StartTelnet({"--stdio", "--telnet"});
    ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find("Your name: ") != std::string::npos; }));
    run.Send("Jo\x1b[2J Smith\r\n");
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_EQ(ReadAll(run.dir + "QAXHOST.LST"), "Jo Smith\n");   // the sequence went, not its letters
}

// Posts a line and hangs up at the enter prompt that follows, before the
// run's own end: the wall must still be saved.
void PostThenHangUp(Session& run) {
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\x1b[C\r");   // Add
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("Post as") != std::string::npos; })) << run.term.Dump();
    run.Send("\r");         // Real
    ASSERT_TRUE(run.WaitFor([&] {
        return run.term.Row(20).find("Current attribute") != std::string::npos && run.term.At(79, 22).ch == 254;
    })) << run.term.Dump();   // the editor is up
    run.Send("Hello there\r");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("[ENTER]") != std::string::npos; }))
        << run.term.Dump();
    EXPECT_NE(ReadAll(run.dir + "QAXLINE.Q22").find("Hello there"), std::string::npos);   // saved when posted
    int64_t start = NowMs();
    if (run.telnet) {
        shutdown(run.fd, SHUT_RDWR);
        close(run.fd);
        run.fd = -1;
    } else {
        close(run.fd);
        run.fd = -1;
    }
    ASSERT_TRUE(run.WaitExit(3000)) << "still running after the hang-up";
    EXPECT_LT(NowMs() - start, 1500);
    std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_EQ(wall.size(), 12u * 191u);
    EXPECT_EQ(wall.substr(11 * 191, 11), "Hello there");
    EXPECT_FALSE(fs::exists(run.dir + "QAXLINE.BSY"));
    std::string log = ReadAll(run.dir + "QAXLINE.LOG");
    EXPECT_NE(log.find("User entered a oneliner as"), std::string::npos) << log;
}

TEST(E2e, HangUpOnThePseudoTerminalAfterAPost) {
    Session run(true);
    run.StartPty({"--charset", "cp437", "--name", "Poster"});
    PostThenHangUp(run);
}

TEST(E2e, HangUpOfATelnetConnectionAfterAPost) {
    Session run(true);
    run.StartTelnet({"--stdio", "--telnet", "--name", "Poster"});
    PostThenHangUp(run);
}

// Every byte below 0x20 the run sent is CR, LF, BS or the ESC of one of the
// host's own drawing sequences.
void ExpectNoRawControls(const std::string& raw) {
    for (size_t i = 0; i < raw.size(); ++i) {
        uint8_t c = uint8_t(raw[i]);
        if (c == 0x1B) {
            ASSERT_LT(i + 1, raw.size());
            ASSERT_EQ(raw[i + 1], '[') << "at " << i;
            size_t j = i + 2;
            while (j < raw.size() && ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';')) ++j;
            ASSERT_LT(j, raw.size());
            ASSERT_NE(std::strchr("HJKmABCD", raw[j]), nullptr) << "sequence final " << raw[j];
            i = j;
            continue;
        }
        ASSERT_FALSE((c < 0x20 && c != '\r' && c != '\n' && c != '\b') || c == 0x7F) << "raw control " << int(c);
    }
}

TEST(E2e, WallLinesWithControlBytesDrawWithoutSendingThem) {
    for (bool cp437 : {true, false}) {
        Session run(cp437);
        std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
        std::string text = "A\x1b[2J\x07" "B\x1b]0;x\x07" "C\x0c\x08\x7f\x9b" "6n";
        std::string rec = text;
        rec.resize(80, '\0');
        rec += std::string(80, '\x0E') + std::string("Mallory").append(19, '\0') + std::string(5, '\x01');
        wall.replace(0, 191, rec);
        WriteAll(run.dir + "QAXLINE.Q22", wall);
        run.StartPty({"--charset", cp437 ? "cp437" : "utf8"});
        ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
        ExpectNoRawControls(run.term.raw);
        int col = 2 + 39 - int(text.size()) / 2;
        for (size_t i = 0; i < text.size(); ++i) {
            Cell c = run.term.At(col + int(i), 6);
            EXPECT_EQ(c.attr, 0x0E) << i;
            if (!cp437) {
                EXPECT_EQ(c.ch, uint8_t(text[i])) << i;   // the PC glyph of each byte
            } else if (uint8_t(text[i]) >= 0x20 && text[i] != 0x7F) {
                EXPECT_EQ(c.ch, uint8_t(text[i])) << i;
            }
        }
        run.Send("\r");
        ASSERT_TRUE(run.WaitExit(5000));
    }
}

}  // namespace

namespace {

TEST(E2e, IdleCallerIsSentAway) {
    Session run(true);
    run.StartPty({"--charset", "cp437", "--idle-timeout", "1"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); }));
    int64_t start = NowMs();
    ASSERT_TRUE(run.WaitExit(4000));
    EXPECT_GE(NowMs() - start, 500);
    EXPECT_NE(run.term.raw.find("No key for too long"), std::string::npos);
    EXPECT_NE(ReadAll(run.dir + "QAXLINE.LOG").find("idle time-out"), std::string::npos);
    EXPECT_FALSE(fs::exists(run.dir + "QAXLINE.BSY"));
}

}  // namespace

namespace {

TEST(E2e, DoorOnTheSocketADropFileNames) {
    Session run(true);
    WriteAll(run.dir + "door32.sys", "2\r\n5\r\n115200\r\nTest BBS\r\n7\r\nDoor Caller\r\nDC\r\n25\r\n30\r\n1\r\n2\r\n");
    run.StartSocketDoor({"--dropfile", run.dir + "DOOR32.SYS"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(ReadAll(run.dir + "QAXHOST.LST"), "Door Caller\n");
}

}  // namespace
