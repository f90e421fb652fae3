// The wait for a lock file to go, through the run's one inotify instance,
// and the wait for a turn at an advisory lock, bounded in time.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/posix/PosixFiles.h"
#include "host/posix/PosixRuntime.h"

namespace {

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
    const int64_t until = HostPosixMonotonicMs() + int64_t(ms);
    // The watch is set on the lock itself before anything else, so its
    // removal just after is still seen, and only its own events wake the
    // wait: nodes waiting together are not woken by each other's files.
    const int watched = WatchLock(path);
    if (watched > 0) return 1;
    for (;;) {
        if (watched < 0 && Gone(path)) return 1;
        const int64_t left = until - HostPosixMonotonicMs();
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

namespace {

// The tick that ends a wait for a lock: a timer of the waiting thread's own
// sends it when the time is up and every few milliseconds after, so one that
// came just before the wait began is followed by another. Its handler is set
// once and stays (a tick still queued when the timer is gone finds it).
const int TickSignal = SIGRTMIN;
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid   // the kernel's name, not yet glibc's
#endif
// The tick goes to the thread whose timer sent it: so does this.
thread_local volatile sig_atomic_t gTicked = 0;
void OnTick(int) { gTicked = 1; }

bool InstallTick() {
    static const bool installed = [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnTick;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;   // no restart: the tick ends the blocked flock
        return ::sigaction(TickSignal, &sa, nullptr) == 0;
    }();
    return installed;
}

}  // namespace

int HostPosixLockWithin(int fd, uint32_t ms) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK) return -2;
    if (ms == 0) return 0;
    if (!InstallTick()) return -2;
    sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = TickSignal;
    ev.sigev_notify_thread_id = ::gettid();
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return -2;
    sigset_t tick, before;
    sigemptyset(&tick);
    sigaddset(&tick, TickSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &tick, &before);
    const int64_t until = HostPosixMonotonicMs() + int64_t(ms);
    itimerspec when{};
    when.it_value = timespec{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    when.it_interval = timespec{0, 5 * 1000000L};
    gTicked = 0;
    int result = -2;
    if (::timer_settime(timer, 0, &when, nullptr) == 0) {
        // Those blocked on one flock are woken one at a time as it passes
        // (the kernel queues each behind the one before), not all at once.
        for (;;) {
            if (::flock(fd, LOCK_EX) == 0) {
                result = 1;
                break;
            }
            if (errno != EINTR) break;
            if (!gTicked) {   // another signal: the caller hears it
                result = -1;
                break;
            }
            if (HostPosixMonotonicMs() >= until) {
                result = 0;
                break;
            }
            gTicked = 0;
        }
    }
    // The timer goes with its ticks: none is left to end a later call.
    const int e = errno;
    ::pthread_sigmask(SIG_BLOCK, &tick, nullptr);
    ::timer_delete(timer);
    const timespec none{0, 0};
    while (::sigtimedwait(&tick, nullptr, &none) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = e;
    return result;
}
