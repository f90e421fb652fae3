// The terminal host's output on its way to the caller: held until he must
// see it, then written whole without ever blocking for longer than the
// stall limit.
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

// Writes all n bytes, never blocking in write() itself: the descriptor is
// non-blocking for the call only (its description may be shared with the
// BBS or the shell), and a full buffer is waited out with poll, for at most
// the stall limit without a byte taken. *stalled tells that limit from a
// failed write.
bool RawWrite(int fd, const uint8_t* p, size_t n, bool* stalled) {
    const int flags = fcntl(fd, F_GETFL);
    const bool toggled = flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    const int64_t limit = gT ? gT->cfg.writeStallMs : TerminalWriteStallMs;
    int64_t deadline = NowMs() + limit;
    bool ok = true;
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            deadline = NowMs() + limit;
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
            int64_t left = deadline - NowMs();
            if (left <= 0) {
                if (stalled) *stalled = true;
                ok = false;
                break;
            }
            pollfd pf{fd, POLLOUT, 0};
            if (poll(&pf, 1, int(left)) < 0 && errno != EINTR) {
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

// Whether the caller is to be warned that he will be sent away for idling.
bool IdleWarningDue(const Term& t) {
    if (t.idleWarned || t.endReason || t.cfg.idleTimeoutSeconds <= 0) return false;
    int64_t idle = int64_t(t.cfg.idleTimeoutSeconds) * 1000;
    int64_t lead = idle / 2 < TerminalIdleWarnMs ? idle / 2 : TerminalIdleWarnMs;
    return NowMs() - t.lastKeyMs >= idle - lead;
}

}  // namespace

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
        if (t.stalled && !t.endReason) {
            char line[96];
            std::snprintf(line, sizeof line, "QAXLine : the caller took no output for %d s",
                          (t.cfg.writeStallMs + 999) / 1000);
            Log(line);
        }
        t.gone = true;
        EndRun(HostEndHangUp);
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

void Flush() {
    if (!gT->gone) OutUpdate(&gT->out);
    Send();
}

void Keep() {
    if (gT->gone) gT->out.buf.clear();
    else if (gT->out.buf.size() >= kFlushAt) Send();
}

}  // namespace term
