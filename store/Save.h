// The save of the wall: this run's changes written to QAXLINE.Q22 under the
// busy lock, and the reads of the file at the start and when another node saved.
#pragma once

#include <cstdint>

// Reads the wall. A wall file that is there but can't be read (permissions,
// a directory, FIFO or device, a read error) is logged; the run shows what
// could be read and no save of this run replaces the file.
void LoadWall();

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
