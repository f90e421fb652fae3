// The command-line host's services: real files and time, no caller.
#include "host/cli/CliHost.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "host/Host.h"
#include "host/HostData.h"
#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"
#include "host/posix/PosixRun.h"
#include "host/posix/PosixRuntime.h"
#include "host/terminal/TermLog.h"
#include "host/terminal/TermScreen.h"

namespace {

// Thrown by the host's return; caught by CliHostCall.
struct CliReturn {};

constexpr size_t kKeptOutput = 1024;   // of what a call printed, for its error

struct Cli {
    HostData data{};
    bool open = false;
    std::vector<std::string> logs;
    size_t callLogsFrom = 0;   // the first log line of the running call
    std::string printed;       // what the running call printed
    bool failed = false;       // the running call reported a failure (HostRunFailed)
    int logFd = 2;
    bool logToFile = false;
    TermLog logFile;
    TermOut* drawTo = nullptr;   // what the plug-in draws goes here, when set
    std::string screensDir;
};

Cli gCli;

void KeepPrinted(const char* bytes, size_t length) {
    for (size_t i = 0; i < length && gCli.printed.size() < kKeptOutput; ++i) {
        uint8_t c = uint8_t(bytes[i]);
        if (c >= 0x20 || c == '\n') gCli.printed += char(c);
    }
}

void SvcPutChar(uint8_t c) {
    char b = char(c);
    KeepPrinted(&b, 1);
    if (gCli.drawTo) OutPutChar(gCli.drawTo, c);
}
void SvcWrite(const char* bytes, size_t length) {
    KeepPrinted(bytes, length);
    if (gCli.drawTo) OutText(gCli.drawTo, bytes, length);
}
void SvcSetColor(TextAttr attr) {
    if (gCli.drawTo) OutSetColor(gCli.drawTo, attr);
}
void SvcGotoXY(int column, int row) {
    if (gCli.drawTo) OutGoto(gCli.drawTo, column, row);
}
void SvcClearToEol() {
    if (gCli.drawTo) OutClearToEol(gCli.drawTo);
}
uint8_t SvcPollKey() { return 0; }
int SvcAskYesNo(int defaultYes) { return defaultYes; }
void SvcInputLine(char* buffer, int /*maxChars*/, int /*mode*/) { buffer[0] = '\0'; }

void SvcLog(int level, const char* text);

int SvcShowScreen(const char* baseName, const char* /*hotkeys*/) {
    if (!gCli.drawTo) return 0;
    std::string bytes, problem;
    bool ansi = false;
    if (!ScreenLoad(gCli.screensDir, baseName, &bytes, &ansi, &problem)) {
        if (!problem.empty()) SvcLog(HostLogError, problem.c_str());
        return 0;
    }
    ScreenDraw(gCli.drawTo, bytes, ansi);
    return 1;
}

// One line to where the log goes (standard error unless told otherwise),
// control bytes shown as '.'.
void SvcLog(int level, const char* text) {
    std::string line;
    for (const char* p = text; p && *p && line.size() < 1024; ++p) {
        uint8_t c = uint8_t(*p);
        line += c < 0x20 || c == 0x7F ? '.' : char(c);
    }
    gCli.logs.push_back(line);
    if (gCli.logToFile) {
        TermLogWrite(&gCli.logFile, level, text);
        return;
    }
    if (gCli.logFd < 0) return;
    line += '\n';
    for (size_t at = 0; at < line.size();) {
        ssize_t n = ::write(gCli.logFd, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += size_t(n);
    }
}

void SvcAddMinutes(int) {}

void SvcSleepMs(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// No caller: no key comes and the run never ends from outside, so a hook is
// taken and never called.
int SvcInstallHook(int kind, HostHookFn, void*) { return kind == HostHookKeys || kind == HostHookRunEnding; }
int SvcRemoveHook(int, HostHookFn, void*) { return 1; }

[[noreturn]] void SvcReturn() { throw CliReturn{}; }

void SvcInterrupt(int, HostRegs* in, HostRegs* out) {
    if (out != in) *out = *in;
}
// No caller: no first name, no last caller, no address.
const char* SvcItemText(int) { return ""; }

void SvcSleepUntilGone(const char* path, uint32_t ms) {
    const int64_t until = HostPosixMonotonicMs() + int64_t(ms);
    for (int64_t left; (left = until - HostPosixMonotonicMs()) > 0;)
        if (HostPosixWaitGone(path, uint32_t(left)) > 0) return;
}

// A signal a shell tool does not end on (it sets no handler) only
// interrupts the wait, which goes on.
int SvcLockWithin(int handle, uint32_t ms) {
    const int64_t until = HostPosixMonotonicMs() + int64_t(ms);
    for (;;) {
        const int64_t left = until - HostPosixMonotonicMs();
        const int r = HostPosixLockWithin(handle, uint32_t(left > 0 ? left : 0));
        if (r == 1) return 1;
        if (r == -2) return -1;
        if (r == 0) return 0;
    }
}

void SvcRunFailed(int) { gCli.failed = true; }
// A shell tool waits for no key: nothing to watch for.
int SvcFileChanged(const char*) { return 0; }

const HostServices kServices = {
    .putChar = SvcPutChar,
    .write = SvcWrite,
    .setColor = SvcSetColor,
    .gotoXY = SvcGotoXY,
    .clearToEol = SvcClearToEol,
    .pollKey = SvcPollKey,
    .askYesNo = SvcAskYesNo,
    .inputLine = SvcInputLine,
    .showScreen = SvcShowScreen,
    .log = SvcLog,
    .addMinutes = SvcAddMinutes,
    .sleepMs = SvcSleepMs,
    .readIniKey = IniLookup,
    .installHook = SvcInstallHook,
    .removeHook = SvcRemoveHook,
    .hostReturn = SvcReturn,
    .softwareInterrupt = SvcInterrupt,
    .itemText = SvcItemText,
    .timeNow = HostPosixTimeNow,
    .localTime = HostPosixLocalTime,
    .seedRandom = HostPosixSeedRandom,
    .nextRandom = HostPosixNextRandom,
    .files = HostPosixFileOps(),
    .sleepUntilGone = SvcSleepUntilGone,
    .processId = HostPosixProcessId,
    .runFailed = SvcRunFailed,
    .fileChanged = SvcFileChanged,
    .settingsLoaded = nullptr,
    .runCommand = HostPosixRunCommand,
    .lockWithin = SvcLockWithin,
};

}  // namespace

bool CliHostOpen(const char* systemDir, std::string* error) {
    CliHostClose();
    const std::string given = systemDir && *systemDir ? systemDir : ".";
    const std::string dir = given.back() == '/' ? given : given + '/';
    const char* why = nullptr;
    HostFileInfo info;
    int fileError = HostErrNone;
    if (dir.size() >= HostSystemPathSize) why = "its path is too long";
    else if (HostPosixFileOps()->info(given.c_str(), 1, &info, &fileError) != 0) why = HostFileErrorText(fileError);
    else if (info.type != HostTypeDirectory) why = "not a directory";
    if (why) {
        if (error) *error = "can't use the system directory " + given + " (" + why + ")";
        return false;
    }
    gCli = Cli{};
    CopyToField(gCli.data.systemPath, sizeof gCli.data.systemPath, dir.c_str());
    HostInstallServices(&kServices);
    HostInstallData(&gCli.data);
    IniForget();
    gCli.open = true;
    return true;
}

void CliHostClose() {
    if (!gCli.open) return;
    HostInstallServices(nullptr);
    HostInstallData(nullptr);
    IniForget();
    gCli = Cli{};
}

bool CliHostCall(void (*fn)(void* context), void* context, std::string* error) {
    if (!gCli.open) {
        if (error) *error = "the command-line host is not open";
        return false;
    }
    gCli.callLogsFrom = gCli.logs.size();
    gCli.printed.clear();
    gCli.failed = false;
    bool returned = false;
    try {
        fn(context);
    } catch (const CliReturn&) {
        returned = true;
    }
    if (!returned && !gCli.failed) return true;
    if (error) {
        if (gCli.logs.size() > gCli.callLogsFrom) *error = gCli.logs.back();
        else if (!gCli.printed.empty()) *error = gCli.printed;
        else *error = returned ? "the run ended" : "the run failed";
    }
    return false;
}

const std::vector<std::string>& CliHostLogLines() { return gCli.logs; }

void CliHostLogTo(int fd) {
    gCli.logFd = fd;
    gCli.logToFile = false;
}

void CliHostDrawTo(TermOut* out, const std::string& screensDir) {
    gCli.drawTo = out;
    gCli.screensDir = screensDir;
}

void CliHostLogToFile(const std::string& path, int node) {
    gCli.logFile = TermLog{};
    gCli.logFile.path = path;
    gCli.logFile.node = node;
    gCli.logToFile = true;
}

HostData* CliHostData() { return &gCli.data; }
