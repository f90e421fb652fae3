// The statistics log QAXLINE.STF: one record per posted line, appended.
#pragma once

#include <cstddef>
#include <cstdint>

// OFFSET SIZE FIELD
//    0    26  writer, the caller (name, or alias under AliasMode)
//   26     1  day 1-31
//   27     1  month 1-12
//   28     1  year, years since 1900
//   29     1  altChars, 1 when converted to the alternate character set
//   30     1  postKind, 0 name, 1 alias, 2 anonymous
struct StatRecord {
    char writer[26];
    uint8_t day, month, year, altChars, postKind;
};
static_assert(sizeof(StatRecord) == 31);
static_assert(offsetof(StatRecord, day) == 26);
static_assert(offsetof(StatRecord, month) == 27);
static_assert(offsetof(StatRecord, year) == 28);
static_assert(offsetof(StatRecord, altChars) == 29);
static_assert(offsetof(StatRecord, postKind) == 30);

// Filled by the editor when it accepts a line; appended by the posting flow.
extern StatRecord PendingStat;

// Appends PendingStat to StatsFileName.
void AppendStatRecord();
