// The wall: its record, the file QAXLINE.Q22, the busy lock QAXLINE.BSY and
// the one-time import of QAXLINE.Q21.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/BanList.h"
#include "host/Host.h"

// OFFSET SIZE FIELD
//    0    80  text, CP437, NUL-terminated (at most 79 characters)
//   80    80  attr, one TextAttr per character
//  160    26  writer, NUL-terminated (at most 25 characters)
//  186     1  day 1-31
//  187     1  month 1-12
//  188     1  year, years since 1900
//  189     1  hour 0-23
//  190     1  minute 0-59
struct OnelinerRecord {
    char text[80];
    TextAttr attr[80];
    char writer[26];
    uint8_t day, month, year, hour, minute;
};
static_assert(sizeof(OnelinerRecord) == 191);
static_assert(offsetof(OnelinerRecord, attr) == 80);
static_assert(offsetof(OnelinerRecord, writer) == 160);
static_assert(offsetof(OnelinerRecord, day) == 186);
static_assert(offsetof(OnelinerRecord, month) == 187);
static_assert(offsetof(OnelinerRecord, year) == 188);
static_assert(offsetof(OnelinerRecord, hour) == 189);
static_assert(offsetof(OnelinerRecord, minute) == 190);

// The previous version's record: text, attr and writer, no date.
struct OldOnelinerRecord {
    char text[80];
    TextAttr attr[80];
    char writer[26];
};
static_assert(sizeof(OldOnelinerRecord) == 186);
static_assert(offsetof(OldOnelinerRecord, attr) == 80);
static_assert(offsetof(OldOnelinerRecord, writer) == 160);

constexpr int WallCapacity = 24;

// Index 0 is the oldest line (top row); only WallLines() of them are in use.
extern OnelinerRecord Wall[WallCapacity];

// Full names, built at start-up from HostSystemPath.
extern char WallFileName[128];
extern char LockFileName[128];
extern char StatsFileName[128];

// No save holds the lock this long: an older lock file was left behind by a
// node that stopped in the middle of a save, and is removed. Files a node
// that stopped left behind (its new wall, a lock it moved aside) are removed
// once they are this old.
constexpr int64_t StaleLockSeconds = 30;

// Once the run has to end, the waits for the lock take this long in all
// before they give up: a save another node is making ends well within it.
constexpr uint32_t RunEndingLockWaitMs = 1000;

// NumLines, never more than the wall's capacity.
int WallLines();

// Builds the three file names from HostSystemPath.
void BuildFileNames();

// Zero-fills the wall and the statistics record and forgets this run's
// changes (start of a run).
void ResetWall();

// Reads the wall. A wall file that is there but can't be read (permissions,
// a directory, FIFO or device, a read error) is logged; the run shows what
// could be read and no save of this run replaces the file.
void LoadWall();
void WaitWhileLocked(uint32_t interval);

// The run has to end from the outside: from now on a wait for the lock
// gives up once RunEndingLockWaitMs are used, and the save that waited fails.
void NoteRunEnding();
// Logs, as errors, each change of this run that is not in the wall file: a
// posted line with its writer and text, a sysop's change by its line (the
// shut-down's last word when its save failed).
void LogUnsavedChanges();

// The one place the wall is edited. Each edit is noted, so that a save can
// re-apply it to the wall another node may have written meanwhile.
// A posted line enters at the bottom; the oldest line drops off the top. A
// wall of no lines (NumLines 0) shows no line, and its save writes an empty
// wall file.
void PostLine(const OnelinerRecord& line);
// A sysop's change: line in place of Wall[index].
void ChangeLine(int index, const OnelinerRecord& line);
// A line of an empty place on the wall.
void MakeVacancy(OnelinerRecord& line);
bool IsVacancy(const OnelinerRecord& line);
// A line posted as PostLine does, whose limits (gGuard) the save judges
// again under the lock with the records of QAXLINE.PST: one they refuse is
// dropped, and the save says SaveRefused.
void PostGuardedLine(const OnelinerRecord& line, const Poster& poster);

enum SaveResult : uint8_t {
    SaveNothing,   // no change to save
    SaveDone,      // the changes are in the wall file; Wall is what was written
    SaveFailed,    // logged and told to the host; the changes stay noted for a later save
    SaveRefused,   // a guarded post was dropped (LastRefusal says why); the rest is saved
};
// Writes this run's changes to the wall file now, under the lock: the file is
// read again, the changes re-applied to it and the result written under a
// temporary name and renamed into place. Wall becomes the wall written.
SaveResult CommitWall();
// The shut-down's save of whatever is not yet committed.
SaveResult SaveWall();

// For the store's files kept under the lock (the wall, QAXLINE.PST): size
// bytes written under this process's own temporary name beside target, with
// the old file's mode and owner, and renamed over it while the lock is still
// this node's. On a failure the old file stays as it was (*error says why).
enum LockedWriteResult : uint8_t {
    LockedWritten,
    LockedWrittenUnsynced,   // in place, but the directory's sync failed (*error)
    LockedWriteFailed,
    LockedWriteLockLost,    // the lock was taken from this node: nothing replaced
};
LockedWriteResult ReplaceUnderLock(const char* target, const void* bytes, size_t size, int* error);
// Where the store's file name really lives, for ReplaceUnderLock: the target
// of a symlink at name (so the link stays and the target is replaced), else
// name itself. False (HostFileLastError) when the link can't be resolved or
// may not be followed.
bool StoreTarget(const char* name, char* target, size_t size);
// The same file, unchanged: its identity and what a write would change.
bool SameStoreFile(const HostFileInfo& a, const HostFileInfo& b);
// Whether this run has changes that are not in the wall file.
bool WallHasUnsavedChanges();
// How many of its changes the last save that wrote the wall had to drop
// (logged) because the line a change was made on had left the wall.
int ChangesDroppedBySave();

// Whether the wall file is another than the one this run last read or
// wrote: another node has saved since.
bool WallFileChanged();
// Reads the wall file again and merges this run's unsaved changes into it
// as a save does: Wall becomes what a save would write now. True when Wall
// changed. A file that can't be read is logged, and no save of this run
// replaces it (as at the start).
bool ReloadWall();

// The statistics record of the line just posted (PendingStat) is appended by
// the save that puts the line into the wall file, right after it, so that the
// log never counts a line the wall did not get; at once when the wall has no
// lines.
void QueueStatRecord();
