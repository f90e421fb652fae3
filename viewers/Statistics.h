// The statistics graph over QLSTATS.
#pragma once

#include <cstdint>
#include <vector>

// One distinct writer of the statistics log and his number of lines.
struct WriterTally {
    char name[26];     // NUL-terminated, at most 25 characters
    uint32_t count;    // wide enough for any log that fits on a disk
};

void ShowStatistics();

// What the statistics screen shows of the log: the counters, the date of
// its first record, and the most active writers as the graph orders them.
struct StatisticsFigures {
    uint32_t total = 0, year = 0, month = 0, today = 0, altChars = 0;   // this year, month, day by local time
    uint32_t kind[3] = {0, 0, 0};                 // posted under the own name, an alias, anonymously
    uint8_t firstDay = 0, firstMonth = 0, firstYear = 0;   // as stored; years since 1900
    uint32_t writers = 0;                         // distinct
    std::vector<WriterTally> top;                 // at most the graph's five
};

// Reads the whole statistics log and tallies it, as the screen does.
StatisticsFigures TallyStatistics();

// count * 100 / divisor, truncated, without overflow for any 32-bit count:
// every percentage of the screen.
uint32_t StatsPercent(uint32_t count, uint32_t divisor);

// Sorts table[lo..hi] by count, largest first, in place. Writers with equal
// counts come out in the order this quicksort (middle pivot) leaves them,
// which the graph shows: first seen A, B gives B, A; A, B, C gives B, A, C.
void SortTallyByCount(WriterTally** table, int32_t lo, int32_t hi);

// "(value%)" in the statistics percent colours. A percentage of distinct
// writers can exceed 100 (and 16 bits) when the host knows few users.
void PrintPercent(uint32_t value);
