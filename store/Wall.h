// The wall: its record, the file QAXLINE.Q22, the busy lock QAXLINE.BSY and
// the one-time import of QAXLINE.Q21.
#pragma once

#include <cstddef>
#include <cstdint>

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
// The new wall is written here and renamed over WallFileName.
extern char WallTempFileName[128];

// No save holds the lock this long: an older lock file was left behind by a
// node that stopped in the middle of a save, and is removed.
constexpr int64_t StaleLockSeconds = 30;

// NumLines, never more than the wall's capacity.
int WallLines();

// Builds the three file names from HostSystemPath.
void BuildFileNames();

// Zero-fills the wall and forgets this run's changes (start of a run).
void ResetWall();

void LoadWall();
void SaveWall();
void WaitWhileLocked(uint32_t interval);

// This run's changes, re-applied by SaveWall to the wall it finds on disk.
// A posted line, after it has been pushed onto Wall.
void NoteLinePosted(const OnelinerRecord& line);
// A sysop change to Wall[index], after it has been made; before is the
// record as it was.
void NoteLineChanged(int index, const OnelinerRecord& before);
