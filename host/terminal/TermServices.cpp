// The terminal host's services: what each of the plug-in's host calls does
// on the caller's terminal, in the log and in the host's state; and the
// session's start once the settings are loaded (the node taken, the log let
// go, the name of a caller the host knows nothing about asked).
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
#include "host/posix/PosixRun.h"
#include "host/posix/PosixRuntime.h"
#include "host/terminal/TermLog.h"
#include "host/terminal/TermScreen.h"
#include "host/terminal/TermSession.h"
#include "host/terminal/TermState.h"

namespace term {

namespace {

constexpr size_t kNameMax = 35;

// A character of the name of a caller the host knows nothing about.
bool NameChar(uint8_t c, const std::string& sofar) {
    if (c == ' ' && sofar.empty()) return false;   // no leading blank
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return true;
    if (c >= 0x80 && c <= 0xA5) return true;   // the accented letters of CP437
    return std::strchr(".,'-_!?&()", c) != nullptr && c != 0;
}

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
    std::string bytes, problem;
    bool ansi = false;
    if (!ScreenLoad(t.cfg.screensDir, baseName, &bytes, &ansi, &problem)) {
        if (!problem.empty()) LogError(problem.c_str());
        return 0;
    }
    if (t.gone) return 1;
    ScreenDraw(&t.out, bytes, ansi);
    Keep();
    return 1;
}

void SvcLog(int level, const char* text) { TermLogWrite(&gT->log, level, text); }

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
    // Settings it can't run on: the session never begins.
    if (outcome == HostFailedSettings && !gT->sessionBegun) gT->refused = true;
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
    if (item == HostCallerAddress) return t.cfg.callerAddress.c_str();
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

void BeginSession() {
    Term& t = *gT;
    if (t.sessionBegun) return;
    if (t.session) {
        std::string error;
        const bool gotNode = TermSessionTakeNode(&t.cfg, t.session, &error);
        t.log.node = t.cfg.node;
        if (!gotNode) {
            t.refused = true;
            TerminalRefuse("QAXLine : " + error + ", no session is run");
            throw Return{};
        }
    }
    t.sessionBegun = true;
    TermLogRelease(&t.log, true);
    bool named = true;
    if (t.cfg.askName) {
        try {
            named = TerminalAskName();
        } catch (const Return&) {
            named = false;
        }
    }
    if (t.session) TermSessionLogStart(*t.session);
    if (!named) throw Return{};
}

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
        .settingsLoaded = BeginSession,
        .runCommand = HostPosixRunCommand,
        .lockWithin = LockWithin,
    };
    return &services;
}

}  // namespace term

using namespace term;

void TerminalRefuse(const std::string& why) {
    LogError(why.c_str(), true);
    const std::string told = std::string("\n") + TerminalUnusableText + "\n";
    try {
        Write(told.data(), told.size());
    } catch (const Return&) {
    }
}

bool TerminalAskName() {
    Term& t = *gT;
    for (int attempt = 0; attempt < 3 && !t.endReason; ++attempt) {
        Write("\x07\r\nYour name: ", 14);
        std::string name;
        ReadEditedLine(&name, kNameMax, NameChar);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) {
            HostUserSetText(t.data.user, HostUserNameOffset, HostUserNameSize, name.c_str());
            Write("\n", 1);
            return true;
        }
    }
    return false;
}
