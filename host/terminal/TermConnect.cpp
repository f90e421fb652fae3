// The connection qaxline makes itself, for a BBS that listens on a port of
// its own and waits for the door to call back (its drop file then names no
// socket).
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "host/terminal/TermSession.h"
#include "host/terminal/TermState.h"

namespace {

bool IsPort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long port = std::stol(text);
    return port >= 1 && port <= 65535;
}

// Connects fd to address, waiting until deadline. 0, or the errno of the failure.
int ConnectBy(int fd, const addrinfo& address, int64_t deadline) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    for (;;) {
        const int64_t left = deadline - term::NowMs();
        if (left <= 0) return ETIMEDOUT;
        pollfd pf{fd, POLLOUT, 0};
        const int r = ::poll(&pf, 1, int(left));
        if (r < 0 && errno != EINTR) return errno;
        if (r > 0) break;
    }
    int e = 0;
    socklen_t len = sizeof e;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
    return e;
}

}  // namespace

bool TermConnectTarget(const std::string& value, std::string* host, std::string* port, std::string* error) {
    host->clear();
    *port = value;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find("]:");
        if (close == std::string::npos || close == 1) {
            *error = "--connect " + value + ": an IPv6 address goes in brackets before :PORT, as [::1]:2300";
            return false;
        }
        *host = value.substr(1, close - 1);
        *port = value.substr(close + 2);
    } else if (const size_t colon = value.find(':'); colon != std::string::npos) {
        if (value.find(':', colon + 1) != std::string::npos) {
            *error = "--connect " + value + ": an IPv6 address goes in brackets, as [::1]:2300";
            return false;
        }
        *host = value.substr(0, colon);
        *port = value.substr(colon + 1);
        if (host->empty()) {
            *error = "--connect " + value + ": no host before the ':'";
            return false;
        }
    }
    if (!IsPort(*port)) {
        *error = "--connect " + value + ": the port is not a number from 1 to 65535";
        return false;
    }
    return true;
}

int TermConnect(const std::string& host, const std::string& port, int waitMs, std::string* error) {
    const std::string where = (host.empty() ? "the loopback" : host) + " port " + port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // No host: the loopback addresses, IPv6 and IPv4, whichever the BBS listens on.
    const int r = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (r != 0) {
        *error = "can't connect to " + where + ": " + (r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
        return -1;
    }
    const int64_t deadline = term::NowMs() + waitMs;
    int failure = ECONNREFUSED;
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        failure = ConnectBy(fd, *a, deadline);
        if (failure != 0) {
            ::close(fd);
            fd = -1;
            if (failure == ETIMEDOUT) break;   // the time is spent for all of them
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        *error = "can't connect to " + where + " (" + std::strerror(failure) + ")";
        return -1;
    }
    // Blocking as an inherited socket is; the host makes its writes
    // non-blocking itself. A caller's key is sent on at once, not gathered.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}
