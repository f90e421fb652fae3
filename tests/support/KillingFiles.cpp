#include "tests/support/KillingFiles.h"

#include <csignal>

namespace th {

namespace {

// File operations that count themselves and kill the process on the k-th.
const HostFileOps* gInner = nullptr;
int gOps = 0;
int gKillAt = 0;   // 0: never

void Tick() {
    if (++gOps == gKillAt) raise(SIGKILL);
}
int KOpen(const char* p, int m, int* e) { Tick(); return gInner->open(p, m, e); }
long KRead(int h, void* b, size_t s) { Tick(); return gInner->read(h, b, s); }
long KWrite(int h, const void* b, size_t s) { Tick(); return gInner->write(h, b, s); }
int KSync(int h) { Tick(); return gInner->sync(h); }
int KClose(int h) { Tick(); return gInner->close(h); }
long long KSize(int h) { Tick(); return gInner->size(h); }
int KTruncate(int h, long long s) { Tick(); return gInner->truncate(h, s); }
int KLock(int h) { Tick(); return gInner->lock(h); }
int KUnlock(int h) { Tick(); return gInner->unlock(h); }
int KTryLock(int h) { Tick(); return gInner->tryLock(h); }
int KRename(const char* f, const char* t) { Tick(); return gInner->rename(f, t); }
int KRemove(const char* p, int* e) { Tick(); return gInner->remove(p, e); }
int KStat(const char* p, int64_t* m, long long* s, int* e) { Tick(); return gInner->stat(p, m, s, e); }
int KInfo(const char* p, int f, HostFileInfo* o, int* e) { Tick(); return gInner->info(p, f, o, e); }
int KHandleInfo(int h, HostFileInfo* o) { Tick(); return gInner->handleInfo(h, o); }
int KRenameNoReplace(const char* f, const char* t, int* e) { Tick(); return gInner->renameNoReplace(f, t, e); }
int KSetOwner(int h, uint32_t m, int64_t u, int64_t g) { Tick(); return gInner->setOwner(h, m, u, g); }
int KResolve(const char* p, char* o, size_t s) { Tick(); return gInner->resolve(p, o, s); }
int KSyncDir(const char* p) { Tick(); return gInner->syncDir(p); }
int KList(const char* d, void (*each)(const char*, void*), void* c) { Tick(); return gInner->list(d, each, c); }
int KLastError() { return gInner->lastError(); }
const HostFileOps kKillingOps = {
    .open = KOpen,
    .read = KRead,
    .write = KWrite,
    .sync = KSync,
    .close = KClose,
    .size = KSize,
    .truncate = KTruncate,
    .lock = KLock,
    .unlock = KUnlock,
    .tryLock = KTryLock,
    .rename = KRename,
    .remove = KRemove,
    .stat = KStat,
    .info = KInfo,
    .handleInfo = KHandleInfo,
    .renameNoReplace = KRenameNoReplace,
    .setOwner = KSetOwner,
    .resolve = KResolve,
    .syncDir = KSyncDir,
    .list = KList,
    .lastError = KLastError,
};
HostServices gKillingServices;

}  // namespace

void InstallKillingOps(int killAt) {
    gInner = HostInstalledServices()->files;
    gKillingServices = *HostInstalledServices();
    gKillingServices.files = &kKillingOps;
    HostInstallServices(&gKillingServices);
    gOps = 0;
    gKillAt = killAt;
}

int KilledOps() { return gOps; }

}  // namespace th
