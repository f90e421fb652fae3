// Node numbers held by a lock on a file of their own in the system
// directory, so that runs on one directory never share one and a node that
// dies gives its number back at once.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/posix/PosixFiles.h"
#include "host/terminal/TermSession.h"

int TermNodeTryLock(const std::string& dir, int node, int* error) {
    *error = 0;
    const std::string path = dir + TerminalNodeFilePrefix + std::to_string(node);
    // Read-only is enough for an flock, and lets a file another user made
    // serve this one too. Non-blocking, so a FIFO at the name holds nothing up.
    // Made like every other file of the system directory: the umask's mode,
    // and a root run gives it to the directory's owner.
    int fd = HostPosixOpenFile(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        // Something there this process can't open: not its number to take.
        if (::lstat(path.c_str(), &st) != 0) *error = e;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int TermNodeTakeLowest(const std::string& dir, int maxNode, int* fd, std::string* error) {
    for (int node = 1; node <= maxNode; ++node) {
        int e = 0;
        *fd = TermNodeTryLock(dir, node, &e);
        if (*fd >= 0) return node;
        if (e != 0) {
            *error = "can't make the node lock file " + dir + TerminalNodeFilePrefix + std::to_string(node) + " (" +
                     std::strerror(e) + ")";
            return 0;
        }
    }
    *error = "no free node number in " + dir + ": " + TerminalNodeFilePrefix + "1 to " + TerminalNodeFilePrefix +
             std::to_string(maxNode) + " are all held by other runs";
    return 0;
}

std::string TermNodeField(int node) {
    if (node == TerminalNodeLocal) return "local";
    if (node == TerminalNodeAuto) return "?";   // a run refused before it had one
    return std::to_string(node);
}
