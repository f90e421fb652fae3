// The terminal host's operations driven on a pipe, as the plug-in calls them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/HostData.h"
#include "host/terminal/Terminal.h"
#include "input/Keys.h"
#include "tests/support/Sleepers.h"

namespace {

std::vector<uint16_t> gHooked;
std::vector<uint16_t> gEnds;

uint16_t KeyHookFn(uint16_t k) {
    gHooked.push_back(k);
    return 1;
}
uint16_t EndHookFn(uint16_t reason) {
    gEnds.push_back(reason);
    HostReturn();
}

class TerminalHost : public ::testing::Test {
  protected:
    int toHost[2] = {-1, -1}, fromHost[2] = {-1, -1};
    std::string dir;
    std::function<void(TerminalConfig*)> tweak;   // changes the next Open's configuration

    void SetUp() override {
        gHooked.clear();
        gEnds.clear();
        ASSERT_EQ(pipe(toHost), 0);
        ASSERT_EQ(pipe(fromHost), 0);
        fcntl(fromHost[0], F_SETFL, O_NONBLOCK);
        char tmpl[] = "/tmp/qaxterm.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
    }
    void TearDown() override {
        TerminalClose();
        for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]})
            if (fd >= 0) close(fd);
        std::filesystem::remove_all(dir);
    }

    void Open(TermCharset cs = TermCp437, int minutes = 60) {
        TerminalConfig c;
        c.systemDir = c.screensDir = dir;
        c.logPath = dir + "TEST.LOG";
        c.node = 3;
        c.link = TermLinkStdio;
        c.inFd = toHost[0];
        c.outFd = fromHost[1];
        c.charset = cs;
        c.timeLeftMinutes = minutes;
        HostUserSetText(c.data.user, HostUserNameOffset, HostUserNameSize, "Sam Smith");
        if (tweak) tweak(&c);
        std::string error;
        ASSERT_TRUE(TerminalOpen(c, &error)) << error;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(write(toHost[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void HangUp() {
        close(toHost[1]);
        toHost[1] = -1;
    }
    std::string Sent() {
        std::string s;
        char buf[4096];
        for (;;) {
            ssize_t n = read(fromHost[0], buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, size_t(n));
        }
        return s;
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + name, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(dir + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Polls as the plug-in's key wait does, idle call first, until a character
// comes or n polls were made.
uint8_t WaitPoll(int n = 50) {
    HostRegs r{};
    for (int i = 0; i < n; ++i) {
        HostSoftwareInterrupt(0x28, &r, &r);
        if (uint8_t c = HostPollKey()) return c;
    }
    return 0;
}

// A wait for a key ends when the watched file changes: renamed over,
// written in place, or made anew after it was removed. The other files of
// its directory do not wake it at each write: the log that every node writes
// a line at a time would wake every caller at the menu for each line.
TEST_F(TerminalHost, AWaitForAKeyWakesForTheWatchedFileOnly) {
    tweak = [](TerminalConfig* c) { c->idleTimeoutSeconds = 0; };
    Open();
    const std::string wall = dir + "QAXLINE.Q22", log = dir + "QAXLINE.LOG";
    WriteFile("QAXLINE.Q22", "old");
    ASSERT_EQ(HostFileChanged(wall.c_str()), 0);   // watching from here
    const pid_t self = pid_t(syscall(SYS_gettid));
    auto settle = [&] {
        while (!th::Asleep(self)) sched_yield();
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"renamed over", [&] {
             WriteFile("QAXLINE.Q22.tmp1", "new");
             rename((dir + "QAXLINE.Q22.tmp1").c_str(), wall.c_str());
         }},
        {"written in place", [&] { WriteFile("QAXLINE.Q22", "in place"); }},
        {"removed, then made anew", [&] {
             unlink(wall.c_str());
             WriteFile("QAXLINE.Q22", "anew");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread other([&] {
            settle();
            for (int i = 0; i < 20; ++i) {
                std::ofstream(log, std::ios::app) << "QAXLine : a line of another node's\n";
                settle();
            }
            c.change();
        });
        const long before = th::VoluntarySwitches();
        int polls = 0;
        while (HostFileChanged(wall.c_str()) == 0 && polls < 1000000) {
            WaitPoll(1);
            ++polls;
        }
        other.join();
        EXPECT_LT(polls, 1000000) << "the change was not seen";
        // Asleep once and woken once by the change: a few more for the
        // scheduler, not one for each line of the log.
        EXPECT_LE(th::VoluntarySwitches() - before, 6);
    }
}

TEST_F(TerminalHost, OutputGoesOutInOneWriteAtTheWait) {
    Open();
    HostPrintf("\x07\x0c");
    HostGotoXY(10, 5);
    HostSetColor(0x1E);
    for (char c : std::string("Hi \x1b[2J")) HostPutChar(uint8_t(c));
    EXPECT_EQ(Sent(), "");   // held until the host waits
    Send("k");
    EXPECT_EQ(WaitPoll(), 'k');
    EXPECT_EQ(Sent(), "");   // a key was there: no wait, nothing sent yet
    EXPECT_EQ(WaitPoll(1), 0);
    EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[5;10H\x1b[1;33;44mHi <[2J");
}

// A pause the plug-in asks for shows the screen as it stands: an
// animation's frames all go out, also those a later one draws over.
TEST_F(TerminalHost, EachPauseShowsItsFrame) {
    Open();
    HostPrintf("\x07\x0c");
    std::vector<std::string> frames;
    for (TextAttr colour : {0x08, 0x07, 0x0F}) {
        HostGotoXY(5, 5);
        HostSetColor(colour);
        HostPrintf("Hello");
        HostSleepMs(0);
        frames.push_back(Sent());
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"\x1b[0m\x1b[H\x1b[2J\x1b[5;5H\x1b[1;30mHello",
                                                "\x1b[5D\x1b[0mHello", "\x1b[5D\x1b[1mHello"}));
}

TEST_F(TerminalHost, KeysAndSequences) {
    Open();
    HostInstallHook(HostHookKeys, KeyHookFn, nullptr);
    Send("a\x1b[Bb\x7f\r\n");
    std::vector<int> got;
    HostRegs r{};
    for (int i = 0; i < 20 && got.size() < 4; ++i) {
        HostSoftwareInterrupt(0x28, &r, &r);
        if (int c = HostPollKey()) got.push_back(c);
    }
    EXPECT_EQ(got, (std::vector<int>{'a', 'b', 8, 13}));
    EXPECT_EQ(gHooked, (std::vector<uint16_t>{0x5000}));

    // An ESC whose rest comes a little later is still one key.
    Send("\x1b");
    EXPECT_EQ(HostPollKey(), 0);
    Send("[D");
    HostRegs idle{};
    for (int i = 0; i < 50 && gHooked.size() < 2; ++i) {
        HostSoftwareInterrupt(0x28, &idle, &idle);
        EXPECT_EQ(HostPollKey(), 0);
    }
    EXPECT_EQ(gHooked, (std::vector<uint16_t>{0x5000, 0x4B00}));
    // A lone ESC comes out as ESC.
    Send("\x1b");
    EXPECT_EQ(WaitPoll(), 0x1B);
}

// A burst of keys beyond what any screen takes: the first
// TerminalTypeAheadMax wait, in order, the rest is dropped (logged once);
// keys typed later come as ever.
TEST_F(TerminalHost, KeysTypedAheadAreBounded) {
    Open();
    std::string burst;
    for (size_t i = 0; burst.size() < 3 * TerminalTypeAheadMax; ++i) burst += char('a' + i % 26);
    Send(burst);
    std::string got;
    for (uint8_t c; (c = WaitPoll(1)) != 0;) got += char(c);
    EXPECT_EQ(got, burst.substr(0, TerminalTypeAheadMax));
    Send(burst.substr(0, 10));
    got.clear();
    for (uint8_t c; got.size() < 10 && (c = WaitPoll()) != 0;) got += char(c);
    EXPECT_EQ(got, burst.substr(0, 10));
    const std::string log = ReadFile("TEST.LOG");
    EXPECT_NE(log.find("QAXLine : the caller typed more than 1024 keys ahead, the rest was dropped\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// What the plug-in's own key read gets of ESC [ and a character that names
// no key: that character, as when the character comes after a pause.
TEST_F(TerminalHost, EscBracketAndACharacterOfNoKeyGiveTheCharacter) {
    Open();
    ResetInput();
    InstallKeyHook();
    Send("\x1b[a\x1b[Z\x1b[A\x1b[~x");
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 'Z');
    EXPECT_EQ(ReadKey(), KeyUp);
    EXPECT_EQ(ReadKey(), '~');
    EXPECT_EQ(ReadKey(), 'x');
    RemoveKeyHook();
}

// After an ESC the plug-in polls HostEscapePolls times with no idle call
// for the rest of a sequence; the host blocks (sends what was drawn, waits
// for input) only after HostPollsBeforeWait such polls. So a lone ESC goes on
// at once: no block among those polls, which the held drawing shows.
TEST_F(TerminalHost, PollsAfterALoneEscNeverBlock) {
    Open();
    HostPrintf("menu");
    Send("\x1b");
    EXPECT_EQ(WaitPoll(), KeyEsc);   // the host's own time-out: a lone ESC
    EXPECT_EQ(Sent(), "\x1b[0mmenu");
    HostPrintf("drawn");
    for (int i = 0; i < HostEscapePolls; ++i) ASSERT_EQ(HostPollKey(), 0) << i;
    EXPECT_EQ(Sent(), "");
    // The limit is the host's: up to it no block, the poll after it blocks.
    for (int i = HostEscapePolls; i < HostPollsBeforeWait; ++i) ASSERT_EQ(HostPollKey(), 0) << i;
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(HostPollKey(), 0);
    EXPECT_EQ(Sent(), "drawn");

    // The plug-in's own key read on this host: a lone ESC is the Esc key,
    // its polls leave the rest of the host's limit, and the key typed after
    // it is a key of its own.
    ResetInput();
    InstallKeyHook();
    Send("\x1b");
    EXPECT_EQ(ReadKey(), KeyEsc);
    HostPrintf("again");
    for (int i = HostEscapePolls; i < HostPollsBeforeWait; ++i) ASSERT_EQ(HostPollKey(), 0) << i;
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(HostPollKey(), 0);
    EXPECT_EQ(Sent(), "again");
    Send("x");
    EXPECT_EQ(ReadKey(), 'x');
    RemoveKeyHook();
}

TEST_F(TerminalHost, AskYesNoAndInputLine) {
    Open();
    HostPrintf("\x07\x0c");
    Send("qy");
    EXPECT_EQ(HostAskYesNo(0), 1);
    Send("\r");
    EXPECT_EQ(HostAskYesNo(0), 0);
    Sent();
    Send("ab\x01\x7f\x7f\x7f" "cdefgh\r");
    char buf[5];
    HostInputLine(buf, 4, 0);
    EXPECT_STREQ(buf, "cdef");
    WaitPoll(1);
    // Typed ahead: the echo and the characters taken back cost nothing.
    EXPECT_EQ(Sent(), "Nocdef");
}

TEST_F(TerminalHost, ShowScreenFilesAndMissingOnes) {
    Open(TermUtf8);
    EXPECT_EQ(HostShowScreen("QLMAIN", ""), 0);
    WriteFile("qlmain.asc", std::string("\xC9\xCD\x1b[6n\r\nX\x1a" "SAUCE00", 17));
    HostPrintf("\x07\x0c");
    EXPECT_EQ(HostShowScreen("QLMAIN", ""), 1);
    WaitPoll(1);
    EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\u2554\u2550\u2190[6n\r\nX");
    WriteFile("QLMAIN.ANS", "\x1b[31mR");
    EXPECT_EQ(HostShowScreen("QLMAIN", ""), 1);
    EXPECT_EQ(HostShowScreen("../QLMAIN", ""), 0);
    HostPutChar('z');   // the plug-in's colour again after the file's
    WaitPoll(1);
    EXPECT_EQ(Sent(), "\x1b[31mR\x1b[0mz");
}

TEST_F(TerminalHost, LogLinesItemsAndLastCaller) {
    WriteFile("QAXHOST.LST", "Previous One\n");
    Open();
    HostLog(0, "QAXLine : line\x1b[2J\x07 \x82");
    std::string log = ReadFile("TEST.LOG");
    EXPECT_NE(log.find(" node 3  QAXLine : line.[2J. \u00e9\n"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_STREQ(HostItemText(HostFirstName), "Sam");
    EXPECT_STREQ(HostItemText(HostLastCaller), "Previous One");
    EXPECT_STREQ(HostItemText(HostCallerAddress), "");
    TerminalClose();
    tweak = [](TerminalConfig* c) { c->callerAddress = "192.0.2.7"; };
    Open();
    EXPECT_STREQ(HostItemText(HostCallerAddress), "192.0.2.7");
    EXPECT_EQ(ReadFile("QAXHOST.LST"), "Sam Smith\n");
}

TEST_F(TerminalHost, HangUpCallsTheRunEndingHookFromTheWait) {
    Open();
    ASSERT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        HostPrintf("before");
        WaitPoll(1);
    }) == false);
    HangUp();
    EXPECT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        HostPrintf("after");
        WaitPoll(20);
        ADD_FAILURE() << "the wait went on after the hang-up";
    }));
    EXPECT_EQ(gEnds, std::vector<uint16_t>{HostEndHangUp});
    EXPECT_EQ(TerminalEndReason(), HostEndHangUp);
    EXPECT_EQ(Sent(), "\x1b[0mbefore");   // nothing more after the hang-up
}

TEST_F(TerminalHost, SignalAndTimeUpEndTheRun) {
    Open();
    EXPECT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        raise(SIGHUP);
        HostSleepMs(5000);
        ADD_FAILURE() << "slept on after SIGHUP";
    }));
    EXPECT_EQ(gEnds, std::vector<uint16_t>{HostEndHangUp});
    TerminalClose();

    gEnds.clear();
    Open(TermCp437, 0);
    EXPECT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        WaitPoll(5);
    }));
    EXPECT_EQ(gEnds, std::vector<uint16_t>{HostEndTimeUp});
    TerminalClose();

    gEnds.clear();
    Open(TermCp437, 0);
    HostAddMinutes(1);
    EXPECT_FALSE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        WaitPoll(1);
    }));
    EXPECT_TRUE(gEnds.empty());
}

// A door started on a pseudo-terminal left cooked (echo, line editing,
// ISTRIP): the run takes it raw, 8-bit bytes come through whole, and the
// terminal is put back as it was also when a signal ends the run.
TEST(TerminalPty, RawForTheRunAndRestoredAfterASignal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ISTRIP | ICRNL;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);

    char tmpl[] = "/tmp/qaxpty.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = std::string(tmpl) + "/";
    TerminalConfig c;
    c.systemDir = c.screensDir = dir;
    c.logPath = dir + "TEST.LOG";
    c.inFd = c.outFd = slave;
    std::string error;
    ASSERT_TRUE(TerminalOpen(c, &error)) << error;
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ISTRIP | ICRNL), 0u);
    ASSERT_EQ(write(master, "\xC9", 1), 1);
    EXPECT_EQ(WaitPoll(), 0xC9);

    gEnds.clear();
    EXPECT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        raise(SIGTERM);
        WaitPoll(20);
        ADD_FAILURE() << "the wait went on after SIGTERM";
    }));
    EXPECT_EQ(gEnds, std::vector<uint16_t>{HostEndHangUp});
    TerminalClose();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
    close(slave);
    close(master);
    std::filesystem::remove_all(dir);
}

// Runs fn after ms on a thread of its own unless the test is done first:
// it frees a host that blocks where it must not, so the test fails instead
// of hanging.
struct Rescue {
    std::atomic<bool> done{false};
    std::thread thread;
    Rescue(int ms, std::function<void(std::atomic<bool>&)> fn)
        : thread([this, ms, fn] {
              auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
              while (!done && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (!done) fn(done);
          }) {}
    ~Rescue() {
        done = true;
        thread.join();
    }
};

int64_t Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A caller who stops taking output (his socket's or pipe's buffer full):
// the write waits only so long, then he counts as gone and the run ends
// through the run-ending hook, as for a hang-up.
TEST_F(TerminalHost, CallerWhoTakesNoOutputIsGone) {
    tweak = [](TerminalConfig* c) { c->writeStallMs = 200; };
    Open();
    ASSERT_GE(fcntl(fromHost[1], F_SETPIPE_SZ, 4096), 0);
    int reader = fromHost[0];
    Rescue rescue(3000, [reader](std::atomic<bool>& done) {
        char buf[4096];
        while (!done) {
            if (read(reader, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int64_t start = Ms();
    EXPECT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        for (int i = 0; i < 400; ++i) HostPrintf("%s\r\n", std::string(60, 'x').c_str());
        WaitPoll(5);
        ADD_FAILURE() << "the wait went on while the caller took nothing";
    }));
    EXPECT_LT(Ms() - start, 2000);
    EXPECT_EQ(gEnds, std::vector<uint16_t>{HostEndHangUp});
    EXPECT_EQ(TerminalEndReason(), HostEndHangUp);
    std::string log = ReadFile("TEST.LOG");
    EXPECT_NE(log.find("took no output"), std::string::npos) << log;
    EXPECT_NE(log.find("run ended, caller gone"), std::string::npos) << log;
    // The output flag of the caller's descriptor is as it was.
    EXPECT_EQ(fcntl(fromHost[1], F_GETFL) & O_NONBLOCK, 0);
}

// Output he does not take is no activity: a write that waits for him up to
// his idle time-out (long before the stall limit) ends the run for idling
// then, the wall screen drawn on a known screen this time.
TEST_F(TerminalHost, CallerWhoTakesNoOutputIsGoneAtTheIdleTimeOut) {
    tweak = [](TerminalConfig* c) { c->idleTimeoutSeconds = 1; };
    Open();
    ASSERT_GE(fcntl(fromHost[1], F_SETPIPE_SZ, 4096), 0);
    int reader = fromHost[0];
    Rescue rescue(3000, [reader](std::atomic<bool>& done) {
        char buf[4096];
        while (!done) {
            if (read(reader, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int64_t start = Ms();
    EXPECT_TRUE(TerminalCall([] {
        HostInstallHook(HostHookRunEnding, EndHookFn, nullptr);
        HostPrintf("\x07\x0c");
        for (int row = 1; row <= 24; ++row) {
            HostGotoXY(1, row);
            for (int c = 0; c < 79; ++c) {
                HostSetColor(TextAttr(row * 79 + c));
                HostPutChar(uint8_t(0xB0 + c % 3));
            }
        }
        WaitPoll(5);
        ADD_FAILURE() << "the wait went on while the caller took nothing";
    }));
    EXPECT_GE(Ms() - start, 900);
    EXPECT_LT(Ms() - start, 2000);
    EXPECT_EQ(gEnds, std::vector<uint16_t>{HostEndIdle});
    std::string log = ReadFile("TEST.LOG");
    EXPECT_EQ(log.find("took no output"), std::string::npos) << log;
    EXPECT_NE(log.find("run ended, idle time-out"), std::string::npos) << log;
}

// A screen file that is no regular file of sane size (a FIFO or a device
// put in its place, a directory, a huge file) is not shown, and never
// blocks the run.
TEST_F(TerminalHost, ScreenFileThatIsNoPlainFileIsNotShown) {
    tweak = [](TerminalConfig* c) { c->writeStallMs = 200; };
    Open();
    const std::string path = dir + "QLMAIN.ANS";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"device", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
        {"directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
        {"too large", [&] { WriteFile("QLMAIN.ANS", std::string((1 << 20) + 1, 'x')); }},
    };
    for (const Case& c : cases) {
        c.make();
        // Opens the FIFO's other end should the host wait for one.
        Rescue rescue(2000, [&path](std::atomic<bool>& done) {
            while (!done) {
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        int64_t start = Ms();
        EXPECT_EQ(HostShowScreen("QLMAIN", ""), 0) << c.name;
        EXPECT_LT(Ms() - start, 1000) << c.name;
        EXPECT_EQ(TerminalOutput()->buf, "") << c.name;
        std::filesystem::remove(path);
    }
    EXPECT_EQ(Sent(), "");
    std::string log = ReadFile("TEST.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_NE(log.find("QAXLine : screen file " + path + " not shown"), std::string::npos) << log;
    WriteFile("QLMAIN.ANS", "ok");
    EXPECT_EQ(HostShowScreen("QLMAIN", ""), 1);
}

void PollUntilTheEnd() {
    for (int i = 0; i < 40; ++i) WaitPoll(1);
    ADD_FAILURE() << "no idle time-out";
}

// Shortly before the idle time-out the caller hears the terminal's bell,
// once for each quiet spell, and nothing is drawn; a key starts the spell
// again.
TEST_F(TerminalHost, BellShortlyBeforeTheIdleTimeOut) {
    tweak = [](TerminalConfig* c) { c->idleTimeoutSeconds = 1; };   // the bell after half of it
    int64_t opened = Ms();
    Open();
    HostPrintf("\x07\x0cmenu");
    WaitPoll(1);
    EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2Jmenu");
    std::string sent;
    while (sent.empty() && Ms() - opened < 3000) {
        WaitPoll(1);
        sent = Sent();
    }
    EXPECT_GE(Ms() - opened, 500);
    EXPECT_EQ(sent, "\x07");
    EXPECT_EQ(TerminalEndReason(), 0);

    Send("k");
    EXPECT_EQ(WaitPoll(), 'k');
    int64_t key = Ms();
    EXPECT_TRUE(TerminalCall(PollUntilTheEnd));
    EXPECT_GE(Ms() - key, 1000);
    EXPECT_EQ(TerminalEndReason(), HostEndIdle);
    EXPECT_EQ(Sent(), "\x07");   // one bell again, then the end
}

// A drop file's plain-ASCII terminal is drawn with ANSI all the same (the
// menus show their choice by colour, the editor moves the cursor); the log
// says so for the sysop.
TEST_F(TerminalHost, AsciiTerminalIsLogged) {
    tweak = [](TerminalConfig* c) { c->asciiTerminal = true; };
    Open();
    HostSetColor(0x1F);
    HostPutChar('x');
    WaitPoll(1);
    EXPECT_EQ(Sent(), "\x1b[0;1;44mx");
    std::string log = ReadFile("TEST.LOG");
    EXPECT_NE(log.find(" node 3  QAXLine : the drop file gives a plain ASCII terminal; QAXLine needs ANSI and "
                       "draws with it\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(TerminalHost, EnterWaitOfAFinalTab) {
    Open();
    Send("x\r");
    HostPrintf("Hit [ENTER]\t");
    EXPECT_EQ(Sent(), "\x1b[0mHit [ENTER]");
    EXPECT_TRUE(TerminalCall([] { HostReturn(); }));
}

}  // namespace
