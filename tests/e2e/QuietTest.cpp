// How the terminal host spends the caller's line and its own time: keys
// typed ahead cost their net change, a prompt wakes the process for nothing,
// and a caller who takes no output is gone by his idle time-out.
#include <fstream>

#include "bench/LeastBytes.h"
#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

const std::string Up = "\x1b[A", Right = "\x1b[C";

bool ArrowOn(const Terminal& t, int row) { return t.At(2, row).ch == '-' && t.At(3, row).ch == '>'; }
bool EditorShown(const Terminal& t) {
    return t.Row(20).find("Current attribute") != std::string::npos && t.At(79, 22).ch == 254;
}

// Takes what the run sends for ms more (the run's last bytes of a screen
// may still be on their way).
void Drain(Session& run, int ms) {
    for (int64_t end = NowMs() + ms; NowMs() < end;) run.Pump(20);
}

// The terminal's screen, its cursor and its colour, as the least bytes
// from one screen to another are counted on.
bench::Screen Shot(const Terminal& t) {
    bench::Screen s;
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            s.ch[r - 1][c - 1] = t.At(c, r).ch;
            s.attr[r - 1][c - 1] = t.At(c, r).attr;
        }
    // The colour of a cell written now is the terminal's current one.
    bench::ReadCursorAndPen(t.vt, &s);
    return s;
}

// Ten moves of the writers list's arrow in one write leave the screen that
// ten moves one at a time leave, and cost no more than the least bytes from
// the screen before to the one after (and a tenth over): the screens
// between them are never sent.
TEST(E2eQuiet, TenMovesTypedAheadCostTheirNetChange) {
    Session ahead(true);
    Session single(true, ahead);
    ahead.StartPty({"--charset", "cp437"});
    single.StartPty({"--charset", "cp437"});
    for (Session* run : {&ahead, &single}) {
        ASSERT_TRUE(run->WaitFor([&] { return run->MenuShown(); })) << run->term.Dump();
        run->Send(Right + Right + "\r");   // Writers: the arrow on the newest line
        ASSERT_TRUE(run->WaitFor([&] { return ArrowOn(run->term, 17); })) << run->term.Dump();
    }

    const size_t before = ahead.term.raw.size();
    const bench::Screen start = Shot(ahead.term);
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += Up;
    ahead.Send(ten);
    ASSERT_TRUE(ahead.WaitFor([&] { return ArrowOn(ahead.term, 7); })) << ahead.term.Dump();
    Drain(ahead, 300);
    const size_t typedAhead = ahead.term.raw.size() - before;

    size_t oneMove = 0;
    for (int i = 1; i <= 10; ++i) {
        const size_t at = single.term.raw.size();
        single.Send(Up);
        ASSERT_TRUE(single.WaitFor([&] { return ArrowOn(single.term, 17 - i); })) << single.term.Dump();
        oneMove = single.term.raw.size() - at;
    }
    Drain(single, 300);
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) {
            ASSERT_EQ(ahead.term.At(c, r).ch, single.term.At(c, r).ch) << c << "," << r << "\n" << ahead.term.Dump();
            ASSERT_EQ(Seen(ahead.term.At(c, r)), Seen(single.term.At(c, r))) << c << "," << r;
        }
    const size_t least = bench::LeastChange(start, Shot(ahead.term));
    EXPECT_GT(typedAhead, 0u);
    EXPECT_LE(double(typedAhead), 1.1 * double(least)) << "one move " << oneMove;
}

// How many times the process has run on a CPU (the third field of its
// schedstat): a process asleep in its wait does not.
long long Runs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long onCpu = 0, waiting = 0, slices = -1;
    in >> onCpu >> waiting >> slices;
    return slices;
}

// Idle at the main menu, in the editor and at the prompt after a post (no
// timer due for a minute): the process is not woken at all.
TEST(E2eQuiet, APromptWakesTheProcessForNothing) {
    Session run(true);
    std::string ini = ReadAll(run.dir + "QAXLINE.INI");
    ini.replace(ini.find("RewardTime = 0"), 14, "RewardTime = 5");
    WriteAll(run.dir + "QAXLINE.INI", ini);
    run.StartPty({"--charset", "cp437"});
    auto expectAsleep = [&](const char* where) {
        Drain(run, 300);
        const long long before = Runs(run.pid);
        ASSERT_GE(before, 0) << "no schedstat";
        Drain(run, 2000);
        EXPECT_EQ(Runs(run.pid) - before, 0) << where;
    };
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    expectAsleep("main menu");
    run.Send(Right + "\r");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("Post as") != std::string::npos; }));
    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return EditorShown(run.term); })) << run.term.Dump();
    expectAsleep("editor");
    run.Send("Quiet there\r");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("[ENTER]") != std::string::npos; }))
        << run.term.Dump();
    EXPECT_NE(run.term.Row(24).find("extra minutes"), std::string::npos) << run.term.Row(24);
    expectAsleep("reward prompt");
}

// A caller who takes no more output (what the run writes to him fills up)
// and types nothing more: the run ends at his idle time-out, with the line
// he posted on the wall, on a pseudo-terminal, a raw socket and telnet.
TEST(E2eQuiet, ACallerWhoReadsNothingIsGoneByTheIdleTimeOut) {
    enum Mode { Pty, Raw, Telnet };
    for (Mode mode : {Pty, Raw, Telnet}) {
        SCOPED_TRACE(mode == Pty ? "pty" : mode == Raw ? "raw socket" : "telnet");
        Session run(true);
        run.keepRunEnd = true;
        const std::vector<std::string> args = {"--charset", "cp437", "--idle-timeout", "5", "--name", "Nora Reads"};
        if (mode == Pty) run.StartPty(args);
        else if (mode == Raw) run.StartStdio(args);
        else {
            std::vector<std::string> telnetArgs = args;
            telnetArgs.insert(telnetArgs.end(), {"--stdio", "--telnet"});
            run.StartTelnet(telnetArgs);
        }
        ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
        Drain(run, 300);

        // From here on he reads nothing: the way to him is full.
        int way = mode == Pty ? open(ptsname(run.fd), O_WRONLY | O_NOCTTY | O_NONBLOCK) : run.runEnd;
        ASSERT_GE(way, 0);
        const std::string filler(4096, ' ');
        size_t filled = 0;
        for (;;) {
            ssize_t w = mode == Pty ? write(way, filler.data(), filler.size())
                                    : send(way, filler.data(), filler.size(), MSG_DONTWAIT);
            if (w <= 0) break;
            filled += size_t(w);
        }
        if (mode == Pty) close(way);
        ASSERT_GT(filled, 0u);

        run.Send(Right + "\r" + "\r" + "Never read\r");   // a post, typed blind
        const int64_t lastKey = NowMs();
        bool ended = false;
        while (!ended && NowMs() - lastKey < 9000) {
            ended = waitpid(run.pid, &run.status, WNOHANG) == run.pid;
            if (!ended) usleep(20000);
        }
        ASSERT_TRUE(ended) << "still running after 9 s";
        run.exited = true;
        EXPECT_LE(NowMs() - lastKey, 6000);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
        ASSERT_EQ(wall.size(), 12u * 191u);
        EXPECT_EQ(wall.substr(11 * 191, 10), "Never read");
        EXPECT_NE(ReadAll(run.dir + "QAXLINE.LOG").find("run ended, idle time-out"), std::string::npos);
    }
}

}  // namespace
