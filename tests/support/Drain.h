// What a pipe or socket holds, for tests that look at what a run wrote there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace th {

// Everything fd holds now, without waiting (fd is left non-blocking).
inline std::string Drain(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
}

}  // namespace th
