// The terminal host's waits: for the caller's keys, in its sleeps, and for
// the outside reasons a run ends (a hang-up or a signal, his time, idling).
// A wait sleeps in one ppoll until its reason comes: the host is not woken
// at a prompt but by a key, a signal or a timer that is due.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/posix/PosixFiles.h"
#include "host/terminal/TermState.h"

namespace term {

namespace {

void NoteEscState() {
    Term& t = *gT;
    if (KeyIncomplete(&t.keys)) {
        if (t.escStartMs < 0) t.escStartMs = NowMs();
    } else {
        t.escStartMs = -1;
    }
}

// The next time something is due while the host waits: the end of the
// caller's time, the idle warning and time-out, the end of an ESC sequence's
// wait.
int64_t NextDue(const Term& t) {
    int64_t due = t.deadlineMs;
    auto sooner = [&due](int64_t at) {
        if (at < due) due = at;
    };
    if (t.cfg.idleTimeoutSeconds > 0) {
        sooner(t.lastKeyMs + int64_t(t.cfg.idleTimeoutSeconds) * 1000);
        if (!t.idleWarned) sooner(IdleWarningAt(t));
    }
    if (t.escStartMs >= 0) sooner(t.escStartMs + TerminalEscWaitMs);
    return due;
}

// Reads what the caller sent, waiting for it until untilMs (now or before:
// only what is there) or a change of the watched file. False when the
// connection is gone.
bool ReadInput(int64_t untilMs) {
    Term& t = *gT;
    for (;;) {
        pollfd pf[2] = {{t.cfg.inFd, POLLIN, 0}, {t.watchFd, POLLIN, 0}};
        int r = WaitUntil(pf, t.watchFd >= 0 ? 2 : 1, untilMs);
        if (r < 0) return errno == EINTR;
        if (r == 0) return true;
        const bool watched = t.watchFd >= 0 && pf[1].revents != 0 && WatchTake(t);
        if (pf[0].revents != 0) break;
        // The watched file changed: the plug-in is to look. Another file of
        // its directory: the wait goes on.
        if (watched || t.watchFd < 0 || pf[1].revents == 0) return true;
    }
    uint8_t buf[4096];
    ssize_t n = ::read(t.cfg.inFd, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    size_t len = size_t(n);
    uint8_t data[sizeof buf];
    const uint8_t* bytes = buf;
    if (t.telnetOn) {
        len = TelnetReceive(&t.telnet, buf, len, data, sizeof data);
        bytes = data;
        if (t.telnet.sendFailed) return false;
    }
    TakeKeys(bytes, len);
    return true;
}

// The outside reasons to end the run, looked at whenever the host waits.
void CheckEnds() {
    Term& t = *gT;
    if (t.endReason) return;
    if (gSignal) {
        EndRun(HostEndHangUp);
        return;
    }
    int64_t now = NowMs();
    if (now >= t.deadlineMs) EndRun(HostEndTimeUp);
    else if (t.cfg.idleTimeoutSeconds > 0 && now - t.lastKeyMs >= int64_t(t.cfg.idleTimeoutSeconds) * 1000)
        EndRun(HostEndIdle);
}

// Takes the input that is there, or with block waits for it until a key
// comes, a signal or the next thing due; finishes an ESC sequence whose
// rest did not come in time.
void Pump(bool block) {
    Term& t = *gT;
    const int64_t now = NowMs();
    int64_t until = block ? NextDue(t) : now;
    // An ESC sequence's rest is waited for only with nothing else to do.
    if (!block && t.escStartMs >= 0 && t.queue.empty()) until = t.escStartMs + TerminalEscWaitMs;
    if (!ReadInput(until)) {
        t.gone = true;
        EndRun(HostEndHangUp);
        return;
    }
    if (t.escStartMs >= 0 && NowMs() - t.escStartMs >= TerminalEscWaitMs) {
        KeyTimeout(&t.keys, &t.queue);
        t.escStartMs = -1;
    }
    if (gSignal) CheckEnds();
}

// Sleeps up to ms in waits of wait(what, left) (1: the sleep may end now,
// -1: a signal came, 0: the time ran out, -2: what is waited for can't
// come). Once the run has to end, only a short sleep, also when the end
// comes in the middle of it: the plug-in is finishing its shut-down. The
// wait's 1 or -2 that ended it, else 0.
int Sleep(uint32_t ms, int (*wait)(const void* what, uint32_t left), const void* what) {
    FlushForWait();
    CheckEnds();
    const int64_t start = NowMs();
    for (;;) {
        const int64_t until = start + int64_t(gT->endReason && ms > 100 ? 100 : ms);
        int64_t left = until - NowMs();
        if (left <= 0) return 0;
        int r = wait(what, uint32_t(left));
        if (r > 0 || r == -2) return r;
        if (r < 0 || gSignal) CheckEnds();
    }
}

// A plain sleep's wait.
int Nap(const void* /*what*/, uint32_t ms) {
    return WaitUntil(nullptr, 0, NowMs() + int64_t(ms)) < 0 && errno == EINTR ? -1 : 0;
}

// The waits for a file to be gone and for a lock's turn, in parts: their
// blocking calls let signals through at any time, so one that comes just
// before such a call begins is seen at the end of the part, not of the
// whole sleep.
constexpr uint32_t WaitPartMs = 250;
int WaitGonePart(const void* path, uint32_t ms) {
    return HostPosixWaitGone(static_cast<const char*>(path), ms < WaitPartMs ? ms : WaitPartMs);
}
int LockPart(const void* handle, uint32_t ms) {
    return HostPosixLockWithin(*static_cast<const int*>(handle), ms < WaitPartMs ? ms : WaitPartMs);
}

}  // namespace

void TakeKeys(const uint8_t* bytes, size_t n) {
    Term& t = *gT;
    for (size_t i = 0; i < n; ++i) KeyFeed(&t.keys, bytes[i], &t.queue);
    if (t.queue.size() > TerminalTypeAheadMax) {
        t.queue.resize(TerminalTypeAheadMax);
        TypedAheadDropped();
    }
    NoteEscState();
}

void TypedAheadDropped() {
    Term& t = *gT;
    if (t.typedAheadDropped) return;
    t.typedAheadDropped = true;
    char line[96];
    std::snprintf(line, sizeof line, "QAXLine : the caller typed more than %zu keys ahead, the rest was dropped",
                  TerminalTypeAheadMax);
    Log(line);
}

void TookKey(Term& t) {
    t.lastKeyMs = NowMs();
    t.idleWarned = false;
    t.quiet = false;
}

bool WaitChar(uint8_t* c) {
    Term& t = *gT;
    for (;;) {
        if (t.endReason) return false;
        while (!t.queue.empty()) {
            KeyCode k = t.queue.front();
            t.queue.pop_front();
            TookKey(t);
            if (k <= 0xFF) {
                *c = uint8_t(k);
                return true;
            }
        }
        FlushForWait();
        CheckEnds();
        if (t.endReason) return false;
        Pump(true);
    }
}

// A poll blocks (sends the output, waits for input) after an idle call, or
// after HostPollsBeforeWait polls without one (host/Host.h).
uint8_t PollKey() {
    Term& t = *gT;
    if (t.endReason) {
        if (++t.pollsAfterEnd > HostPollsAfterEnd) throw Return{};
        return 0;
    }
    bool waiting = t.idleSeen || ++t.nonIdlePolls > HostPollsBeforeWait;
    t.idleSeen = false;
    if (waiting) t.nonIdlePolls = 0;
    if (t.queue.empty()) Pump(false);
    if (t.queue.empty() && waiting && !t.endReason) {
        const bool sent = FlushForWait();
        CheckEnds();
        if (!t.endReason && !sent && t.quiet) Pump(true);
        t.quiet = true;
    }
    if (t.endReason || t.queue.empty()) return 0;
    KeyCode k = t.queue.front();
    t.queue.pop_front();
    TookKey(t);
    if (k > 0xFF) {
        if (t.keyHook) t.keyHook(k);
        return 0;
    }
    return uint8_t(k);
}

// A sleep that ends as soon as path is gone.
void SleepUntilGone(const char* path, uint32_t ms) { Sleep(ms, WaitGonePart, path); }

void SleepMs(uint32_t ms) { Sleep(ms, Nap, nullptr); }

int LockWithin(int handle, uint32_t ms) {
    const int r = Sleep(ms, LockPart, &handle);
    return r > 0 ? 1 : r == -2 ? -1 : 0;
}

// The idle calls: the waiting poll gives the time back, so they only say
// that the plug-in is in its wait for a key.
void Interrupt(int /*number*/, HostRegs* in, HostRegs* out) {
    gT->idleSeen = true;
    if (out != in) *out = *in;
}

}  // namespace term
