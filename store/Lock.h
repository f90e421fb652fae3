// The busy lock QAXLINE.BSY: taken around every save, waited for, broken when
// a node left it behind; and the files a node that stopped left behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Host.h"

// No save holds the lock this long: an older lock file was left behind by a
// node that stopped in the middle of a save, and is removed. Files a node
// that stopped left behind (its new wall, a lock it moved aside) are removed
// once they are this old.
constexpr int64_t StaleLockSeconds = 30;

// Once the run has to end, the waits for the lock take this long in all
// before they give up: a save another node is making ends well within it.
constexpr uint32_t RunEndingLockWaitMs = 1000;

void WaitWhileLocked(uint32_t interval);

// The run has to end from the outside: from now on a wait for the lock
// gives up once RunEndingLockWaitMs are used, and the save that waited fails.
void NoteRunEnding();

// Creates the lock file exclusively (or finds it is still the one this
// process made). False (logged) when it can't be had.
bool TakeLock();
// Whether the lock file is still the one this process created.
bool LockIsOurs();
// Removes the lock, when it is still this process's own.
void ReleaseLock();
// Lets go of a lock another node took from this one (its file left as it
// is) and of this run's turn in the queue for it.
void ForgetLock();

// The same file, unchanged: its identity and what a write would change.
bool SameStoreFile(const HostFileInfo& a, const HostFileInfo& b);

// Where a save looks for what dead nodes left behind.
struct Leftovers {
    const char* dir;        // the directory's path up to and with its final '/'
    size_t dirLength;
    const char* tempBase;   // temporaries are tempBase + digits; null: none here
    bool systemFiles;       // the system directory: locks moved aside, the old shared temporary
    const char* ownTemp;    // this process's own, never removed
};
// Removes a dead node's leftovers in l.dir, once they are old enough that no
// node can still be at work on them: its new wall, a lock it moved aside, or
// the shared temporary of earlier versions.
void RemoveLeftovers(const Leftovers& l);
