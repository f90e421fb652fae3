// The statistics screen: what a log of records turns into on QLSTATS.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "host/HostData.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "tests/support/TestHost.h"
#include "viewers/Statistics.h"

namespace {

constexpr TextAttr NameColor = 0x0B, NumberColor = 0x0C, TextColor = 0x07, PctDigits = 0x0E,
                   PctOther = 0x06, FullColor = 0x0A, EmptyColor = 0x08;
constexpr TextAttr DateColor = 0x0D, StatsNumber = 0x0F, StatsPctDigits = 0x1E, StatsPctOther = 0x03;
constexpr char Bar = '\xDB';

std::string Record(const std::string& writer, int day, int month, int year, int alt = 0, int kind = 0) {
    StatRecord r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.writer, writer.data(), std::min(writer.size(), sizeof r.writer));
    r.day = uint8_t(day);
    r.month = uint8_t(month);
    r.year = uint8_t(year);
    r.altChars = uint8_t(alt);
    r.postKind = uint8_t(kind);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

std::string Repeat(const std::string& record, int times) {
    std::string out;
    out.reserve(record.size() * size_t(times));
    for (int i = 0; i < times; ++i) out += record;
    return out;
}

// The line a writer gets in the graph, without its colours.
std::string GraphLine(const std::string& name, unsigned count, unsigned pct) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%-26.26s   %5u line(s) %3u%%  ", name.c_str(), count, pct);
    return std::string(buf) + std::string(30, Bar) + " ";
}

class StatisticsTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.GraphChar = Bar;
        gSettings.GraphNameColor = NameColor;
        gSettings.GraphNumberColor = NumberColor;
        gSettings.GraphTextColor = TextColor;
        gSettings.GraphPercentDigitsColor = PctDigits;
        gSettings.GraphPercentOtherColor = PctOther;
        gSettings.GraphFullColor = FullColor;
        gSettings.GraphEmptyColor = EmptyColor;
        gSettings.StatsDateColor = DateColor;
        gSettings.StatsNumberColor = StatsNumber;
        gSettings.StatsPercentDigitsColor = StatsPctDigits;
        gSettings.StatsPercentOtherColor = StatsPctOther;
        CopyToField(gSettings.EnterPrompt, sizeof gSettings.EnterPrompt, "@X0FPress ENTER");
        FormatToField(StatsFileName, sizeof StatsFileName, "%sQAXLINE.STF", HostSystemPath());
        th::SetTime(th::Seconds(2026, 12, 22, 10, 30));
    }

    void Show(const std::string& log) {
        th::WriteFile("QAXLINE.STF", log);
        Show();
    }
    void Show() {
        th::Type("\r");
        ShowStatistics();
        EXPECT_EQ(th::S().enterWaits, 1);
        EXPECT_EQ(th::Row(23).substr(35, 11), "Press ENTER");   // centred: 41 - 11/2
    }

    // Full cells of the bar on a graph row; the others must be empty cells.
    int FullCells(int row) {
        int full = 0;
        for (int col = 50; col < 80; ++col) {
            TextAttr a = th::AttrAt(col, row);
            EXPECT_TRUE(a == FullColor || a == EmptyColor) << "column " << col;
            if (a == FullColor) {
                EXPECT_EQ(full, col - 50) << "full cells after an empty one";
                ++full;
            }
        }
        return full;
    }
    // What stands in a counter row from column 46 on.
    std::string Counter(int row) { return th::RowText(row).substr(45); }
};

TEST_F(StatisticsTest, NoStatisticsWhenTheLogIsEmptyMissingOrUnopenable) {
    for (int variant = 0; variant < 3; ++variant) {
        SetUp();
        if (variant == 0) th::WriteFile("QAXLINE.STF", "");
        if (variant == 1) th::WriteFile("QAXLINE.STF", std::string(30, 'x'));   // not one whole record
        if (variant == 2) {
            th::WriteFile("QAXLINE.STF", Record("Sam", 1, 1, 126));
            th::S().faults.push_back({"open", 1, "QAXLINE.STF", 0, HostErrDenied});
        }
        Show();
        EXPECT_EQ(th::Row(8).substr(0, 49), std::string(26, ' ') + "No statistics available");
        EXPECT_EQ(th::AttrAt(27, 8), 0x07);
        for (int row : {6, 13, 14, 18, 21}) EXPECT_EQ(th::RowText(row), "") << th::Dump();
        std::vector<std::string> logs{"QAXLine : User viewed statistics"};
        if (variant == 2) logs.push_back("QAXLine : Can't read QAXLINE.STF (permission denied)");
        EXPECT_EQ(th::S().logs, logs);
        EXPECT_EQ(th::S().screensShown, std::vector<std::string>{"QLSTATS"});
    }
    SetUp();   // no file at all
    Show();
    EXPECT_EQ(th::RowText(8), std::string(26, ' ') + "No statistics available");
}

TEST_F(StatisticsTest, LogLineComesBeforeTheFileIsOpened) {
    Show(Record("Sam", 1, 1, 126));
    auto& t = th::S().trace;
    auto log = std::find(t.begin(), t.end(), "log QAXLine : User viewed statistics");
    auto open = std::find(t.begin(), t.end(), "open QAXLINE.STF r");
    ASSERT_NE(log, t.end());
    ASSERT_NE(open, t.end());
    EXPECT_LT(log, open);
}

TEST_F(StatisticsTest, OneWriterWithEveryLine) {
    // Today is 22.12.126. Three lines today, one earlier this month, one
    // earlier this year, one last year; kinds 0, 1, 2 and one converted.
    Show(Record("Sam Smith", 22, 12, 126, 0, 0) + Record("Sam Smith", 22, 12, 126, 1, 1) +
         Record("Sam Smith", 22, 12, 126, 0, 2) + Record("Sam Smith", 3, 12, 126, 0, 0) +
         Record("Sam Smith", 22, 11, 126, 0, 1) + Record("Sam Smith", 22, 12, 125, 0, 0));
    EXPECT_EQ(th::Row(6), GraphLine("Sam Smith", 6, 100));
    EXPECT_EQ(FullCells(6), 30);
    EXPECT_EQ(th::RowText(7), "");
    EXPECT_EQ(th::Row(13).substr(34, 9), "22.12.126");
    EXPECT_EQ(Counter(13), "    6");
    EXPECT_EQ(Counter(14), "    5 (83%)");
    EXPECT_EQ(Counter(15), "    4 (66%)");
    EXPECT_EQ(Counter(16), "    3 (50%)");
    EXPECT_EQ(Counter(17), "    1 (16%)");
    EXPECT_EQ(Counter(18), "    1 (1%)");   // 1 of 100 users
    EXPECT_EQ(Counter(19), "    3 (50%)");
    EXPECT_EQ(Counter(20), "    2 (33%)");
    EXPECT_EQ(Counter(21), "    1 (16%)");
}

TEST_F(StatisticsTest, GraphColours) {
    Show(Repeat(Record("Ann", 1, 1, 126), 2) + Record("Bob", 1, 1, 126));
    struct Span {
        int from, to;
        TextAttr attr;
    } spans[] = {{1, 29, NameColor}, {30, 34, NumberColor}, {35, 43, TextColor},
                 {44, 46, PctDigits}, {47, 49, PctOther}, {50, 69, FullColor}, {70, 79, EmptyColor}};
    for (const Span& s : spans)
        for (int col = s.from; col <= s.to; ++col) EXPECT_EQ(th::AttrAt(col, 6), s.attr) << "column " << col;
}

TEST_F(StatisticsTest, PercentAndBarAreTruncated) {
    struct Case {
        int a, b;            // lines of the first and the second writer
        unsigned pa, pb;     // their percentages
        int fa, fb;          // their full cells
    } cases[] = {
        {700, 300, 70, 30, 21, 9},
        {2, 1, 66, 33, 20, 10},
        {1, 2, 33, 66, 10, 20},
        {199, 1, 99, 0, 29, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        Show(Repeat(Record("Ann", 1, 1, 126), c.a) + Repeat(Record("Bob", 1, 1, 126), c.b));
        bool annFirst = c.a >= c.b;
        int annRow = annFirst ? 6 : 7, bobRow = annFirst ? 7 : 6;
        EXPECT_EQ(th::Row(annRow), GraphLine("Ann", unsigned(c.a), c.pa));
        EXPECT_EQ(th::Row(bobRow), GraphLine("Bob", unsigned(c.b), c.pb));
        EXPECT_EQ(FullCells(annRow), c.fa);
        EXPECT_EQ(FullCells(bobRow), c.fb);
    }
}

TEST_F(StatisticsTest, FiveWritersShowFiveOfSixTheMostActive) {
    std::string log;
    const char* names[] = {"One", "Two", "Three", "Four", "Five", "Six"};
    int lines[] = {1, 6, 2, 5, 4, 3};
    for (int round = 0; round < 6; ++round)
        for (int w = 0; w < 6; ++w)
            if (lines[w] > round) log += Record(names[w], 1, 1, 126);
    Show(log);
    EXPECT_EQ(th::RowText(6).substr(0, 34), "Two" + std::string(26, ' ') + "    6");
    EXPECT_EQ(th::RowText(7).substr(0, 4), "Four");
    EXPECT_EQ(th::RowText(8).substr(0, 4), "Five");
    EXPECT_EQ(th::RowText(9).substr(0, 3), "Six");
    EXPECT_EQ(th::RowText(10).substr(0, 5), "Three");
    EXPECT_EQ(th::RowText(11), "");
    EXPECT_EQ(Counter(18), "    6 (6%)");

    SetUp();
    std::string five;
    for (int w = 0; w < 5; ++w) five += Record(names[w], 1, 1, 126);
    Show(five);
    // Five writers with one line each, in the order the sort leaves ties.
    for (int row = 6; row <= 10; ++row) EXPECT_NE(th::RowText(row), "") << row;
    EXPECT_EQ(th::RowText(11), "");
}

TEST_F(StatisticsTest, TiesComeOutInTheSortsOrder) {
    struct Case {
        std::vector<std::string> firstSeen;
        std::vector<std::string> shown;
    } cases[] = {
        {{"A", "B"}, {"B", "A"}},
        {{"A", "B", "C"}, {"B", "A", "C"}},
        {{"A", "B", "C", "D"}, {"C", "D", "A", "B"}},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string log;
        for (const auto& name : c.firstSeen) log += Record(name, 1, 1, 126);
        Show(log);
        for (size_t k = 0; k < c.shown.size(); ++k)
            EXPECT_EQ(th::Row(6 + int(k)).substr(0, 2), c.shown[k] + " ") << "row " << 6 + k;
    }
}

TEST_F(StatisticsTest, SortTallyByCountOrders) {
    struct Case {
        std::vector<uint32_t> counts;   // in first-seen order, named a, b, c, ...
        std::string order;
    } cases[] = {
        {{1, 1}, "ba"},
        {{1, 1, 1}, "bac"},
        {{1, 1, 1, 1}, "cdab"},
        {{1, 2}, "ba"},
        {{3, 1, 2}, "acb"},
        {{5}, "a"},
        {{70000, 65537, 2}, "abc"},   // no wrap at 16 bits
        {{1, 2, 2, 1, 2}, "cebad"},
    };
    for (const Case& c : cases) {
        std::vector<WriterTally> entries(c.counts.size());
        std::vector<WriterTally*> table;
        for (size_t k = 0; k < entries.size(); ++k) {
            entries[k].name[0] = char('a' + k);
            entries[k].name[1] = '\0';
            entries[k].count = c.counts[k];
            table.push_back(&entries[k]);
        }
        SortTallyByCount(table.data(), 0, int32_t(table.size()) - 1);
        std::string order;
        for (WriterTally* t : table) order += t->name[0];
        EXPECT_EQ(order, c.order);
    }
    SortTallyByCount(nullptr, 0, -1);   // an empty table is left alone
}

TEST_F(StatisticsTest, SortTallyByCountSortsAnyTable) {
    std::mt19937 gen(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<WriterTally> entries(size_t(1 + gen() % 300));
        std::vector<WriterTally*> table;
        for (auto& e : entries) {
            e.count = 1 + gen() % (round % 2 ? 4 : 1000);
            table.push_back(&e);
        }
        auto before = table;
        SortTallyByCount(table.data(), 0, int32_t(table.size()) - 1);
        for (size_t k = 1; k < table.size(); ++k) ASSERT_GE(table[k - 1]->count, table[k]->count);
        std::sort(before.begin(), before.end());
        auto after = table;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

TEST_F(StatisticsTest, FirstDateIsTheFirstRecordsInTheHostsOrder) {
    struct Case {
        uint16_t dayFirst;
        int year;
        const char* shown;
    } cases[] = {
        {1, 98, "05.03.98"},
        {0, 98, "03.05.98"},
        {1, 99, "05.03.99"},
        {1, 124, "05.03.124"},
    };
    for (const Case& c : cases) {
        SetUp();
        PutLe16(th::S().data.config + HostConfigDateOrderOffset, c.dayFirst);
        Show(Record("Ann", 5, 3, c.year) + Record("Bob", 1, 1, 90));   // an older one after it
        EXPECT_EQ(th::Row(13).substr(34, std::strlen(c.shown)), c.shown);
        EXPECT_EQ(th::AttrAt(35, 13), DateColor);
    }
}

TEST_F(StatisticsTest, YearMonthAndTodayOnNewYearsDay) {
    th::SetTime(th::Seconds(2027, 1, 1, 0, 5));
    Show(Record("A", 31, 12, 126) + Record("A", 1, 1, 126) + Record("A", 1, 1, 127) +
         Record("A", 2, 1, 127) + Record("A", 1, 2, 127));
    EXPECT_EQ(Counter(14), "    3 (60%)");   // of 2027
    EXPECT_EQ(Counter(15), "    2 (40%)");   // of January 2027
    EXPECT_EQ(Counter(16), "    1 (20%)");   // of today
}

TEST_F(StatisticsTest, PercentColours) {
    Show(Record("A", 1, 1, 126) + Record("A", 1, 1, 126, 0, 1));
    // Row 19: "    1 (50%)" from column 46.
    EXPECT_EQ(Counter(19), "    1 (50%)");
    EXPECT_EQ(th::AttrAt(50, 19), StatsNumber);
    EXPECT_EQ(th::AttrAt(52, 19), StatsPctOther);
    EXPECT_EQ(th::AttrAt(53, 19), StatsPctDigits);
    EXPECT_EQ(th::AttrAt(54, 19), StatsPctDigits);
    EXPECT_EQ(th::AttrAt(55, 19), StatsPctOther);
    EXPECT_EQ(th::AttrAt(56, 19), StatsPctOther);
}

TEST_F(StatisticsTest, PartialRecordAtTheEndIsIgnored) {
    Show(Record("A", 1, 1, 126) + Record("B", 1, 1, 126) + Record("C", 1, 1, 126).substr(0, 20));
    EXPECT_EQ(Counter(13), "    2");
    EXPECT_EQ(Counter(18), "    2 (2%)");
}

TEST_F(StatisticsTest, ShortReadsSplittingRecordsAndAReadErrorAfterThem) {
    const std::string log = Record("A", 1, 1, 126) + Record("B", 1, 1, 126) + Record("A", 1, 1, 126);
    struct Case {
        std::vector<th::Fault> faults;
        const char* total;
        const char* writers;
    } cases[] = {
        // 40 bytes, then 10: the second record is whole only after two reads.
        {{{"read", 1, "", 40}, {"read", 2, "", 10}}, "    3", "    2 (2%)"},
        // A record and 9 bytes of the next, then the read fails: one record.
        {{{"read", 1, "", 40}, {"read", 2, ""}}, "    1", "    1 (1%)"},
    };
    for (const Case& c : cases) {
        SetUp();
        th::S().faults = c.faults;
        Show(log);
        EXPECT_EQ(Counter(13), c.total);
        EXPECT_EQ(Counter(18), c.writers);
    }
}

TEST_F(StatisticsTest, PostingKindAboveTwoCountsOnlyInTotalDatesAndTally) {
    Show(Record("A", 22, 12, 126, 0, 3) + Record("A", 22, 12, 126, 0, 255) + Record("B", 22, 12, 126, 0, 1));
    EXPECT_EQ(Counter(13), "    3");
    EXPECT_EQ(Counter(16), "    3 (100%)");
    EXPECT_EQ(Counter(19), "    0 (0%)");
    EXPECT_EQ(Counter(20), "    1 (33%)");
    EXPECT_EQ(Counter(21), "    0 (0%)");
    EXPECT_EQ(th::Row(6), GraphLine("A", 2, 66));
}

TEST_F(StatisticsTest, MoreThan65535RecordsCountRight) {
    Show(Repeat(Record("Ann", 22, 12, 126, 1, 2), 65537) + Repeat(Record("Bob", 1, 1, 100), 65535));
    EXPECT_EQ(th::Row(6), GraphLine("Ann", 65537, 50));
    EXPECT_EQ(th::Row(7), GraphLine("Bob", 65535, 49));
    EXPECT_EQ(FullCells(6), 15);
    EXPECT_EQ(FullCells(7), 14);
    EXPECT_EQ(Counter(13), "131072");
    EXPECT_EQ(Counter(16), "65537 (50%)");
    EXPECT_EQ(Counter(21), "65537 (50%)");
}

TEST_F(StatisticsTest, DistinctWritersAgainstTheUserCount) {
    struct Case {
        uint16_t users;
        std::string shown;
    } cases[] = {
        {3, "    3 (100%)"},
        {2, "    3 (150%)"},   // more writers than the host knows users
        {1000, "    3 (0%)"},
        {0, "    3"},          // no users known: the number alone
    };
    for (const Case& c : cases) {
        SetUp();
        th::S().data.userCount = c.users;
        Show(Record("A", 1, 1, 126) + Record("B", 1, 1, 126) + Record("C", 1, 1, 126));
        EXPECT_EQ(Counter(18), c.shown);
    }
}

TEST_F(StatisticsTest, ThousandsOfWritersEachCountedOnce) {
    auto name = [](int k) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Caller %04d of the board", k);   // 24 characters
        return std::string(buf);
    };
    std::string log;
    // More than the 5000 writers a fixed table would hold; two of the five
    // most active are first seen after the 5000th.
    for (int k = 0; k < 6000; ++k) log += Record(name(k), 1, 1, 126);
    const int boosted[] = {1234, 7, 5999, 500, 5001};
    for (int b = 0; b < 5; ++b) log += Repeat(Record(name(boosted[b]), 1, 1, 126), 6 - b);
    Show(log);
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(th::Row(6 + b).substr(0, 34), name(boosted[b]) + std::string(9, ' ') + std::to_string(7 - b)) << b;
    EXPECT_EQ(Counter(13), " 6020");
    EXPECT_EQ(Counter(18), " 6000 (6000%)");
}

TEST_F(StatisticsTest, NamesAreCutToTwentyFiveAndMadePrintable) {
    std::string long26 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";   // fills the field, no NUL
    std::string other = long26.substr(0, 25) + "z";        // same first 25: one writer
    std::string control = "Ev\x0Cil";
    Show(Record(long26, 1, 1, 126) + Record(other, 1, 1, 126) + Record(control, 1, 1, 126));
    EXPECT_EQ(th::Row(6), GraphLine(long26.substr(0, 25), 2, 66));
    EXPECT_EQ(th::Row(7), GraphLine("Ev?il", 1, 33));
    EXPECT_EQ(Counter(18), "    2 (2%)");
}

}  // namespace
