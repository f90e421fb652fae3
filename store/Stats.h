// The statistics log QAXLINE.STF: one record per posted line, appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/Host.h"
#include "store/Wall.h"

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
extern StatRecord& PendingStat;

// Appends PendingStat to StatsFileName; a record that can't be written is logged.
void AppendStatRecord();

// Logs that the statistics log can't be used ("read", "append to").
void LogStatsFileError(const char* what, int error);

// Calls each(record) for every whole record of StatsFileName, in order; a
// record cut short at the end (a write that did not finish) and anything
// after a read error are left out. A missing log has no records; one that is
// there but can't be read (logged) has none either. A template,
// so that the per-record work of a long log stays inlined.
template <typename Each>
void ReadStatRecords(Each each) {
    HostFile file(StatsFileName, HostOpenRead);
    if (!file.IsOpen()) {
        if (file.error != HostErrNotFound) LogStatsFileError("read", file.error);
        return;
    }
    constexpr size_t RecordsPerRead = 1024;
    std::vector<uint8_t> buffer(RecordsPerRead * sizeof(StatRecord));
    size_t filled = 0;
    for (;;) {
        long n = HostFileRead(file.handle, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) LogStatsFileError("read", HostFileLastError());
        if (n <= 0) break;
        filled += size_t(n);
        size_t whole = filled / sizeof(StatRecord) * sizeof(StatRecord);
        for (size_t at = 0; at < whole; at += sizeof(StatRecord)) {
            StatRecord rec;
            std::memcpy(&rec, buffer.data() + at, sizeof rec);
            each(rec);
        }
        std::memmove(buffer.data(), buffer.data() + whole, filled - whole);
        filled -= whole;
    }
}
