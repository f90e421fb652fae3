// The terminal host's output on its way to the caller: held until he must
// see it, then written whole without ever blocking for longer than the
// caller may keep the run waiting.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/terminal/TermState.h"

namespace term {

namespace {

constexpr size_t kFlushAt = 1 << 16;   // a long output goes out in parts

// How long a write may wait for the caller to take a byte, and what it is
// when it runs out: the stall limit after the last byte he took; never past
// his idle time-out or his time (output he does not take is no activity);
// once the run has to end, TerminalEndWriteMs.
int64_t WriteDeadline(int64_t progressMs, int* why) {
    const Term* t = gT;
    int64_t deadline = progressMs + (t ? t->cfg.writeStallMs : TerminalWriteStallMs);
    *why = StallLimit;
    if (!t) return deadline;
    if (t->endReason || t->closing) {
        if (progressMs + TerminalEndWriteMs < deadline) {
            deadline = progressMs + TerminalEndWriteMs;
            *why = StallEnding;
        }
        return deadline;
    }
    if (t->cfg.idleTimeoutSeconds > 0) {
        const int64_t idle = t->lastKeyMs + int64_t(t->cfg.idleTimeoutSeconds) * 1000;
        if (idle < deadline) {
            deadline = idle;
            *why = StallIdle;
        }
    }
    if (t->deadlineMs < deadline) {
        deadline = t->deadlineMs;
        *why = StallTimeUp;
    }
    return deadline;
}

// Writes all n bytes, never blocking in write() itself: the descriptor is
// non-blocking for the call only (its description may be shared with the
// BBS or the shell), and a full buffer is waited out with poll up to the
// write's deadline. *stalled (when given) says why the deadline ended it.
bool RawWrite(int fd, const uint8_t* p, size_t n, int* stalled) {
    const int flags = fcntl(fd, F_GETFL);
    const bool toggled = flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    int why = StallNone;
    int64_t deadline = WriteDeadline(NowMs(), &why);
    bool ok = true;
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            deadline = WriteDeadline(NowMs(), &why);
            continue;
        }
        if (w < 0 && errno == EINTR) {
            if (gSignal) {
                ok = false;
                break;
            }
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (deadline <= NowMs()) {
                if (stalled) *stalled = why;
                ok = false;
                break;
            }
            pollfd pf{fd, POLLOUT, 0};
            if (WaitUntil(&pf, 1, deadline) < 0 && errno != EINTR) {
                ok = false;
                break;
            }
            if (gSignal) {
                ok = false;
                break;
            }
            continue;
        }
        ok = false;
        break;
    }
    if (toggled) fcntl(fd, F_SETFL, flags);
    return ok;
}

}  // namespace

bool IdleWarningDue(const Term& t) {
    if (t.idleWarned || t.endReason || t.cfg.idleTimeoutSeconds <= 0) return false;
    return NowMs() >= IdleWarningAt(t);
}

int64_t IdleWarningAt(const Term& t) {
    int64_t idle = int64_t(t.cfg.idleTimeoutSeconds) * 1000;
    int64_t lead = idle / 2 < TerminalIdleWarnMs ? idle / 2 : TerminalIdleWarnMs;
    return t.lastKeyMs + idle - lead;
}

bool TelnetSendRaw(void* context, const uint8_t* bytes, size_t n) {
    return RawWrite(*static_cast<int*>(context), bytes, n, gT ? &gT->stalled : nullptr);
}

void Send() {
    Term& t = *gT;
    if (t.gone) {
        t.out.buf.clear();
        return;
    }
    if (t.out.buf.empty()) return;
    std::string bytes;
    bytes.swap(t.out.buf);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    bool ok = t.telnetOn ? TelnetSend(&t.telnet, p, bytes.size())
                         : RawWrite(t.cfg.outFd, p, bytes.size(), &t.stalled);
    if (!ok) {
        if (t.stalled == StallLimit && !t.endReason) {
            char line[96];
            std::snprintf(line, sizeof line, "QAXLine : the caller took no output for %d s",
                          (t.cfg.writeStallMs + 999) / 1000);
            Log(line);
        }
        // What he did not take is lost to him: he counts as gone, and the
        // run ends for the time-out the write ran into.
        t.gone = true;
        EndRun(t.stalled == StallIdle ? HostEndIdle : t.stalled == StallTimeUp ? HostEndTimeUp : HostEndHangUp);
    }
}

// The idle warning goes with the output before a wait: the terminal's bell,
// the host's own byte (never one from data), which draws nothing over the
// plug-in's screen.
bool FlushForWait() {
    Term& t = *gT;
    if (!t.gone) {
        OutUpdate(&t.out);
        if (IdleWarningDue(t)) {
            t.out.buf += '\x07';
            t.idleWarned = true;
        }
    }
    const bool any = !t.gone && !t.out.buf.empty();
    Send();
    return any;
}

void Keep() {
    if (gT->gone) gT->out.buf.clear();
    else if (gT->out.buf.size() >= kFlushAt) Send();
}

}  // namespace term
