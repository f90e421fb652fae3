// qaxline as the installed service runs it: a system directory made by
// --init from the board beside the binary, and a telnet caller served by the
// service unit's own command line under socket activation.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;      // one wall line on disk
constexpr size_t kWallRows = 12;  // the sample board's NumLines

struct Ran {
    int status = -1;
    std::string out, err;
};

// The built qaxline with args, to its end; what it wrote on stdout and stderr.
Ran RunQaxline(const std::string& scratch, std::vector<std::string> args) {
    args.insert(args.begin(), QAXLINE_BIN);
    const std::string out = scratch + "/stdout", err = scratch + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        Session::Exec(args);
    }
    Ran r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

std::vector<std::string> BoardFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(QAX_BOARD_DIR))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(E2eService, InitMakesASystemDirectoryFromTheBoardBesideTheBinary) {
    char tmpl[] = "/tmp/qaxinit.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string scratch = tmpl, dir = scratch + "/qaxline";

    Ran made = RunQaxline(scratch, {"--init", dir});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    std::string copied, kept;
    for (const std::string& name : BoardFiles()) {
        EXPECT_EQ(ReadAll(dir + "/" + name), ReadAll(std::string(QAX_BOARD_DIR "/") + name)) << name;
        copied += "copied " + name + "\n";
        kept += "kept " + name + " (already there)\n";
    }
    EXPECT_EQ(made.out, copied);

    WriteAll(dir + "/QAXLINE.INI", "the sysop's own");
    Ran again = RunQaxline(scratch, {"--init", dir});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, kept);
    EXPECT_EQ(ReadAll(dir + "/QAXLINE.INI"), "the sysop's own");

    Ran failed = RunQaxline(scratch, {"--init", scratch + "/no/such"});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "qaxline: can't make " + scratch + "/no/such: No such file or directory\n");
    fs::remove_all(scratch);
}

// The service unit's ExecStart, split at its blanks (it quotes nothing).
std::vector<std::string> ServiceCommand() {
    std::ifstream in(QAX_SERVICE_UNIT);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ExecStart=", 0) != 0) continue;
        std::istringstream words(line.substr(10));
        std::vector<std::string> command;
        for (std::string w; words >> w;) command.push_back(w);
        return command;
    }
    return {};
}

std::string OnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// A loopback port that nothing listens on just now.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Appends what fd has to *text, waiting up to ms for more (0: only what is
// there), until text holds want.
bool ReadUntil(int fd, std::string* text, const std::string& want, int ms) {
    int64_t end = NowMs() + ms;
    do {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, int(std::max<int64_t>(0, end - NowMs()))) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text->append(buf, size_t(n));
    } while (want.empty() || text->find(want) == std::string::npos);
    return !want.empty() && text->find(want) != std::string::npos;
}

TEST(E2eService, TelnetCallerPostsThroughSocketActivation) {
    const std::string activate = OnPath("systemd-socket-activate");
    if (activate.empty()) GTEST_SKIP() << "systemd-socket-activate is missing (Debian package systemd)";
    std::vector<std::string> command = ServiceCommand();
    ASSERT_FALSE(command.empty()) << "no ExecStart in " << QAX_SERVICE_UNIT;
    ASSERT_EQ(fs::path(command[0]).filename(), "qaxline") << command[0];
    Session run(true);
    // The unit's command line as it is, on the binary as built and a copy of
    // the board instead of the installed ones.
    command[0] = QAXLINE_BIN;
    auto system = std::find(command.begin(), command.end(), "--system");
    ASSERT_TRUE(system != command.end() && system + 1 != command.end()) << QAX_SERVICE_UNIT;
    system[1] = run.dir;

    const int port = FreePort();
    ASSERT_GT(port, 0);
    std::vector<std::string> args = {activate, "--inetd", "--accept", "--listen=127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), command.begin(), command.end());
    int said[2];
    ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
    run.pid = fork();
    ASSERT_GE(run.pid, 0);
    if (run.pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(said[1], 2);   // the activator's and qaxline's
        Session::Exec(args);
    }
    close(said[1]);
    std::string stderrText;
    ASSERT_TRUE(ReadUntil(said[0], &stderrText, "Listening on", 10000)) << stderrText;

    run.fd = ConnectLoopback(port);
    ASSERT_GE(run.fd, 0);
    run.telnet = true;
    run.client.fd = run.fd;
    run.client.term = &run.term;
    run.client.telnet = telnet_init(kClientOptions, ClientEvent, 0, &run.client);
    auto diagnosis = [&] {
        ReadUntil(said[0], &stderrText, "", 0);
        return run.term.Dump() + "stderr:\n" + stderrText;
    };

    ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find("Your name: ") != std::string::npos; })) << diagnosis();
    run.Send("Sock Et\r\n");
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << diagnosis();
    run.Send("\x1b[C\r");   // Add
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("Post as") != std::string::npos; })) << diagnosis();
    run.Send("\r");         // Real
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(20).find("Current attribute") != std::string::npos; }))
        << diagnosis();
    run.Send("Through the socket\r");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("[ENTER]") != std::string::npos; })) << diagnosis();

    const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_EQ(wall.size(), kWallRows * kRec);
    const std::string last = wall.substr((kWallRows - 1) * kRec, kRec);
    EXPECT_EQ(last.substr(0, 19), std::string("Through the socket", 19));   // with its zero byte
    EXPECT_EQ(last.substr(160, 8), std::string("Sock Et", 8));

    // Enter ends the run, and with it the connection.
    run.Send("\r");
    bool closed = false;
    for (int64_t end = NowMs() + 5000; !closed && NowMs() < end;) closed = !run.Pump(50);
    EXPECT_TRUE(closed) << diagnosis();
    EXPECT_NE(ReadAll(run.dir + "QAXLINE.LOG").find("User entered a oneliner as"), std::string::npos);
    kill(run.pid, SIGTERM);
    waitpid(run.pid, &run.status, 0);
    run.exited = true;
    close(said[0]);
}

}  // namespace
