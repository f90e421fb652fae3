// The statistics screen: reads the whole statistics log, tallies the lines
// per writer and a set of counters, and draws them over QLSTATS.
#include "viewers/Statistics.h"

#include <bit>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "viewers/Writers.h"

namespace {

constexpr int GraphWidth = 30;
constexpr int GraphRows = 5;
constexpr size_t NameLength = sizeof(WriterTally::name) - 1;   // 25

// A writer's name as a key: the name cut to 25 characters, zero-padded to
// four words, so that hashing and comparing are a few word operations.
struct NameKey {
    uint64_t w[4];
    bool operator==(const NameKey&) const = default;
};

// The key of a writer field. The field is not trusted to hold its NUL: a
// name is at most 25 characters, and two records that agree on those are
// one writer.
NameKey KeyOf(const char* field) {
    NameKey key{};
    std::memcpy(key.w, field, NameLength);
    if constexpr (std::endian::native == std::endian::little) {
        // Clear everything from the first NUL on; bytes 25 to 31 are NUL.
        constexpr uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
        for (uint64_t& w : key.w) {
            uint64_t zero = (w - Ones) & ~w & Highs;
            if (zero == 0) continue;
            int bit = std::countr_zero(zero) - 7;   // first bit of the NUL byte
            w &= bit == 0 ? 0 : (~0ull >> (64 - bit));
            for (uint64_t* rest = &w + 1; rest < key.w + 4; ++rest) *rest = 0;
            break;
        }
    } else {
        auto* bytes = reinterpret_cast<unsigned char*>(key.w);
        size_t n = strnlen(field, NameLength);
        std::memset(bytes + n, 0, sizeof key.w - n);
    }
    return key;
}

// Every byte of the key reaches every bit of the hash: the low bits pick
// the slot, the high half tells keys apart in the slot.
uint64_t Hash(const NameKey& k) {
    uint64_t h = (k.w[0] ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29) ^ k.w[1]) * 0x94D049BB133111EBull;
    h = (h ^ (h >> 32) ^ k.w[2]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29) ^ k.w[3]) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// The writers in the order they first appear in the log, with an index (an
// open-addressing hash table of positions in that list) that finds a writer
// in constant time however many there are. The index is small enough to
// stay in the processor's nearest cache for thousands of writers.
struct Tally {
    struct Writer {
        NameKey key;
        uint32_t count;
    };
    // A slot holds a position in the list plus one (0: empty) in its low
    // half and the high half of the key's hash in its upper half, so that
    // most probes that miss are told apart without touching the list.
    std::vector<Writer> writers;
    std::vector<uint64_t> slots;
    size_t mask;

    Tally() : slots(1024, 0), mask(1023) {}

    void Count(const char* field) {
        const NameKey key = KeyOf(field);
        const uint64_t hash = Hash(key);
        const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            uint64_t slot = slots[at];
            if (slot == 0) {
                writers.push_back(Writer{key, 1});
                slots[at] = tag | writers.size();
                if (writers.size() * 4 > slots.size() * 3) Grow();
                return;
            }
            if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
            Writer& w = writers[(slot & 0xFFFFFFFFull) - 1];
            if (w.key == key) {
                w.count++;
                return;
            }
        }
    }

    // Doubles the slots, keeping the index at most three quarters full.
    void Grow() {
        std::vector<uint64_t> bigger(slots.size() * 2, 0);
        size_t m = bigger.size() - 1;
        for (size_t k = 0; k < writers.size(); ++k) {
            uint64_t hash = Hash(writers[k].key);
            size_t at = hash & m;
            while (bigger[at] != 0) at = (at + 1) & m;
            bigger[at] = (hash & 0xFFFFFFFF00000000ull) | (k + 1);
        }
        slots.swap(bigger);
        mask = m;
    }
};

// The table entries, in first-seen order, and the table of pointers to them
// that the sort reorders.
struct TallyTable {
    std::vector<WriterTally> entries;
    std::vector<WriterTally*> table;

    explicit TallyTable(const Tally& tally) : entries(tally.writers.size()) {
        table.reserve(entries.size());
        for (size_t k = 0; k < entries.size(); ++k) {
            static_assert(sizeof(NameKey) > NameLength);
            std::memcpy(entries[k].name, tally.writers[k].key.w, NameLength);
            entries[k].name[NameLength] = '\0';
            entries[k].count = tally.writers[k].count;
            table.push_back(&entries[k]);
        }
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

void CountRecord(const StatRecord& rec, const Today& today, StatisticsFigures& c, Tally& tally) {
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

void ReadLog(const Today& today, StatisticsFigures& c, Tally& tally) {
    ReadStatRecords([&](const StatRecord& rec) { CountRecord(rec, today, c, tally); });
}

void DrawGraph(const std::vector<WriterTally>& top, uint32_t total) {
    HostGotoXY(1, 6);
    for (const WriterTally& entry : top) {
        char name[sizeof entry.name];
        PrintableField(name, entry.name, NameLength);
        HostSetColor(gSettings.GraphNameColor);
        HostPrintf("%-26.26s   ", name);
        HostSetColor(gSettings.GraphNumberColor);
        HostPrintf("%5u", entry.count);
        HostSetColor(gSettings.GraphTextColor);
        HostPrintf(" line(s) ");
        HostSetColor(gSettings.GraphPercentDigitsColor);
        HostPrintf("%3u", StatsPercent(entry.count, total));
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

void CounterRow(int row, uint32_t value) {
    HostGotoXY(46, row);
    HostSetColor(gSettings.StatsNumberColor);
    HostPrintf("%5u ", value);
}

void DrawCounters(const StatisticsFigures& c) {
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
        PrintPercent(StatsPercent(value, c.total));
    }
    // A host that knows no users gives nothing to take a share of: the
    // number of writers stands alone then.
    CounterRow(row++, c.writers);
    if (HostUserCount() != 0) PrintPercent(StatsPercent(c.writers, HostUserCount()));
    for (uint32_t value : c.kind) {
        CounterRow(row++, value);
        PrintPercent(StatsPercent(value, c.total));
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

uint32_t StatsPercent(uint32_t count, uint32_t divisor) { return uint32_t(uint64_t(count) * 100 / divisor); }

StatisticsFigures TallyStatistics() {
    const Today today = TakeToday();
    StatisticsFigures figures;
    Tally tally;
    ReadLog(today, figures, tally);
    figures.writers = uint32_t(tally.writers.size());
    if (figures.total == 0) return figures;
    TallyTable table(tally);
    SortTallyByCount(table.table.data(), 0, int32_t(table.table.size()) - 1);
    const size_t shown = table.table.size() < GraphRows ? table.table.size() : GraphRows;
    for (size_t k = 0; k < shown; ++k) figures.top.push_back(*table.table[k]);
    return figures;   // the tally is freed here, before anything is drawn
}

void ShowStatistics() {
    HostLog(0, "QAXLine : User viewed statistics");
    const StatisticsFigures figures = TallyStatistics();
    HostPrintf("\x07\x0C");
    HostShowScreen("QLSTATS", "");
    if (figures.total == 0) {
        HostGotoXY(1, 8);
        PrintColorCodedLine("@X07                          No statistics available");
        ShowEnterPrompt(23, 1);
        return;
    }
    DrawGraph(figures.top, figures.total);
    DrawCounters(figures);
    ShowEnterPrompt(23, 1);
}
