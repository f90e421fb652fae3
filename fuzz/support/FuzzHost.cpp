// The fuzz targets' host: every service headless, keys from the input.
#include "fuzz/support/FuzzHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"

namespace fz {

namespace {

constexpr int kEmptyPollsBeforeHangUp = 32;
constexpr int64_t kStartTime = 1797935400;   // 2026-12-22 10:30:00 UTC

struct State {
    Counters counters;
    HostData data{};
    std::vector<uint8_t> keys;
    size_t next = 0;
    int emptyPolls = 0;
    bool hungUp = false;
    HostHookFn keyHook = nullptr;
    HostHookFn endHook = nullptr;
    int64_t baseTime = kStartTime;
    uint64_t virtualMs = 0;
    uint32_t random = 1;
    std::string firstName = "Fuzz";
    std::string lastCaller = "Previous Caller";
    std::string callerAddress;
};

State gState;
HostServices gServices;

std::string& DirName() {
    static std::string dir;
    return dir;
}

void RemoveDir() {
    std::error_code ec;
    if (!DirName().empty()) std::filesystem::remove_all(DirName(), ec);
}

void MakeDir() {
    if (!DirName().empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qaxfuzz.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    DirName() = std::string(buf.data()) + "/";
    std::atexit(RemoveDir);
}

void EmptyDir() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DirName(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

[[noreturn]] void End() { throw Returned{}; }

// The caller is gone: the run-ending hook gets one chance, then the run ends.
[[noreturn]] void HangUp() {
    if (!gState.hungUp) {
        gState.hungUp = true;
        if (HostHookFn hook = gState.endHook) hook(HostEndHangUp);
    }
    End();
}

bool KeysLeft() { return gState.next < gState.keys.size(); }

// The next key: a character, or an extended key as scan code * 256.
uint16_t TakeKey() {
    uint8_t b = gState.keys[gState.next++];
    if (b == 0xE0 && KeysLeft()) return uint16_t(gState.keys[gState.next++] << 8);
    return b;
}

// The next character for the host's own inputs, extended keys skipped.
uint8_t TakeChar() {
    for (;;) {
        if (gState.hungUp || !KeysLeft()) HangUp();
        uint16_t k = TakeKey();
        if (k <= 0xFF) return uint8_t(k);
    }
}

void SvcPutChar(uint8_t) { gState.counters.outputBytes++; }
void SvcWrite(const char*, size_t length) { gState.counters.outputBytes += long(length); }
void SvcSetColor(TextAttr) {}
void SvcGotoXY(int, int) {}
void SvcClearToEol() {}

uint8_t SvcPollKey() {
    gState.counters.polls++;
    if (gState.hungUp) End();
    if (!KeysLeft()) {
        if (++gState.emptyPolls >= kEmptyPollsBeforeHangUp) HangUp();
        return 0;
    }
    gState.emptyPolls = 0;
    uint16_t k = TakeKey();
    if (k <= 0xFF) return uint8_t(k);
    if (gState.keyHook) gState.keyHook(k);
    return 0;
}

int SvcAskYesNo(int defaultYes) {
    for (;;) {
        uint8_t c = TakeChar();
        if (c == 'Y' || c == 'y') return 1;
        if (c == 'N' || c == 'n') return 0;
        if (c == 13) return defaultYes ? 1 : 0;
    }
}

void SvcInputLine(char* buffer, int maxChars, int) {
    int n = 0;
    for (;;) {
        uint8_t c = TakeChar();
        if (c == 13) break;
        if (c == 8 && n > 0) --n;
        if (c < 32 || n >= maxChars) continue;
        buffer[n++] = char(c);
    }
    buffer[n] = '\0';
}

int SvcShowScreen(const char*, const char*) { return 1; }
void SvcLog(int, const char*) { gState.counters.logs++; }
void SvcRunFailed(int) { gState.counters.runFailures++; }
// Nothing changes files behind a run here.
int SvcFileChanged(const char*) { return 0; }
void SvcAddMinutes(int minutes) { gState.counters.minutesAdded += minutes; }

void SvcSleepMs(uint32_t ms) {
    gState.virtualMs += ms;
    gState.counters.sleptMs += ms;
}

int SvcReadIniKey(const char* path, const char* key, char* buffer, int size) {
    gState.counters.iniLookups++;
    return IniLookup(path, key, buffer, size);
}

int SvcInstallHook(int kind, HostHookFn fn, void*) {
    gState.counters.hooksInstalled++;
    if (kind == HostHookKeys) gState.keyHook = fn;
    else if (kind == HostHookRunEnding) gState.endHook = fn;
    return 1;
}

int SvcRemoveHook(int kind, HostHookFn fn, void*) {
    gState.counters.hooksRemoved++;
    if (kind == HostHookKeys && gState.keyHook == fn) gState.keyHook = nullptr;
    if (kind == HostHookRunEnding && gState.endHook == fn) gState.endHook = nullptr;
    return 1;
}

void SvcReturn() { End(); }

void SvcInterrupt(int, HostRegs* in, HostRegs* out) {
    gState.counters.interrupts++;
    if (out != in) *out = *in;
}

const char* SvcItemText(int item) {
    if (item == HostFirstName) return gState.firstName.c_str();
    if (item == HostLastCaller) return gState.lastCaller.c_str();
    if (item == HostCallerAddress) return gState.callerAddress.c_str();
    return "";
}

int64_t SvcTimeNow() { return gState.baseTime + int64_t(gState.virtualMs / 1000); }

void SvcLocalTime(int64_t t, std::tm* out) {
    time_t tt = time_t(t);
    if (!gmtime_r(&tt, out)) *out = std::tm{};
}

void SvcSeed(unsigned seed) { gState.random = seed; }

// The whole wait on the virtual clock unless the file is already gone.
void SvcSleepUntilGone(const char* path, uint32_t ms) {
    struct stat st;
    if (::lstat(path, &st) == 0) SvcSleepMs(ms);
}

int64_t SvcProcessId() { return int64_t(getpid()); }

int SvcRandom() {
    gState.random = gState.random * 214013u + 2531011u;
    return int((gState.random >> 16) & 0x7FFF);
}

}  // namespace

void Reset(const uint8_t* keys, size_t size) {
    MakeDir();
    EmptyDir();
    gState = State{};
    if (keys && size) gState.keys.assign(keys, keys + size);

    HostData& d = gState.data;
    CopyToField(d.systemPath, sizeof d.systemPath, DirName().c_str());
    HostUserSetText(d.user, HostUserNameOffset, HostUserNameSize, "Fuzz Caller");
    PutLe16(d.user + HostUserLevelOffset, 10);
    PutLe16(d.user + HostUserFlagsOffset, 0x0002);
    PutLe16(d.config + HostConfigDateOrderOffset, 1);
    d.userCount = 100;
    d.connectSpeed = 0;

    gServices = HostServices{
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
        .readIniKey = SvcReadIniKey,
        .installHook = SvcInstallHook,
        .removeHook = SvcRemoveHook,
        .hostReturn = SvcReturn,
        .softwareInterrupt = SvcInterrupt,
        .itemText = SvcItemText,
        .timeNow = SvcTimeNow,
        .localTime = SvcLocalTime,
        .seedRandom = SvcSeed,
        .nextRandom = SvcRandom,
        .files = HostPosixFileOps(),
        .sleepUntilGone = SvcSleepUntilGone,
        .processId = SvcProcessId,
        .runFailed = SvcRunFailed,
        .fileChanged = SvcFileChanged,
        .settingsLoaded = nullptr,
    };
    HostInstallServices(&gServices);
    HostInstallData(&gState.data);
    IniForget();
}

Counters& Count() { return gState.counters; }

void SetItemTexts(const std::string& firstName, const std::string& lastCaller) {
    gState.firstName = firstName;
    gState.lastCaller = lastCaller;
}
void SetCallerAddress(const std::string& address) { gState.callerAddress = address; }
HostData& Data() { return gState.data; }

const std::string& Dir() {
    MakeDir();
    return DirName();
}

std::string Path(const std::string& name) { return Dir() + name; }

void WriteFile(const std::string& name, const void* bytes, size_t size) {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
}

void WriteFile(const std::string& name, const std::string& bytes) { WriteFile(name, bytes.data(), bytes.size()); }

std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void SetMtime(const std::string& name, int64_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = time_t(mtime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, Path(name).c_str(), times, 0);
}

void SetTime(int64_t seconds) {
    gState.baseTime = seconds;
    gState.virtualMs = 0;
}

}  // namespace fz
