// The save of the wall. Several nodes share its file: a save takes the lock,
// reads the wall file again, re-applies this run's own changes to what it
// finds (so a line another node saved meanwhile survives), writes the result
// under a temporary name of this process's own and renames it over the wall
// (so a crash never leaves a torn wall). A wall file that could not be read
// is never replaced.
#include "store/Save.h"

#include <cstring>

#include "store/Lock.h"
#include "store/LockedWrite.h"
#include "store/Posts.h"
#include "store/Stats.h"
#include "store/WallFile.h"

namespace {

// A save that finds its lock taken from it starts again, this many times.
constexpr int MaxSaveAttempts = 3;

bool WallTarget(char* target, size_t size) { return StoreTarget(WallFileName, target, size); }

enum WriteResult { Written, WriteFailed, LockLost };

// Writes n records under this process's own temporary name beside target,
// with the old file's mode and owner, and renames it over target. On any
// failure the old wall file stays as it was.
WriteResult WriteWallFile(const char* target, const OnelinerRecord* wall, int n) {
    char temp[StorePathMax + 32];
    TempNameOf(target, temp, sizeof temp);
    char tempBase[StorePathMax];
    FormatToField(tempBase, sizeof tempBase, "%s.tmp", BaseName(target));
    const size_t targetDir = size_t(BaseName(target) - target);
    const size_t systemDir = size_t(BaseName(LockFileName) - LockFileName);
    const bool sameDir = targetDir == systemDir && std::strncmp(target, LockFileName, targetDir) == 0;
    RemoveLeftovers(Leftovers{LockFileName, systemDir, sameDir ? tempBase : nullptr, true, temp});
    if (!sameDir) RemoveLeftovers(Leftovers{target, targetDir, tempBase, false, temp});

    int error = HostErrNone;
    const LockedWriteResult result = ReplaceUnderLock(target, wall, size_t(n) * sizeof(OnelinerRecord), &error);
    if (result == LockedWriteLockLost) {
        StoreLog("QAXLine : QAXLINE.BSY was taken from this node, saving again");
        return LockLost;
    }
    if (result == LockedWriteFailed) {
        char msg[192];
        FormatToField(msg, sizeof msg, "QAXLine : Can't write QAXLINE.Q22 (%s), the old wall is kept",
                      HostFileErrorText(error));
        StoreLogError(msg);
        return WriteFailed;
    }
    // Under the lock no other node renames a wall over it: what is there now
    // is the file this run wrote.
    gStore.wall.fileSeenKnown = HostFileInfoOf(target, true, &gStore.wall.fileSeen) == 0;
    // The new wall is in place; a crash could still lose the rename.
    if (result == LockedWrittenUnsynced) {
        char msg[192];
        FormatToField(msg, sizeof msg, "QAXLine : Can't sync the directory of QAXLINE.Q22 (%s)",
                      HostFileErrorText(error));
        StoreLogError(msg);
    }
    return Written;
}

// The flood limits judge a guarded post against the wall about to be written.
bool AdmitGuarded(void* context, const Poster& who, const OnelinerRecord* wall, int n, const OnelinerRecord& line) {
    if (AdmitUnderLock(static_cast<PostsUnderLock*>(context), who, wall, n, line, &gStore.save.refusal)) return true;
    gStore.save.refused = true;
    gStore.save.statQueued = false;   // no line, no count
    return false;
}

void AppendQueuedStat() {
    if (!gStore.save.statQueued) return;
    gStore.save.statQueued = false;
    AppendStatRecord();
}

// Takes the lock, builds the wall to write and writes it. An import writes the
// imported wall unless another node has created the wall file meanwhile.
bool SaveUnderLock(bool import) {
    const int n = WallLines();
    for (int attempt = 0; attempt < MaxSaveAttempts; ++attempt) {
        if (!TakeLock()) return false;

        char target[StorePathMax];
        if (!WallTarget(target, sizeof target)) {
            MarkUnusable(WallFileName, HostFileLastError());
            ReleaseLock();
            return false;
        }
        OnelinerRecord merged[WallCapacity] = {};
        int count = 0, error = HostErrNone;
        ReadResult read = ReadWallFile(target, merged, n, &count, &error);
        if (read == ReadUnusable) {
            MarkUnusable(target, error);
            ReleaseLock();
            return false;
        }
        bool write = true;
        int dropped = 0;
        gStore.save.refused = false;
        PostsUnderLock posts;
        const PostJudge judge{AdmitGuarded, &posts};
        if (import) {
            if (read == ReadOk) {
                // Another node imported first: take its wall.
                for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
                write = false;
            } else {
                std::memcpy(merged, Wall, sizeof merged);
            }
        } else if (gStore.wall.changesOverflowed) {
            StoreLog("QAXLine : Too many changes in one run, saving this node's wall as it stands");
            std::memcpy(merged, Wall, sizeof merged);
        } else {
            for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
            // Nothing to write when all there was is a post the limits refused.
            if (ReplayChanges(merged, n, &judge, &dropped) == 0 && gStore.save.refused) write = false;
        }

        WriteResult result = write ? WriteWallFile(target, merged, n) : Written;
        if (result == LockLost) continue;
        if (result == Written && write) {
            SavePostsUnderLock(&posts, merged, n);
            AppendQueuedStat();
        }
        ReleaseLock();
        if (result != Written) return false;
        gStore.save.droppedBySave = dropped;
        std::memset(Wall, 0, sizeof Wall);
        std::memcpy(Wall, merged, size_t(n) * sizeof(OnelinerRecord));
        std::memcpy(gStore.wall.loaded, Wall, sizeof gStore.wall.loaded);
        ForgetChanges();
        return true;
    }
    ForgetLock();
    StoreLogError("QAXLine : QAXLINE.BSY was taken from this node again and again, the wall is not saved");
    return false;
}

}  // namespace

void LoadWall() {
    const int n = WallLines();
    int count = 0;
    bool imported = false;
    if (WallFileName[0] != '\0') {
        // Only a wall file that is really missing calls for the import; one
        // that is there but can't be read (a dangling symlink too) must not be
        // overwritten by the old version's, nor by this run's saves.
        HostFileInfo link;
        int error = HostErrNone;
        const bool present = HostFileInfoOf(WallFileName, false, &link, &error) == 0;
        if (!present && error != HostErrNotFound) {
            MarkUnusable(WallFileName, error);
        } else if (present) {
            if (ReadWallFile(WallFileName, Wall, n, &count, &error) != ReadOk) MarkUnusable(WallFileName, error);
        } else {
            int old = ReadOldWallFile(n);
            imported = old >= 0;
            count = old < 0 ? 0 : old;
        }
    }
    for (int i = count; i < n; ++i) MakeVacancy(Wall[i]);
    std::memcpy(gStore.wall.loaded, Wall, sizeof gStore.wall.loaded);
    if (imported) SaveUnderLock(true);
}

bool WallFileChanged() {
    if (gStore.wall.unusable || WallFileName[0] == '\0') return false;
    HostFileInfo now;
    int error = HostErrNone;
    const bool there = HostFileInfoOf(WallFileName, true, &now, &error) == 0;
    if (!there || !gStore.wall.fileSeenKnown) return there != gStore.wall.fileSeenKnown;
    return !SameStoreFile(now, gStore.wall.fileSeen);
}

bool ReloadWall() {
    if (gStore.wall.unusable || WallFileName[0] == '\0') return false;
    const int n = WallLines();
    OnelinerRecord merged[WallCapacity] = {};
    int count = 0, error = HostErrNone;
    if (ReadWallFile(WallFileName, merged, n, &count, &error) == ReadUnusable) {
        MarkUnusable(WallFileName, error);
        return false;
    }
    // This run's wall: the file's lines, a vacancy where it has none, and
    // this run's changes on top (past the list's room, the wall as it stands).
    if (gStore.wall.changesOverflowed) {
        std::memcpy(merged, Wall, sizeof merged);
    } else {
        for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
        int dropped = 0;
        ReplayChanges(merged, n, nullptr, &dropped);
    }
    const bool changed = std::memcmp(merged, Wall, sizeof(OnelinerRecord) * size_t(n)) != 0;
    std::memcpy(Wall, merged, sizeof(OnelinerRecord) * size_t(n));
    if (!WallHasUnsavedChanges()) std::memcpy(gStore.wall.loaded, Wall, sizeof gStore.wall.loaded);
    return changed;
}

int ChangesDroppedBySave() { return gStore.save.droppedBySave; }

SaveResult CommitWall() {
    if (!WallHasUnsavedChanges()) {
        if (std::memcmp(Wall, gStore.wall.loaded, size_t(WallLines()) * sizeof(OnelinerRecord)) != 0)
            StoreLogError("QAXLine : The wall changed without a noted change, not saved");
        return SaveNothing;
    }
    if (gStore.wall.unusable) {
        if (!gStore.wall.unusableToldAtSave)
            StoreLogError("QAXLine : The wall file could not be read, this run's changes are not saved");
        gStore.wall.unusableToldAtSave = true;
    } else if (SaveUnderLock(false)) {
        return gStore.save.refused ? SaveRefused : SaveDone;
    }
    // A line or a change the caller made is not in the wall file: whoever
    // started the run hears of it too.
    HostRunFailed(HostFailedSave);
    return SaveFailed;
}

SaveResult SaveWall() { return CommitWall(); }

const GuardCheck& LastRefusal() { return gStore.save.refusal; }

void QueueStatRecord() {
    if (WallLines() == 0) {
        AppendStatRecord();
        return;
    }
    gStore.save.statQueued = true;
}
