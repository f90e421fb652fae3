// The write of a store's file kept under the busy lock (the wall,
// QAXLINE.PST): a new file under this process's own name, renamed into place.
#pragma once

#include <cstddef>
#include <cstdint>

// size bytes written under this process's own temporary name beside target,
// with the old file's mode and owner, and renamed over it while the lock is
// still this node's. On a failure the old file stays as it was (*error says why).
enum LockedWriteResult : uint8_t {
    LockedWritten,
    LockedWrittenUnsynced,   // in place, but the directory's sync failed (*error)
    LockedWriteFailed,
    LockedWriteLockLost,    // the lock was taken from this node: nothing replaced
};
LockedWriteResult ReplaceUnderLock(const char* target, const void* bytes, size_t size, int* error);
// The same under a lock of the caller's: stillOurs (none: no check) says
// whether it is still held just before the rename.
LockedWriteResult ReplaceFile(const char* target, const void* bytes, size_t size, int* error, bool (*stillOurs)());
// Where the store's file name really lives, for ReplaceUnderLock: the target
// of a symlink at name (so the link stays and the target is replaced), else
// name itself. False (HostFileLastError) when the link can't be resolved or
// may not be followed.
bool StoreTarget(const char* name, char* target, size_t size);
// This process's own temporary name for target.
void TempNameOf(const char* target, char* temp, size_t size);
