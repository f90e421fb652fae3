// The wall in memory and in QAXLINE.Q22, the busy lock QAXLINE.BSY and the
// one-time import of QAXLINE.Q21.
//
// Several nodes share these files. A save takes the lock, reads the wall file
// again, re-applies this run's own changes to what it finds (so a line another
// node saved meanwhile survives), writes the result to a temporary file and
// renames it over the wall (so a crash never leaves a torn wall).
#include "store/Wall.h"

#include <cstring>

#include "config/Settings.h"
#include "host/HostData.h"
#include "store/Stats.h"

OnelinerRecord Wall[WallCapacity];
char WallFileName[128];
char LockFileName[128];
char StatsFileName[128];
char WallTempFileName[128];

namespace {

// A run posts one line and a sysop touches a few; beyond this the run's wall
// is saved as it stands.
constexpr int MaxChanges = 64;

enum ChangeKind : uint8_t { ChangePosted, ChangeEdited };

struct Change {
    ChangeKind kind;
    int index;               // edited: where the line stands now in this run's wall
    OnelinerRecord before;   // edited: the line as it was before this run touched it
    OnelinerRecord after;    // the posted line, or the line as the sysop left it
};

Change gChanges[MaxChanges];
int gChangeCount = 0;
bool gChangesOverflowed = false;
// The wall as loaded (or last saved), to notice changes nobody noted.
OnelinerRecord gLoaded[WallCapacity];

void Log(const char* text) { HostLog(0, text); }

bool SameRecord(const OnelinerRecord& a, const OnelinerRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void MakeVacancy(OnelinerRecord& r) {
    std::memset(r.text, 0, sizeof r.text);
    std::memcpy(r.text, "\xF0 VACANCY \xF0", 11);
    std::memset(r.attr, 0x08, sizeof r.attr);
    std::memset(r.writer, 0, sizeof r.writer);
    std::memcpy(r.writer, "Unknown", 7);
}

// Reads at most max whole records of the wall file into out. Returns the
// count, or -1 when the file does not open (*error tells why).
int ReadWallFile(OnelinerRecord* out, int max, int* error) {
    HostFile f(WallFileName, HostOpenRead);
    *error = f.error;
    if (!f.IsOpen()) return -1;
    int count = 0;
    while (count < max) {
        OnelinerRecord rec;
        if (!f.ReadAll(&rec, sizeof rec)) break;   // end, partial record or error
        out[count++] = rec;
    }
    return count;
}

// Imports QAXLINE.Q21 into Wall; -1 when it does not open.
int ReadOldWallFile(int max) {
    char name[128];
    FormatToField(name, sizeof name, "%sQAXLINE.Q21", HostSystemPath());
    HostFile f(name, HostOpenRead);
    if (!f.IsOpen()) return -1;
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

enum WaitResult { LockGone, LockStuck };

// Waits while the lock file exists. A lock older than StaleLockSeconds by its
// stamp, or seen unchanged for that long by this node's clock (the stamp may
// come from a machine whose clock runs ahead), is removed. The stamp alone
// never condemns a lock at first sight: with this node's clock ahead of the
// one that stamped it, a fresh lock looks old, and a node really saving takes
// its lock away (or the next node stamps a new one) before the next poll.
WaitResult WaitForLock(uint32_t interval) {
    bool watching = false;
    int64_t watchedStamp = 0, watchStart = 0;
    for (;;) {
        int64_t stamp = 0;
        long long size = 0;
        int error = HostErrNone;
        if (HostFileStat(LockFileName, &stamp, &size, &error) != 0) {
            if (error == HostErrNotFound) return LockGone;
            stamp = 0;   // there but not readable: only the watch can age it
        }
        int64_t now = HostTimeNow();
        const bool seenBefore = watching && stamp == watchedStamp;
        if (!seenBefore) {
            watching = true;
            watchedStamp = stamp;
            watchStart = now;
        }
        int64_t age = stamp != 0 ? now - stamp : 0;
        int64_t watched = now - watchStart;
        if ((seenBefore && age > StaleLockSeconds) || watched > StaleLockSeconds) {
            char msg[128];
            FormatToField(msg, sizeof msg, "QAXLine : Removing stale QAXLINE.BSY (%lld seconds old)",
                          (long long)(age > watched ? age : watched));
            Log(msg);
            int err = HostErrNone;
            if (HostFileRemove(LockFileName, &err) != 0 && err != HostErrNotFound) {
                Log("QAXLine : Can't remove stale QAXLINE.BSY");
                return LockStuck;
            }
            return LockGone;
        }
        HostSleepMs(interval);
    }
}

// Creates the lock file exclusively. False (logged) when it can't be had.
bool TakeLock() {
    for (;;) {
        if (WaitForLock(2000) == LockStuck) {
            Log("QAXLine : QAXLINE.BSY stays, the wall is not saved");
            return false;
        }
        HostFile lock(LockFileName, HostOpenCreateNew);
        if (lock.IsOpen()) {
            lock.WriteAll("QAX", 3);   // its existence is the lock; the text is a courtesy
            return true;
        }
        if (lock.error != HostErrExists) {
            Log("QAXLine : Can't create QAXLINE.BSY, the wall is not saved");
            return false;
        }
        // Another node took it between the wait and the create: wait again.
    }
}

void ReleaseLock() {
    int err = HostErrNone;
    if (HostFileRemove(LockFileName, &err) != 0 && err != HostErrNotFound)
        Log("QAXLine : Can't remove QAXLINE.BSY");
}

// Writes n records to the temporary file and renames it over the wall file.
// On any failure the old wall file stays as it was.
bool WriteWallFile(const OnelinerRecord* wall, int n) {
    bool ok = false;
    {
        HostFile f(WallTempFileName, HostOpenWrite);
        ok = f.IsOpen() && (n == 0 || f.WriteAll(wall, size_t(n) * sizeof(OnelinerRecord))) &&
             HostFileSync(f.handle) == 0;
        if (f.Close() != 0) ok = false;
        ok = ok && HostFileRename(WallTempFileName, WallFileName) == 0;
    }
    if (!ok) {
        HostFileRemove(WallTempFileName);
        Log("QAXLine : Can't write QAXLINE.Q22, the old wall is kept");
    }
    return ok;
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

// Applies this run's changes, in the order they were made, to wall.
void ReplayChanges(OnelinerRecord* wall, int n) {
    for (int i = 0; i < gChangeCount; ++i) {
        const Change& c = gChanges[i];
        if (c.kind == ChangePosted) {
            PushLine(wall, n, c.after);
            continue;
        }
        int at = FindLine(wall, n, c.index, c.before);
        if (at < 0) {
            Log("QAXLine : A line changed by the sysop has left the wall, change dropped");
            continue;
        }
        wall[at] = c.after;
    }
}

void ForgetChanges() {
    gChangeCount = 0;
    gChangesOverflowed = false;
}

// Takes the lock, builds the wall to write and writes it. An import writes the
// imported wall unless another node has created the wall file meanwhile.
void SaveUnderLock(bool import) {
    const int n = WallLines();
    if (!TakeLock()) return;

    OnelinerRecord merged[WallCapacity] = {};
    bool write = true;
    if (import) {
        int error = HostErrNone;
        int count = ReadWallFile(merged, n, &error);
        if (count >= 0) {
            // Another node imported first: take its wall.
            for (int i = count; i < n; ++i) MakeVacancy(merged[i]);
            write = false;
        } else if (error == HostErrNotFound) {
            std::memcpy(merged, Wall, sizeof merged);
        } else {
            std::memcpy(merged, Wall, sizeof merged);
            write = false;   // there but unreadable: leave it alone
        }
    } else if (gChangesOverflowed) {
        Log("QAXLine : Too many changes in one run, saving this node's wall as it stands");
        std::memcpy(merged, Wall, sizeof merged);
    } else {
        int error = HostErrNone;
        int count = ReadWallFile(merged, n, &error);
        if (count < 0 && error != HostErrNotFound) {
            Log("QAXLine : Can't read QAXLINE.Q22, saving this node's wall as it stands");
            std::memcpy(merged, Wall, sizeof merged);
        } else {
            for (int i = count < 0 ? 0 : count; i < n; ++i) MakeVacancy(merged[i]);
            ReplayChanges(merged, n);
        }
    }

    bool ok = !write || WriteWallFile(merged, n);
    ReleaseLock();
    if (!ok) return;
    std::memset(Wall, 0, sizeof Wall);
    std::memcpy(Wall, merged, size_t(n) * sizeof(OnelinerRecord));
    std::memcpy(gLoaded, Wall, sizeof gLoaded);
    ForgetChanges();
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
        WallFileName[0] = LockFileName[0] = StatsFileName[0] = WallTempFileName[0] = '\0';
        Log("QAXLine : System path too long");
        return;
    }
    FormatToField(WallFileName, sizeof WallFileName, "%sQAXLINE.Q22", path);
    FormatToField(LockFileName, sizeof LockFileName, "%sQAXLINE.BSY", path);
    FormatToField(StatsFileName, sizeof StatsFileName, "%sQAXLINE.STF", path);
    FormatToField(WallTempFileName, sizeof WallTempFileName, "%sQAXLINE.TMP", path);
}

void ResetWall() {
    std::memset(Wall, 0, sizeof Wall);
    std::memset(gLoaded, 0, sizeof gLoaded);
    std::memset(&PendingStat, 0, sizeof PendingStat);
    ForgetChanges();
}

void WaitWhileLocked(uint32_t interval) { WaitForLock(interval); }

void LoadWall() {
    const int n = WallLines();
    int error = HostErrNone;
    int count = ReadWallFile(Wall, n, &error);
    bool imported = false;
    // Only a wall file that is really missing calls for the import; one that
    // is there but unreadable must not be overwritten by the old version's.
    if (count < 0 && error == HostErrNotFound && WallFileName[0] != '\0') {
        count = ReadOldWallFile(n);
        imported = count >= 0;
    }
    if (count < 0) count = 0;
    for (int i = count; i < n; ++i) MakeVacancy(Wall[i]);
    std::memcpy(gLoaded, Wall, sizeof gLoaded);
    if (imported) SaveUnderLock(true);
}

void SaveWall() {
    if (gChangeCount == 0 && !gChangesOverflowed) {
        if (std::memcmp(Wall, gLoaded, size_t(WallLines()) * sizeof(OnelinerRecord)) != 0)
            Log("QAXLine : The wall changed without a noted change, not saved");
        return;
    }
    SaveUnderLock(false);
}

void NoteLinePosted(const OnelinerRecord& line) {
    if (gChangeCount == MaxChanges) {
        gChangesOverflowed = true;
        return;
    }
    for (int i = 0; i < gChangeCount; ++i)
        if (gChanges[i].kind == ChangeEdited) --gChanges[i].index;
    Change& c = gChanges[gChangeCount++];
    c.kind = ChangePosted;
    c.index = WallLines() - 1;
    std::memset(&c.before, 0, sizeof c.before);
    c.after = line;
}

void NoteLineChanged(int index, const OnelinerRecord& before) {
    if (index < 0 || index >= WallLines()) return;
    // A second change of the same line: one change from the first before to
    // the latest after.
    for (int i = gChangeCount - 1; i >= 0; --i) {
        Change& c = gChanges[i];
        if (c.kind == ChangeEdited && c.index == index && SameRecord(c.after, before)) {
            c.after = Wall[index];
            return;
        }
    }
    if (gChangeCount == MaxChanges) {
        gChangesOverflowed = true;
        return;
    }
    Change& c = gChanges[gChangeCount++];
    c.kind = ChangeEdited;
    c.index = index;
    c.before = before;
    c.after = Wall[index];
}
