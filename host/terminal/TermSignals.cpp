// The terminal host's clock, the signals that end a run, and the end of a
// run from the outside.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "host/posix/PosixRuntime.h"
#include "host/terminal/TermState.h"

namespace term {

namespace {

void OnSignal(int sig) { gSignal = sig; }

}  // namespace

int64_t NowMs() { return HostPosixMonotonicMs(); }

int WaitUntil(pollfd* fds, int n, int64_t untilMs) {
    int64_t left = untilMs - NowMs();
    if (left <= 0) return ::poll(fds, nfds_t(n), 0);
    sigset_t run, before;
    sigemptyset(&run);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&run, sig);
    sigprocmask(SIG_BLOCK, &run, &before);
    int r = -1;
    errno = EINTR;
    if (!gSignal) {
        timespec ts{time_t(left / 1000), long(left % 1000) * 1000000L};
        r = ::ppoll(fds, nfds_t(n), &ts, &before);
    }
    const int e = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = e;
    return r;
}

void InstallSignals() {
    gSignal = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a blocked read or write comes back at once
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void RestoreSignals() {
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

void EndRun(int reason) {
    Term& t = *gT;
    if (t.endReason) return;
    t.endReason = reason;
    if (reason == HostEndHangUp) {
        t.gone = true;
        t.out.buf.clear();
    }
    static const char* kWhy[] = {"", "caller gone", "time is up", "idle time-out"};
    char line[96];
    std::snprintf(line, sizeof line, "QAXLine : run ended, %s", kWhy[reason >= 1 && reason <= 3 ? reason : 0]);
    Log(line);
    if (t.endHook) {
        t.endHook(uint16_t(reason));
        return;   // the shut-down was already under way: let it finish
    }
    throw Return{};
}

}  // namespace term
