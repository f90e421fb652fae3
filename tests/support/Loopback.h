// A TCP socket on the loopback for tests that play the BBS or the caller's
// side of a connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace th {

// Binds *fd to 127.0.0.1 on a port the system picks, listening when asked
// (bound and not listening, it refuses connections). The port, or 0.
inline int LoopbackSocket(int* fd, bool listening) {
    *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(*fd, 4) != 0) ||
        getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

}  // namespace th
