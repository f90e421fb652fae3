// A session's set-up and its first and last log lines: the node number, the
// connection to a BBS that waits for the door, where the caller came from,
// how the session ended and how long it took.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/HostData.h"
#include "host/terminal/TermSession.h"
#include "host/terminal/TermState.h"

namespace {

constexpr size_t kEnvTextMax = 64;   // what the log takes of a launcher's variable

// An IPv6 address as text; an IPv4 caller on a socket that takes both (an
// IPv4-mapped address) as the IPv4 one, so that he is one caller either way.
std::string Ipv6Text(const in6_addr& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (IN6_IS_ADDR_V4MAPPED(&address)) inet_ntop(AF_INET, address.s6_addr + 12, text, sizeof text);
    else inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
}

// The address of an internet socket's peer, "" for any other; *bare
// without the port.
std::string InternetPeer(const sockaddr_storage& peer, std::string* bare) {
    int port = 0;
    if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        *bare = text;
        port = ntohs(in.sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        *bare = Ipv6Text(in6.sin6_addr);
        port = ntohs(in6.sin6_port);
    } else {
        return "";
    }
    return *bare + " port " + std::to_string(port);
}

// A launcher's variable as the log may take it: printable ASCII, bounded.
std::string EnvText(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    std::string text;
    for (const char* p = value; p && *p && text.size() < kEnvTextMax; ++p)
        text += *p > 0x20 && *p < 0x7F ? *p : '?';
    return text;
}

// Where the launcher that started this run says the caller is; *bare
// without the port.
std::string LauncherAddress(std::string* bare) {
    static const struct {
        const char *address, *port;
    } kVariables[] = {
        {"SOCAT_PEERADDR", "SOCAT_PEERPORT"},   // socat
        {"REMOTE_ADDR", "REMOTE_PORT"},         // systemd's Accept=yes
        {"REMOTE_HOST", nullptr},
        {"TCPREMOTEIP", "TCPREMOTEPORT"},       // tcpserver
    };
    for (const auto& v : kVariables) {
        std::string address = TermCanonicalAddress(EnvText(v.address));
        if (address.empty()) continue;
        *bare = address;
        std::string port = EnvText(v.port);
        if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos)
            address += " port " + port;
        return address;
    }
    return "";
}

std::string NameText(const char* name) {
    std::string text(name, strnlen(name, HostUserNameSize - 1));
    return text.empty() ? "(no name)" : text;
}

}  // namespace

std::string TermCanonicalAddress(const std::string& text) {
    // socat writes an IPv6 peer in brackets, each group in four digits.
    const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    const std::string inner = bracketed ? text.substr(1, text.size() - 2) : text;
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, inner.c_str(), &v4) == 1) {
        char out[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return out;
    }
    if (inet_pton(AF_INET6, inner.c_str(), &v6) == 1) return Ipv6Text(v6);
    return text;
}

std::string TermCallerAddress(int fd, std::string* bare) {
    std::string unused;
    if (!bare) bare = &unused;
    bare->clear();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const bool socket = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    if (socket) {
        std::string address = InternetPeer(peer, bare);
        if (!address.empty()) return address;
    }
    // socat, for one, hands its EXEC child a socket pair: the launcher knows more.
    std::string launcher = LauncherAddress(bare);
    if (!launcher.empty() || !socket || peer.ss_family != AF_UNIX) return launcher;
    const auto& un = reinterpret_cast<const sockaddr_un&>(peer);
    const size_t pathLength = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    std::string path(un.sun_path, strnlen(un.sun_path, std::min(pathLength, sizeof un.sun_path)));
    return path.empty() ? "a local socket" : "the local socket " + path.substr(0, 100);
}

std::string TermSessionStartText(const char* name, bool console, const std::string& address, bool throughBbs) {
    std::string text = "QAXLine : Session start: " + NameText(name);
    if (console) text += " on the local console";
    else if (!address.empty()) text += (throughBbs ? " through the BBS at " : " from ") + address;
    return text;
}

std::string TermSessionEndText(const char* name, int reason, int64_t ms) {
    static const char* const kHow[] = {"quit", "hang-up", "time up", "idle"};
    const int64_t s = ms < 0 ? 0 : ms / 1000;
    char length[32];
    std::snprintf(length, sizeof length, "%lld:%02d:%02d", static_cast<long long>(s / 3600), int(s / 60 % 60),
                  int(s % 60));
    return "QAXLine : Session end: " + NameText(name) + ", " + kHow[reason >= 1 && reason <= 3 ? reason : 0] +
           " after " + length;
}

int TermSessionPrepare(TerminalConfig* c, TermSession* s, std::string* error) {
    *s = TermSession{};
    s->startMs = term::NowMs();
    if (!c->connectPort.empty()) {
        const int fd = TermConnect(c->connectHost, c->connectPort, TerminalConnectWaitMs, error);
        if (fd < 0) {
            TermSessionRelease(c, s);
            return 1;
        }
        c->inFd = c->outFd = fd;
    }
    if (c->link != TermLinkConsole) {
        s->address = TermCallerAddress(c->inFd, &c->callerAddress);
        // The peer of a connection the door made is the BBS, not the caller.
        s->throughBbs = !c->connectPort.empty();
        if (s->throughBbs) c->callerAddress.clear();
    }
    return 0;
}

bool TermSessionTakeNode(TerminalConfig* c, TermSession* s, std::string* error) {
    if (c->node == TerminalNodeAuto) {
        c->node = TermNodeTakeLowest(c->systemDir, TerminalNodeMax, &s->nodeLockFd, error);
        return c->node != 0;
    }
    if (c->node >= 1 && c->node <= TerminalNodeMax) {
        int ignored = 0;
        s->nodeLockFd = TermNodeTryLock(c->systemDir, c->node, &ignored);
    }
    return true;
}

void TermSessionLogStart(const TermSession& session) {
    const bool console = term::gT->cfg.link == TermLinkConsole;
    term::Log(TermSessionStartText(HostUserName(), console, session.address, session.throughBbs).c_str());
    if (!session.charsetLine.empty()) term::Log(session.charsetLine.c_str());
}

void TermSessionLogEnd(const TermSession& session, int reason) {
    term::Log(TermSessionEndText(HostUserName(), reason, term::NowMs() - session.startMs).c_str());
}

void TermSessionRelease(TerminalConfig* /*c*/, TermSession* s) {
    if (s->nodeLockFd >= 0) ::close(s->nodeLockFd);
    s->nodeLockFd = -1;
}
