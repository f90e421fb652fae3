// The system log: a line appended to a regular file, else to syslog; errors
// also on standard error when the caller can't see it there.
#include "host/terminal/TermLog.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/Host.h"
#include "host/posix/PosixFiles.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/TermSession.h"

namespace {

// Appends one line to the log file, never blocking: only a regular file is
// written. False (errno set) when the line did not get there whole.
bool AppendToLog(const std::string& path, const std::string& line) {
    int fd = HostPosixOpenFile(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

// An error on standard error, where a sysop or a service's journal sees it,
// when that is not the caller's connection; never waiting for it.
void ToStderr(const TermLog& log, const std::string& text) {
    if (!log.stderrApart) return;
    pollfd p{2, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
    std::string line =
        TermJournalPrefix(LOG_ERR) + "qaxline: " + (log.node == TerminalNodeAuto ? std::string() : "node " + TermNodeField(log.node) + ": ") +
        text + "\n";
    ssize_t w = ::write(2, line.data(), line.size());
    (void)w;
}

}  // namespace

std::string TermJournalPrefix(int priority) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long dev = 0, ino = 0;
    int used = 0;
    if (!stream || std::sscanf(stream, "%llu:%llu%n", &dev, &ino, &used) != 2 || stream[used] != '\0') return "";
    struct stat st;
    if (::fstat(2, &st) != 0 || st.st_dev != dev_t(dev) || st.st_ino != ino_t(ino)) return "";
    return "<" + std::to_string(priority & 7) + ">";
}

namespace {

// The file's line for text (CP437) logged at when: the date, time and node,
// then the text in UTF-8 with control bytes as '.'; *head its first part.
std::string LineOf(const TermLog& log, time_t when, const char* text, size_t* head) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d node %s  ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, TermNodeField(log.node).c_str());
    std::string line = date;
    *head = line.size();
    for (const char* p = text; p && *p && line.size() < 1024; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 0x20 || c == 0x7F) line += '.';
        else if (c < 0x80) line += char(c);
        else {
            char u[4];
            line.append(u, Cp437ToUtf8(c, u));
        }
    }
    return line;
}

// A line (without its date: syslog dates it itself) to the system's log.
void ToSyslog(int level, const std::string& line) {
    syslog(level == HostLogError ? LOG_ERR : LOG_NOTICE, "%s", line.substr(line.find("node ")).c_str());
}

// A line into the file; when the file can't take it, or with alsoSyslog,
// to the system's log too.
void Deliver(TermLog* log, int level, std::string line, bool alsoSyslog) {
    line += '\n';
    const bool logged = AppendToLog(log->path, line);
    if (logged && !alsoSyslog) return;
    int failure = errno;   // before openlog, which may change it
    if (logged) {
        openlog("qaxline", LOG_PID, LOG_USER);   // the same again if it was open
    } else if (!log->syslogOpen) {
        // The log can't take it (full disk, read-only, not a regular file):
        // the system's log gets the line instead, so no failure goes unheard.
        openlog("qaxline", LOG_PID, LOG_USER);
        log->syslogOpen = true;
        const char* reason = failure == ELOOP ? HostFileErrorText(HostPosixErrorKind(failure)) : std::strerror(failure);
        std::string why = "can't write the log " + log->path.substr(0, 200) + " (" + reason + "); its lines follow here";
        syslog(LOG_ERR, "%s", why.c_str());
    }
    line.pop_back();
    ToSyslog(level, line);
}

}  // namespace

void TermSayError(const std::string& text) {
    const std::string line = TermJournalPrefix(LOG_ERR) + "qaxline: " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

void TermLogWrite(TermLog* log, int level, const char* text, bool alsoSyslog) {
    const time_t now = time(nullptr);
    size_t head = 0;
    std::string line = LineOf(*log, now, text, &head);
    if (level == HostLogError) {
        constexpr std::string_view kTag = "QAXLine : ";
        std::string_view body = std::string_view(line).substr(head);
        if (body.substr(0, kTag.size()) == kTag) body.remove_prefix(kTag.size());
        ToStderr(*log, std::string(body));
    }
    if (!log->holding && !log->noFile) return Deliver(log, level, std::move(line), alsoSyslog);
    if (log->holding && log->held.size() < TermLogHeldMax) {
        log->held.push_back(TermLogHeld{now, level, std::string(text ? text : "", text ? strnlen(text, 1024) : 0), alsoSyslog});
        return;
    }
    if (log->holding) ++log->heldOver;
    openlog("qaxline", LOG_PID, LOG_USER);
    ToSyslog(level, line);
}

void TermLogRelease(TermLog* log, bool toFile) {
    // A log that was not held (one outside the system directory) goes on as it was.
    log->noFile = !toFile && log->holding;
    log->holding = false;
    if (!toFile) openlog("qaxline", LOG_PID, LOG_USER);
    for (const TermLogHeld& h : log->held) {
        size_t head = 0;
        std::string line = LineOf(*log, h.when, h.text.c_str(), &head);
        if (toFile) Deliver(log, h.level, std::move(line), h.alsoSyslog);
        else ToSyslog(h.level, line);
    }
    log->held.clear();
    if (toFile && log->heldOver > 0) {
        // The file says what it lacks.
        char text[128];
        std::snprintf(text, sizeof text, "QAXLine : lines from before this session began that only the system log has: %zu",
                      log->heldOver);
        size_t head = 0;
        Deliver(log, HostLogInfo, LineOf(*log, time(nullptr), text, &head), false);
    }
    log->heldOver = 0;
}
