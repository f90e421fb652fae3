// The terminal host's services: what each of the plug-in's host calls does
// on the caller's terminal, in the log and in the host's state.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"
#include "host/posix/PosixRuntime.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/TermScreen.h"
#include "host/terminal/TermSession.h"
#include "host/terminal/TermState.h"

namespace term {

namespace {

void SvcPutChar(uint8_t c) {
    if (gT->gone) return;
    OutPutChar(&gT->out, c);
    Keep();
}

void SvcSetColor(TextAttr attr) { OutSetColor(&gT->out, attr); }
void SvcGotoXY(int column, int row) { OutGoto(&gT->out, column, row); }

void SvcClearToEol() {
    if (gT->gone) return;
    OutClearToEol(&gT->out);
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
    Write(answer ? "Yes" : "No", answer ? 3 : 2);
    return answer;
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
        LogError(line.c_str());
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
void ToStderr(const std::string& text) {
    if (!gT->stderrApart) return;
    pollfd p{2, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
    std::string line = "qaxline: " + (gT->cfg.node == TerminalNodeAuto ? std::string() : "node " + TermNodeField(gT->cfg.node) + ": ") + text + "\n";
    ssize_t w = ::write(2, line.data(), line.size());
    (void)w;
}

// One log line: date, time, node, and the text with control bytes replaced
// and CP437 written as UTF-8. An error goes to standard error too (see
// ToStderr), and with alsoSyslog to the system's log as well.
void LogLine(int level, const char* text, bool alsoSyslog) {
    Term& t = *gT;
    time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d node %s  ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, TermNodeField(t.cfg.node).c_str());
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
    const bool error = level == HostLogError;
    if (error) {
        constexpr std::string_view kTag = "QAXLine : ";
        std::string_view body = std::string_view(line).substr(std::strlen(head));
        if (body.substr(0, kTag.size()) == kTag) body.remove_prefix(kTag.size());
        ToStderr(std::string(body));
    }
    line += '\n';
    const bool logged = AppendToLog(t.cfg.logPath, line);
    if (logged && !alsoSyslog) return;
    int failure = errno;   // before openlog, which may change it
    if (logged) {
        openlog("qaxline", LOG_PID, LOG_USER);   // the same again if it was open
    } else if (!t.syslogOpen) {
        // The log can't take it (full disk, read-only, not a regular file):
        // the system's log gets the line instead, so no failure goes unheard.
        openlog("qaxline", LOG_PID, LOG_USER);
        t.syslogOpen = true;
        std::string why = "can't write the log " + t.cfg.logPath.substr(0, 200) + " (" + std::strerror(failure) +
                          "); its lines follow here";
        syslog(LOG_ERR, "%s", why.c_str());
    }
    line.pop_back();
    syslog(error ? LOG_ERR : LOG_NOTICE, "%s", line.substr(line.find("node ")).c_str());
}

void SvcLog(int level, const char* text) { LogLine(level, text, false); }

void SvcAddMinutes(int minutes) { gT->deadlineMs += int64_t(minutes) * 60000; }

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

[[noreturn]] void SvcReturn() { throw Return{}; }

void SvcRunFailed(int outcome) {
    if (!gT->runFailure) gT->runFailure = outcome;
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

}  // namespace

void Write(const char* bytes, size_t length) {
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

void ReadEditedLine(std::string* line, size_t max, bool (*accept)(uint8_t c, const std::string& line)) {
    line->clear();
    uint8_t c = 0;
    while (WaitChar(&c) && c != 13) {
        if (c == 8) {
            if (!line->empty()) {
                line->pop_back();
                Write("\b \b", 3);
            }
        } else if (line->size() < max && accept(c, *line)) {
            *line += char(c);
            SvcPutChar(c);
        }
    }
}

void Log(const char* text) { SvcLog(0, text); }

void LogError(const char* text, bool alsoSyslog) { LogLine(HostLogError, text, alsoSyslog); }

const HostServices* Services() {
    static const HostServices services = {
        .putChar = SvcPutChar,
        .write = Write,
        .setColor = SvcSetColor,
        .gotoXY = SvcGotoXY,
        .clearToEol = SvcClearToEol,
        .pollKey = PollKey,
        .askYesNo = SvcAskYesNo,
        .inputLine = SvcInputLine,
        .showScreen = SvcShowScreen,
        .log = SvcLog,
        .addMinutes = SvcAddMinutes,
        .sleepMs = SleepMs,
        .readIniKey = IniLookup,
        .installHook = SvcInstallHook,
        .removeHook = SvcRemoveHook,
        .hostReturn = SvcReturn,
        .softwareInterrupt = Interrupt,
        .itemText = SvcItemText,
        .timeNow = HostPosixTimeNow,
        .localTime = HostPosixLocalTime,
        .seedRandom = HostPosixSeedRandom,
        .nextRandom = HostPosixNextRandom,
        .files = HostPosixFileOps(),
        .sleepUntilGone = SleepUntilGone,
        .processId = HostPosixProcessId,
        .runFailed = SvcRunFailed,
        .fileChanged = FileChanged,
    };
    return &services;
}

}  // namespace term
