// Where the terminal host's log lines land when the log file can't take
// them: the system's log. glibc's syslog(3) always sends to /dev/log, so each
// case runs in a forked child that has a /dev of its own (a private mount
// namespace with a tmpfs over /dev) and a datagram socket bound at /dev/log.
// A child per case also gives each its own syslog connection, which glibc
// keeps for the whole process.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/terminal/TermLog.h"
#include "host/terminal/Terminal.h"
#include "tests/support/DevLog.h"
#include "tests/support/Drain.h"

namespace {

constexpr int kChildOk = 0, kChildFailed = 1, kChildSkipped = 2;
constexpr int kChildLimitMs = 5000;   // only so a hang fails instead of stalling the run
constexpr int kDatagramWaitMs = 2000;

using th::BindDevLog;
using th::Datagram;
using th::ErrnoText;
using th::ParseSyslog;
using th::PrivateDev;
using th::SyslogLine;

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The terminal host on pipes made here, before /dev is covered.
struct HostOnPipes {
    int toHost[2] = {-1, -1}, fromHost[2] = {-1, -1};
    bool open = false;

    bool Open(const std::string& dir, const std::string& logPath, std::string* why) {
        if (pipe(toHost) != 0 || pipe(fromHost) != 0) {
            *why = ErrnoText("pipe");
            return false;
        }
        fcntl(fromHost[0], F_SETFL, O_NONBLOCK);
        TerminalConfig c;
        c.systemDir = c.screensDir = dir;
        c.logPath = logPath;
        c.node = 3;
        c.link = TermLinkStdio;
        c.inFd = toHost[0];
        c.outFd = fromHost[1];
        open = TerminalOpen(c, why);
        return open;
    }
    ~HostOnPipes() {
        if (open) TerminalClose();
        for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]})
            if (fd >= 0) close(fd);
    }
};

struct ChildOutcome {
    enum { Passed, Failed, Skipped, Hung } kind = Failed;
    std::string message;
};

// Runs body in a forked child: "" from it is success, anything else the
// failure. The child's message comes back on a pipe whose end of file says
// the child is gone; a child that outlives the limit is killed.
ChildOutcome RunInChild(const std::function<std::string(bool* skip)>& body) {
    ChildOutcome outcome;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        outcome.message = ErrnoText("pipe");
        return outcome;
    }
    pid_t pid = fork();
    if (pid < 0) {
        outcome.message = ErrnoText("fork");
        close(report[0]);
        close(report[1]);
        return outcome;
    }
    if (pid == 0) {
        close(report[0]);
        bool skip = false;
        std::string message = body(&skip);
        if (write(report[1], message.data(), message.size()) < 0) message = "unreported";
        _exit(message.empty() ? kChildOk : skip ? kChildSkipped : kChildFailed);
    }
    close(report[1]);
    int64_t deadline = MonotonicMs() + kChildLimitMs;
    std::string message;
    bool ended = false;
    for (int64_t left; !ended && (left = deadline - MonotonicMs()) > 0;) {
        pollfd p{report[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buf[1024];
        ssize_t n = read(report[0], buf, sizeof buf);
        if (n > 0) message.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR) ended = true;
    }
    close(report[0]);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.message = message;
    if (!ended) {
        outcome.kind = ChildOutcome::Hung;
        outcome.message = "the child was still running after " + std::to_string(kChildLimitMs) + " ms";
    } else if (!WIFEXITED(status)) {
        outcome.message = "the child died of signal " + std::to_string(WTERMSIG(status)) + "; " + message;
    } else if (WEXITSTATUS(status) == kChildOk) {
        outcome.kind = ChildOutcome::Passed;
    } else if (WEXITSTATUS(status) == kChildSkipped) {
        outcome.kind = ChildOutcome::Skipped;
    }
    return outcome;
}

// Checks the datagrams that come against want, and that no other follows.
std::string ExpectSyslog(int devLog, const std::vector<SyslogLine>& want) {
    for (const SyslogLine& w : want) {
        std::string datagram;
        SyslogLine line;
        if (!Datagram(devLog, kDatagramWaitMs, &datagram)) return "no datagram came; wanted " + w.priority + w.message;
        if (!ParseSyslog(datagram, &line)) return "not a syslog line: " + datagram;
        if (line.priority != w.priority || line.message != w.message)
            return "got  " + datagram + "\nwanted " + w.priority + " ... " + w.message;
    }
    std::string extra;
    if (Datagram(devLog, 0, &extra)) return "one more datagram: " + extra;
    return "";
}

// Runs body(devLog) in a child (see RunInChild) that has a /dev/log of its
// own, bound at devLog.
ChildOutcome RunWithSyslog(const std::function<std::string(int devLog)>& body) {
    return RunInChild([&](bool* skip) -> std::string {
        std::string why;
        if (!PrivateDev(&why, skip)) return why;
        int devLog = BindDevLog(&why);
        if (devLog < 0) return why;
        return body(devLog);
    });
}

class LogFallback : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/qaxlog.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// What stands where the log should be; made inside the child's namespace,
// so a mount made for it goes with the child. Returns the log's path, or ""
// with *why set.
using MakeLog = std::function<std::string(const std::string& dir, std::string* why)>;

struct UnwritableCase {
    const char* name;
    MakeLog make;
    const char* reason;   // why the first syslog line gives
};

std::string MountSmallTmpfs(const std::string& at, std::string* why) {
    if (mkdir(at.c_str(), 0755) != 0 || mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4k") != 0) {
        *why = ErrnoText("can't mount a tmpfs at " + at);
        return "";
    }
    return at;
}

// A tmpfs at `at` holding one file `name`, made read-only; "" with *why
// set when it can't be had.
std::string ReadOnlyTmpfs(const std::string& at, const std::string& name, std::string* why) {
    if (MountSmallTmpfs(at, why).empty()) return "";
    std::ofstream(at + "/" + name) << "old\n";
    if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        *why = ErrnoText("remount read-only");
        return "";
    }
    return at;
}

TEST_F(LogFallback, UnwritableLogGoesToSyslogWithoutBlocking) {
    const std::vector<UnwritableCase> cases = {
        {"a FIFO nobody reads",
         [](const std::string& d, std::string* why) -> std::string {
             if (mkfifo((d + "TEST.LOG").c_str(), 0644) == 0) return d + "TEST.LOG";
             *why = ErrnoText("mkfifo");
             return "";
         },
         "No such device or address"},
        // Its open succeeds; only the look at what was opened turns it down.
        {"a FIFO someone reads",
         [](const std::string& d, std::string* why) -> std::string {
             std::string path = d + "TEST.LOG";
             if (mkfifo(path.c_str(), 0644) == 0 && open(path.c_str(), O_RDONLY | O_NONBLOCK) >= 0) return path;
             *why = ErrnoText("a FIFO with a reader");
             return "";
         },
         "Invalid argument"},
        {"a directory",
         [](const std::string& d, std::string* why) -> std::string {
             if (mkdir((d + "TEST.LOG").c_str(), 0755) == 0) return d + "TEST.LOG";
             *why = ErrnoText("mkdir");
             return "";
         },
         "Is a directory"},
        {"a file in a missing directory",
         [](const std::string& d, std::string*) -> std::string { return d + "gone/TEST.LOG"; },
         "No such file or directory"},
        // The line only partly fits: the write comes back short.
        {"a full disk",
         [](const std::string& d, std::string* why) -> std::string {
             std::string at = MountSmallTmpfs(d + "full", why);
             if (at.empty()) return "";
             std::ofstream(at + "/TEST.LOG") << std::string(4096 - 8, 'x');
             return at + "/TEST.LOG";
         },
         "No space left on device"},
        {"a read-only file system",
         [](const std::string& d, std::string* why) -> std::string {
             std::string at = ReadOnlyTmpfs(d + "ro", "TEST.LOG", why);
             return at.empty() ? "" : at + "/TEST.LOG";
         },
         "Read-only file system"},
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        ChildOutcome got = RunWithSyslog([&](int devLog) -> std::string {
            std::string why;
            std::string logPath = c.make(dir, &why);
            if (logPath.empty()) return why;
            HostOnPipes host;
            if (!host.Open(dir, logPath, &why)) return "the host did not open: " + why;
            HostLog(0, "QAXLine : a line");
            HostLog(0, "QAXLine : another line");

            // The reason once, then each line as it was given, without the
            // date the file's lines start with (syslog dates them itself).
            return ExpectSyslog(devLog, {
                {"<11>", "can't write the log " + logPath + " (" + c.reason + "); its lines follow here"},
                {"<13>", "node 3  QAXLine : a line"},
                {"<13>", "node 3  QAXLine : another line"},
            });
        });
        if (got.kind == ChildOutcome::Skipped) GTEST_SKIP() << got.message;
        EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
    }
}

TEST_F(LogFallback, WritableLogKeepsItsLinesAndSyslogGetsNone) {
    ChildOutcome got = RunWithSyslog([&](int devLog) -> std::string {
        std::string why;
        std::string logPath = dir + "TEST.LOG";
        {
            HostOnPipes host;
            if (!host.Open(dir, logPath, &why)) return "the host did not open: " + why;
            HostLog(0, "QAXLine : a line");
        }
        std::ifstream in(logPath, std::ios::binary);
        std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 3  QAXLine : a line\n)");
        if (!std::regex_match(log, kLine)) return "the log holds: " + log;
        // syslog(3) sends before it returns: anything meant for it is here by now.
        std::string datagram;
        if (Datagram(devLog, 0, &datagram)) return "syslog got: " + datagram;
        return "";
    });
    if (got.kind == ChildOutcome::Skipped) GTEST_SKIP() << got.message;
    EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
}

// An error line: in the log file exactly as any line, on a standard error
// that is not the caller's, and in syslog as an error when the log file
// can't take it.
TEST_F(LogFallback, ErrorsAlsoGoToStandardErrorAndToSyslogAsErrors) {
    for (bool logWritable : {true, false}) {
        SCOPED_TRACE(logWritable ? "a log that takes the lines" : "a log that is a directory");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        ChildOutcome got = RunWithSyslog([&](int devLog) -> std::string {
            std::string why;
            int err[2];
            if (pipe(err) != 0 || dup2(err[1], 2) != 2) return ErrnoText("stderr on a pipe");
            const std::string logPath = dir + "TEST.LOG";
            if (!logWritable) mkdir(logPath.c_str(), 0755);
            {
                HostOnPipes host;
                if (!host.Open(dir, logPath, &why)) return "the host did not open: " + why;
                HostLog(HostLogError, "QAXLine : Can't write QAXLINE.Q22 (an input/output error), the old wall is kept");
                HostLog(HostLogInfo, "QAXLine : User viewed writers");
                if (th::Drain(host.fromHost[0]) != "") return "the caller got output";
            }
            const std::string stderrText = th::Drain(err[0]);
            if (stderrText != "qaxline: node 3: Can't write QAXLINE.Q22 (an input/output error), the old wall is kept\n")
                return "standard error holds: " + stderrText;
            if (logWritable) {
                std::ifstream in(logPath, std::ios::binary);
                std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                static const std::regex kLines(
                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 3  QAXLine : Can't write QAXLINE.Q22 \(an input/output error\), the old wall is kept\n)"
                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 3  QAXLine : User viewed writers\n)");
                if (!std::regex_match(log, kLines)) return "the log holds: " + log;
                return ExpectSyslog(devLog, {});
            }
            return ExpectSyslog(devLog, {
                {"<11>", "can't write the log " + logPath + " (Is a directory); its lines follow here"},
                {"<11>", "node 3  QAXLine : Can't write QAXLINE.Q22 (an input/output error), the old wall is kept"},
                {"<13>", "node 3  QAXLine : User viewed writers"},
            });
        });
        if (got.kind == ChildOutcome::Skipped) GTEST_SKIP() << got.message;
        EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
    }
}

// A held log (a run whose session has not begun) writes no file: an error
// goes to standard error at once; at the release the lines go, in their
// order and under the node known then, into the file, or to syslog alone
// (a run refused); past the limit a line goes to syslog at once.
TEST_F(LogFallback, HeldLinesGoToTheFileOrToSyslogAtTheRelease) {
    for (bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "into the file" : "to syslog");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        ChildOutcome got = RunWithSyslog([&](int devLog) -> std::string {
            int err[2];
            if (pipe(err) != 0 || dup2(err[1], 2) != 2) return ErrnoText("stderr on a pipe");
            TermLog log;
            log.path = dir + "TEST.LOG";
            log.node = -2;   // none taken yet
            log.stderrApart = true;
            log.holding = true;
            TermLogWrite(&log, HostLogError, "QAXLine : QAXLINE.INI missing !");
            TermLogWrite(&log, HostLogInfo, "QAXLine : run ended, caller gone");
            if (std::filesystem::exists(log.path)) return "the held log made its file";
            if (th::Drain(err[0]) != "qaxline: QAXLINE.INI missing !\n") return "standard error got no error";
            std::string datagram;
            if (Datagram(devLog, 0, &datagram)) return "syslog got: " + datagram;
            log.node = 4;
            TermLogRelease(&log, toFile);
            TermLogWrite(&log, HostLogInfo, "QAXLine : after");
            if (!toFile)
                return std::filesystem::exists(log.path) ? "a refused run's log made its file"
                                                         : ExpectSyslog(devLog, {{"<11>", "node 4  QAXLine : QAXLINE.INI missing !"},
                                                   {"<13>", "node 4  QAXLine : run ended, caller gone"},
                                                   {"<13>", "node 4  QAXLine : after"}});
            std::ifstream in(log.path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            static const std::regex kLines(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 4  QAXLine : QAXLINE.INI missing !\n)"
                                           R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 4  QAXLine : run ended, caller gone\n)"
                                           R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 4  QAXLine : after\n)");
            if (!std::regex_match(text, kLines)) return "the log holds: " + text;
            return ExpectSyslog(devLog, {});
        });
        if (got.kind == ChildOutcome::Skipped) GTEST_SKIP() << got.message;
        EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
    }
    ChildOutcome flood = RunWithSyslog([&](int devLog) -> std::string {
        TermLog log;
        log.path = dir + "TEST.LOG";
        log.holding = true;
        for (size_t i = 0; i <= TermLogHeldMax; ++i) TermLogWrite(&log, HostLogInfo, "QAXLine : a line");
        if (log.held.size() != TermLogHeldMax) return "held: " + std::to_string(log.held.size());
        const std::string syslogged = ExpectSyslog(devLog, {{"<13>", "node 1  QAXLine : a line"}});
        if (!syslogged.empty()) return syslogged;
        // Released into the file, the log says what only the system log has.
        TermLogRelease(&log, true);
        std::ifstream in(log.path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("QAXLine : lines from before this session began that only the system log has: 1\n") == std::string::npos)
            return "the log holds: " + text;
        return "";
    });
    if (flood.kind == ChildOutcome::Skipped) GTEST_SKIP() << flood.message;
    EXPECT_EQ(flood.kind, ChildOutcome::Passed) << flood.message;
}

// An error line on a standard error that is the journal's stream (its
// device and inode in $JOURNAL_STREAM, as systemd sets it) starts with the
// journal's priority "<3>", so `journalctl -p err` finds it; on any other
// standard error it does not.
TEST(LogStderr, ErrorsCarryTheJournalsPriorityOnlyOnTheJournal) {
    enum Stream { ThisPipe, AnotherFile, Unset, Malformed };
    struct Case {
        const char* name;
        Stream stream;
        const char* prefix;
    } cases[] = {
        {"JOURNAL_STREAM names standard error", ThisPipe, "<3>"},
        {"JOURNAL_STREAM names another file (inherited from a shell under the journal)", AnotherFile, ""},
        {"no JOURNAL_STREAM", Unset, ""},
        {"JOURNAL_STREAM with more after the inode", Malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/qaxlog.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = std::string(tmpl) + "/";
        ChildOutcome got = RunInChild([&](bool*) -> std::string {
            int err[2], other[2];   // a pipe's two ends are one inode: another pipe is another file
            if (pipe(err) != 0 || pipe(other) != 0 || dup2(err[1], 2) != 2) return ErrnoText("stderr on a pipe");
            fcntl(err[0], F_SETFL, O_NONBLOCK);
            struct stat st;
            if (fstat(c.stream == AnotherFile ? other[0] : 2, &st) != 0) return ErrnoText("fstat");
            const std::string named = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
            if (c.stream == Unset) unsetenv("JOURNAL_STREAM");
            else setenv("JOURNAL_STREAM", (named + (c.stream == Malformed ? "x" : "")).c_str(), 1);
            std::string why;
            {
                HostOnPipes host;
                if (!host.Open(dir, dir + "TEST.LOG", &why)) return "the host did not open: " + why;
                HostLog(HostLogError, "QAXLine : Can't write QAXLINE.Q22 (an input/output error), the old wall is kept");
                HostLog(HostLogInfo, "QAXLine : User viewed writers");
            }
            const std::string seen = th::Drain(err[0]);
            const std::string want = std::string(c.prefix) +
                                     "qaxline: node 3: Can't write QAXLINE.Q22 (an input/output error), the old wall is kept\n";
            if (seen != want) return "standard error holds: " + seen + "; wanted: " + want;
            return "";
        });
        std::filesystem::remove_all(dir);
        EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
    }
}

// Standard error on the caller's own connection (a pipe or socket he is on,
// as under inetd) gets no error line: it would land on his screen.
TEST(LogStderr, NoErrorLineOnTheCallersConnection) {
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a socket" : "a pipe");
        char tmpl[] = "/tmp/qaxlog.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = std::string(tmpl) + "/";
        ChildOutcome got = RunInChild([&](bool*) -> std::string {
            int in[2], out[2];
            if (socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, in) != 0 : pipe(in) != 0 || pipe(out) != 0)
                return ErrnoText("the caller's connection");
            if (socket) out[0] = in[0], out[1] = in[1];
            // The caller's end is out[1] (or the socket's one end), and standard error with it.
            if (dup2(out[1], 2) != 2) return ErrnoText("dup2");
            TerminalConfig c;
            c.systemDir = c.screensDir = dir;
            c.logPath = dir + "TEST.LOG";
            c.link = socket ? TermLinkSocket : TermLinkStdio;
            c.inFd = socket ? in[1] : in[0];
            c.outFd = out[1];
            std::string why;
            if (!TerminalOpen(c, &why)) return "the host did not open: " + why;
            HostLog(HostLogError, "QAXLine : Can't append to QAXLINE.STF (permission denied)");
            TerminalClose();
            const std::string seen = th::Drain(out[0]);
            if (seen.find("QAXLINE.STF") != std::string::npos) return "the caller got: " + seen;
            std::ifstream log(dir + "TEST.LOG");
            std::string line;
            if (!std::getline(log, line) || line.find("QAXLine : Can't append to QAXLINE.STF") == std::string::npos)
                return "the log holds: " + line;
            return "";
        });
        std::filesystem::remove_all(dir);
        EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
    }
}

// A system directory the process can't make files in: no session; the
// reason goes to standard error and syslog (once, also when the log itself
// is in that directory), the caller gets one short line and no reason.
TEST_F(LogFallback, AnUnwritableSystemDirectoryIsReportedBeforeTheSession) {
    struct Case {
        const char* name;
        bool readOnly;
        bool logInDir;   // the log in the system directory, else beside it
    } cases[] = {
        {"writable", false, true},
        {"read-only, the log in it", true, true},
        {"read-only, the log elsewhere", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        ChildOutcome got = RunWithSyslog([&](int devLog) -> std::string {
            std::string why;
            const std::string system = dir + "board/";
            if (c.readOnly ? ReadOnlyTmpfs(dir + "board", "QAXLINE.INI", &why).empty()
                           : mkdir(system.c_str(), 0755) != 0)
                return why.empty() ? ErrnoText("mkdir") : why;
            const std::string logPath = (c.logInDir ? system : dir) + "QAXLINE.LOG";
            int err[2];
            if (pipe(err) != 0 || dup2(err[1], 2) != 2) return ErrnoText("stderr on a pipe");
            std::string caller;
            bool usable = false;
            {
                HostOnPipes host;
                if (!host.Open(system, logPath, &why)) return "the host did not open: " + why;
                usable = TerminalSystemDirUsable();
                TerminalClose();
                host.open = false;
                caller = th::Drain(host.fromHost[0]);
            }
            const std::string stderrText = th::Drain(err[0]);
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(system)) left.push_back(e.path().filename());
            if (usable != !c.readOnly) return std::string("usable: ") + (usable ? "yes" : "no");
            if (!c.readOnly) {
                if (caller.find("Sorry") != std::string::npos || !stderrText.empty())
                    return "told: " + caller + stderrText;
                if (!left.empty()) return "left in the directory: " + left[0];
                return ExpectSyslog(devLog, {});
            }
            const std::string reason = "Can't create files in the system directory " + system +
                                       " (a read-only file system), no session is run";
            if (caller.find(std::string(TerminalUnusableText) + "\r\n") == std::string::npos ||
                caller.find("Can't") != std::string::npos)
                return "the caller got: " + testing::PrintToString(caller);
            if (stderrText != "qaxline: node 3: " + reason + "\n") return "standard error holds: " + stderrText;
            if (c.logInDir)
                return ExpectSyslog(devLog, {
                    {"<11>", "can't write the log " + logPath + " (Read-only file system); its lines follow here"},
                    {"<11>", "node 3  QAXLine : " + reason},
                });
            std::ifstream in(logPath);
            std::string line;
            if (!std::getline(in, line) || line.find("node 3  QAXLine : " + reason) == std::string::npos)
                return "the log holds: " + line;
            return ExpectSyslog(devLog, {{"<11>", "node 3  QAXLine : " + reason}});
        });
        if (got.kind == ChildOutcome::Skipped) GTEST_SKIP() << got.message;
        EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.message;
    }
}

}  // namespace
