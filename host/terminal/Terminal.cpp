// The terminal host's operations over one connection.
#include "host/terminal/Terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stddef.h>

#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"
#include "host/telnet/Telnet.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/TermKeys.h"
#include "host/terminal/TermScreen.h"

namespace {

// Thrown by the host's return; caught where the host called the plug-in.
struct TermReturn {};

constexpr size_t kFlushAt = 1 << 16;        // a long output goes out in parts
constexpr long kPollsAfterEnd = 5000;        // a run that keeps polling after its end is cut off
constexpr int kNonIdlePollsBeforeWait = 2000;
constexpr size_t kNameMax = 35;

volatile sig_atomic_t gSignal = 0;

struct Term {
    TerminalConfig cfg;
    HostData data{};
    TermOut out;
    KeyDecoder keys;
    std::deque<KeyCode> queue;
    TelnetConn telnet{};
    bool telnetOn = false;

    bool rawSet = false;
    termios savedTios{};

    HostHookFn keyHook = nullptr;
    HostHookFn endHook = nullptr;

    bool gone = false;         // the caller hung up: output is dropped
    bool stalled = false;      // a write waited out its limit
    int endReason = 0;         // set once the run has to end
    long pollsAfterEnd = 0;
    bool inCall = false;

    bool idleSeen = false;     // an idle call came since the last poll
    int nonIdlePolls = 0;
    int64_t escStartMs = -1;   // when the held start of an ESC sequence came

    int64_t lastKeyMs = 0;
    bool idleWarned = false;   // the bell rang since the last key
    int64_t deadlineMs = 0;    // the caller's time runs out here

    uint32_t random = 1;
    bool syslogOpen = false;   // the log file failed: lines go to syslog
    std::string firstName, lastCaller, itemBuf;
};

Term* gT = nullptr;
HostServices gServices;

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void OnSignal(int sig) { gSignal = sig; }

void InstallSignals() {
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

// --- the connection ---------------------------------------------------------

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

bool TelnetSendRaw(void* context, const uint8_t* bytes, size_t n) {
    return RawWrite(*static_cast<int*>(context), bytes, n, gT ? &gT->stalled : nullptr);
}

void EndRun(int reason);

// Sends the output held so far; a failed write is a hang-up.
void Flush() {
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
            gServices.log(0, line);
        }
        t.gone = true;
        EndRun(HostEndHangUp);
    }
}

// Whether the caller is to be warned that he will be sent away for idling.
bool IdleWarningDue(const Term& t) {
    if (t.idleWarned || t.endReason || t.cfg.idleTimeoutSeconds <= 0) return false;
    int64_t idle = int64_t(t.cfg.idleTimeoutSeconds) * 1000;
    int64_t lead = idle / 2 < TerminalIdleWarnMs ? idle / 2 : TerminalIdleWarnMs;
    return NowMs() - t.lastKeyMs >= idle - lead;
}

void TookKey(Term& t) {
    t.lastKeyMs = NowMs();
    t.idleWarned = false;
}

// Sends the output before a wait, with the cursor where the plug-in has it.
// The idle warning goes with it: the terminal's bell, the host's own byte
// (never one from data), which draws nothing over the plug-in's screen.
void FlushForWait() {
    Term& t = *gT;
    if (!t.gone) {
        OutSyncCursor(&t.out);
        if (IdleWarningDue(t)) {
            t.out.buf += '\x07';
            t.idleWarned = true;
        }
    }
    Flush();
}

void Keep() {
    if (gT->gone) gT->out.buf.clear();
    else if (gT->out.buf.size() >= kFlushAt) Flush();
}

void NoteEscState() {
    Term& t = *gT;
    if (KeyIncomplete(&t.keys)) {
        if (t.escStartMs < 0) t.escStartMs = NowMs();
    } else {
        t.escStartMs = -1;
    }
}

// Reads what the caller sent, waiting up to waitMs for it. False when the
// connection is gone.
bool ReadInput(int waitMs) {
    Term& t = *gT;
    pollfd pf{t.cfg.inFd, POLLIN, 0};
    int r = poll(&pf, 1, waitMs);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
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
    for (size_t i = 0; i < len; ++i) KeyFeed(&t.keys, bytes[i], &t.queue);
    NoteEscState();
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

// Takes input for up to waitMs (0: only what is there), finishing an ESC
// sequence whose rest did not come in time.
void Pump(int waitMs) {
    Term& t = *gT;
    if (t.escStartMs >= 0) {
        int64_t left = t.escStartMs + TerminalEscWaitMs - NowMs();
        if (left < 0) left = 0;
        if (waitMs > left || t.queue.empty()) waitMs = int(left);
    }
    if (!ReadInput(waitMs)) {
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

// The next key for the host's own inputs (extended keys are passed over);
// false when the run ended and the plug-in goes on shutting down.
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
        Pump(TerminalPollWaitMs);
    }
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
    gServices.log(0, line);
    if (t.endHook) {
        t.endHook(uint16_t(reason));
        return;   // the shut-down was already under way: let it finish
    }
    throw TermReturn{};
}

// --- services -----------------------------------------------------------------

void SvcPutChar(uint8_t c) {
    if (gT->gone) return;
    OutPutChar(&gT->out, c);
    Keep();
}

void SvcWrite(const char* bytes, size_t length) {
    bool wait = length > 0 && bytes[length - 1] == 9;
    if (wait) --length;
    if (!gT->gone) {
        OutText(&gT->out, bytes, length);
        Keep();
    }
    if (wait) {
        uint8_t c = 0;
        while (WaitChar(&c) && c != 13) {
        }
    }
}

void SvcSetColor(TextAttr attr) { OutSetColor(&gT->out, attr); }
void SvcGotoXY(int column, int row) { OutGoto(&gT->out, column, row); }

void SvcClearToEol() {
    if (gT->gone) return;
    OutClearToEol(&gT->out);
}

uint8_t SvcPollKey() {
    Term& t = *gT;
    if (t.endReason) {
        if (++t.pollsAfterEnd > kPollsAfterEnd) throw TermReturn{};
        return 0;
    }
    bool waiting = t.idleSeen || ++t.nonIdlePolls > kNonIdlePollsBeforeWait;
    t.idleSeen = false;
    if (waiting) t.nonIdlePolls = 0;
    if (t.queue.empty()) Pump(0);
    if (t.queue.empty() && waiting && !t.endReason) {
        FlushForWait();
        CheckEnds();
        if (!t.endReason) Pump(TerminalPollWaitMs);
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

int SvcAskYesNo(int defaultYes) {
    int answer = -1;
    uint8_t c = 0;
    while (answer < 0) {
        if (!WaitChar(&c)) return defaultYes ? 1 : 0;
        if (c == 'Y' || c == 'y') answer = 1;
        else if (c == 'N' || c == 'n') answer = 0;
        else if (c == 13) answer = defaultYes ? 1 : 0;
    }
    SvcWrite(answer ? "Yes" : "No", answer ? 3 : 2);
    return answer;
}

// A line typed with echo: Backspace takes the last character back, Enter
// ends it, a character goes in when accept takes it and there is room for
// it (at most max); the run's end ends it too.
void ReadEditedLine(std::string* line, size_t max, bool (*accept)(uint8_t c, const std::string& line)) {
    line->clear();
    uint8_t c = 0;
    while (WaitChar(&c) && c != 13) {
        if (c == 8) {
            if (!line->empty()) {
                line->pop_back();
                SvcWrite("\b \b", 3);
            }
        } else if (line->size() < max && accept(c, *line)) {
            *line += char(c);
            SvcPutChar(c);
        }
    }
}

bool PrintableChar(uint8_t c, const std::string&) { return c >= 0x20 && c != 0x7F; }

void SvcInputLine(char* buffer, int maxChars, int /*mode*/) {
    std::string line;
    ReadEditedLine(&line, maxChars > 0 ? size_t(maxChars) : 0, PrintableChar);
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
}

int SvcShowScreen(const char* baseName, const char* /*hotkeys*/) {
    Term& t = *gT;
    std::string path;
    bool ansi = false;
    if (!ScreenFind(t.cfg.screensDir, baseName, &path, &ansi)) return 0;
    std::string bytes;
    if (!ScreenReadFile(path, &bytes)) {
        std::string line = "QAXLine : screen file " + path.substr(0, 200) +
                           " not shown: not a readable plain file of at most " +
                           std::to_string(ScreenMaxFileSize / 1024) + " KiB";
        gServices.log(0, line.c_str());
        return 0;
    }
    if (t.gone) return 1;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    TextAttr attr = t.out.wantAttr;
    ScreenRender(&t.out, p, ScreenTextLength(p, bytes.size()), ansi);
    t.out.wantAttr = attr;
    Keep();
    return 1;
}

// Appends one line to the log file, never blocking: only a regular file is
// written. False (errno set) when the line did not get there whole.
bool AppendToLog(const std::string& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    ssize_t w = ::write(fd, line.data(), line.size());
    int e = w < 0 ? errno : ENOSPC;   // a short write: the disk is full
    bool ok = w == ssize_t(line.size());
    if (::close(fd) != 0 && ok) {
        e = errno;   // the write failed only at the close (quota, network file system)
        ok = false;
    }
    if (!ok) errno = e;
    return ok;
}

// One log line: date, time, node, and the text with control bytes replaced
// and CP437 written as UTF-8.
void SvcLog(int /*level*/, const char* text) {
    Term& t = *gT;
    time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d node %d  ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, t.cfg.node);
    std::string line = head;
    for (const char* p = text; p && *p && line.size() < 1024; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 0x20 || c == 0x7F) line += '.';
        else if (c < 0x80) line += char(c);
        else {
            char u[4];
            line.append(u, Cp437ToUtf8(c, u));
        }
    }
    line += '\n';
    if (AppendToLog(t.cfg.logPath, line)) return;
    int failure = errno;   // before openlog, which may change it
    // The log can't take it (full disk, read-only, not a regular file): the
    // system's log gets the line instead, so no failure goes unheard.
    if (!t.syslogOpen) {
        openlog("qaxline", LOG_PID, LOG_USER);
        t.syslogOpen = true;
        std::string why = "can't write the log " + t.cfg.logPath.substr(0, 200) + " (" + std::strerror(failure) +
                          "); its lines follow here";
        syslog(LOG_ERR, "%s", why.c_str());
    }
    line.pop_back();
    syslog(LOG_NOTICE, "%s", line.substr(line.find("node ")).c_str());
}

void SvcAddMinutes(int minutes) { gT->deadlineMs += int64_t(minutes) * 60000; }

// A sleep that ends as soon as path is gone. Once the run has to end, only a
// short one: the plug-in is finishing its shut-down.
void SvcSleepUntilGone(const char* path, uint32_t ms) {
    Term& t = *gT;
    FlushForWait();
    CheckEnds();
    int64_t until = NowMs() + int64_t(t.endReason ? (ms < 100 ? ms : 100) : ms);
    for (;;) {
        int64_t left = until - NowMs();
        if (left <= 0) return;
        int r = HostPosixWaitGone(path, uint32_t(left));
        if (r > 0) return;
        if (r < 0) CheckEnds();
    }
}

int64_t SvcProcessId() { return int64_t(getpid()); }

void SvcSleepMs(uint32_t ms) {
    Term& t = *gT;
    FlushForWait();
    CheckEnds();
    int64_t until = NowMs() + int64_t(t.endReason ? (ms < 100 ? ms : 100) : ms);
    for (;;) {
        int64_t left = until - NowMs();
        if (left <= 0) break;
        timespec ts{time_t(left / 1000), long(left % 1000) * 1000000L};
        if (nanosleep(&ts, nullptr) != 0 && errno == EINTR) CheckEnds();
    }
}

int SvcReadIniKey(const char* path, const char* key, char* buffer, int size) {
    return IniLookup(path, key, buffer, size);
}

int SvcInstallHook(int kind, HostHookFn fn, void* /*context*/) {
    if (kind == HostHookKeys) gT->keyHook = fn;
    else if (kind == HostHookRunEnding) gT->endHook = fn;
    else return 0;
    return 1;
}

int SvcRemoveHook(int kind, HostHookFn fn, void* /*context*/) {
    if (kind == HostHookKeys && gT->keyHook == fn) gT->keyHook = nullptr;
    else if (kind == HostHookRunEnding && gT->endHook == fn) gT->endHook = nullptr;
    else return 0;
    return 1;
}

[[noreturn]] void SvcReturn() { throw TermReturn{}; }

// The idle calls: the waiting poll gives the time back, so they only say
// that the plug-in is in its wait for a key.
void SvcInterrupt(int /*number*/, HostRegs* in, HostRegs* out) {
    gT->idleSeen = true;
    if (out != in) *out = *in;
}

const char* SvcItemText(int item) {
    Term& t = *gT;
    if (item == HostFirstName) {
        const char* name = HostUserName();
        t.itemBuf.clear();
        while (*name == ' ') ++name;
        while (*name && *name != ' ') t.itemBuf += *name++;
        return t.itemBuf.c_str();
    }
    if (item == HostLastCaller) return t.lastCaller.c_str();
    return "";
}

int64_t SvcTimeNow() { return int64_t(time(nullptr)); }

void SvcLocalTime(int64_t when, std::tm* out) {
    time_t tt = time_t(when);
    localtime_r(&tt, out);
}

void SvcSeed(unsigned seed) { gT->random = seed; }

int SvcRandom() {
    gT->random = gT->random * 214013u + 2531011u;
    return int((gT->random >> 16) & 0x7FFF);
}

// --- the last caller ----------------------------------------------------------

std::string LastCallerPath() { return gT->cfg.systemDir + TerminalLastCallerFile; }

std::string ReadLastCaller() {
    std::string name;
    int fd = ::open(LastCallerPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return name;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        gServices.log(0, "QAXLine : QAXHOST.LST is not a regular file, not read");
        return name;
    }
    char buf[HostUserNameSize];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(buf[i]);
        if (c == '\n' || c == '\r') break;
        if (c >= 0x20 && c != 0x7F) name += char(c);
    }
    return name;
}

void WriteLastCaller() {
    std::string name = HostUserName();
    if (name.empty()) return;
    std::string path = LastCallerPath();
    // What is there and no regular file (a FIFO, a directory) is not replaced.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !(S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
        gServices.log(0, "QAXLine : QAXHOST.LST is not a regular file, not written");
        return;
    }
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    name += '\n';
    bool ok = ::write(fd, name.data(), name.size()) == ssize_t(name.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

// --- the name of a caller the host knows nothing about --------------------------

bool NameChar(uint8_t c, const std::string& sofar) {
    if (c == ' ' && sofar.empty()) return false;   // no leading blank
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return true;
    if (c >= 0x80 && c <= 0xA5) return true;   // the accented letters of CP437
    return std::strchr(".,'-_!?&()", c) != nullptr && c != 0;
}

}  // namespace

bool TerminalLocaleIsUtf8() {
    const char* set = std::setlocale(LC_CTYPE, "");
    (void)set;
    const char* cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

bool TerminalOpen(const TerminalConfig& config, std::string* error) {
    if (gT) TerminalClose();
    gT = new Term();
    Term& t = *gT;
    t.cfg = config;
    t.data = config.data;
    gSignal = 0;
    OutReset(&t.out, config.charset);
    KeyDecoderReset(&t.keys, config.charset == TermUtf8);
    TookKey(t);
    t.deadlineMs = t.lastKeyMs + int64_t(config.timeLeftMinutes) * 60000;
    t.random = 1;

    InstallSignals();
    if (isatty(config.inFd) && tcgetattr(config.inFd, &t.savedTios) == 0) {
        termios raw = t.savedTios;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(config.inFd, TCSANOW, &raw) == 0) t.rawSet = true;
    }
    if (config.telnet) {
        if (!TelnetInit(&t.telnet, TelnetSendRaw, &t.cfg.outFd)) {
            if (error) *error = "telnet could not be set up";
            TerminalClose();
            return false;
        }
        t.telnetOn = true;
        TelnetStart(&t.telnet, false);
    }

    gServices = HostServices{SvcPutChar, SvcWrite, SvcSetColor, SvcGotoXY, SvcClearToEol,
                             SvcPollKey, SvcAskYesNo, SvcInputLine, SvcShowScreen, SvcLog,
                             SvcAddMinutes, SvcSleepMs, SvcReadIniKey, SvcInstallHook,
                             SvcRemoveHook, SvcReturn, SvcInterrupt, SvcItemText,
                             SvcTimeNow, SvcLocalTime, SvcSeed, SvcRandom, HostPosixFileOps(),
                             SvcSleepUntilGone, SvcProcessId};
    HostInstallServices(&gServices);
    HostInstallData(&t.data);
    t.lastCaller = ReadLastCaller();
    IniForget();
    // Drawn as ANSI all the same: the menus show their choice only by colour
    // and the editor needs cursor moves; a caller his BBS marks ASCII may
    // well have an ANSI terminal. The log tells the sysop why a screen looked wrong.
    if (config.asciiTerminal)
        gServices.log(0, "QAXLine : the drop file gives a plain ASCII terminal; QAXLine needs ANSI and draws with it");
    return true;
}

void TerminalClose() {
    if (!gT) return;
    Term& t = *gT;
    if (!t.gone) {
        OutPlainColors(&t.out);
        try {
            t.endHook = nullptr;
            t.inCall = false;
            Flush();
        } catch (const TermReturn&) {
        }
    }
    if (t.rawSet) tcsetattr(t.cfg.inFd, TCSANOW, &t.savedTios);
    if (t.telnetOn) TelnetFree(&t.telnet);
    WriteLastCaller();
    HostInstallServices(nullptr);
    HostInstallData(nullptr);
    delete gT;
    gT = nullptr;
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

bool TerminalCall(void (*fn)()) {
    gT->inCall = true;
    bool returned = false;
    try {
        fn();
    } catch (const TermReturn&) {
        returned = true;
    }
    gT->inCall = false;
    gT->endHook = nullptr;
    gT->keyHook = nullptr;
    return returned;
}

int TerminalEndReason() { return gT ? gT->endReason : 0; }

TermOut* TerminalOutput() { return gT ? &gT->out : nullptr; }

bool TerminalAskName() {
    Term& t = *gT;
    for (int attempt = 0; attempt < 3 && !t.endReason; ++attempt) {
        SvcWrite("\x07\r\nYour name: ", 14);
        std::string name;
        ReadEditedLine(&name, kNameMax, NameChar);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) {
            HostUserSetText(t.data.user, HostUserNameOffset, HostUserNameSize, name.c_str());
            SvcWrite("\n", 1);
            return true;
        }
    }
    return false;
}

namespace {
void CallPlugin() { PluginMain(0, nullptr); }
void AskNameCall() {
    if (!TerminalAskName()) throw TermReturn{};
}
}  // namespace

int TerminalRun(const TerminalConfig& config) {
    std::string error;
    if (!TerminalOpen(config, &error)) {
        std::fprintf(stderr, "qaxline: %s\n", error.c_str());
        return 1;
    }
    bool named = true;
    if (config.askName) {
        gT->inCall = true;
        try {
            AskNameCall();
        } catch (const TermReturn&) {
            named = false;
        }
        gT->inCall = false;
    }
    if (named && !gT->endReason) TerminalCall(CallPlugin);
    int reason = gT->endReason;
    if (!gT->gone && (reason == HostEndTimeUp || reason == HostEndIdle)) {
        const char* why = reason == HostEndTimeUp ? "\x07\r\nYour time is up.\r\n" : "\x07\r\nNo key for too long: good-bye.\r\n";
        try {
            gT->endReason = 0;
            SvcWrite(why, std::strlen(why));
        } catch (const TermReturn&) {
        }
    }
    TerminalClose();
    return 0;
}
