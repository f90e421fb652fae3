// Forwarders from the plug-in's host calls to the installed services table.
#include "host/Host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const HostServices* gServices = nullptr;
}

void HostInstallServices(const HostServices* services) { gServices = services; }
const HostServices* HostInstalledServices() { return gServices; }

void HostPutChar(uint8_t c) { gServices->putChar(c); }

void HostPrintf(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1;
    gServices->write(buf, len);
}

void HostSetColor(TextAttr attr) { gServices->setColor(attr); }
void HostGotoXY(int column, int row) { gServices->gotoXY(column, row); }
void HostClearToEol() { gServices->clearToEol(); }
uint8_t HostPollKey() { return gServices->pollKey(); }
int HostAskYesNo(int defaultYes) { return gServices->askYesNo(defaultYes); }

void HostInputLine(char* buffer, int maxChars, int mode) {
    if (maxChars < 0) maxChars = 0;
    gServices->inputLine(buffer, maxChars, mode);
}

int HostShowScreen(const char* baseName, const char* hotkeys) {
    return gServices->showScreen(baseName, hotkeys);
}
void HostLog(int level, const char* text) { gServices->log(level, text); }
void HostAddMinutes(int minutes) { gServices->addMinutes(minutes); }
void HostSleepMs(uint32_t ms) { gServices->sleepMs(ms); }
int HostReadIniKey(const char* path, const char* key, char* buffer, int size) {
    return gServices->readIniKey(path, key, buffer, size);
}
int HostInstallHook(int kind, HostHookFn fn, void* context) {
    return gServices->installHook(kind, fn, context);
}
int HostRemoveHook(int kind, HostHookFn fn, void* context) {
    return gServices->removeHook(kind, fn, context);
}

void HostReturn() {
    gServices->hostReturn();
    std::abort();   // a host whose return comes back is broken
}

void HostSoftwareInterrupt(int number, HostRegs* in, HostRegs* out) {
    gServices->softwareInterrupt(number, in, out);
}
const char* HostItemText(int item) {
    const char* text = gServices->itemText(item);
    return text ? text : "";
}
int64_t HostTimeNow() { return gServices->timeNow(); }
void HostLocalTime(int64_t t, std::tm* out) { gServices->localTime(t, out); }
void HostSeedRandom(unsigned seed) { gServices->seedRandom(seed); }
int HostRandom() { return gServices->nextRandom(); }

int HostFileOpen(const char* path, int mode, int* error) {
    int dummy = 0;
    return gServices->files->open(path, mode, error ? error : &dummy);
}
long HostFileRead(int h, void* buf, size_t size) { return gServices->files->read(h, buf, size); }
long HostFileWrite(int h, const void* buf, size_t size) { return gServices->files->write(h, buf, size); }
int HostFileSync(int h) { return gServices->files->sync(h); }
int HostFileClose(int h) { return gServices->files->close(h); }
long long HostFileSize(int h) { return gServices->files->size(h); }
int HostFileTruncate(int h, long long size) { return gServices->files->truncate(h, size); }
int HostFileLock(int h) { return gServices->files->lock(h); }
int HostFileUnlock(int h) { return gServices->files->unlock(h); }
int HostFileTryLock(int h) { return gServices->files->tryLock(h); }
int HostFileRename(const char* from, const char* to) { return gServices->files->rename(from, to); }
int HostFileRemove(const char* path, int* error) {
    int dummy = 0;
    return gServices->files->remove(path, error ? error : &dummy);
}
int HostFileStat(const char* path, int64_t* mtime, long long* size, int* error) {
    int dummy = 0;
    int64_t m = 0;
    long long s = 0;
    return gServices->files->stat(path, mtime ? mtime : &m, size ? size : &s, error ? error : &dummy);
}

int HostFileInfoOf(const char* path, bool follow, HostFileInfo* out, int* error) {
    int dummy = 0;
    return gServices->files->info(path, follow ? 1 : 0, out, error ? error : &dummy);
}
int HostFileHandleInfo(int h, HostFileInfo* out) { return gServices->files->handleInfo(h, out); }
int HostFileRenameNoReplace(const char* from, const char* to, int* error) {
    int dummy = 0;
    return gServices->files->renameNoReplace(from, to, error ? error : &dummy);
}
int HostFileSetOwner(int h, uint32_t mode, int64_t uid, int64_t gid) {
    return gServices->files->setOwner(h, mode, uid, gid);
}
int HostFileResolve(const char* path, char* out, size_t size) { return gServices->files->resolve(path, out, size); }
int HostFileSyncDir(const char* path) { return gServices->files->syncDir(path); }
int HostFileList(const char* dir, void (*each)(const char* name, void* context), void* context) {
    return gServices->files->list(dir, each, context);
}
int HostFileLastError() { return gServices->files->lastError(); }

const char* HostFileErrorText(int error) {
    switch (error) {
        case HostErrNone: return "no error";
        case HostErrNotFound: return "not found";
        case HostErrExists: return "already there";
        case HostErrDenied: return "permission denied";
        case HostErrDirectory: return "a directory";
        case HostErrFifo: return "a FIFO";
        case HostErrDevice: return "a device or socket";
        case HostErrNoSpace: return "no space left on the device";
        case HostErrReadOnly: return "a read-only file system";
        case HostErrIo: return "an input/output error";
        case HostErrTooLarge: return "past the file size limit";
        case HostErrSymlink: return "a symlink, not followed";
        case HostErrUnsafeLink: return "a symlink out of the directory or to another owner's file";
        default: return "an error";
    }
}

void HostSleepUntilGone(const char* path, uint32_t ms) { gServices->sleepUntilGone(path, ms); }
int HostLockWithin(int handle, uint32_t ms) {
    return gServices && gServices->lockWithin ? gServices->lockWithin(handle, ms) : -1;
}
int64_t HostProcessId() { return gServices->processId(); }
void HostRunFailed(int outcome) {
    if (gServices && gServices->runFailed) gServices->runFailed(outcome);
}
int HostFileChanged(const char* path) {
    return gServices && gServices->fileChanged ? gServices->fileChanged(path) : 0;
}
void HostSettingsLoaded() {
    if (gServices && gServices->settingsLoaded) gServices->settingsLoaded();
}

int HostRunCommand(const char* const* argv, uint32_t timeoutMs, char* why, size_t whySize) {
    if (gServices && gServices->runCommand) return gServices->runCommand(argv, timeoutMs, why, whySize);
    CopyToField(why, whySize, "this host runs no programs");
    return -1;
}

namespace {

// Moves all of size bytes through op (a read or a write), which may move
// fewer at a time; false at the end of the file or on an error.
template <typename Byte, typename Op>
bool TransferAll(int handle, Byte* p, size_t size, Op op) {
    size_t done = 0;
    while (done < size) {
        long n = op(handle, p + done, size - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool HostFile::ReadAll(void* buf, size_t size) const {
    return TransferAll(handle, static_cast<uint8_t*>(buf), size, HostFileRead);
}

long HostFile::ReadUpTo(void* buf, size_t size) const {
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < size) {
        long n = HostFileRead(handle, p + done, size - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return long(done);
}

bool HostFile::WriteAll(const void* buf, size_t size) const {
    return TransferAll(handle, static_cast<const uint8_t*>(buf), size, HostFileWrite);
}

void CopyToField(char* field, size_t fieldSize, const char* src) {
    if (fieldSize == 0) return;
    size_t n = 0;
    if (src) {
        while (n + 1 < fieldSize && src[n] != '\0') {
            field[n] = src[n];
            ++n;
        }
    }
    field[n] = '\0';
}

void CopyPrintable(char* field, size_t fieldSize, const char* src) {
    CopyToField(field, fieldSize, src);
    for (char* p = field; fieldSize > 0 && *p; ++p)
        if (uint8_t(*p) < 0x20 || uint8_t(*p) == 0x7F) *p = '?';
}

void CopyBounded(char* dst, size_t dstSize, const char* src, size_t srcSize) {
    if (dstSize == 0) return;
    size_t n = strnlen(src, srcSize);
    if (n > dstSize - 1) n = dstSize - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

void FormatToField(char* field, size_t fieldSize, const char* format, ...) {
    if (fieldSize == 0) return;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(field, fieldSize, format, ap);
    va_end(ap);
    if (n < 0) field[0] = '\0';
}
