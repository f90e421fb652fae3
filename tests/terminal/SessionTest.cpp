// A session's set-up and its log lines: node numbers held by locks in the
// system directory, the connection to a BBS that waits for the door, and
// where the caller came from.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/HostData.h"
#include "host/terminal/TermSession.h"
#include "tests/support/Loopback.h"

namespace {

namespace fs = std::filesystem;

class NodeLocks : public ::testing::Test {
  protected:
    std::string dir;
    std::vector<int> held;
    void SetUp() override {
        char tmpl[] = "/tmp/qaxnode.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
    }
    void TearDown() override {
        for (int fd : held)
            if (fd >= 0) close(fd);
        fs::remove_all(dir);
    }
    // The next number as another run would take it (an flock on a
    // descriptor of its own conflicts within a process too).
    int Take(int max = TerminalNodeMax, std::string* error = nullptr) {
        int fd = -1;
        std::string message;
        int node = TermNodeTakeLowest(dir, max, &fd, &message);
        if (error) *error = message;
        held.push_back(fd);
        return node;
    }
};

TEST_F(NodeLocks, LowestFreeNumberAndOneGivenBackIsTakenAgain) {
    EXPECT_EQ(Take(), 1);
    EXPECT_EQ(Take(), 2);
    EXPECT_EQ(Take(), 3);
    close(held[1]);   // node 2 ends (a killed process's descriptors close alike)
    held[1] = -1;
    EXPECT_EQ(Take(), 2);
    EXPECT_EQ(Take(), 4);
    // The files stay; only their locks said the numbers were taken.
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(fs::is_regular_file(dir + "QAXNODE." + std::to_string(n))) << n;
    EXPECT_FALSE(fs::exists(dir + "QAXNODE.5"));
}

TEST_F(NodeLocks, NameThatIsNoPlainFileIsPassedOver) {
    fs::create_directory(dir + "QAXNODE.1");
    ASSERT_EQ(mkfifo((dir + "QAXNODE.2").c_str(), 0644), 0);
    EXPECT_EQ(Take(), 3);
}

TEST_F(NodeLocks, NumberGivenIsHeldSoTheLowestFreePassesIt) {
    int error = -1;
    int fd = TermNodeTryLock(dir, 1, &error);
    held.push_back(fd);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(TermNodeTryLock(dir, 1, &error), -1);   // held: no error, just taken
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Take(), 2);
}

TEST_F(NodeLocks, NoneFreeOrNoFileSaysWhy) {
    std::string error;
    EXPECT_EQ(Take(2), 1);
    EXPECT_EQ(Take(2), 2);
    EXPECT_EQ(Take(2, &error), 0);
    EXPECT_EQ(error, "no free node number in " + dir + ": QAXNODE.1 to QAXNODE.2 are all held by other runs");

    std::string gone = dir + "gone/";
    int fd = -1;
    EXPECT_EQ(TermNodeTakeLowest(gone, TerminalNodeMax, &fd, &error), 0);
    EXPECT_EQ(error, "can't make the node lock file " + gone + "QAXNODE.1 (No such file or directory)");
}

TEST_F(NodeLocks, FileIsMadeAsTheUmaskSays) {
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        fs::remove(dir + "QAXNODE.1");
        mode_t old = umask(mask);
        int error = 0;
        int fd = TermNodeTryLock(dir, 1, &error);
        umask(old);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        close(fd);
    }
}

TEST(NodeField, LocalConsoleByName) {
    EXPECT_EQ(TermNodeField(TerminalNodeLocal), "local");
    EXPECT_EQ(TermNodeField(7), "7");
}

TEST(ConnectTarget, PortHostAndBracketedAddress) {
    struct Case {
        const char* value;
        bool ok;
        const char* host;
        const char* port;
    } cases[] = {
        {"2300", true, "", "2300"},
        {"127.0.0.1:2300", true, "127.0.0.1", "2300"},
        {"bbs.example.org:23", true, "bbs.example.org", "23"},
        {"[::1]:65535", true, "::1", "65535"},
        {"", false, "", ""},
        {"0", false, "", ""},
        {"65536", false, "", ""},
        {"23x", false, "", ""},
        {"::1:23", false, "", ""},
        {"[::1]", false, "", ""},
        {"[]:23", false, "", ""},
        {":23", false, "", ""},
        {"host:", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string host = "x", port, error;
        EXPECT_EQ(TermConnectTarget(c.value, &host, &port, &error), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.value;
            EXPECT_EQ(port, c.port) << c.value;
        } else {
            EXPECT_EQ(error.rfind(std::string("--connect ") + c.value + ": ", 0), 0u) << error;
        }
    }
}

// The launchers' variables unset for the test, and put back after it.
class CallerAddress : public ::testing::Test {
  protected:
    static constexpr const char* kVariables[] = {"SOCAT_PEERADDR", "SOCAT_PEERPORT", "REMOTE_ADDR", "REMOTE_PORT",
                                                 "REMOTE_HOST",    "TCPREMOTEIP",    "TCPREMOTEPORT"};
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<int> fds;
    void SetUp() override {
        for (const char* v : kVariables) {
            if (const char* value = getenv(v)) saved.emplace_back(v, value);
            unsetenv(v);
        }
    }
    void TearDown() override {
        for (const char* v : kVariables) unsetenv(v);
        for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
        for (int fd : fds) close(fd);
    }
    // A connected pair over the loopback: the connecting end, the port it reached.
    int Connected(int* port) {
        int listener = -1;
        *port = th::LoopbackSocket(&listener, true);
        fds.push_back(listener);
        std::string error;
        int fd = TermConnect("127.0.0.1", std::to_string(*port), 5000, &error);
        EXPECT_GE(fd, 0) << error;
        fds.push_back(fd);
        fds.push_back(accept(listener, nullptr, nullptr));
        return fd;
    }
};

TEST_F(CallerAddress, PeerOfTheSocketElseWhatTheLauncherSays) {
    int port = 0;
    int tcp = Connected(&port);
    const std::string loopback = "127.0.0.1 port " + std::to_string(port);
    int pair[2], pipeFds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(pipeFds), 0);
    for (int fd : {pair[0], pair[1], pipeFds[0], pipeFds[1]}) fds.push_back(fd);
    const std::string longHost(70, 'h');

    struct Case {
        const char* what;
        int fd;
        std::vector<std::pair<const char*, const char*>> env;
        std::string address;
        std::string bare;   // the address alone, for the plug-in
    } cases[] = {
        {"a TCP socket", tcp, {}, loopback, "127.0.0.1"},
        {"a TCP socket, the launcher not asked", tcp, {{"SOCAT_PEERADDR", "192.0.2.7"}}, loopback, "127.0.0.1"},
        {"a socket pair", pair[0], {}, "a local socket", ""},
        {"socat's socket pair", pair[0], {{"SOCAT_PEERADDR", "192.0.2.7"}, {"SOCAT_PEERPORT", "4242"}},
         "192.0.2.7 port 4242", "192.0.2.7"},
        {"a pipe", pipeFds[0], {}, "", ""},
        {"systemd", pipeFds[0], {{"REMOTE_ADDR", "2001:db8::5"}, {"REMOTE_PORT", "23"}}, "2001:db8::5 port 23",
         "2001:db8::5"},
        {"socat's IPv6 peer", pipeFds[0],
         {{"SOCAT_PEERADDR", "[2001:0db8:0000:0000:0000:0000:0000:0005]"}, {"SOCAT_PEERPORT", "4242"}},
         "2001:db8::5 port 4242", "2001:db8::5"},
        {"socat's IPv4 peer on an IPv6 socket", pipeFds[0], {{"SOCAT_PEERADDR", "[0000:0000:0000:0000:0000:ffff:c000:0207]"}},
         "192.0.2.7", "192.0.2.7"},
        {"a host name", pipeFds[0], {{"REMOTE_HOST", "caller.example"}}, "caller.example", "caller.example"},
        {"tcpserver", pipeFds[0], {{"TCPREMOTEIP", "198.51.100.1"}, {"TCPREMOTEPORT", "1025"}},
         "198.51.100.1 port 1025", "198.51.100.1"},
        {"text that is no address", pipeFds[0], {{"SOCAT_PEERADDR", "a b\x1b[2J"}, {"SOCAT_PEERPORT", "x1"}},
         "a?b?[2J", "a?b?[2J"},
        {"a long one", pipeFds[0], {{"REMOTE_HOST", longHost.c_str()}}, std::string(64, 'h'), std::string(64, 'h')},
    };
    for (const Case& c : cases) {
        for (const char* v : kVariables) unsetenv(v);
        for (const auto& [name, value] : c.env) setenv(name, value, 1);
        EXPECT_EQ(TermCallerAddress(c.fd), c.address) << c.what;
        std::string bare = "left over";
        EXPECT_EQ(TermCallerAddress(c.fd, &bare), c.address) << c.what;
        EXPECT_EQ(bare, c.bare) << c.what;
    }
}

// Every way of writing one address gives the one text the flood limits and
// the ban list compare; what is no address stays as it was written.
TEST(CallerAddressForm, EachAddressHasOneForm) {
    const struct {
        const char *written, *form;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"[192.0.2.7]", "192.0.2.7"},
        {"[2001:0db8:0001:0002:0000:0000:0000:0007]", "2001:db8:1:2::7"},
        {"2001:0DB8::0007", "2001:db8::7"},
        {"[::ffff:c000:0207]", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"[0000:0000:0000:0000:0000:0000:0000:0001]", "::1"},
        {"[::]", "::"},
        {"01.2.3.4", "01.2.3.4"},
        {"1.2.3", "1.2.3"},
        {"256.0.0.1", "256.0.0.1"},
        {"[::1", "[::1"},
        {"[[::1]]", "[[::1]]"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"caller.example", "caller.example"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TermCanonicalAddress(c.written), c.form) << c.written;
}

// The plug-in gets the caller's address alone, and none for a connection the
// door made to its BBS: that peer is the BBS.
TEST_F(CallerAddress, ThePlugInGetsTheCallersAddressButNotTheBbss) {
    int port = 0;
    const int tcp = Connected(&port);
    struct Case {
        const char* what;
        TermLink link;
        bool connect;
        std::string bare;
    } cases[] = {
        {"a caller on a socket", TermLinkSocket, false, "127.0.0.1"},
        {"the console", TermLinkConsole, false, ""},
        {"the door's own connection", TermLinkSocket, true, ""},
    };
    for (const Case& c : cases) {
        int listener = -1;
        const int bbsPort = th::LoopbackSocket(&listener, true);
        fds.push_back(listener);
        TerminalConfig config;
        config.link = c.link;
        config.inFd = config.outFd = tcp;
        if (c.connect) config.connectPort = std::to_string(bbsPort);
        TermSession session;
        std::string error;
        ASSERT_EQ(TermSessionPrepare(&config, &session, &error), 0) << c.what << ": " << error;
        EXPECT_EQ(config.callerAddress, c.bare) << c.what;
        EXPECT_EQ(session.throughBbs, c.connect) << c.what;
        if (c.connect) {
            EXPECT_EQ(session.address.rfind("127.0.0.1 port ", 0), 0u) << c.what;
        }
        TermSessionRelease(&config, &session);
        // The door's own connection is left for the process's exit to close.
        if (c.connect) {
            EXPECT_EQ(fcntl(config.inFd, F_GETFD), FD_CLOEXEC) << c.what;
            fds.push_back(config.inFd);
        }
    }
}

TEST_F(CallerAddress, ConnectionThatCannotBeMade) {
    int bound = -1;
    int port = th::LoopbackSocket(&bound, false);   // bound, not listening: refused
    fds.push_back(bound);
    ASSERT_NE(port, 0);
    std::string error;
    EXPECT_EQ(TermConnect("127.0.0.1", std::to_string(port), 5000, &error), -1);
    EXPECT_EQ(error, "can't connect to 127.0.0.1 port " + std::to_string(port) + " (Connection refused)");
    EXPECT_EQ(TermConnect("", std::to_string(port), 5000, &error), -1);
    EXPECT_EQ(error.rfind("can't connect to the loopback port " + std::to_string(port) + " (", 0), 0u) << error;
}

TEST_F(CallerAddress, ConnectionByNameAndToTheLoopback) {
    int listener = -1;
    int port = th::LoopbackSocket(&listener, true);
    fds.push_back(listener);
    for (const char* host : {"localhost", ""}) {
        std::string error;
        int fd = TermConnect(host, std::to_string(port), 5000, &error);
        ASSERT_GE(fd, 0) << host << ": " << error;
        fds.push_back(fd);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking, as an inherited socket is";
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        fds.push_back(peer);
        ASSERT_EQ(write(peer, "k", 1), 1);
        char c = 0;
        EXPECT_EQ(read(fd, &c, 1), 1);
        EXPECT_EQ(c, 'k');
    }
}

// Seen from a listener that takes IPv6 and IPv4 alike: an IPv6 caller by
// his IPv6 address, an IPv4 one as IPv4.
TEST_F(CallerAddress, PeerOverIpv6AndIpv4OnOneListener) {
    int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) GTEST_SKIP() << "no IPv6 here";
    fds.push_back(listener);
    int off = 0;
    setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0)
        GTEST_SKIP() << "no IPv6 listener here";
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin6_port));
    for (const char* host : {"::1", "127.0.0.1"}) {
        std::string error;
        int fd = TermConnect(host, port, 5000, &error);
        if (fd < 0 && std::string(host) == "::1") GTEST_SKIP() << "no IPv6 loopback here: " << error;
        ASSERT_GE(fd, 0) << error;
        fds.push_back(fd);
        int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        fds.push_back(peer);
        sockaddr_storage mine{};
        socklen_t mineLen = sizeof mine;
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLen), 0);
        const int from = ntohs(mine.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(mine).sin6_port
                                                          : reinterpret_cast<sockaddr_in&>(mine).sin_port);
        EXPECT_EQ(TermCallerAddress(peer), std::string(host) + " port " + std::to_string(from));
    }
}

TEST(SessionText, StartAndEndLines) {
    struct Start {
        const char* name;
        bool console;
        const char* address;
        bool throughBbs;
        const char* line;
    } starts[] = {
        {"Ann Other", false, "192.0.2.7 port 4242", false,
         "QAXLine : Session start: Ann Other from 192.0.2.7 port 4242"},
        {"Ann Other", false, "", false, "QAXLine : Session start: Ann Other"},
        {"Sysop", true, "", false, "QAXLine : Session start: Sysop on the local console"},
        {"", false, "a local socket", false, "QAXLine : Session start: (no name) from a local socket"},
        {"Ann Other", false, "127.0.0.1 port 2300", true,
         "QAXLine : Session start: Ann Other through the BBS at 127.0.0.1 port 2300"},
    };
    for (const Start& s : starts)
        EXPECT_EQ(TermSessionStartText(s.name, s.console, s.address, s.throughBbs), s.line);

    struct End {
        int reason;
        int64_t ms;
        const char* line;
    } ends[] = {
        {0, 65999, "QAXLine : Session end: Ann Other, quit after 0:01:05"},
        {HostEndHangUp, 999, "QAXLine : Session end: Ann Other, hang-up after 0:00:00"},
        {HostEndTimeUp, 3600000 * 2 + 61000, "QAXLine : Session end: Ann Other, time up after 2:01:01"},
        {HostEndIdle, 300000, "QAXLine : Session end: Ann Other, idle after 0:05:00"},
    };
    for (const End& e : ends) EXPECT_EQ(TermSessionEndText("Ann Other", e.reason, e.ms), e.line);
    // A name always within its field, whatever the record holds past it.
    std::string unterminated(HostUserNameSize + 10, 'N');
    EXPECT_EQ(TermSessionStartText(unterminated.c_str(), false, ""),
              "QAXLine : Session start: " + std::string(HostUserNameSize - 1, 'N'));
}

}  // namespace
