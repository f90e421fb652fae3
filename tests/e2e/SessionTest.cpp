// Sessions as the system log tells them: the node number each run takes,
// where its caller came from and how his session ended; and a door that
// connects to the BBS waiting for it (--connect).
#include <pwd.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/e2e/E2e.h"
#include "tests/support/Loopback.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;   // one wall line on disk
constexpr uid_t kNobody = 65534;
const char* const kLauncherVariables[] = {"SOCAT_PEERADDR", "SOCAT_PEERPORT", "REMOTE_ADDR", "REMOTE_PORT",
                                         "REMOTE_HOST",    "TCPREMOTEIP",    "TCPREMOTEPORT"};

// One line of the log: its node field and its text.
struct LogLine {
    std::string node, text;
};

std::vector<LogLine> LogLines(const std::string& dir) {
    static const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\S+)  (.*))");
    std::vector<LogLine> out;
    std::istringstream in(ReadAll(dir + "QAXLINE.LOG"));
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, kLine)) out.push_back({m[1], m[2]});
    return out;
}

// The node fields of the lines whose text starts with prefix.
std::vector<std::string> NodesOf(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> nodes;
    for (const LogLine& l : LogLines(dir))
        if (l.text.rfind(prefix, 0) == 0) nodes.push_back(l.node);
    return nodes;
}

std::string StartLine(const std::string& name) { return "QAXLine : Session start: " + name; }

// A launcher's variables as this test gives them; the rest unset, so that
// the test's own environment does not show.
void LauncherEnvironment(const std::vector<std::pair<const char*, const char*>>& env) {
    for (const char* v : kLauncherVariables) unsetenv(v);
    for (const auto& [name, value] : env) setenv(name, value, 1);
}

// Starts the run with standard input and output on /dev/null (the caller
// is elsewhere, or nowhere); returns the read end of its standard error.
int StartDetached(Session& run, const std::vector<std::string>& extra) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return -1;
    auto args = run.Args(extra);
    run.pid = fork();
    if (run.pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        run.BecomeRunUser();
        Session::Exec(args);
    }
    close(err[1]);
    return err[0];
}

// What came on fd until its end, for at most ms.
std::string ReadToEnd(int fd, int ms) {
    std::string out;
    int64_t end = NowMs() + ms;
    char buf[512];
    for (int64_t left; (left = end - NowMs()) > 0;) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, int(left)) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return out;
}

int ExitStatus(const Session& run) { return run.exited && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

// Three telnet callers at once without a node number get 1, 2 and 3; the
// number of one killed outright is free at once for the next caller.
TEST(E2eNode, ParallelCallersTakeTheLowestFreeNumbers) {
    LauncherEnvironment({});
    Session board(true);
    const std::string names[4] = {"Ann Parallel", "Bob Parallel", "Cy Parallel", "Di Parallel"};
    Session a(true, board), b(true, board), c(true, board), d(true, board);
    Session* runs[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 3; ++i) runs[i]->StartTelnet({"--stdio", "--telnet", "--name", names[i]});
    std::vector<Session*> three = {&a, &b, &c};
    // Each run logs its start once it holds its number.
    auto nodeOf = [&](int i) {
        std::vector<std::string> nodes = NodesOf(board.dir, StartLine(names[i]));
        return nodes.size() == 1 ? nodes[0] : "";
    };
    ASSERT_TRUE(WaitAll(three, [&] {
        for (Session* r : three)
            if (!r->MenuShown()) return false;
        return !nodeOf(0).empty() && !nodeOf(1).empty() && !nodeOf(2).empty();
    })) << ReadAll(board.dir + "QAXLINE.LOG");
    std::map<std::string, int> byNode;
    for (int i = 0; i < 3; ++i) byNode[nodeOf(i)] = i;
    ASSERT_EQ(byNode.size(), 3u) << ReadAll(board.dir + "QAXLINE.LOG");
    EXPECT_EQ(byNode.begin()->first, "1");
    EXPECT_EQ(byNode.rbegin()->first, "3");
    ASSERT_TRUE(byNode.count("2"));

    Session& killed = *runs[byNode["2"]];
    kill(killed.pid, SIGKILL);
    ASSERT_EQ(waitpid(killed.pid, &killed.status, 0), killed.pid);
    killed.exited = true;
    d.StartTelnet({"--stdio", "--telnet", "--name", names[3]});
    ASSERT_TRUE(d.WaitFor([&] { return d.MenuShown() && !nodeOf(3).empty(); })) << ReadAll(board.dir + "QAXLINE.LOG");
    EXPECT_EQ(nodeOf(3), "2");

    // The rest leave from the menu; each says so on its own node.
    std::vector<Session*> left;
    for (Session* r : runs)
        if (r != &killed) left.push_back(r);
    for (Session* r : left) r->Send(std::string("\r\0", 2));
    ASSERT_TRUE(WaitAll(left, [&] {
        for (Session* r : left)
            if (!r->exited && waitpid(r->pid, &r->status, WNOHANG) == r->pid) r->exited = true;
        for (Session* r : left)
            if (!r->exited) return false;
        return true;
    }));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        std::vector<std::string> ends = NodesOf(board.dir, "QAXLine : Session end: " + names[i] + ", quit after 0:00:");
        if (runs[i] == &killed) {
            EXPECT_TRUE(ends.empty());
        } else {
            EXPECT_EQ(ExitStatus(*runs[i]), 0);
            EXPECT_EQ(ends, std::vector<std::string>{nodeOf(i)});
        }
    }
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::is_regular_file(board.dir + "QAXNODE." + std::to_string(n))) << n;
    EXPECT_FALSE(fs::exists(board.dir + "QAXNODE.4"));
}

std::string LoginName() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

// Each way a session starts and ends, as its first and last lines say.
TEST(E2eSessionLog, StartAndEndLines) {
    struct Case {
        const char* what;
        bool pty;
        std::vector<std::string> args;
        std::vector<std::pair<const char*, const char*>> env;
        std::string keys;      // sent once the menu is up; "" hangs up
        std::string node, start, end;
    } cases[] = {
        {"telnet on a socket pair", false, {"--stdio", "--telnet", "--name", "Sock Pair"}, {},
         std::string("\r\0", 2), "1", "Sock Pair from a local socket", "Sock Pair, quit"},
        {"under socat", false, {"--stdio", "--telnet", "--name", "So Cat"},
         {{"SOCAT_PEERADDR", "192.0.2.7"}, {"SOCAT_PEERPORT", "4242"}}, "", "1", "So Cat from 192.0.2.7 port 4242",
         "So Cat, hang-up"},
        {"the local console", true, {"--charset", "cp437", "--idle-timeout", "1"}, {}, "-", "local",
         LoginName() + " on the local console", LoginName() + ", idle"},
        {"a node given, time up", true, {"--stdio", "--node", "7", "--name", "Late Caller", "--time-left", "0"}, {},
         "-", "7", "Late Caller", "Late Caller, time up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session run(true);
        LauncherEnvironment(c.env);
        if (c.pty) run.StartPty(c.args);
        else run.StartTelnet(c.args);
        LauncherEnvironment({});
        if (c.keys != "-") {
            ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
            if (c.keys.empty()) {
                close(run.fd);
                run.fd = -1;
            } else {
                run.Send(c.keys);
            }
        }
        ASSERT_TRUE(run.WaitExit(10000));
        EXPECT_EQ(ExitStatus(run), 0);
        std::vector<LogLine> lines = LogLines(run.dir);
        ASSERT_GE(lines.size(), 2u) << ReadAll(run.dir + "QAXLINE.LOG");
        EXPECT_EQ(lines.front().node, c.node);
        EXPECT_EQ(lines.front().text, StartLine(c.start));
        EXPECT_EQ(lines.back().node, c.node);
        EXPECT_TRUE(std::regex_match(lines.back().text, std::regex("QAXLine : Session end: " + c.end +
                                                                   " after 0:00:0\\d")))
            << lines.back().text;
    }
}

bool RowHas(const Terminal& t, int row, const std::string& s) { return t.Row(row).find(s) != std::string::npos; }

// A BBS that listens on a port of its own and waits for the door: the
// caller is served on the connection the door makes, and his line is on
// the wall.
TEST(E2eConnect, DoorConnectsToTheBbsThatWaitsForIt) {
    LauncherEnvironment({});
    Session run(true);
    int listener = -1;
    const int port = th::LoopbackSocket(&listener, true);
    ASSERT_NE(port, 0);
    WriteAll(run.dir + "door32.sys", "2\r\n-1\r\n115200\r\nTest BBS\r\n7\r\nCon Nected\r\nCN\r\n25\r\n30\r\n1\r\n4\r\n");
    int err = StartDetached(run, {"--dropfile", run.dir + "door32.sys", "--connect", std::to_string(port)});
    pollfd pf{listener, POLLIN, 0};
    ASSERT_EQ(poll(&pf, 1, 10000), 1) << "no connection came";
    run.fd = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(run.fd, 0);

    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\x1b[C\r");   // Add
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "Post as"); })) << run.term.Dump();
    run.Send("\r");         // Real
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 20, "Current attribute"); })) << run.term.Dump();
    run.Send("Called back\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "[ENTER]"); })) << run.term.Dump();
    run.Send("\r");
    // A BBS signals a door whose connection ended (SIGHUP) at once: the
    // door has ended by then, and its exit status is its own.
    for (int64_t end = NowMs() + 5000; NowMs() < end;) {
        pollfd pf{run.fd, POLLIN, 0};
        char buf[4096];
        if (poll(&pf, 1, 100) == 1 && read(run.fd, buf, sizeof buf) <= 0) break;
    }
    kill(run.pid, SIGHUP);
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(ExitStatus(run), 0);
    EXPECT_EQ(ReadToEnd(err, 1000), "");

    std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_EQ(wall.size(), 12 * kRec);
    EXPECT_EQ(wall.substr(11 * kRec, 12), std::string("Called back") + '\0');
    EXPECT_EQ(wall.substr(11 * kRec + 160, 11), std::string("Con Nected") + '\0');
    std::vector<LogLine> lines = LogLines(run.dir);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().node, "4");
    EXPECT_EQ(lines.front().text, StartLine("Con Nected through the BBS at 127.0.0.1 port " + std::to_string(port)));
    EXPECT_EQ(NodesOf(run.dir, "QAXLine : User entered a oneliner as Con Nected"), std::vector<std::string>{"4"});
}

// What can't be set up ends the run before any session, with one line on
// standard error: a connection that is refused (1), a system directory
// that can't take the node's lock file (3).
TEST(E2eConnect, RefusedConnectionAndUnusableSystemDirectory) {
    int bound = -1;
    const int port = th::LoopbackSocket(&bound, false);   // bound, not listening: refused
    ASSERT_NE(port, 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool readOnly;
        int status;
        std::string message;   // after "qaxline: "; DIR is the system directory
    } cases[] = {
        {"refused", {"--connect", "127.0.0.1:" + std::to_string(port), "--name", "Nobody Home"}, false, 1,
         "can't connect to 127.0.0.1 port " + std::to_string(port) + " (Connection refused)"},
        {"read-only directory", {"--stdio", "--name", "No Room"}, true, 3,
         "Can't create files in the system directory DIR (permission denied), no session is run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session run(true);
        if (c.readOnly) {
            if (geteuid() == 0) run.RunAs(kNobody, kNobody);
            ASSERT_EQ(chmod(run.dir.c_str(), 0555), 0);
        }
        int err = StartDetached(run, c.args);
        ASSERT_TRUE(run.WaitExit(15000));
        chmod(run.dir.c_str(), 0755);
        EXPECT_EQ(ExitStatus(run), c.status);
        std::string message = c.message;
        if (size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, run.dir);
        EXPECT_EQ(ReadToEnd(err, 1000), "qaxline: " + message + "\n");
        EXPECT_TRUE(NodesOf(run.dir, "QAXLine : Session start").empty());
    }
    close(bound);
}

// A launcher that hands over its listening socket (systemd's Accept=no,
// inetd's wait) in place of a caller's connection: one line on standard
// error, exit status 1, and no session in the log. Under inetd standard
// error is that socket too: the line goes to the system's log instead.
TEST(E2eConnect, AListeningSocketOnStandardInputIsRefused) {
    for (const bool inetd : {false, true}) {
        SCOPED_TRACE(inetd ? "inetd wait" : "systemd Accept=no");
        Session run(true);
        int listener = -1;
        ASSERT_NE(th::LoopbackSocket(&listener, true), 0);
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        auto args = run.Args({"--stdio", "--telnet", "--node", "auto"});
        run.pid = fork();
        if (run.pid == 0) {
            setsid();
            signal(SIGPIPE, SIG_DFL);
            dup2(listener, 0);
            dup2(listener, 1);
            dup2(inetd ? listener : err[1], 2);
            Session::Exec(args);
        }
        close(err[1]);
        close(listener);
        ASSERT_TRUE(run.WaitExit(10000));
        EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
        EXPECT_EQ(ExitStatus(run), 1);
        EXPECT_EQ(ReadToEnd(err[0], 1000),
                  inetd ? ""
                        : "qaxline: standard input is a listening socket, not a caller's connection: have the "
                          "launcher accept each connection (systemd Accept=yes, inetd nowait)\n");
        EXPECT_EQ(ReadAll(run.dir + "QAXLINE.LOG"), "");
    }
}

}  // namespace
