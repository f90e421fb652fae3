// The store's run state: everything a run of the store keeps, in one record,
// so that a run, a test or a shell tool starts from a known state with
// ResetStore() (store/Wall.h). Each room of the store keeps its part here.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Host.h"
#include "store/Posts.h"
#include "store/Stats.h"
#include "store/Wall.h"

// The store's log lines: an ordinary one, and a failure (a file that can't be
// used, a change that is not saved).
inline void StoreLog(const char* text) { HostLog(HostLogInfo, text); }
inline void StoreLogError(const char* text) { HostLog(HostLogError, text); }

// Room for the longest path the store builds.
constexpr size_t StorePathMax = 1024;

// A run posts one line and a sysop touches a few; beyond this the run's wall
// is saved as it stands.
constexpr int MaxChanges = 64;

enum ChangeKind : uint8_t { ChangePosted, ChangeEdited };

struct Change {
    ChangeKind kind;
    int index;               // edited: where the line stands now in this run's wall
    OnelinerRecord before;   // edited: the line as it was before this run touched it
    OnelinerRecord after;    // the posted line, or the line as the sysop left it
    bool guarded;            // posted: the limits judge it under the lock
    Poster poster;           // guarded: who posts it
};

// The wall in memory and this run's changes to it.
struct WallState {
    OnelinerRecord lines[WallCapacity] = {};
    // The wall as loaded (or last saved), to notice a change nobody noted.
    OnelinerRecord loaded[WallCapacity] = {};
    Change changes[MaxChanges];
    int changeCount = 0;
    bool changesOverflowed = false;
    // The wall file is there but could not be read: this run never replaces it.
    bool unusable = false;
    bool unusableToldAtSave = false;
    // The wall file this run last read or wrote, to notice another node's save.
    HostFileInfo fileSeen = {};
    bool fileSeenKnown = false;
};

// The busy lock.
struct LockState {
    // The lock file this process created, while it holds it. It stays open
    // as long as it is held, so no other file can come to have its inode number.
    bool held = false;
    HostFileInfo info = {};
    HostFile file;
    // The run has to end: the lock waits have RunEndingLockWaitMs left in
    // all, of which endingWaitedMs are used.
    bool runEnding = false;
    uint32_t endingWaitedMs = 0;
    // QAXLINE.BSQ, open while this run waits its turn or holds the lock, and
    // whether the turn is this run's: then it alone of the waiting nodes
    // watches the busy lock, and it keeps the turn until the lock is gone.
    HostFile queue;
    bool firstInQueue = false;
};

// What the last save did.
struct SaveState {
    int droppedBySave = 0;   // of the last save that wrote the wall
    bool statQueued = false;
    // The last save dropped a guarded post, and why.
    bool refused = false;
    GuardCheck refusal;
};

// QAXLINE.PST as this run knows it.
struct PostsState {
    // Said once a run: the file is damaged, or can't be read or written.
    bool toldDamaged = false;
    bool toldUnusable = false;
    bool toldTooLarge = false;
    // The records of the file as last read, and which file that was.
    std::vector<PostRecord> cache;
    HostFileInfo cacheInfo = {};
    int cacheLeft = 0;
    bool cacheKnown = false;
};

struct StoreState {
    WallState wall;
    LockState lock;
    SaveState save;
    PostsState posts;
    StatRecord pendingStat = {};
};

extern StoreState gStore;
