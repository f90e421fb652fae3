// The statistics graph over QLSTATS.
#pragma once

#include <cstdint>

// One distinct writer of the statistics log and his number of lines.
struct WriterTally {
    char name[26];     // NUL-terminated, at most 25 characters
    uint32_t count;    // wide enough for any log that fits on a disk
};

void ShowStatistics();

// Sorts table[lo..hi] by count, largest first, in place. Writers with equal
// counts come out in the order this quicksort (middle pivot) leaves them,
// which the graph shows: first seen A, B gives B, A; A, B, C gives B, A, C.
void SortTallyByCount(WriterTally** table, int32_t lo, int32_t hi);

// "(value%)" in the statistics percent colours. A percentage of distinct
// writers can exceed 100 (and 16 bits) when the host knows few users.
void PrintPercent(uint32_t value);
