// The end-to-end harness: the built qaxline on a pseudo-terminal or a
// telnet connection, its screen read back through libvterm.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <stddef.h>
#include <libtelnet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/terminal/Cp437.h"
#include "tests/e2e/VTerm.h"
#include "tests/support/WholeFiles.h"

namespace e2e {

namespace fs = std::filesystem;


inline int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

using th::ReadAll;
using th::WriteAll;

// The built qaxline where any user may run it: a copy in a directory of
// mode 0755 under /tmp, made once per test process and removed at its end.
// A run started as another user needs it, since the build tree may sit where
// only its owner can enter (root's home, a home of mode 0700). "" (and a
// failure) when no copy could be made.
inline std::string ReachableBinary() {
    struct Copy {
        std::string dir, path;
        pid_t owner = getpid();   // a forked child that ends normally leaves it alone
        Copy() {
            char tmpl[] = "/tmp/qaxbin.XXXXXX";
            if (!mkdtemp(tmpl)) return;
            dir = tmpl;
            std::error_code ec;
            const std::string to = dir + "/" + fs::path(QAXLINE_BIN).filename().string();
            fs::copy_file(QAXLINE_BIN, to, ec);
            if (!ec) fs::permissions(to, fs::perms(0755), ec);
            if (!ec) fs::permissions(dir, fs::perms(0755), ec);
            if (ec) ADD_FAILURE() << "no copy of " << QAXLINE_BIN << " in " << dir << ": " << ec.message();
            else path = to;
        }
        ~Copy() {
            std::error_code ec;
            if (!dir.empty() && getpid() == owner) fs::remove_all(dir, ec);
        }
    };
    static const Copy copy;
    return copy.path;
}

// A run of the binary without a terminal: what it wrote on standard output
// and standard error, its exit status and the most resident memory it had.
struct BinaryRun {
    std::string out, err;
    int status = -1;
    long peakKb = 0;
};

// qaxline args..., its standard input a pipe that stays open and gives
// nothing (a caller who types nothing).
inline BinaryRun RunBinary(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    BinaryRun ran;
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return ran;
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv = {const_cast<char*>(QAXLINE_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Both read as they come, so that neither pipe fills while the other waits.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                into[k]->append(buf, size_t(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) == child) {
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ran.peakKb = usage.ru_maxrss;
    }
    close(in[1]);
    return ran;
}

// The telnet client side of a connection.
struct Client {
    telnet_t* telnet = nullptr;
    int fd = -1;
    Terminal* term = nullptr;
    std::vector<std::pair<int, int>> offers;   // (event, option) the server sent
    bool silent = false;                        // answers no negotiation at all
    // What a client with kTellingClientOptions tells when asked: the
    // character set it accepts of a CHARSET request ("": it rejects it), its
    // NEW-ENVIRON variables, its terminal type's names in turn.
    std::string charset;
    std::vector<std::pair<std::string, std::string>> environ;
    std::vector<std::string> termTypes = {"UNKNOWN"};
    size_t termTypesTold = 0;
};

inline const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// A client that agrees to tell its terminal type, environment and
// character set as well.
constexpr int kTelnetCharset = 42;
inline const telnet_telopt_t kTellingClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NEW_ENVIRON, TELNET_WILL, TELNET_DONT},
    {kTelnetCharset, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The client's answers to what the server asks of its terminal.
inline void ClientTells(telnet_t* t, telnet_event_t* ev, Client* c) {
    if (ev->type == TELNET_EV_TTYPE && ev->ttype.cmd == TELNET_TTYPE_SEND) {
        const size_t at = std::min(c->termTypesTold++, c->termTypes.size() - 1);   // the last one again at the end
        telnet_ttype_is(t, c->termTypes[at].c_str());
    } else if (ev->type == TELNET_EV_ENVIRON && ev->environ.cmd == TELNET_ENVIRON_SEND) {
        // Made by hand: libtelnet 0.21's telnet_begin_newenviron leaves out the IS.
        std::string is(1, char(TELNET_ENVIRON_IS));
        for (const auto& [name, value] : c->environ)
            is += char(TELNET_ENVIRON_USERVAR) + name + char(TELNET_ENVIRON_VALUE) + value;
        telnet_subnegotiation(t, TELNET_TELOPT_NEW_ENVIRON, is.data(), is.size());
    } else if (ev->type == TELNET_EV_SUBNEGOTIATION && ev->sub.telopt == kTelnetCharset && ev->sub.size > 0 &&
               ev->sub.buffer[0] == 1) {   // REQUEST
        const std::string answer = c->charset.empty() ? std::string("\x03") : "\x02" + c->charset;
        telnet_subnegotiation(t, kTelnetCharset, answer.data(), answer.size());
    }
}

inline void ClientEvent(telnet_t* t, telnet_event_t* ev, void* user) {
    auto* c = static_cast<Client*>(user);
    if (!c->silent) ClientTells(t, ev, c);
    switch (ev->type) {
    case TELNET_EV_DATA: c->term->Feed(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: {
        ssize_t w = write(c->fd, ev->data.buffer, ev->data.size);
        (void)w;
        break;
    }
    case TELNET_EV_WILL:
    case TELNET_EV_DO: c->offers.emplace_back(ev->type, ev->neg.telopt); break;
    default: break;
    }
    if (ev->type == TELNET_EV_DO && ev->neg.telopt == TELNET_TELOPT_NAWS && !c->silent) {
        unsigned char size[4] = {0, 80, 0, 24};
        telnet_begin_sb(t, TELNET_TELOPT_NAWS);
        telnet_send(t, reinterpret_cast<const char*>(size), 4);
        telnet_finish_sb(t);
    }
}

// One run of qaxline on a fresh copy of the sample board.
struct Session {
    std::string dir;
    pid_t pid = -1;
    int fd = -1;
    bool exited = false;
    int status = 0;
    Terminal term;
    Client client;
    bool telnet = false;
    bool answers = true;   // the terminal's answers go back to the run, as a real terminal's do

    bool ownsDir = true;
    // The user and group the run is started as (-1: the test's own). A test
    // running as root needs one that file permissions apply to.
    int runUid = -1;
    int runGid = -1;
    int runUmask = -1;   // the run's umask (-1: the test's own)
    // With keepRunEnd, StartStdio keeps the run's end of the socket pair open
    // here too, so a test can fill what the run writes to.
    bool keepRunEnd = false;
    int runEnd = -1;

    explicit Session(bool cp437) : term(cp437) {
        char tmpl[] = "/tmp/qaxe2e.XXXXXX";
        dir = mkdtemp(tmpl);
        dir += "/";
        for (const auto& e : fs::directory_iterator(QAX_BOARD_DIR)) fs::copy_file(e.path(), dir + e.path().filename().string());
    }
    // Another node on the board of `board`, which keeps its directory.
    Session(bool cp437, const Session& board) : dir(board.dir), term(cp437), ownsDir(false) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (client.telnet) telnet_free(client.telnet);
        if (fd >= 0) close(fd);
        if (runEnd >= 0) close(runEnd);
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (ownsDir) fs::remove_all(dir);
    }

    std::vector<std::string> Args(std::vector<std::string> extra) {
        // A run as another user takes the copy he can reach.
        std::vector<std::string> a = {runUid >= 0 ? ReachableBinary() : std::string(QAXLINE_BIN), "--system", dir};
        // The time-out a test gives is the one; an option is given once.
        if (std::find(extra.begin(), extra.end(), "--idle-timeout") == extra.end())
            a.insert(a.end(), {"--idle-timeout", "60"});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Hands the board's directory and all in it to uid:gid and starts the
    // runs as that user.
    void RunAs(uid_t uid, gid_t gid) {
        runUid = int(uid);
        runGid = int(gid);
        ASSERT_EQ(lchown(dir.c_str(), uid, gid), 0) << dir;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0) << e.path();
    }

    // In the child, before the exec.
    void BecomeRunUser() const {
        if (runUmask >= 0) umask(mode_t(runUmask));
        if (runUid < 0) return;
        if (setgroups(0, nullptr) != 0 || setgid(gid_t(runGid)) != 0 || setuid(uid_t(runUid)) != 0) _exit(126);
    }

    [[noreturn]] static void Exec(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& s : args) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        setenv("TERM", "xterm", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }

    void StartPty(std::vector<std::string> extra) {
        winsize ws{24, 80, 0, 0};
        auto args = Args(extra);
        pid = forkpty(&fd, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            BecomeRunUser();
            Exec(args);
        }
    }

    // Where StartStdio puts the run's standard error besides a descriptor
    // of the test's (a pipe, say).
    static constexpr int ErrorsKept = -1;       // the test's own standard error
    static constexpr int ErrorsOnCaller = -2;   // the caller's socket, as inetd starts a service

    // The caller raw on standard input and output, one end of a socket pair.
    void StartStdio(std::vector<std::string> extra, int errFd = ErrorsKept) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        auto args = Args(extra);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            // The test's end goes first: its number may be one of those the
            // run's end is put at.
            close(sv[0]);
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            if (errFd != ErrorsKept) dup2(errFd == ErrorsOnCaller ? sv[1] : errFd, 2);
            if (sv[1] > 2) close(sv[1]);
            BecomeRunUser();
            Exec(args);
        }
        if (keepRunEnd) runEnd = sv[1];
        else close(sv[1]);
        fd = sv[0];
    }

    void StartTelnet(std::vector<std::string> extra, const telnet_telopt_t* options = kClientOptions,
                     int errFd = ErrorsKept) {
        StartStdio(extra, errFd);
        if (fd < 0) return;
        telnet = true;
        client.fd = fd;
        client.term = &term;
        // A silent client's libtelnet passes negotiations by without an answer.
        client.telnet = telnet_init(options, ClientEvent, client.silent ? TELNET_FLAG_PROXY : 0, &client);
    }

    // A door on an inherited socket: descriptor 5, named by the drop file,
    // with standard input and output on /dev/null.
    void StartSocketDoor(std::vector<std::string> extra) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        auto args = Args(extra);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            // The test's end goes first: it may be descriptor 5 itself.
            close(sv[0]);
            dup2(sv[1], 5);
            if (sv[1] != 5) close(sv[1]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            BecomeRunUser();
            Exec(args);
        }
        close(sv[1]);
        fd = sv[0];
    }

    // Reads what the run sent for up to ms; false at the end of the output.
    bool Pump(int ms) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, ms) <= 0) return true;
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        if (telnet) telnet_recv(client.telnet, buf, size_t(n));
        else term.Feed(buf, size_t(n));
        std::string answer;
        answer.swap(term.answers);
        if (answers && !answer.empty()) Send(answer);
        return true;
    }

    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
        int64_t end = NowMs() + timeoutMs;
        while (NowMs() < end) {
            if (done()) {
                // Let the rest of that output arrive.
                while (Pump(100) && NowMs() < end) {
                    pollfd pf{fd, POLLIN, 0};
                    if (poll(&pf, 1, 150) <= 0) break;
                }
                return true;
            }
            if (!Pump(50)) return done();
        }
        return false;
    }

    bool WaitExit(int timeoutMs) {
        int64_t end = NowMs() + timeoutMs;
        while (NowMs() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                while (fd >= 0 && Pump(20)) {
                    pollfd pf{fd, POLLIN, 0};
                    if (poll(&pf, 1, 20) <= 0) break;
                }
                return true;
            }
            if (fd >= 0) Pump(20);
            else usleep(20000);
        }
        return false;
    }

    void Send(const std::string& bytes) {
        if (telnet) telnet_send(client.telnet, bytes.data(), bytes.size());
        else ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    bool MenuShown() { return term.Row(24).find("Add a oneliner") != std::string::npos && term.At(40, 24).attr == 0x1F; }
};

// Reads from every run until done() holds, so that none of them stalls on
// a full pseudo-terminal while another is waited for.
inline bool WaitAll(const std::vector<Session*>& runs, const std::function<bool()>& done, int timeoutMs = 10000) {
    int64_t end = NowMs() + timeoutMs;
    while (NowMs() < end) {
        if (done()) return true;
        for (Session* r : runs)
            if (r->fd >= 0) r->Pump(10);
    }
    return done();
}

}  // namespace e2e
