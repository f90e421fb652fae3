// The busy lock QAXLINE.BSY and the leftovers of nodes that stopped.
#include "store/Lock.h"

#include <cstring>

#include "store/StoreState.h"

bool SameStoreFile(const HostFileInfo& a, const HostFileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime == b.mtime &&
           a.mtimeNs == b.mtimeNs && a.type == b.type;
}

bool LockIsOurs() {
    if (!gStore.lock.held) return false;
    HostFileInfo now;
    if (HostFileInfoOf(LockFileName, false, &now) != 0) return false;
    return now.device == gStore.lock.info.device && now.inode == gStore.lock.info.inode;
}

namespace {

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
        if (HostFileHandleInfo(held.handle, &now) != 0 || !SameStoreFile(now, stale)) return BreakNotThere;
        // Another breaker's turn (or anyone holding it): not waited for here,
        // where no time limit or end of the run would be heard; the wait
        // around this looks again.
        if (HostFileTryLock(held.handle) != 0) return BreakNotThere;
        if (HostFileHandleInfo(held.handle, &now) != 0 || now.links == 0) return BreakNotThere;
    }
    char aside[160];
    FormatToField(aside, sizeof aside, "%s.%lld", LockFileName, (long long)HostProcessId());
    if (HostFileRename(LockFileName, aside) != 0) {
        if (HostFileLastError() == HostErrNotFound) return BreakNotThere;   // another node was first
        char msg[160];
        FormatToField(msg, sizeof msg, "QAXLine : Can't remove stale QAXLINE.BSY (%lld seconds old): %s",
                      (long long)age, HostFileErrorText(HostFileLastError()));
        StoreLogError(msg);
        return BreakStuck;
    }
    HostFileInfo moved;
    int movedError = HostErrNone;
    if (HostFileInfoOf(aside, false, &moved, &movedError) != 0 && movedError == HostErrNotFound)
        return BreakNotThere;   // taken for a dead node's leftover by a file system that keeps no change time
    if (movedError == HostErrNone && SameStoreFile(moved, stale)) {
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
            StoreLogError(msg);
            if (HostFileRenameNoReplace(aside, LockFileName) != 0)
                StoreLogError("QAXLine : A stale QAXLINE.BSY that can't be removed could not be put back either");
            return BreakStuck;
        }
        char msg[128];
        FormatToField(msg, sizeof msg, "QAXLine : Removing stale QAXLINE.BSY (%lld seconds old)", (long long)age);
        StoreLog(msg);
        return BreakDone;
    }
    int error = HostErrNone;
    if (HostFileRenameNoReplace(aside, LockFileName, &error) != 0) {
        // A third node made a lock while this one was aside: the node that
        // made the one moved finds its lock gone before it writes, and saves
        // again.
        HostFileRemove(aside);
        StoreLogError("QAXLine : A fresh QAXLINE.BSY was moved aside and could not be put back");
    }
    return BreakNotThere;
}

enum WaitResult { LockGone, LockStuck, LockWaitEnded };

// The nodes that find the lock held queue for it at QAXLINE.BSQ, and the
// first of them keeps its turn until it has saved and removed the lock: so
// a node that saved wakes the next waiting node only, as it leaves, just when
// the lock is free, and the others sleep on. Only the first watches the lock
// (held by a node that took it without queueing: one that found it free
// just takes it, or one of an older version).
// False when this run is to watch the lock itself (its turn came at once, or
// there is no queue here: then every waiting node watches, as before); true
// when the step went by in the queue, or the turn came in it and the lock is
// looked at again.
bool WaitedInQueue(uint32_t step, bool* noQueue) {
    LockState& l = gStore.lock;
    if (l.firstInQueue || *noQueue) return false;
    if (!l.queue.IsOpen()) {
        l.queue.handle = HostFileOpen(LockQueueFileName, HostOpenAppend, &l.queue.error);
        // One another user made and this one may only read serves as well.
        if (l.queue.error == HostErrDenied) l.queue.handle = HostFileOpen(LockQueueFileName, HostOpenRead, &l.queue.error);
    }
    int turn = -1;
    if (l.queue.IsOpen()) {
        // A turn had at once is no wait: the next look must still come
        // after one, so the watch begins now.
        if (HostFileTryLock(l.queue.handle) == 0) {
            l.firstInQueue = true;
            return false;
        }
        if (HostFileLastError() == HostErrExists) turn = HostLockWithin(l.queue.handle, step);
    }
    if (turn >= 0) {
        l.firstInQueue = turn > 0;
        return true;
    }
    l.queue.Close();
    *noQueue = true;
    return false;
}

// Gives the turn to the next node in the queue.
void LeaveQueue() {
    gStore.lock.queue.Close();
    gStore.lock.firstInQueue = false;
}

// Waits while the lock file exists (anything at its name, a dangling symlink
// too). A lock older than StaleLockSeconds by its stamp, or seen unchanged for
// that long by this node's clock (the stamp may come from a machine whose
// clock runs ahead), is broken. The stamp alone never condemns a lock at first
// sight: with this node's clock ahead of the one that stamped it, a fresh lock
// looks old, and a node really saving takes its lock away (or the next node
// makes a new one) before the next look. Once the run has to end, the waits
// give up (LockWaitEnded) when their short time is used up.
WaitResult WaitForLock(uint32_t interval) {
    bool noQueue = false;
    bool watching = false;
    HostFileInfo watched;
    int64_t watchStart = 0;
    bool slept = false;
    HostFileInfo sleptOn;
    for (;;) {
        HostFileInfo info;
        int error = HostErrNone;
        if (HostFileInfoOf(LockFileName, false, &info, &error) != 0) {
            if (error == HostErrNotFound) return LockGone;
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't look at QAXLINE.BSY (%s)", HostFileErrorText(error));
            StoreLogError(msg);
            return LockStuck;
        }
        const int64_t now = HostTimeNow();
        const bool seenBefore = watching && SameStoreFile(info, watched);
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
        // The same file at the lock's name as before the last sleep (touched
        // or not): the lock has not changed hands.
        const bool sameLock = slept && info.device == sleptOn.device && info.inode == sleptOn.inode;
        if (gStore.lock.runEnding) {
            // A save another node is in the middle of takes milliseconds:
            // it still gets its moment, a lock held longer does not hold up
            // the end of the run.
            // Only the time one lock stays counts: a lock that changed hands
            // shows the nodes saving one after another.
            if (gStore.lock.endingWaitedMs >= RunEndingLockWaitMs) return LockWaitEnded;
            if (step > RunEndingLockWaitMs / 10) step = RunEndingLockWaitMs / 10;
            if (sameLock) gStore.lock.endingWaitedMs += step;
        }
        slept = true;
        sleptOn = info;
        if (!WaitedInQueue(step, &noQueue)) HostSleepUntilGone(LockFileName, step);
    }
}

}  // namespace

bool TakeLock() {
    if (LockIsOurs()) return true;
    gStore.lock.held = false;
    // Not taken, the next node's turn (taken, it passes with the lock).
    struct Leave {
        ~Leave() {
            if (!gStore.lock.held) LeaveQueue();
        }
    } leave;
    for (;;) {
        const WaitResult waited = WaitForLock(2000);
        if (waited == LockWaitEnded) {
            StoreLogError("QAXLine : The run is ending while another node holds QAXLINE.BSY, the wall is not saved");
            return false;
        }
        if (waited == LockStuck) {
            StoreLogError("QAXLine : QAXLINE.BSY stays, the wall is not saved");
            return false;
        }
        gStore.lock.file.Close();
        HostFile& lock = gStore.lock.file;
        lock.handle = HostFileOpen(LockFileName, HostOpenCreateNew, &lock.error);
        if (lock.IsOpen()) {
            lock.WriteAll("QAX", 3);   // its existence is the lock; the text is a courtesy
            gStore.lock.held = HostFileHandleInfo(lock.handle, &gStore.lock.info) == 0;
            if (!gStore.lock.held) {
                lock.Close();
                HostFileRemove(LockFileName);
                StoreLogError("QAXLine : Can't look at the QAXLINE.BSY just made, the wall is not saved");
                return false;
            }
            return true;
        }
        if (lock.error != HostErrExists) {
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't create QAXLINE.BSY (%s), the wall is not saved",
                          HostFileErrorText(lock.error));
            StoreLogError(msg);
            return false;
        }
        // Another node took it between the wait and the create: wait again.
    }
}

void ForgetLock() {
    gStore.lock.held = false;
    gStore.lock.file.Close();
    LeaveQueue();
}

void ReleaseLock() {
    if (!gStore.lock.held) return;
    const bool ours = LockIsOurs();
    gStore.lock.held = false;
    if (!ours) {
        ForgetLock();
        StoreLog("QAXLine : QAXLINE.BSY is no longer this node's, left in place");
        return;
    }
    int err = HostErrNone;
    if (HostFileRemove(LockFileName, &err) != 0 && err != HostErrNotFound)
        StoreLogError("QAXLine : Can't remove QAXLINE.BSY");
    gStore.lock.file.Close();
    // The next in the queue finds the lock gone.
    LeaveQueue();
}

namespace {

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
    char path[StorePathMax + 64];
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
            !SameStoreFile(now, info) || now.links == 0)
            return;
    }
    if (HostFileRemove(path) == 0) {
        char msg[192];
        FormatToField(msg, sizeof msg, "QAXLine : Removed %s, left by a node that stopped", name);
        StoreLog(msg);
    }
}

}  // namespace

void RemoveLeftovers(const Leftovers& l) {
    char dir[StorePathMax];
    if (l.dirLength == 0) CopyToField(dir, sizeof dir, ".");
    else FormatToField(dir, sizeof dir, "%.*s", int(l.dirLength), l.dir);
    HostFileList(dir, RemoveIfLeftover, const_cast<Leftovers*>(&l));
}

void WaitWhileLocked(uint32_t interval) {
    // The turn given up however the wait ends (a run ended in it too).
    struct Leave {
        ~Leave() { LeaveQueue(); }
    } leave;
    WaitForLock(interval);
}

void NoteRunEnding() { gStore.lock.runEnding = true; }
