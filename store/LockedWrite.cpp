// The write under a lock: a new file made exclusively under this process's
// own name, synced, renamed over the old one while the lock is still this
// node's, and the directory synced.
#include "store/LockedWrite.h"

#include "host/Host.h"
#include "store/Lock.h"
#include "store/StoreState.h"

void TempNameOf(const char* target, char* temp, size_t size) {
    FormatToField(temp, size, "%s.tmp%lld", target, (long long)HostProcessId());
}

bool StoreTarget(const char* name, char* target, size_t size) {
    HostFileInfo link;
    if (HostFileInfoOf(name, false, &link) == 0 && link.type == HostTypeSymlink)
        return HostFileResolve(name, target, size) == 0;
    CopyToField(target, size, name);
    return true;
}

LockedWriteResult ReplaceUnderLock(const char* target, const void* bytes, size_t size, int* error) {
    return ReplaceFile(target, bytes, size, error, LockIsOurs);
}

LockedWriteResult ReplaceFile(const char* target, const void* bytes, size_t size, int* error, bool (*stillOurs)()) {
    char temp[StorePathMax + 32];
    TempNameOf(target, temp, sizeof temp);
    // The file replaced, not what a symlink put there meanwhile leads to.
    HostFileInfo old;
    const bool hadOld = HostFileInfoOf(target, false, &old) == 0 && old.type == HostTypeRegular;
    *error = HostErrNone;
    bool ok = false;
    {
        // No other node writes under this name while this one holds the
        // lock: what is there is a dead process's, or planted. It goes, and
        // the new file is made exclusively, never through a link.
        HostFileRemove(temp);
        HostFile f(temp, HostOpenCreateNew);
        *error = f.error;
        ok = f.IsOpen();
        if (ok && hadOld) HostFileSetOwner(f.handle, old.mode, old.uid, old.gid);
        if (ok && size > 0 && !f.WriteAll(bytes, size)) ok = false;
        if (ok && HostFileSync(f.handle) != 0) ok = false;
        if (!ok && *error == HostErrNone) *error = HostFileLastError();
        if (f.Close() != 0 && ok) {
            ok = false;
            *error = HostFileLastError();
        }
    }
    if (ok && stillOurs && !stillOurs()) {
        HostFileRemove(temp);
        return LockedWriteLockLost;
    }
    if (ok && HostFileRename(temp, target) != 0) {
        ok = false;
        *error = HostFileLastError();
    }
    if (!ok) {
        HostFileRemove(temp);
        return LockedWriteFailed;
    }
    if (HostFileSyncDir(target) != 0) {
        *error = HostFileLastError();
        return LockedWrittenUnsynced;
    }
    return LockedWritten;
}
