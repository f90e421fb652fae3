// A /dev/log of a test's own, so that what a process sends the system's log
// can be read back: glibc's syslog(3) always sends to /dev/log, so the test
// covers /dev with a tmpfs in a private mount namespace (a user namespace
// too when it is not root) and binds a datagram socket there. Processes it
// starts afterwards inherit that /dev.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace th {

inline std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

inline bool WriteProcFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Gives this (single-threaded) process a /dev of its own: as root in a user
// namespace of its own when it is not root, or with asItself as its own
// user. False with *skip set when the system allows no namespace here.
inline bool PrivateDev(std::string* why, bool* skip, bool asItself = false) {
    *skip = false;
    uid_t uid = getuid();
    gid_t gid = getgid();
    bool made = uid == 0 && unshare(CLONE_NEWNS) == 0;
    if (!made) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            *skip = errno == EPERM || errno == EACCES || errno == EINVAL || errno == ENOSPC;
            *why = ErrnoText("no mount namespace can be made here (unshare)");
            return false;
        }
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", (asItself ? std::to_string(uid) : "0") + " " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", (asItself ? std::to_string(gid) : "0") + " " + std::to_string(gid) + " 1")) {
            *why = ErrnoText("user namespace ids can't be mapped");
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
        *skip = errno == EPERM || errno == EACCES;
        *why = ErrnoText("no private /dev can be mounted");
        return false;
    }
    return true;
}

// Puts the system's /dev back after PrivateDev, for a process that goes on
// with other tests.
struct PrivateDevUndo {
    bool made = false;
    ~PrivateDevUndo() {
        if (made) umount2("/dev", MNT_DETACH);
    }
};

inline int BindDevLog(std::string* why) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *why = ErrnoText("can't bind /dev/log");
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// The next datagram, waiting up to waitMs; false when none came.
inline bool Datagram(int fd, int waitMs, std::string* out) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1) return false;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) return false;
    out->assign(buf, size_t(n));
    return true;
}

// The parts of glibc's "<PRI>Mmm dd hh:mm:ss qaxline[PID]: message", sent by
// process pid.
struct SyslogLine {
    std::string priority, message;
};
inline bool ParseSyslog(const std::string& datagram, SyslogLine* out, pid_t pid = getpid()) {
    std::string tag = " qaxline[" + std::to_string(pid) + "]: ";
    size_t close = datagram.find('>'), at = datagram.find(tag);
    if (datagram.empty() || datagram[0] != '<' || close == std::string::npos || at == std::string::npos)
        return false;
    out->priority = datagram.substr(0, close + 1);
    out->message = datagram.substr(at + tag.size());
    return true;
}

}  // namespace th
