// The seam between the plug-in and whatever host runs it.
//
// A host fills one HostServices table and one HostData block (HostData.h) and
// installs both before it calls PluginMain. The plug-in reaches the host only
// through the free functions below, which forward to the installed table.
// Text crossing the seam is always CP437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

using TextAttr = uint8_t;   // PC text attribute: bits 0-3 fg, 4-6 bg, 7 blink
using KeyCode = uint16_t;   // character in the low byte, or scan code * 256

// The keys both sides speak: a character is its CP437 byte; the cursor and
// editing keys are the PC's extended codes (scan code * 256), which a host
// maps its terminal's sequences to and hands to the HostHookKeys hook.
constexpr KeyCode KeyHome = 0x4700;
constexpr KeyCode KeyUp = 0x4800;
constexpr KeyCode KeyLeft = 0x4B00;
constexpr KeyCode KeyRight = 0x4D00;
constexpr KeyCode KeyEnd = 0x4F00;
constexpr KeyCode KeyDown = 0x5000;
constexpr KeyCode KeyInsert = 0x5200;
constexpr KeyCode KeyDelete = 0x5300;
constexpr KeyCode KeyBackspace = 8;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;

// How often the plug-in polls without an idle call, and when a host blocks.
//
// After an ESC the plug-in polls HostEscapePolls times in a row, with no idle
// call between, for the rest of a cursor sequence sent right behind it; with
// nothing there the ESC is the Esc key. A host may block in a poll (give the
// time back, wait for input) after an idle call, and otherwise only after
// HostPollsBeforeWait polls in a row without one, so a plug-in that polls
// busily does not spin. The ESC polls must stay below that limit: a block
// among them would hold a lone Esc back and take a key typed meanwhile for
// the rest of its sequence, so the Esc would be lost.
constexpr int HostEscapePolls = 1000;
constexpr int HostPollsBeforeWait = 2000;
static_assert(HostEscapePolls < HostPollsBeforeWait, "the ESC polls must never reach a host's blocking wait");
// Once the run has to end every poll gives 0, and a host cuts off a run that
// makes more than HostPollsAfterEnd of them (a shut-down must not wait for a
// key); a key read caught in its ESC polls by the end still gets through them.
constexpr int HostPollsAfterEnd = 5000;
static_assert(HostEscapePolls < HostPollsAfterEnd, "the ESC polls must end before a host cuts the run off");

// The register block of a software interrupt (idle calls).
struct HostRegs {
    uint16_t ax, bx, cx, dx, si, di, carry, flags;
};

// A hook callback. Kind 6 (HostHookKeys) gets every extended key first and
// returns 1 when it took it. Kind 7 (HostHookRunEnding) is called by the host
// when the run has to end from the outside (caller gone, time up, idle); its
// argument is a HostEndReason. It normally does the shut-down and never returns.
using HostHookFn = uint16_t (*)(uint16_t value);
constexpr int HostHookKeys = 6;
constexpr int HostHookRunEnding = 7;
enum HostEndReason : uint16_t {
    HostEndHangUp = 1,
    HostEndTimeUp = 2,
    HostEndIdle = 3,
};

// What HostRunFailed reports: a run that could not do its work.
enum HostRunFailure : int {
    HostFailedSettings = 1,   // QAXLINE.INI missing or unusable: the run ended
    HostFailedSave = 2,       // a caller's line or a sysop's change is not in the wall file
};

// The largest settings file the INI lookup reads: a hand-written file is a
// few kilobytes, and a larger one is no settings file.
constexpr long long HostIniMaxBytes = 1 << 20;

// Items read through HostItemText.
constexpr int HostFirstName = 11;
constexpr int HostLastCaller = 12;
// Where the caller is: his IP address alone, in the one form inet_ntop
// writes ("192.0.2.7", "2001:db8::7"; an IPv4-mapped one as IPv4), else what
// names his end of the connection (a host name), else "" (a local caller, a
// pipe, a connection the door made to its BBS).
constexpr int HostCallerAddress = 13;

// The colour the control byte 3 selects (values and inputs).
constexpr TextAttr HostInputColor = 0x0E;

// Files, as the runtime of the host supplies them. Every plug-in file access
// goes through these, so tests can make the k-th write, sync or rename fail.
enum HostOpenMode : int {
    HostOpenRead = 0,        // existing file, read only
    HostOpenWrite = 1,       // create or empty, write only
    HostOpenAppend = 2,      // create if missing, every write at the end
    HostOpenCreateNew = 3,   // create, fail with HostErrExists if it exists
    HostOpenReadWrite = 4,   // existing file, read and write
};
enum HostFileError : int {
    HostErrNone = 0,
    HostErrNotFound = 1,
    HostErrExists = 2,
    HostErrOther = 3,
    HostErrDenied = 4,      // permissions
    HostErrDirectory = 5,   // a directory where a file was wanted
    HostErrFifo = 6,        // a FIFO where a file was wanted
    HostErrDevice = 7,      // a device or socket where a file was wanted
    HostErrNoSpace = 8,     // no room left: blocks, inodes or quota
    HostErrReadOnly = 9,    // a read-only file system
    HostErrIo = 10,         // the device reports an input/output error
    HostErrTooLarge = 11,   // past the process's file size limit
    HostErrSymlink = 12,    // a symlink where a file is made or emptied: never followed there
    HostErrUnsafeLink = 13, // a symlink root does not follow in a directory another user owns
};

// What a path is, as the host's stat sees it.
enum HostFileType : int {
    HostTypeRegular = 0,
    HostTypeDirectory = 1,
    HostTypeSymlink = 2,   // only when the link itself is looked at
    HostTypeFifo = 3,
    HostTypeDevice = 4,
    HostTypeSocket = 5,
};
struct HostFileInfo {
    int type = HostTypeRegular;
    uint64_t device = 0, inode = 0;   // together they name the file
    long long size = 0;
    int64_t mtime = 0;                // seconds since the epoch
    int64_t mtimeNs = 0;              // and nanoseconds within that second
    uint32_t mode = 0;                // permission bits
    uint32_t links = 1;               // names it has; 0 once removed while open
    int64_t uid = -1, gid = -1;
};
struct HostFileOps {
    int (*open)(const char* path, int mode, int* error);   // handle, or -1
    long (*read)(int handle, void* buf, size_t size);       // bytes read, -1 error
    long (*write)(int handle, const void* buf, size_t size);// bytes written, -1 error
    int (*sync)(int handle);                                // 0 ok
    int (*close)(int handle);                               // 0 ok
    long long (*size)(int handle);                          // -1 error
    int (*truncate)(int handle, long long size);            // 0 ok
    int (*lock)(int handle);            // exclusive advisory lock, waits; 0 ok
    int (*unlock)(int handle);          // 0 ok
    // The lock without waiting: -1 with HostErrExists when another holds it.
    int (*tryLock)(int handle);
    int (*rename)(const char* from, const char* to);        // 0 ok
    int (*remove)(const char* path, int* error);            // 0 ok
    // Modification time (seconds since the epoch) and size; 0 when it exists.
    int (*stat)(const char* path, int64_t* mtime, long long* size, int* error);
    // All of a path's stat; follow 0 looks at a symlink itself. 0 when it exists.
    int (*info)(const char* path, int follow, HostFileInfo* out, int* error);
    int (*handleInfo)(int handle, HostFileInfo* out);                // 0 ok
    // A rename that fails with HostErrExists rather than replace `to`.
    int (*renameNoReplace)(const char* from, const char* to, int* error);
    // Sets the permission bits, then the owner and group where that is
    // allowed (a failure there is not one); 0 when the bits were set.
    int (*setOwner)(int handle, uint32_t mode, int64_t uid, int64_t gid);
    // The path with every symlink in it resolved; 0 ok.
    int (*resolve)(const char* path, char* out, size_t size);
    // Makes a rename into the directory that holds path last; 0 ok.
    int (*syncDir)(const char* path);
    // each(name) for every entry of dir but . and ..; 0 ok.
    int (*list)(const char* dir, void (*each)(const char* name, void* context), void* context);
    // The HostFileError of the last call that failed.
    int (*lastError)();
};

struct HostServices {
    void (*putChar)(uint8_t c);
    void (*write)(const char* bytes, size_t length);   // HostPrintf's result
    void (*setColor)(TextAttr attr);
    void (*gotoXY)(int column, int row);
    void (*clearToEol)();
    uint8_t (*pollKey)();
    int (*askYesNo)(int defaultYes);
    // Reads at most maxChars characters into buffer (which holds maxChars + 1).
    void (*inputLine)(char* buffer, int maxChars, int mode);
    int (*showScreen)(const char* baseName, const char* hotkeys);
    void (*log)(int level, const char* text);
    void (*addMinutes)(int minutes);
    void (*sleepMs)(uint32_t ms);
    // A settings file larger than HostIniMaxBytes has no key.
    int (*readIniKey)(const char* path, const char* key, char* buffer, int size);
    int (*installHook)(int kind, HostHookFn fn, void* context);
    int (*removeHook)(int kind, HostHookFn fn, void* context);
    void (*hostReturn)();   // must not return (throws a type private to the host)
    void (*softwareInterrupt)(int number, HostRegs* in, HostRegs* out);
    const char* (*itemText)(int item);
    // The runtime library's clock and random numbers.
    int64_t (*timeNow)();
    void (*localTime)(int64_t t, std::tm* out);
    void (*seedRandom)(unsigned seed);
    int (*nextRandom)();    // 0 to 32767
    const HostFileOps* files;
    // Sleeps up to ms like sleepMs, but wakes as soon as path is gone (a
    // lock file another node removes).
    void (*sleepUntilGone)(const char* path, uint32_t ms);
    // A number that no other process running now has (the process id).
    int64_t (*processId)();
    // The run could not do its work (a HostRunFailure), already logged: a
    // host tells whoever started it (the terminal host by its exit status).
    void (*runFailed)(int outcome);
    // Watches path (one at a time) for another process's change to it (a
    // file renamed over it, a write): 1 when it changed since the last call,
    // else 0; the first call for a path starts watching it and gives 0.
    // While a path is watched, a poll that waits for a key also ends when it
    // changes, so the plug-in need not poll for it.
    int (*fileChanged)(const char* path);
    // The run's settings are loaded and usable: from here on it serves the
    // caller. A host that holds the caller's session back until then (asks
    // his name, takes his node, writes its files) begins it now, and may end
    // the run (as HostReturn does) when it can't.
    void (*settingsLoaded)();
    // Runs the program argv[0] (looked up on PATH; argv ends with a null)
    // with those arguments and no shell, its input empty and its output
    // kept from the caller's terminal, for at most timeoutMs (then it is
    // killed): 0 when it exited with status 0; else -1, and why says what
    // happened (its status or signal, the time-out, the start that failed,
    // the start of what it wrote).
    int (*runCommand)(const char* const* argv, uint32_t timeoutMs, char* why, size_t whySize);
    // Waits up to ms, as sleepUntilGone does (the end of the run is heard
    // during it), for the exclusive advisory lock on handle: 1 once it is
    // held, 0 when the time ran out, -1 when it can't be had (a host without
    // it may leave it null). Processes waiting for one lock get it one at a
    // time, each woken for its own turn only.
    int (*lockWithin)(int handle, uint32_t ms);
};

// Installs the table (and, in HostData.h, the data) a host provides.
void HostInstallServices(const HostServices* services);
const HostServices* HostInstalledServices();

// The plug-in's one entry. Every way out is HostReturn; the host's call yields 0.
int PluginMain(int argc, char** argv);

void HostPutChar(uint8_t c);
void HostPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HostSetColor(TextAttr attr);
void HostGotoXY(int column, int row);
void HostClearToEol();
uint8_t HostPollKey();
int HostAskYesNo(int defaultYes);
void HostInputLine(char* buffer, int maxChars, int mode);
int HostShowScreen(const char* baseName, const char* hotkeys);
// HostLog's levels: an ordinary line, or an error that ends or degrades the
// run, which a host may also show where a sysop looks (its standard error).
// The log file's lines look the same at either level.
constexpr int HostLogInfo = 0;
constexpr int HostLogError = 1;
void HostLog(int level, const char* text);
void HostAddMinutes(int minutes);
void HostSleepMs(uint32_t ms);
int HostReadIniKey(const char* path, const char* key, char* buffer, int size);
int HostInstallHook(int kind, HostHookFn fn, void* context);
int HostRemoveHook(int kind, HostHookFn fn, void* context);
[[noreturn]] void HostReturn();
void HostSoftwareInterrupt(int number, HostRegs* in, HostRegs* out);
const char* HostItemText(int item);
int64_t HostTimeNow();
void HostLocalTime(int64_t t, std::tm* out);
void HostSeedRandom(unsigned seed);
int HostRandom();

// Files through the host's runtime.
int HostFileOpen(const char* path, int mode, int* error = nullptr);
long HostFileRead(int handle, void* buf, size_t size);
long HostFileWrite(int handle, const void* buf, size_t size);
int HostFileSync(int handle);
int HostFileClose(int handle);
long long HostFileSize(int handle);
int HostFileTruncate(int handle, long long size);
int HostFileLock(int handle);
int HostFileUnlock(int handle);
int HostFileTryLock(int handle);
int HostFileRename(const char* from, const char* to);
int HostFileRemove(const char* path, int* error = nullptr);
int HostFileStat(const char* path, int64_t* mtime, long long* size, int* error = nullptr);
int HostFileInfoOf(const char* path, bool follow, HostFileInfo* out, int* error = nullptr);
int HostFileHandleInfo(int handle, HostFileInfo* out);
int HostFileRenameNoReplace(const char* from, const char* to, int* error = nullptr);
int HostFileSetOwner(int handle, uint32_t mode, int64_t uid, int64_t gid);
int HostFileResolve(const char* path, char* out, size_t size);
int HostFileSyncDir(const char* path);
int HostFileList(const char* dir, void (*each)(const char* name, void* context), void* context);
int HostFileLastError();
// Why a file operation failed, in a few words ("permission denied", "a FIFO").
const char* HostFileErrorText(int error);
void HostSleepUntilGone(const char* path, uint32_t ms);
int HostLockWithin(int handle, uint32_t ms);
int64_t HostProcessId();
// Tells the host the run failed (a HostRunFailure); nothing when the host
// has no such service.
void HostRunFailed(int outcome);
// Whether path changed since the last call (see HostServices::fileChanged);
// 0 when the host watches no files.
int HostFileChanged(const char* path);
// Tells the host the run's settings are usable (see
// HostServices::settingsLoaded); nothing when the host has no such service.
void HostSettingsLoaded();
// Runs a program as HostServices::runCommand does; -1 ("this host runs no
// programs") when the host has no such service.
int HostRunCommand(const char* const* argv, uint32_t timeoutMs, char* why, size_t whySize);

// An open file, closed when it goes out of scope.
struct HostFile {
    int handle = -1;
    int error = HostErrNone;
    HostFile() = default;
    HostFile(const char* path, int mode) { handle = HostFileOpen(path, mode, &error); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    ~HostFile() { Close(); }
    bool IsOpen() const { return handle >= 0; }
    // Reads exactly size bytes; false on a short read or an error.
    bool ReadAll(void* buf, size_t size) const;
    // Reads up to size bytes, fewer only at the end of the file; -1 on an error.
    long ReadUpTo(void* buf, size_t size) const;
    // Writes all of size bytes; false otherwise.
    bool WriteAll(const void* buf, size_t size) const;
    int Close() {
        int rc = 0;
        if (handle >= 0) rc = HostFileClose(handle);
        handle = -1;
        return rc;
    }
};

// Copies src into a field of fieldSize bytes: at most fieldSize - 1
// characters and always a NUL.
void CopyToField(char* field, size_t fieldSize, const char* src);
// CopyToField for a log line: each control byte of src shown as '?'.
void CopyPrintable(char* field, size_t fieldSize, const char* src);

// Copies at most srcSize bytes of src (up to its NUL: a fixed field need not
// hold one) into a field of dstSize bytes, cut to dstSize - 1 characters and
// always terminated.
void CopyBounded(char* dst, size_t dstSize, const char* src, size_t srcSize);

// snprintf into a bounded buffer; the result is always terminated.
void FormatToField(char* field, size_t fieldSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
