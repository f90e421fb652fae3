#include "tests/support/TestHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"

namespace th {

namespace {

State* gState = nullptr;
HostServices gServices;
HostFileOps gFileOps;

void ClearScreen() {
    for (auto& row : gState->screen)
        for (auto& cell : row) cell = Cell{' ', 0x07};
    gState->col = 1;
    gState->row = 1;
    gState->wrapPending = false;
}

void ScrollUp() {
    auto& s = *gState;
    for (int r = 0; r < 23; ++r)
        for (int c = 0; c < 80; ++c) s.screen[r][c] = s.screen[r + 1][c];
    for (int c = 0; c < 80; ++c) s.screen[23][c] = Cell{' ', 0x07};
}

void NewLine() {
    auto& s = *gState;
    s.col = 1;
    s.wrapPending = false;
    if (s.row == 24) ScrollUp();
    else ++s.row;
}

void Glyph(uint8_t c) {
    auto& s = *gState;
    if (s.wrapPending) NewLine();
    s.screen[s.row - 1][s.col - 1] = Cell{c, s.color};
    if (s.col == 80) s.wrapPending = true;
    else ++s.col;
}

// The control bytes a host interprets in text; everything else is a glyph.
void Control(uint8_t c, bool printfText) {
    auto& s = *gState;
    if (c == 13) {
        s.col = 1;
        s.wrapPending = false;
    } else if (c == 10) {
        NewLine();
    } else if (printfText && c == 12) {
        ClearScreen();
    } else if (printfText && c == 7) {
        s.color = 0x07;
    } else if (printfText && c == 3) {
        s.color = HostInputColor;
    } else if (printfText && c == 8) {
        if (s.col > 1) --s.col;
        s.wrapPending = false;
    } else {
        Glyph(c);
    }
}

[[noreturn]] void ThrowReturn() { throw Returned{}; }

void TakeShot() {
    auto& s = *gState;
    Shot shot;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) shot.screen[r][c] = s.screen[r][c];
    shot.col = s.col;
    shot.row = s.row;
    shot.color = s.color;
    s.shots.push_back(shot);
}

// The caller has no more keys: he hangs up. The first time the run-ending hook
// gets its chance; a run that goes on asking for keys after that is stuck.
void HangUp() {
    auto& s = *gState;
    if (!s.hungUp) {
        s.hungUp = true;
        s.trace.push_back("hangup");
        s.consecutiveEmptyPolls = 0;
        if (s.endHook) s.endHook(HostEndHangUp);
        if (!s.endHook) ThrowReturn();
        return;   // the hook came back: shut-down in progress, let it finish
    }
    ADD_FAILURE() << "run kept waiting for keys after the caller hung up";
    ThrowReturn();
}

// The next character key for the host's own inputs, skipping extended keys.
uint8_t NextChar() {
    auto& s = *gState;
    for (;;) {
        while (!s.keys.empty() && s.keys.front() > 0xFF) {
            if (s.keys.front() == SnapMarker) TakeShot();
            s.keys.pop_front();
        }
        if (!s.keys.empty()) {
            uint8_t c = uint8_t(s.keys.front());
            s.keys.pop_front();
            return c;
        }
        if (s.hungUp) {
            ADD_FAILURE() << "host input asked for after the caller hung up";
            ThrowReturn();
        }
        HangUp();
    }
}

void WaitForEnter() {
    gState->enterWaits++;
    gState->trace.push_back("enter");
    if (gState->onEnter) gState->onEnter();
    while (NextChar() != 13) {
    }
}

// --- services -----------------------------------------------------------

void SvcPutChar(uint8_t c) {
    gState->putChars++;
    Control(c, false);
}

void SvcWrite(const char* bytes, size_t length) {
    bool wait = length > 0 && bytes[length - 1] == 9;
    if (wait) --length;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(bytes[i]);
        if (c == 9) continue;
        Control(c, true);
    }
    if (wait) WaitForEnter();
}

void SvcSetColor(TextAttr attr) {
    gState->setColors++;
    if (gState->traceScreen) gState->trace.push_back("color " + std::to_string(attr));
    gState->color = attr;
}

void SvcGotoXY(int column, int row) {
    auto& s = *gState;
    s.col = column < 1 ? 1 : column > 80 ? 80 : column;
    s.row = row < 1 ? 1 : row > 24 ? 24 : row;
    s.wrapPending = false;
    if (s.traceScreen) s.trace.push_back("goto " + std::to_string(column) + " " + std::to_string(row));
}

void SvcClearToEol() {
    auto& s = *gState;
    for (int c = s.col; c <= 80; ++c) s.screen[s.row - 1][c - 1] = Cell{' ', s.color};
}

uint8_t SvcPollKey() {
    auto& s = *gState;
    s.polls++;
    if (s.onPoll) s.onPoll();
    if (s.pausePolls > 0) {
        --s.pausePolls;
        return 0;
    }
    if (!s.keys.empty() && s.keys.front() == kPause) {
        s.keys.pop_front();
        s.pausePolls = 1999;
        s.consecutiveEmptyPolls = 0;
        return 0;
    }
    if (!s.keys.empty()) {
        uint16_t k = s.keys.front();
        s.keys.pop_front();
        s.consecutiveEmptyPolls = 0;
        if (k <= 0xFF) return uint8_t(k);
        if (k == SnapMarker) {
            TakeShot();
            return 0;
        }
        if (s.keyHook) s.keyHook(k);
        return 0;
    }
    if (++s.consecutiveEmptyPolls >= s.emptyPollsBeforeHangUp) HangUp();
    return 0;
}

int SvcAskYesNo(int defaultYes) {
    gState->trace.push_back("askyesno");
    int answer = -1;
    while (answer < 0) {
        uint8_t c = NextChar();
        if (c == 'Y' || c == 'y') answer = 1;
        else if (c == 'N' || c == 'n') answer = 0;
        else if (c == 13) answer = defaultYes ? 1 : 0;
    }
    for (const char* p = answer ? "Yes" : "No"; *p; ++p) Glyph(uint8_t(*p));
    return answer;
}

void SvcInputLine(char* buffer, int maxChars, int /*mode*/) {
    gState->trace.push_back("inputline " + std::to_string(maxChars));
    int n = 0;
    for (;;) {
        uint8_t c = NextChar();
        if (c == 13) break;
        if (c == 8 || c == 127) {
            if (n > 0) {
                --n;
                Control(8, true);
                Glyph(' ');
                Control(8, true);
            }
            continue;
        }
        if (c < 32 || n >= maxChars) continue;
        buffer[n++] = char(c);
        Glyph(c);
    }
    buffer[n] = '\0';
}

int SvcShowScreen(const char* baseName, const char* /*hotkeys*/) {
    gState->screensShown.push_back(baseName);
    gState->trace.push_back(std::string("screen ") + baseName);
    std::string path = gState->dir + baseName + ".ASC";
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char c : text) Control(uint8_t(c), false);
    return 1;
}

void SvcLog(int level, const char* text) {
    gState->logs.push_back(text);
    if (level == HostLogError) gState->errorLogs.push_back(text);
    gState->trace.push_back(std::string("log ") + text);
}

void SvcAddMinutes(int minutes) {
    gState->minutesAdded += minutes;
    gState->trace.push_back("minutes " + std::to_string(minutes));
}

void SvcSleepMs(uint32_t ms) {
    gState->sleeps.push_back(ms);
    gState->virtualMs += ms;
    gState->trace.push_back("sleep " + std::to_string(ms));
    if (gState->onSleep) gState->onSleep();
}

std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A file that is gone needs no wait; otherwise the whole of it, as a
// network share that gives no event would.
void SvcSleepUntilGone(const char* path, uint32_t ms) {
    struct stat st;
    if (::lstat(path, &st) != 0) return;
    gState->watches.push_back(BaseName(path));
    SvcSleepMs(ms);
}

int64_t SvcProcessId() { return int64_t(getpid()); }
void SvcRunFailed(int outcome) { gState->runFailures.push_back(outcome); }
void SvcSettingsLoaded() { gState->trace.push_back("settings loaded"); }

// The file as another node's save would change it: its identity, size and stamp.
std::string FileStamp(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// A change is seen at the next call, as a host that is told of it would.
int SvcRunCommand(const char* const* argv, uint32_t timeoutMs, char* why, size_t whySize) {
    auto& s = *gState;
    std::vector<std::string> words;
    for (const char* const* a = argv; *a; a++) words.push_back(*a);
    s.commands.push_back(words);
    s.commandTimeouts.push_back(timeoutMs);
    s.trace.push_back("run " + (words.empty() ? std::string() : words[0]));
    std::string reason;
    const int rc = s.onCommand ? s.onCommand(words, &reason) : 0;
    CopyToField(why, whySize, reason.c_str());
    return rc;
}

int SvcFileChanged(const char* path) {
    auto& s = *gState;
    ++s.changeChecks;
    const std::string stamp = path ? FileStamp(path) : "";
    const bool first = !path || s.changeWatched != path;
    const bool changed = !first && stamp != s.changeSeen;
    s.changeWatched = path ? path : "";
    s.changeSeen = stamp;
    return changed ? 1 : 0;
}

int SvcReadIniKey(const char* path, const char* key, char* buffer, int size) {
    gState->iniLookups++;
    if (gState->iniLookups == 1) gState->trace.push_back("ini");
    return IniLookup(path, key, buffer, size);
}

int SvcInstallHook(int kind, HostHookFn fn, void* /*context*/) {
    gState->hooksInstalled++;
    gState->trace.push_back("hook+ " + std::to_string(kind));
    if (kind == HostHookKeys) gState->keyHook = fn;
    else if (kind == HostHookRunEnding) gState->endHook = fn;
    return 1;
}

int SvcRemoveHook(int kind, HostHookFn fn, void* /*context*/) {
    gState->hooksRemoved++;
    gState->trace.push_back("hook- " + std::to_string(kind));
    if (kind == HostHookKeys && gState->keyHook == fn) gState->keyHook = nullptr;
    if (kind == HostHookRunEnding && gState->endHook == fn) gState->endHook = nullptr;
    return 1;
}

void SvcReturn() {
    gState->trace.push_back("return");
    ThrowReturn();
}

void SvcInterrupt(int number, HostRegs* in, HostRegs* out) {
    gState->interrupts.emplace_back(number, in->ax);
    gState->interruptRegs.push_back(*in);
    if (out != in) *out = *in;
    if (gState->onInterrupt) gState->onInterrupt(number, out);
}

const char* SvcItemText(int item) {
    if (item == HostFirstName) return gState->firstName.c_str();
    if (item == HostLastCaller) return gState->lastCaller.c_str();
    if (item == HostCallerAddress) return gState->callerAddress.c_str();
    return "";
}

int64_t SvcTimeNow() { return gState->baseTime + int64_t(gState->virtualMs / 1000); }

void SvcLocalTime(int64_t t, std::tm* out) {
    time_t tt = time_t(t);
    gmtime_r(&tt, out);
}

void SvcSeed(unsigned seed) {
    gState->lastSeed = seed;
    gState->seeded = true;
    gState->randomState = seed;
    gState->trace.push_back("seed " + std::to_string(seed));
}

int SvcRandom() {
    auto& s = *gState;
    if (!s.randomQueue.empty()) {
        int v = s.randomQueue.front();
        s.randomQueue.pop_front();
        return v;
    }
    s.randomState = s.randomState * 214013u + 2531011u;
    return int((s.randomState >> 16) & 0x7FFF);
}

// --- files, traced and with faults ----------------------------------------

// Counts a call of op and tells whether a fault fires on it.
const Fault* Count(const std::string& op, const char* path) {
    auto& s = *gState;
    if (s.onFileOp && (op == "open" || op == "rename" || op == "remove" || op == "sync" || op == "info")) {
        auto hook = s.onFileOp;   // it may replace itself
        hook(op, path ? path : "");
    }
    int n = 0;
    bool found = false;
    for (auto& [name, count] : s.opCounts)
        if (name == op) {
            n = ++count;
            found = true;
        }
    if (!found) s.opCounts.emplace_back(op, n = 1);
    for (const Fault& f : s.faults) {
        if (f.op != op) continue;
        if (!f.pathContains.empty()) {
            if (!path || std::strstr(path, f.pathContains.c_str()) == nullptr) continue;
            // Count only matching paths for this fault.
            int matching = 0;
            std::string key = op + ":" + f.pathContains;
            bool seen = false;
            for (auto& [name, count] : s.opCounts)
                if (name == key) {
                    matching = ++count;
                    seen = true;
                }
            if (!seen) s.opCounts.emplace_back(key, matching = 1);
            if (matching == f.nth) return &f;
            continue;
        }
        if (n == f.nth) return &f;
    }
    return nullptr;
}

const HostFileOps& Posix() { return *HostPosixFileOps(); }

// A fault that fires: its error is the one the host reports.
int Fire(const Fault* f) {
    gState->lastError = f->error;
    return f->error;
}
// A call that went through: the host's own last error stands.
template <typename T>
T Passed(T rc) {
    gState->lastError = -1;
    return rc;
}

int FOpen(const char* path, int mode, int* error) {
    static const char* kModes[] = {"r", "w", "a", "x", "rw"};
    if (gState->traceFiles)
        gState->trace.push_back("open " + BaseName(path) + " " + (mode >= 0 && mode <= 4 ? kModes[mode] : "?"));
    if (const Fault* f = Count("open", path)) {
        *error = Fire(f);
        return -1;
    }
    return Passed(Posix().open(path, mode, error));
}
long FRead(int h, void* buf, size_t size) {
    if (const Fault* f = Count("read", nullptr)) {
        if (f->partial <= 0) {
            Fire(f);
            return -1;
        }
        if (size_t(f->partial) < size) size = size_t(f->partial);
    }
    return Passed(Posix().read(h, buf, size));
}
long FWrite(int h, const void* buf, size_t size) {
    if (const Fault* f = Count("write", nullptr)) {
        if (f->partial > 0 && size_t(f->partial) < size) Posix().write(h, buf, size_t(f->partial));
        Fire(f);
        return -1;
    }
    return Passed(Posix().write(h, buf, size));
}
int FSync(int h) {
    if (const Fault* f = Count("sync", nullptr)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().sync(h));
}
int FClose(int h) {
    int rc = Posix().close(h);
    if (const Fault* f = Count("close", nullptr)) {
        Fire(f);
        return -1;
    }
    return Passed(rc);
}
long long FSize(int h) { return Passed(Posix().size(h)); }
int FTruncate(int h, long long size) {
    if (const Fault* f = Count("truncate", nullptr)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().truncate(h, size));
}
int FLock(int h) {
    if (const Fault* f = Count("lock", nullptr)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().lock(h));
}
int FUnlock(int h) { return Passed(Posix().unlock(h)); }
int FTryLock(int h) { return Passed(Posix().tryLock(h)); }
// The turn at once when the lock is free; else the whole wait goes by on the
// virtual clock.
int SvcLockWithin(int h, uint32_t ms) {
    if (Posix().tryLock(h) == 0) return 1;
    if (Posix().lastError() != HostErrExists) return -1;
    SvcSleepMs(ms);
    return 0;
}
int FRename(const char* from, const char* to) {
    if (gState->traceFiles) gState->trace.push_back("rename " + BaseName(from) + " " + BaseName(to));
    if (const Fault* f = Count("rename", to)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().rename(from, to));
}
int FRemove(const char* path, int* error) {
    if (gState->traceFiles) gState->trace.push_back("remove " + BaseName(path));
    if (const Fault* f = Count("remove", path)) {
        *error = Fire(f);
        return -1;
    }
    return Passed(Posix().remove(path, error));
}
int FStat(const char* path, int64_t* mtime, long long* size, int* error) {
    if (gState->traceFiles) gState->trace.push_back("stat " + BaseName(path));
    if (const Fault* f = Count("stat", path)) {
        *error = Fire(f);
        return -1;
    }
    return Passed(Posix().stat(path, mtime, size, error));
}
int FInfo(const char* path, int follow, HostFileInfo* out, int* error) {
    if (gState->traceFiles) gState->trace.push_back("info " + BaseName(path));
    if (const Fault* f = Count("info", path)) {
        *error = Fire(f);
        return -1;
    }
    return Passed(Posix().info(path, follow, out, error));
}
int FHandleInfo(int h, HostFileInfo* out) { return Passed(Posix().handleInfo(h, out)); }
int FRenameNoReplace(const char* from, const char* to, int* error) {
    if (gState->traceFiles) gState->trace.push_back("rename-noreplace " + BaseName(from) + " " + BaseName(to));
    if (const Fault* f = Count("rename", to)) {
        *error = Fire(f);
        return -1;
    }
    return Passed(Posix().renameNoReplace(from, to, error));
}
int FSetOwner(int h, uint32_t mode, int64_t uid, int64_t gid) {
    if (const Fault* f = Count("chown", nullptr)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().setOwner(h, mode, uid, gid));
}
int FResolve(const char* path, char* out, size_t size) {
    if (const Fault* f = Count("resolve", path)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().resolve(path, out, size));
}
int FSyncDir(const char* path) {
    if (gState->traceFiles) gState->trace.push_back("syncdir");
    if (const Fault* f = Count("syncdir", path)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().syncDir(path));
}
int FList(const char* dir, void (*each)(const char* name, void* context), void* context) {
    if (const Fault* f = Count("list", dir)) {
        Fire(f);
        return -1;
    }
    return Passed(Posix().list(dir, each, context));
}
int FLastError() { return gState->lastError >= 0 ? gState->lastError : Posix().lastError(); }

}  // namespace

State& S() { return *gState; }

void Reset() {
    if (gState) Cleanup();
    gState = new State();
    ClearScreen();
    auto& s = *gState;

    char tmpl[] = "/tmp/qaxtest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    s.dir = std::string(d) + "/";

    CopyToField(s.data.systemPath, sizeof s.data.systemPath, s.dir.c_str());
    SetUser("Test User", "", 10, 0x0002);
    s.data.userCount = 100;
    PutLe16(s.data.config + HostConfigDateOrderOffset, 1);
    s.data.connectSpeed = 0;
    s.baseTime = Seconds(2026, 12, 22, 10, 30, 0);

    gFileOps = HostFileOps{
        .open = FOpen,
        .read = FRead,
        .write = FWrite,
        .sync = FSync,
        .close = FClose,
        .size = FSize,
        .truncate = FTruncate,
        .lock = FLock,
        .unlock = FUnlock,
        .tryLock = FTryLock,
        .rename = FRename,
        .remove = FRemove,
        .stat = FStat,
        .info = FInfo,
        .handleInfo = FHandleInfo,
        .renameNoReplace = FRenameNoReplace,
        .setOwner = FSetOwner,
        .resolve = FResolve,
        .syncDir = FSyncDir,
        .list = FList,
        .lastError = FLastError,
    };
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
        .files = &gFileOps,
        .sleepUntilGone = SvcSleepUntilGone,
        .processId = SvcProcessId,
        .runFailed = SvcRunFailed,
        .fileChanged = SvcFileChanged,
        .settingsLoaded = SvcSettingsLoaded,
        .runCommand = SvcRunCommand,
        .lockWithin = SvcLockWithin,
    };
    HostInstallServices(&gServices);
    HostInstallData(&s.data);
    IniForget();
}

void Cleanup() {
    if (!gState) return;
    std::error_code ec;
    if (!gState->dir.empty()) std::filesystem::remove_all(gState->dir, ec);
    delete gState;
    gState = nullptr;
}

void Type(const std::string& chars) {
    for (char c : chars) gState->keys.push_back(uint8_t(c));
}
void Key(uint16_t code) { gState->keys.push_back(code); }
void Pause() { gState->keys.push_back(kPause); }
void LoneEsc() {
    gState->keys.push_back(27);
    Pause();
}
void Keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes) gState->keys.push_back(c);
}

void Snap() { gState->keys.push_back(SnapMarker); }

void SetUser(const std::string& name, const std::string& alias, uint16_t level, uint16_t flags) {
    uint8_t* u = gState->data.user;
    HostUserSetText(u, HostUserNameOffset, HostUserNameSize, name.c_str());
    HostUserSetText(u, HostUserAliasOffset, HostUserAliasSize, alias.c_str());
    PutLe16(u + HostUserLevelOffset, level);
    PutLe16(u + HostUserFlagsOffset, flags);
}

void SetUserField(size_t offset, size_t size, const std::string& text) {
    HostUserSetText(gState->data.user, offset, size, text.c_str());
}

std::string Path(const std::string& name) { return gState->dir + name; }

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& name) {
    struct stat st;
    return ::stat(Path(name).c_str(), &st) == 0;
}

void SetMtime(const std::string& name, int64_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = time_t(mtime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, Path(name).c_str(), times, 0);
}

int64_t Mtime(const std::string& name) {
    struct stat st;
    if (::stat(Path(name).c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtime);
}

std::string BaseIni(const std::string& overrides) {
    std::string ini = overrides;
    if (!ini.empty() && ini.back() != '\n') ini += '\n';
    ini +=
        "NumLines = 10\n"
        "MaxChar = 78\n"
        "MinChar = 1\n"
        "StartX = 1\n"
        "StartY = 5\n"
        "ShowMode = 0\n"
        "MinFadeSpeed = 0\n"
        "LDelay = 10\n"
        "RewardTime = 0\n"
        "AnonStr = Anonymous\n"
        "Level2Add = 0\n"
        "LevelXtra = 65535\n"
        "DefaultColorMode = 0\n"
        "DefaultFadePalette = 0\n"
        "DefaultAttr = 7\n"
        "AltUpperCase = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
        "AltLowerCase = abcdefghijklmnopqrstuvwxyz\n"
        "AltCharSet = 0\n"
        "StripChar = *\n"
        "CensorMode = 0\n"
        "MenuNormNo = \"@X07 No \"\n"
        "MenuHighNo = \"@X1F No \"\n"
        "MenuPosNo = 40\n"
        "MenuNormAdd = \"@X07 Add \"\n"
        "MenuHighAdd = \"@X1F Add \"\n"
        "MenuPosAdd = 45\n"
        "MenuNormWriters = \"@X07 Writers \"\n"
        "MenuHighWriters = \"@X1F Writers \"\n"
        "MenuPosWriters = 51\n"
        "MenuNormStats = \"@X07 Stats \"\n"
        "MenuHighStats = \"@X1F Stats \"\n"
        "MenuPosStats = 61\n"
        "PromptText = \"@X0BAdd a oneliner ?\"\n"
        "PromptPos = 2\n"
        "CursorPos = 79\n"
        "DefaultSel = 0\n"
        "AddMenuNormReal = \"@X07 Real \"\n"
        "AddMenuHighReal = \"@X1F Real \"\n"
        "AddMenuPosReal = 30\n"
        "AddMenuNormAlias = \"@X07 Alias \"\n"
        "AddMenuHighAlias = \"@X1F Alias \"\n"
        "AddMenuPosAlias = 37\n"
        "AddMenuNormAnon = \"@X07 Anon \"\n"
        "AddMenuHighAnon = \"@X1F Anon \"\n"
        "AddMenuPosAnon = 45\n"
        "AddMenuNormExit = \"@X07 Exit \"\n"
        "AddMenuHighExit = \"@X1F Exit \"\n"
        "AddMenuPosExit = 52\n"
        "AddPromptText = \"@X0BPost as :\"\n"
        "AddPromptPos = 2\n"
        "AddCursorPos = 79\n"
        "AddDefaultSel = 0\n"
        "MaxDigits = 10\n"
        "AllowRealName = Yes\n"
        "AllowAlias = Yes\n"
        "AllowAnonymous = Yes\n"
        "ArrowString = \"@X0E->\"\n"
        "OperatingSystem = 0\n"
        "EnterPrompt = \"@X0FPress @X0E[ENTER]@X0F to continue\"\n"
        "DeletedString = \"@X0C[DELETED]\"\n"
        "DeletedReasonColor = 4\n"
        "MacroChar = |\n"
        "WriterLine = \"@X07 Written on            at          by\"\n"
        "WriterDateColor = 14\n"
        "WriterTimeColor = 11\n"
        "WriterNameColor = 15\n"
        "GraphChar = \xFE\n"
        "GraphFullColor = 10\n"
        "GraphEmptyColor = 8\n"
        "GraphNameColor = 15\n"
        "GraphNumberColor = 14\n"
        "GraphPercentDigitsColor = 11\n"
        "GraphPercentOtherColor = 3\n"
        "GraphTextColor = 7\n"
        "StatsDateColor = 14\n"
        "StatsNumberColor = 15\n"
        "StatsPercentDigitsColor = 11\n"
        "StatsPercentOtherColor = 3\n";
    static const int kFade[8][4] = {
        {8, 7, 15, 15}, {1, 9, 11, 15}, {4, 12, 14, 15}, {2, 10, 14, 15},
        {5, 13, 15, 15}, {6, 14, 15, 15}, {3, 11, 15, 15}, {15, 11, 3, 8},
    };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            ini += "FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "] = " +
                   std::to_string(kFade[i][j]) + "\n";
    return ini;
}

void WriteIni(const std::string& overrides) { WriteFile("QAXLINE.INI", BaseIni(overrides)); }

Cell At(int col, int row) { return gState->screen[row - 1][col - 1]; }
uint8_t AttrAt(int col, int row) { return At(col, row).attr; }

std::string Row(int row) {
    std::string r(80, ' ');
    for (int c = 0; c < 80; ++c) r[size_t(c)] = char(gState->screen[row - 1][c].ch);
    return r;
}

std::string RowText(int row) {
    std::string r = Row(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

std::string Dump() {
    std::ostringstream out;
    for (int r = 1; r <= 24; ++r) out << (r < 10 ? " " : "") << r << "|" << RowText(r) << "\n";
    return out.str();
}

Cell ShotAt(size_t shot, int col, int row) { return gState->shots.at(shot).screen[row - 1][col - 1]; }

std::string ShotRowText(size_t shot, int row) {
    std::string r(80, ' ');
    for (int c = 0; c < 80; ++c) r[size_t(c)] = char(gState->shots.at(shot).screen[row - 1][c].ch);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

std::string ShotDump(size_t shot) {
    std::ostringstream out;
    for (int r = 1; r <= 24; ++r) out << (r < 10 ? " " : "") << r << "|" << ShotRowText(shot, r) << "\n";
    return out.str();
}

void Put(uint8_t c) { SvcPutChar(c); }
void Write(const std::string& bytes) { SvcWrite(bytes.data(), bytes.size()); }

void SetTime(int64_t secondsSinceEpoch) {
    gState->baseTime = secondsSinceEpoch;
    gState->virtualMs = 0;
}

int64_t Seconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return int64_t(timegm(&tm));
}

void QueueRandom(std::initializer_list<int> values) {
    for (int v : values) gState->randomQueue.push_back(v);
}

int OpCount(const std::string& op) {
    for (auto& [name, count] : gState->opCounts)
        if (name == op) return count;
    return 0;
}

}  // namespace th
