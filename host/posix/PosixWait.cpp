// The wait for a lock file to go, through the run's one inotify instance.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/posix/PosixFiles.h"

namespace {

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Gone(const char* path) {
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

// The run's one inotify instance for the waits on a lock, and the watch it
// holds on the lock file last waited on. A fork's child makes its own: the
// instance it inherits is its parent's queue.
struct GoneWatch {
    int fd = -1;
    int wd = -1;   // the watch on the lock last waited on, while the kernel keeps it
};
GoneWatch gGoneWatch;

// A fork's child drops its parent's instance.
void ForgetGoneWatch() {
    if (gGoneWatch.fd >= 0) ::close(gGoneWatch.fd);
    gGoneWatch = GoneWatch{};
}

// Takes the queued events: true when one was about the watched lock (or
// events were lost).
bool TakeLockEvents() {
    GoneWatch& w = gGoneWatch;
    alignas(inotify_event) char buf[4096];
    bool hit = false;
    for (;;) {
        const ssize_t n = ::read(w.fd, buf, sizeof buf);
        if (n <= 0) break;
        for (const char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            if ((ev->mask & IN_Q_OVERFLOW) || (w.wd >= 0 && ev->wd == w.wd)) hit = true;
            if ((ev->mask & IN_IGNORED) && ev->wd == w.wd) w.wd = -1;   // the kernel dropped it
            p += sizeof(inotify_event) + ev->len;
        }
    }
    return hit;
}

// Watches what is at path now (a symlink itself, not its target) for the
// events that say it went: its last link removed or renamed over (IN_ATTRIB:
// the link count), it moved away, it was deleted. 1 when nothing is at
// path, 0 watching, -1 when inotify can't be had here.
int WatchLock(const char* path) {
    GoneWatch& w = gGoneWatch;
    if (w.fd < 0) {
        static const bool registered = pthread_atfork(nullptr, nullptr, ForgetGoneWatch) == 0;
        (void)registered;
        w.fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (w.fd < 0) return -1;
    }
    // What an earlier wait left queued says nothing of this one.
    TakeLockEvents();
    const int wd = ::inotify_add_watch(w.fd, path, IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW);
    if (wd < 0 && (errno == ENOENT || errno == ENOTDIR)) return 1;
    if (wd < 0) return -1;
    if (w.wd >= 0 && w.wd != wd) (void)::inotify_rm_watch(w.fd, w.wd);
    w.wd = wd;
    return 0;
}

}  // namespace

int HostPosixWaitGone(const char* path, uint32_t ms) {
    const int64_t until = MonotonicMs() + int64_t(ms);
    // The watch is set on the lock itself before anything else, so its
    // removal just after is still seen, and only its own events wake the
    // wait: nodes waiting together are not woken by each other's files.
    const int watched = WatchLock(path);
    if (watched > 0) return 1;
    for (;;) {
        if (watched < 0 && Gone(path)) return 1;
        const int64_t left = until - MonotonicMs();
        if (left <= 0) return 0;
        int rc;
        if (watched == 0) {
            pollfd pf{gGoneWatch.fd, POLLIN, 0};
            rc = ::poll(&pf, 1, int(left));
            // Its link count changed or it went: the caller looks again
            // (the name may now be another lock's).
            if (rc > 0 && TakeLockEvents()) return 1;
        } else {
            // No inotify (or a file system that gives no events, as a
            // network share, a lock it may not read): a short sleep, then
            // a look.
            const int64_t nap = left < 100 ? left : 100;
            timespec ts{time_t(nap / 1000), long(nap % 1000) * 1000000L};
            rc = ::nanosleep(&ts, nullptr);
        }
        if (rc < 0 && errno == EINTR) return -1;
    }
}
