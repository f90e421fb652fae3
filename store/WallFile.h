// What the save and the reload use of the wall in memory: the wall file read
// into records, and this run's changes replayed onto a wall read again.
#pragma once

#include "store/StoreState.h"

const char* BaseName(const char* path);

// The wall file can't be used: said once, and no save of this run replaces it.
void MarkUnusable(const char* path, int error);

enum ReadResult { ReadOk, ReadMissing, ReadUnusable };
// Reads at most max whole records of the wall file at path into out; *count
// is how many. A partial record at the end is no record. The file read is
// the one this run has seen (WallState::fileSeen).
ReadResult ReadWallFile(const char* path, OnelinerRecord* out, int max, int* count, int* error);
// Imports QAXLINE.Q21 into Wall; -1 when there is none to import.
int ReadOldWallFile(int max);

// Judges a guarded post under the lock: true lets line onto wall.
struct PostJudge {
    bool (*admit)(void* context, const Poster& who, const OnelinerRecord* wall, int n, const OnelinerRecord& line);
    void* context;
};
// Applies this run's changes, in the order they were made, to wall; a
// guarded post judge refuses is left out, and a sysop's change whose line
// has left the wall is dropped (counted in *dropped). The number applied.
//
// Without a judge (a reload, not under the lock) every post is applied, the
// limits being judged when it is saved, and wall is to become this run's
// wall: each change of a line follows that line there, as the edits
// themselves keep it, and the save that drops a change says so.
int ReplayChanges(OnelinerRecord* wall, int n, const PostJudge* judge, int* dropped);
void ForgetChanges();
