// The statistics screen: reads the whole statistics log, tallies the lines
// per writer and a set of counters, and draws them over QLSTATS.
#include "viewers/Statistics.h"

#include <cstring>
#include <ctime>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "store/Stats.h"
#include "store/Wall.h"

namespace {

constexpr int GraphWidth = 30;
constexpr int GraphRows = 5;
constexpr size_t NameLength = sizeof(WriterTally::name) - 1;   // 25

struct Counters {
    uint32_t total = 0, year = 0, month = 0, today = 0, altChars = 0;
    uint32_t kind[3] = {0, 0, 0};   // own name, alias, anonymous
    uint8_t firstDay = 0, firstMonth = 0, firstYear = 0;
};

// The writers in the order they first appear in the log; the index finds a
// writer in constant time however many there are. Entries live in a deque
// so that the table's pointers and the index's keys stay valid as it grows.
struct Tally {
    std::deque<WriterTally> entries;
    std::vector<WriterTally*> table;
    std::unordered_map<std::string_view, WriterTally*> index;

    void Count(const char* writer) {
        // The field is not trusted to hold its NUL: a name is at most 25
        // characters, and two records that agree on those are one writer.
        std::string_view name(writer, strnlen(writer, NameLength));
        auto found = index.find(name);
        if (found != index.end()) {
            found->second->count++;
            return;
        }
        WriterTally& entry = entries.emplace_back();
        std::memcpy(entry.name, name.data(), name.size());
        entry.name[name.size()] = '\0';
        entry.count = 1;
        table.push_back(&entry);
        index.emplace(std::string_view(entry.name, name.size()), &entry);
    }
};

struct Today {
    int day, month, year;
};

Today TakeToday() {
    std::tm tm{};
    HostLocalTime(HostTimeNow(), &tm);
    return Today{tm.tm_mday, tm.tm_mon + 1, tm.tm_year};
}

void CountRecord(const StatRecord& rec, const Today& today, Counters& c, Tally& tally) {
    if (c.total == 0) {
        c.firstDay = rec.day;
        c.firstMonth = rec.month;
        c.firstYear = rec.year;
    }
    c.total++;
    if (rec.altChars != 0) c.altChars++;
    if (rec.year == today.year) {
        c.year++;
        if (rec.month == today.month) {
            c.month++;
            if (rec.day == today.day) c.today++;
        }
    }
    if (rec.postKind < 3) c.kind[rec.postKind]++;
    tally.Count(rec.writer);
}

// Reads every whole record of the log; a record cut short at the end (a
// write that did not finish) and anything after a read error are left out.
void ReadLog(const Today& today, Counters& c, Tally& tally) {
    HostFile file(StatsFileName, HostOpenRead);
    if (!file.IsOpen()) return;
    constexpr size_t RecordsPerRead = 1024;
    std::vector<uint8_t> buffer(RecordsPerRead * sizeof(StatRecord));
    size_t filled = 0;
    for (;;) {
        long n = HostFileRead(file.handle, buffer.data() + filled, buffer.size() - filled);
        if (n <= 0) break;
        filled += size_t(n);
        size_t whole = filled / sizeof(StatRecord) * sizeof(StatRecord);
        for (size_t at = 0; at < whole; at += sizeof(StatRecord)) {
            StatRecord rec;
            std::memcpy(&rec, buffer.data() + at, sizeof rec);
            CountRecord(rec, today, c, tally);
        }
        std::memmove(buffer.data(), buffer.data() + whole, filled - whole);
        filled -= whole;
    }
}

// count * 100 / divisor, truncated, without overflow for any 32-bit count.
uint32_t Percent(uint32_t count, uint32_t divisor) {
    return uint32_t(uint64_t(count) * 100 / divisor);
}

// A name from the log as it may be printed: control bytes would be taken by
// the host as commands (clear screen, colour), so they show as '?'.
void PrintableName(char* out, const char* name) {
    size_t n = strnlen(name, NameLength);
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(name[i]);
        out[i] = (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    out[n] = '\0';
}

void DrawGraph(const Tally& tally, uint32_t total) {
    HostGotoXY(1, 6);
    size_t shown = tally.table.size() < GraphRows ? tally.table.size() : GraphRows;
    for (size_t k = 0; k < shown; ++k) {
        const WriterTally& entry = *tally.table[k];
        char name[sizeof entry.name];
        PrintableName(name, entry.name);
        HostSetColor(gSettings.GraphNameColor);
        HostPrintf("%-26.26s   ", name);
        HostSetColor(gSettings.GraphNumberColor);
        HostPrintf("%5u", entry.count);
        HostSetColor(gSettings.GraphTextColor);
        HostPrintf(" line(s) ");
        HostSetColor(gSettings.GraphPercentDigitsColor);
        HostPrintf("%3u", Percent(entry.count, total));
        HostSetColor(gSettings.GraphPercentOtherColor);
        HostPrintf("%%  ");
        int full = int(uint64_t(entry.count) * GraphWidth / total);
        HostSetColor(gSettings.GraphFullColor);
        for (int i = 0; i < full; ++i) HostPutChar(uint8_t(gSettings.GraphChar));
        HostSetColor(gSettings.GraphEmptyColor);
        for (int i = full; i < GraphWidth; ++i) HostPutChar(uint8_t(gSettings.GraphChar));
        HostPrintf("\n");
    }
}

void PrintDate(uint8_t day, uint8_t month, uint8_t year) {
    if (HostConfigDateOrder() != 0) HostPrintf("%02d.%02d.%02d", day, month, year);
    else HostPrintf("%02d.%02d.%02d", month, day, year);
}

void CounterRow(int row, uint32_t value) {
    HostGotoXY(46, row);
    HostSetColor(gSettings.StatsNumberColor);
    HostPrintf("%5u ", value);
}

void DrawCounters(const Counters& c, uint32_t writers) {
    HostGotoXY(35, 13);
    HostSetColor(gSettings.StatsDateColor);
    PrintDate(c.firstDay, c.firstMonth, c.firstYear);
    HostGotoXY(46, 13);
    HostSetColor(gSettings.StatsNumberColor);
    HostPrintf("%5u\n", c.total);

    const uint32_t ofTotal[] = {c.year, c.month, c.today, c.altChars};
    int row = 14;
    for (uint32_t value : ofTotal) {
        CounterRow(row++, value);
        PrintPercent(Percent(value, c.total));
    }
    // A host that knows no users gives nothing to take a share of: the
    // number of writers stands alone then.
    CounterRow(row++, writers);
    if (HostUserCount() != 0) PrintPercent(Percent(writers, HostUserCount()));
    for (uint32_t value : c.kind) {
        CounterRow(row++, value);
        PrintPercent(Percent(value, c.total));
    }
}

}  // namespace

void SortTallyByCount(WriterTally** table, int32_t lo, int32_t hi) {
    // The quicksort's recursion, kept on the heap so that a log of very many
    // writers cannot run the call stack out. The left part of each split is
    // finished before the right one, as the recursion does: the two parts
    // can share one entry, so the order of the ties depends on it.
    std::vector<std::pair<int32_t, int32_t>> pending{{lo, hi}};
    while (!pending.empty()) {
        auto [l, h] = pending.back();
        pending.pop_back();
        if (l >= h) continue;
        uint32_t pivot = table[l + (h - l) / 2]->count;
        int32_t i = l, j = h;
        do {
            while (table[i]->count > pivot) ++i;
            while (pivot > table[j]->count) --j;
            if (i <= j) {
                std::swap(table[i], table[j]);
                ++i;
                --j;
            }
        } while (i < j);
        if (i < h) pending.emplace_back(i, h);
        if (l < j) pending.emplace_back(l, j);
    }
}

void PrintPercent(uint32_t value) {
    HostSetColor(gSettings.StatsPercentOtherColor);
    HostPutChar('(');
    HostSetColor(gSettings.StatsPercentDigitsColor);
    HostPrintf("%u", value);
    HostSetColor(gSettings.StatsPercentOtherColor);
    HostPrintf("%%)");
}

void ShowStatistics() {
    const Today today = TakeToday();
    HostLog(0, "QAXLine : User viewed statistics");

    Counters counters;
    uint32_t writers = 0;
    {
        Tally tally;
        ReadLog(today, counters, tally);
        writers = uint32_t(tally.table.size());

        HostPrintf("\x07\x0C");
        HostShowScreen("QLSTATS", "");
        if (counters.total == 0) {
            HostGotoXY(1, 8);
            PrintColorCodedLine("@X07                          No statistics available");
            ShowEnterPrompt(23, 1);
            return;
        }
        SortTallyByCount(tally.table.data(), 0, int32_t(tally.table.size()) - 1);
        DrawGraph(tally, counters.total);
    }   // the tally is freed here, before the counters are written
    DrawCounters(counters, writers);
    ShowEnterPrompt(23, 1);
}
