// The wall: its record, the wall in memory and the names of the store's
// files. The lock, the save and the write under the lock have their own
// headers, included here for the wall's callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "config/BanList.h"
#include "host/Host.h"
#include "store/Lock.h"
#include "store/LockedWrite.h"
#include "store/Save.h"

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
extern OnelinerRecord (&Wall)[WallCapacity];

// Full names, built at start-up from HostSystemPath.
extern char WallFileName[128];
extern char LockFileName[128];
// Where the nodes that wait for the lock queue for it.
extern char LockQueueFileName[128];
extern char StatsFileName[128];
extern char PostsFileName[128];

// NumLines, never more than the wall's capacity.
int WallLines();

// Builds the store's file names from HostSystemPath.
void BuildFileNames();

// The store's state of the start of a run: an empty wall and statistics
// record, no change, no lock held, nothing known of the files. The file
// names are the board's (BuildFileNames) and stay.
void ResetStore();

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
// Dates line with the local time t (its day, month, year, hour, minute).
void StampLine(OnelinerRecord& line, const std::tm& t);
bool IsVacancy(const OnelinerRecord& line);
// A line posted as PostLine does, whose limits (gGuard) the save judges
// again under the lock with the records of QAXLINE.PST: one they refuse is
// dropped, and the save says SaveRefused.
void PostGuardedLine(const OnelinerRecord& line, const Poster& poster);

// Whether this run has changes that are not in the wall file.
bool WallHasUnsavedChanges();
