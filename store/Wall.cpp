// The wall in memory and in QAXLINE.Q22, the busy lock QAXLINE.BSY and the
// one-time import of QAXLINE.Q21.
//
// Several nodes share these files. A save takes the lock, reads the wall file
// again, re-applies this run's own changes to what it finds (so a line another
// node saved meanwhile survives), writes the result under a temporary name of
// this process's own and renames it over the wall (so a crash never leaves a
// torn wall). A wall file that could not be read is never replaced.
#include "store/Wall.h"

#include <cstring>

#include "config/Settings.h"
#include "host/HostData.h"
#include "store/Posts.h"
#include "store/Stats.h"

OnelinerRecord Wall[WallCapacity];
char WallFileName[128];
char LockFileName[128];
char StatsFileName[128];

namespace {

// A run posts one line and a sysop touches a few; beyond this the run's wall
// is saved as it stands.
constexpr int MaxChanges = 64;
// A save that finds its lock taken from it starts again, this many times.
constexpr int MaxSaveAttempts = 3;
constexpr size_t PathMax = 1024;

enum ChangeKind : uint8_t { ChangePosted, ChangeEdited };

struct Change {
    ChangeKind kind;
    int index;               // edited: where the line stands now in this run's wall
    OnelinerRecord before;   // edited: the line as it was before this run touched it
    OnelinerRecord after;    // the posted line, or the line as the sysop left it
    bool guarded;            // posted: the limits judge it under the lock
    Poster poster;           // guarded: who posts it
};

Change gChanges[MaxChanges];
int gChangeCount = 0;
bool gChangesOverflowed = false;
int gDroppedBySave = 0;   // of the last save that wrote the wall
bool gStatQueued = false;
// The last save dropped a guarded post, and why.
bool gRefused = false;
GuardCheck gRefusal;
// The wall file is there but could not be read: this run never replaces it.
bool gWallUnusable = false;
bool gUnusableToldAtSave = false;

// The wall as loaded (or last saved), to notice a change nobody noted.
OnelinerRecord gLoaded[WallCapacity];
// The wall file this run last read or wrote, to notice another node's save.
HostFileInfo gFileSeen;
bool gFileSeenKnown = false;

// The run has to end: the lock waits have RunEndingLockWaitMs left in all,
// of which gEndingWaitedMs are used.
bool gRunEnding = false;
uint32_t gEndingWaitedMs = 0;

// The lock file this process created, while it holds it. It stays open as
// long as it is held, so no other file can come to have its inode number.
bool gLockHeld = false;
HostFileInfo gLock;
HostFile gLockFile;

void Log(const char* text) { HostLog(0, text); }
// A failure: a file that can't be used, a change that is not saved.
void LogError(const char* text) { HostLog(HostLogError, text); }

bool SameRecord(const OnelinerRecord& a, const OnelinerRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameFile(const HostFileInfo& a, const HostFileInfo& b) { return SameStoreFile(a, b); }

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The wall file can't be used: said once, and no save of this run replaces it.
void MarkUnusable(const char* path, int error) {
    char msg[256];
    FormatToField(msg, sizeof msg, "QAXLine : Can't read %s (%s), it is left as it is and nothing is saved to it",
                  BaseName(path), error == HostErrNotFound ? "a symlink to nothing" : HostFileErrorText(error));
    if (!gWallUnusable) LogError(msg);
    gWallUnusable = true;
}

enum ReadResult { ReadOk, ReadMissing, ReadUnusable };

// Reads at most max whole records of the wall file at path into out; *count
// is how many. A partial record at the end is no record.
ReadResult ReadWallFile(const char* path, OnelinerRecord* out, int max, int* count, int* error) {
    *count = 0;
    HostFile f(path, HostOpenRead);
    *error = f.error;
    gFileSeenKnown = false;
    if (!f.IsOpen()) return f.error == HostErrNotFound ? ReadMissing : ReadUnusable;
    gFileSeenKnown = HostFileHandleInfo(f.handle, &gFileSeen) == 0;
    while (*count < max) {
        OnelinerRecord rec;
        long n = f.ReadUpTo(&rec, sizeof rec);
        if (n < 0) {
            *error = HostFileLastError();
            if (*error == HostErrNone) *error = HostErrIo;
            return ReadUnusable;
        }
        if (n < long(sizeof rec)) break;   // the end, or a partial record
        out[(*count)++] = rec;
    }
    return ReadOk;
}

// Imports QAXLINE.Q21 into Wall; -1 when there is none to import.
int ReadOldWallFile(int max) {
    char name[128];
    FormatToField(name, sizeof name, "%sQAXLINE.Q21", HostSystemPath());
    HostFile f(name, HostOpenRead);
    if (!f.IsOpen()) {
        if (f.error != HostErrNotFound) {
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't read QAXLINE.Q21 (%s), not imported",
                          HostFileErrorText(f.error));
            LogError(msg);
        }
        return -1;
    }
    Log("QAXLine : Importing QAXLINE.Q21");
    int count = 0;
    while (count < max) {
        OldOnelinerRecord old;
        if (!f.ReadAll(&old, sizeof old)) break;
        OnelinerRecord& r = Wall[count++];
        std::memcpy(r.text, old.text, sizeof r.text);
        std::memcpy(r.attr, old.attr, sizeof r.attr);
        std::memcpy(r.writer, old.writer, sizeof r.writer);
        r.day = r.month = r.year = r.hour = r.minute = 0;
    }
    return count;
}

// --- the busy lock ------------------------------------------------------------

// Whether the lock file is still the one this process created.
bool LockIsOurs() {
    if (!gLockHeld) return false;
    HostFileInfo now;
    if (HostFileInfoOf(LockFileName, false, &now) != 0) return false;
    return now.device == gLock.device && now.inode == gLock.inode;
}

enum BreakResult { BreakDone, BreakNotThere, BreakStuck };

// Moves the lock judged stale aside under a name of this process's own and
// removes it only when what was moved is still that very file, unchanged;
// anything else (a lock another node has just made) is put back. So a stale
// lock is removed once, by one node, and a live one never.
BreakResult BreakStaleLock(const HostFileInfo& stale, int64_t age) {
    // The nodes that judge one lock stale take turns through an advisory lock
    // on it, and one that finds it already removed leaves it: so only one
    // moves it aside, and none moves a fresh lock made in its place. (A lock
    // that is no regular file, a dangling symlink say, goes without the turns:
    // opening it would follow the link.)
    HostFile held;
    if (stale.type == HostTypeRegular) {
        held.handle = HostFileOpen(LockFileName, HostOpenRead, &held.error);
        if (held.error == HostErrNotFound) return BreakNotThere;   // gone already
    }
    if (held.IsOpen()) {
        HostFileInfo now;
        if (HostFileHandleInfo(held.handle, &now) != 0 || !SameFile(now, stale)) return BreakNotThere;
        if (HostFileLock(held.handle) != 0) return BreakNotThere;
        if (HostFileHandleInfo(held.handle, &now) != 0 || now.links == 0) return BreakNotThere;
    }
    char aside[160];
    FormatToField(aside, sizeof aside, "%s.%lld", LockFileName, (long long)HostProcessId());
    if (HostFileRename(LockFileName, aside) != 0) {
        if (HostFileLastError() == HostErrNotFound) return BreakNotThere;   // another node was first
        char msg[160];
        FormatToField(msg, sizeof msg, "QAXLine : Can't remove stale QAXLINE.BSY (%lld seconds old): %s",
                      (long long)age, HostFileErrorText(HostFileLastError()));
        LogError(msg);
        return BreakStuck;
    }
    HostFileInfo moved;
    int movedError = HostErrNone;
    if (HostFileInfoOf(aside, false, &moved, &movedError) != 0 && movedError == HostErrNotFound)
        return BreakNotThere;   // taken for a dead node's leftover by a file system that keeps no change time
    if (movedError == HostErrNone && SameFile(moved, stale)) {
        // A node that saved meanwhile may have taken it for a dead node's
        // leftover, removed it and said so (when this node had no turn on
        // it: a lock it may not open).
        int removeError = HostErrNone;
        if (HostFileRemove(aside, &removeError) != 0) {
            if (removeError == HostErrNotFound) return BreakDone;
            // What can't be removed (a directory with something in it) goes
            // back to the lock's name rather than stay aside unseen.
            char msg[192];
            FormatToField(msg, sizeof msg, "QAXLine : Can't remove stale QAXLINE.BSY (%lld seconds old): %s",
                          (long long)age, HostFileErrorText(removeError));
            LogError(msg);
            if (HostFileRenameNoReplace(aside, LockFileName) != 0)
                LogError("QAXLine : A stale QAXLINE.BSY that can't be removed could not be put back either");
            return BreakStuck;
        }
        char msg[128];
        FormatToField(msg, sizeof msg, "QAXLine : Removing stale QAXLINE.BSY (%lld seconds old)", (long long)age);
        Log(msg);
        return BreakDone;
    }
    int error = HostErrNone;
    if (HostFileRenameNoReplace(aside, LockFileName, &error) != 0) {
        // A third node made a lock while this one was aside: the node that
        // made the one moved finds its lock gone before it writes, and saves
        // again.
        HostFileRemove(aside);
        LogError("QAXLine : A fresh QAXLINE.BSY was moved aside and could not be put back");
    }
    return BreakNotThere;
}

enum WaitResult { LockGone, LockStuck, LockWaitEnded };

// Waits while the lock file exists (anything at its name, a dangling symlink
// too). A lock older than StaleLockSeconds by its stamp, or seen unchanged for
// that long by this node's clock (the stamp may come from a machine whose
// clock runs ahead), is broken. The stamp alone never condemns a lock at first
// sight: with this node's clock ahead of the one that stamped it, a fresh lock
// looks old, and a node really saving takes its lock away (or the next node
// makes a new one) before the next look. Once the run has to end, the waits
// give up (LockWaitEnded) when their short time is used up.
WaitResult WaitForLock(uint32_t interval) {
    bool watching = false;
    HostFileInfo watched;
    int64_t watchStart = 0;
    for (;;) {
        HostFileInfo info;
        int error = HostErrNone;
        if (HostFileInfoOf(LockFileName, false, &info, &error) != 0) {
            if (error == HostErrNotFound) return LockGone;
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't look at QAXLINE.BSY (%s)", HostFileErrorText(error));
            LogError(msg);
            return LockStuck;
        }
        const int64_t now = HostTimeNow();
        const bool seenBefore = watching && SameFile(info, watched);
        if (!seenBefore) {
            watching = true;
            watched = info;
            watchStart = now;
        }
        const int64_t age = now - info.mtime;
        const int64_t watchedFor = now - watchStart;
        if ((seenBefore && age > StaleLockSeconds) || watchedFor > StaleLockSeconds) {
            if (BreakStaleLock(info, age > watchedFor ? age : watchedFor) == BreakStuck) return LockStuck;
            watching = false;
            continue;
        }
        uint32_t step = interval;
        if (gRunEnding) {
            // A save another node is in the middle of takes milliseconds:
            // it still gets its moment, a lock held longer does not hold up
            // the end of the run.
            if (gEndingWaitedMs >= RunEndingLockWaitMs) return LockWaitEnded;
            if (step > RunEndingLockWaitMs / 10) step = RunEndingLockWaitMs / 10;
            gEndingWaitedMs += step;
        }
        HostSleepUntilGone(LockFileName, step);
    }
}

// Creates the lock file exclusively (or finds it is still the one this
// process made). False (logged) when it can't be had.
bool TakeLock() {
    if (LockIsOurs()) return true;
    gLockHeld = false;
    for (;;) {
        const WaitResult waited = WaitForLock(2000);
        if (waited == LockWaitEnded) {
            LogError("QAXLine : The run is ending while another node holds QAXLINE.BSY, the wall is not saved");
            return false;
        }
        if (waited == LockStuck) {
            LogError("QAXLine : QAXLINE.BSY stays, the wall is not saved");
            return false;
        }
        gLockFile.Close();
        HostFile& lock = gLockFile;
        lock.handle = HostFileOpen(LockFileName, HostOpenCreateNew, &lock.error);
        if (lock.IsOpen()) {
            lock.WriteAll("QAX", 3);   // its existence is the lock; the text is a courtesy
            gLockHeld = HostFileHandleInfo(lock.handle, &gLock) == 0;
            if (!gLockHeld) {
                lock.Close();
                HostFileRemove(LockFileName);
                LogError("QAXLine : Can't look at the QAXLINE.BSY just made, the wall is not saved");
                return false;
            }
            return true;
        }
        if (lock.error != HostErrExists) {
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't create QAXLINE.BSY (%s), the wall is not saved",
                          HostFileErrorText(lock.error));
            LogError(msg);
            return false;
        }
        // Another node took it between the wait and the create: wait again.
    }
}

// Removes the lock, when it is still this process's own.
void ReleaseLock() {
    if (!gLockHeld) return;
    const bool ours = LockIsOurs();
    gLockHeld = false;
    if (!ours) {
        gLockFile.Close();
        Log("QAXLine : QAXLINE.BSY is no longer this node's, left in place");
        return;
    }
    int err = HostErrNone;
    if (HostFileRemove(LockFileName, &err) != 0 && err != HostErrNotFound)
        LogError("QAXLine : Can't remove QAXLINE.BSY");
    gLockFile.Close();
}

// --- writing ------------------------------------------------------------------

struct Leftovers {
    const char* dir;        // the directory's path up to and with its final '/'
    size_t dirLength;
    const char* tempBase;   // temporaries are tempBase + digits; null: none here
    bool systemFiles;       // the system directory: locks moved aside, the old shared temporary
    const char* ownTemp;    // this process's own, never removed
};

bool AllDigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

bool StartsWithThenDigits(const char* name, const char* start) {
    size_t n = std::strlen(start);
    return std::strncmp(name, start, n) == 0 && AllDigits(name + n);
}

// A dead node's leftover, once it is old enough that no node can still be at
// work on it: its new wall, a lock it moved aside, or the shared temporary of
// earlier versions.
void RemoveIfLeftover(const char* name, void* context) {
    const Leftovers& l = *static_cast<const Leftovers*>(context);
    bool leftover = (l.tempBase && StartsWithThenDigits(name, l.tempBase)) ||
                    (l.systemFiles && (StartsWithThenDigits(name, "QAXLINE.BSY.") || std::strcmp(name, "QAXLINE.TMP") == 0 ||
                                       StartsWithThenDigits(name, "QAXLINE.PST.tmp")));
    if (!leftover) return;
    char path[PathMax + 64];
    FormatToField(path, sizeof path, "%.*s%s", int(l.dirLength), l.dir, name);
    if (std::strcmp(path, l.ownTemp) == 0) return;
    HostFileInfo info;
    if (HostFileInfoOf(path, false, &info) != 0 || info.type != HostTypeRegular) return;
    // A lock moved aside keeps its stamp: an old one was stale when it was
    // moved (a breaker that finds it gone leaves the lock's name alone), a
    // young one may still be put back.
    if (HostTimeNow() - info.mtime <= StaleLockSeconds) return;
    // A node that is breaking it holds the turns on it from before the move
    // until it has removed it: that break is its to log, not a leftover.
    HostFile held;
    if (StartsWithThenDigits(name, "QAXLINE.BSY.")) {
        held.handle = HostFileOpen(path, HostOpenRead, &held.error);
        HostFileInfo now;
        if (!held.IsOpen() || HostFileTryLock(held.handle) != 0 || HostFileHandleInfo(held.handle, &now) != 0 ||
            !SameFile(now, info) || now.links == 0)
            return;
    }
    if (HostFileRemove(path) == 0) {
        char msg[192];
        FormatToField(msg, sizeof msg, "QAXLine : Removed %s, left by a node that stopped", name);
        Log(msg);
    }
}

void RemoveLeftovers(const Leftovers& l) {
    char dir[PathMax];
    if (l.dirLength == 0) CopyToField(dir, sizeof dir, ".");
    else FormatToField(dir, sizeof dir, "%.*s", int(l.dirLength), l.dir);
    HostFileList(dir, RemoveIfLeftover, const_cast<Leftovers*>(&l));
}

bool WallTarget(char* target, size_t size) { return StoreTarget(WallFileName, target, size); }

enum WriteResult { Written, WriteFailed, LockLost };

// This process's own temporary name for target.
void TempNameOf(const char* target, char* temp, size_t size) {
    FormatToField(temp, size, "%s.tmp%lld", target, (long long)HostProcessId());
}

// Writes n records under this process's own temporary name beside target,
// with the old file's mode and owner, and renames it over target. On any
// failure the old wall file stays as it was.
WriteResult WriteWallFile(const char* target, const OnelinerRecord* wall, int n) {
    char temp[PathMax + 32];
    TempNameOf(target, temp, sizeof temp);
    char tempBase[PathMax];
    FormatToField(tempBase, sizeof tempBase, "%s.tmp", BaseName(target));
    const size_t targetDir = size_t(BaseName(target) - target);
    const size_t systemDir = size_t(BaseName(LockFileName) - LockFileName);
    const bool sameDir = targetDir == systemDir && std::strncmp(target, LockFileName, targetDir) == 0;
    RemoveLeftovers(Leftovers{LockFileName, systemDir, sameDir ? tempBase : nullptr, true, temp});
    if (!sameDir) RemoveLeftovers(Leftovers{target, targetDir, tempBase, false, temp});

    int error = HostErrNone;
    const LockedWriteResult result = ReplaceUnderLock(target, wall, size_t(n) * sizeof(OnelinerRecord), &error);
    if (result == LockedWriteLockLost) {
        Log("QAXLine : QAXLINE.BSY was taken from this node, saving again");
        return LockLost;
    }
    if (result == LockedWriteFailed) {
        char msg[192];
        FormatToField(msg, sizeof msg, "QAXLine : Can't write QAXLINE.Q22 (%s), the old wall is kept",
                      HostFileErrorText(error));
        LogError(msg);
        return WriteFailed;
    }
    // Under the lock no other node renames a wall over it: what is there now
    // is the file this run wrote.
    gFileSeenKnown = HostFileInfoOf(target, true, &gFileSeen) == 0;
    // The new wall is in place; a crash could still lose the rename.
    if (result == LockedWrittenUnsynced) {
        char msg[192];
        FormatToField(msg, sizeof msg, "QAXLine : Can't sync the directory of QAXLINE.Q22 (%s)",
                      HostFileErrorText(error));
        LogError(msg);
    }
    return Written;
}

// The line the sysop changed, found again in wall: the record equal to
// before, at its own index if it is still there, else the nearest one (lower
// first: newer lines push lines up). -1 when it has left the wall.
int FindLine(const OnelinerRecord* wall, int n, int index, const OnelinerRecord& before) {
    int best = -1, bestDistance = 0;
    for (int j = 0; j < n; ++j) {
        if (!SameRecord(wall[j], before)) continue;
        int distance = j > index ? j - index : index - j;
        if (best < 0 || distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

void PushLine(OnelinerRecord* wall, int n, const OnelinerRecord& line) {
    if (n <= 0) return;
    std::memmove(&wall[0], &wall[1], size_t(n - 1) * sizeof(OnelinerRecord));
    wall[n - 1] = line;
}

// Applies this run's changes, in the order they were made, to wall; a
// guarded post the limits refuse is left out, and a sysop's change whose
// line has left the wall is dropped (counted in *dropped). The number applied.
//
// Without posts (a reload, not under the lock) every post is applied, the
// limits being judged when it is saved, and wall is to become this run's
// wall: each change of a line follows that line there, as the edits
// themselves keep it, and the save that drops a change says so.
int ReplayChanges(OnelinerRecord* wall, int n, PostsUnderLock* posts, int* dropped) {
    const bool reload = posts == nullptr;
    int applied = 0;
    int index[MaxChanges];
    *dropped = 0;
    for (int i = 0; i < gChangeCount; ++i) {
        const Change& c = gChanges[i];
        index[i] = c.index;
        if (c.kind == ChangePosted) {
            if (!reload && c.guarded && !AdmitUnderLock(posts, c.poster, wall, n, c.after, &gRefusal)) {
                gRefused = true;
                gStatQueued = false;   // no line, no count
                continue;
            }
            PushLine(wall, n, c.after);
            for (int j = 0; j < i; ++j)
                if (gChanges[j].kind == ChangeEdited) --index[j];
            ++applied;
            continue;
        }
        int at = FindLine(wall, n, c.index, c.before);
        if (at < 0) {
            if (!reload) Log("QAXLine : A line changed by the sysop has left the wall, change dropped");
            ++*dropped;
            continue;
        }
        wall[at] = c.after;
        index[i] = at;
        ++applied;
    }
    if (reload)
        for (int i = 0; i < gChangeCount; ++i) gChanges[i].index = index[i];
    return applied;
}

void ForgetChanges() {
    gChangeCount = 0;
    gChangesOverflowed = false;
}

void AppendQueuedStat() {
    if (!gStatQueued) return;
    gStatQueued = false;
    AppendStatRecord();
}

// Takes the lock, builds the wall to write and writes it. An import writes the
// imported wall unless another node has created the wall file meanwhile.
bool SaveUnderLock(bool import) {
    const int n = WallLines();
    for (int attempt = 0; attempt < MaxSaveAttempts; ++attempt) {
        if (!TakeLock()) return false;

        char target[PathMax];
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
        gRefused = false;
        PostsUnderLock posts;
        if (import) {
            if (read == ReadOk) {
                // Another node imported first: take its wall.
                for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
                write = false;
            } else {
                std::memcpy(merged, Wall, sizeof merged);
            }
        } else if (gChangesOverflowed) {
            Log("QAXLine : Too many changes in one run, saving this node's wall as it stands");
            std::memcpy(merged, Wall, sizeof merged);
        } else {
            for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
            // Nothing to write when all there was is a post the limits refused.
            if (ReplayChanges(merged, n, &posts, &dropped) == 0 && gRefused) write = false;
        }

        WriteResult result = write ? WriteWallFile(target, merged, n) : Written;
        if (result == LockLost) continue;
        if (result == Written && write) {
            SavePostsUnderLock(&posts, merged, n);
            AppendQueuedStat();
        }
        ReleaseLock();
        if (result != Written) return false;
        gDroppedBySave = dropped;
        std::memset(Wall, 0, sizeof Wall);
        std::memcpy(Wall, merged, size_t(n) * sizeof(OnelinerRecord));
        std::memcpy(gLoaded, Wall, sizeof gLoaded);
        ForgetChanges();
        return true;
    }
    LogError("QAXLine : QAXLINE.BSY was taken from this node again and again, the wall is not saved");
    return false;
}

Change* NewChange() {
    if (gChangeCount == MaxChanges) {
        gChangesOverflowed = true;
        return nullptr;
    }
    Change* c = &gChanges[gChangeCount++];
    c->guarded = false;
    return c;
}

}  // namespace

int WallLines() {
    int n = gSettings.NumLines;
    return n > WallCapacity ? WallCapacity : n;
}

void BuildFileNames() {
    const char* path = HostSystemPath();
    // A name cut to its buffer could name another file (the lock and the wall
    // would become one): with a path that long every name is left empty.
    if (std::strlen(path) + std::strlen("QAXLINE.Q22") >= sizeof WallFileName) {
        WallFileName[0] = LockFileName[0] = StatsFileName[0] = PostsFileName[0] = '\0';
        LogError("QAXLine : System path too long");
        return;
    }
    FormatToField(WallFileName, sizeof WallFileName, "%sQAXLINE.Q22", path);
    FormatToField(LockFileName, sizeof LockFileName, "%sQAXLINE.BSY", path);
    FormatToField(StatsFileName, sizeof StatsFileName, "%sQAXLINE.STF", path);
    FormatToField(PostsFileName, sizeof PostsFileName, "%sQAXLINE.PST", path);
}

void ResetWall() {
    std::memset(Wall, 0, sizeof Wall);
    std::memset(gLoaded, 0, sizeof gLoaded);
    gFileSeenKnown = false;
    std::memset(&PendingStat, 0, sizeof PendingStat);
    ForgetChanges();
    gDroppedBySave = 0;
    gStatQueued = false;
    gRefused = false;
    gRefusal = GuardCheck{};
    ResetPosts();
    gWallUnusable = false;
    gUnusableToldAtSave = false;
    gLockHeld = false;
    gLockFile.Close();
    gRunEnding = false;
    gEndingWaitedMs = 0;
}

void NoteRunEnding() { gRunEnding = true; }

void LogUnsavedChanges() {
    for (int i = 0; i < gChangeCount; ++i) {
        const Change& c = gChanges[i];
        char msg[192];
        if (c.kind == ChangePosted) {
            FormatToField(msg, sizeof msg, "QAXLine : Not saved on the wall: a line by %.*s",
                          int(sizeof c.after.writer), c.after.writer);
            LogError(msg);
            FormatToField(msg, sizeof msg, "              %.*s", int(sizeof c.after.text), c.after.text);
            LogError(msg);
        } else {
            FormatToField(msg, sizeof msg, "QAXLine : Not saved on the wall: the sysop's change of line %d",
                          c.index + 1);
            LogError(msg);
        }
    }
    if (gChangesOverflowed) LogError("QAXLine : Not saved on the wall: more changes than are listed");
}

void WaitWhileLocked(uint32_t interval) { WaitForLock(interval); }

void MakeVacancy(OnelinerRecord& r) {
    std::memset(r.text, 0, sizeof r.text);
    std::memcpy(r.text, "\xF0 VACANCY \xF0", 11);
    std::memset(r.attr, 0x08, sizeof r.attr);
    std::memset(r.writer, 0, sizeof r.writer);
    std::memcpy(r.writer, "Unknown", 7);
}

bool IsVacancy(const OnelinerRecord& r) {
    return std::memcmp(r.text, "\xF0 VACANCY \xF0", 12) == 0 && std::strncmp(r.writer, "Unknown", sizeof r.writer) == 0;
}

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
    std::memcpy(gLoaded, Wall, sizeof gLoaded);
    if (imported) SaveUnderLock(true);
}

bool WallHasUnsavedChanges() { return gChangeCount > 0 || gChangesOverflowed; }

bool WallFileChanged() {
    if (gWallUnusable || WallFileName[0] == '\0') return false;
    HostFileInfo now;
    int error = HostErrNone;
    const bool there = HostFileInfoOf(WallFileName, true, &now, &error) == 0;
    if (!there || !gFileSeenKnown) return there != gFileSeenKnown;
    return !SameFile(now, gFileSeen);
}

bool ReloadWall() {
    if (gWallUnusable || WallFileName[0] == '\0') return false;
    const int n = WallLines();
    OnelinerRecord merged[WallCapacity] = {};
    int count = 0, error = HostErrNone;
    if (ReadWallFile(WallFileName, merged, n, &count, &error) == ReadUnusable) {
        MarkUnusable(WallFileName, error);
        return false;
    }
    // This run's wall: the file's lines, a vacancy where it has none, and
    // this run's changes on top (past the list's room, the wall as it stands).
    if (gChangesOverflowed) {
        std::memcpy(merged, Wall, sizeof merged);
    } else {
        for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
        int dropped = 0;
        ReplayChanges(merged, n, nullptr, &dropped);
    }
    const bool changed = std::memcmp(merged, Wall, sizeof(OnelinerRecord) * size_t(n)) != 0;
    std::memcpy(Wall, merged, sizeof(OnelinerRecord) * size_t(n));
    if (!WallHasUnsavedChanges()) std::memcpy(gLoaded, Wall, sizeof gLoaded);
    return changed;
}

int ChangesDroppedBySave() { return gDroppedBySave; }

SaveResult CommitWall() {
    if (!WallHasUnsavedChanges()) {
        if (std::memcmp(Wall, gLoaded, size_t(WallLines()) * sizeof(OnelinerRecord)) != 0)
            LogError("QAXLine : The wall changed without a noted change, not saved");
        return SaveNothing;
    }
    if (gWallUnusable) {
        if (!gUnusableToldAtSave)
            LogError("QAXLine : The wall file could not be read, this run's changes are not saved");
        gUnusableToldAtSave = true;
    } else if (SaveUnderLock(false)) {
        return gRefused ? SaveRefused : SaveDone;
    }
    // A line or a change the caller made is not in the wall file: whoever
    // started the run hears of it too.
    HostRunFailed(HostFailedSave);
    return SaveFailed;
}

SaveResult SaveWall() { return CommitWall(); }

void PostLine(const OnelinerRecord& line) {
    const int n = WallLines();
    // A wall of no lines has no place for it, but the post is still a
    // change: its save writes the wall as it stands, empty.
    PushLine(Wall, n, line);
    Change* c = NewChange();
    if (!c) return;
    for (int i = 0; i + 1 < gChangeCount; ++i)
        if (gChanges[i].kind == ChangeEdited) --gChanges[i].index;
    c->kind = ChangePosted;
    c->index = n - 1;
    std::memset(&c->before, 0, sizeof c->before);
    c->after = line;
}

void PostGuardedLine(const OnelinerRecord& line, const Poster& poster) {
    const int before = gChangeCount;
    PostLine(line);
    if (gChangeCount == before) return;
    gChanges[gChangeCount - 1].guarded = true;
    gChanges[gChangeCount - 1].poster = poster;
}

const GuardCheck& LastRefusal() { return gRefusal; }

bool StoreTarget(const char* name, char* target, size_t size) {
    HostFileInfo link;
    if (HostFileInfoOf(name, false, &link) == 0 && link.type == HostTypeSymlink)
        return HostFileResolve(name, target, size) == 0;
    CopyToField(target, size, name);
    return true;
}

bool SameStoreFile(const HostFileInfo& a, const HostFileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime == b.mtime &&
           a.mtimeNs == b.mtimeNs && a.type == b.type;
}

LockedWriteResult ReplaceUnderLock(const char* target, const void* bytes, size_t size, int* error) {
    char temp[PathMax + 32];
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
    if (ok && !LockIsOurs()) {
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

void ChangeLine(int index, const OnelinerRecord& line) {
    if (index < 0 || index >= WallLines()) return;
    const OnelinerRecord before = Wall[index];
    Wall[index] = line;
    // A second change of the same line: one change from the first before to
    // the latest after.
    for (int i = gChangeCount - 1; i >= 0; --i) {
        Change& c = gChanges[i];
        if (c.kind == ChangeEdited && c.index == index && SameRecord(c.after, before)) {
            c.after = line;
            return;
        }
    }
    Change* c = NewChange();
    if (!c) return;
    c->kind = ChangeEdited;
    c->index = index;
    c->before = before;
    c->after = line;
}

void QueueStatRecord() {
    if (WallLines() == 0) {
        AppendStatRecord();
        return;
    }
    gStatQueued = true;
}
