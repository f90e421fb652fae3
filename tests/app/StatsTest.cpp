// --stats and --stats --json: the statistics screen's figures, from the
// screen's own tally.
#include "app/ToolStats.h"
#include "config/Settings.h"
#include "store/Stats.h"
#include "tests/app/ToolTest.h"
#include "tests/support/StatRecord.h"
#include "viewers/Statistics.h"

namespace {

using namespace tooltest;

using th::Stat;

std::string Log(const std::vector<StatRecord>& records) {
    std::string bytes;
    for (const StatRecord& r : records) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    return bytes;
}

// On the test host's day, 22 December 2026.
const std::vector<StatRecord> kLog = {
    Stat("Ann", 5, 1, 99, 0, 1),   Stat("Sam", 22, 12, 126, 0, 0), Stat("Sam", 1, 12, 126, 0, 0),
    Stat("Bob", 3, 3, 120, 1, 2),  Stat("Sam", 5, 6, 126, 0, 0),   Stat("Ann", 7, 7, 100, 0, 1),
    Stat("Cy\x82", 22, 12, 126, 0, 0),
};

class Stats : public th::HostTest {};

// The text says what the screen shows: the same writers in the same order,
// the same counts and shares.
TEST_F(Stats, TheScreensFiguresAsTextAndJson) {
    th::WriteIni();
    std::memset(&gSettings, 0, sizeof gSettings);
    ASSERT_TRUE(ReadSettings());
    BuildFileNames();
    th::WriteFile("QAXLINE.STF", Log(kLog));
    const StatisticsFigures figures = TallyStatistics();
    EXPECT_EQ(StatsText(figures, 100),
              "Lines                      7  since 1999-01-05\n"
              "This year                  4  (57%)\n"
              "This month                 3  (42%)\n"
              "Today                      2  (28%)\n"
              "Alternate characters       1  (14%)\n"
              "Writers                    4  (4% of 100 users)\n"
              "Under their own name       4  (57%)\n"
              "Under an alias             2  (28%)\n"
              "Anonymously                1  (14%)\n"
              "\n"
              "The most lines\n"
              "  Sam                           3 line(s)  42%\n"
              "  Ann                           2 line(s)  28%\n"
              "  Cyé                           1 line(s)  14%\n"
              "  Bob                           1 line(s)  14%\n");
    EXPECT_EQ(StatsJson(figures, 100),
              "{\n"
              "  \"format\": \"qaxline-stats\",\n"
              "  \"version\": 1,\n"
              "  \"lines\": 7,\n"
              "  \"firstDate\": \"1999-01-05\",\n"
              "  \"thisYear\": {\"lines\": 4, \"percent\": 57},\n"
              "  \"thisMonth\": {\"lines\": 3, \"percent\": 42},\n"
              "  \"today\": {\"lines\": 2, \"percent\": 28},\n"
              "  \"alternateCharacters\": {\"lines\": 1, \"percent\": 14},\n"
              "  \"ownName\": {\"lines\": 4, \"percent\": 57},\n"
              "  \"alias\": {\"lines\": 2, \"percent\": 28},\n"
              "  \"anonymous\": {\"lines\": 1, \"percent\": 14},\n"
              "  \"writers\": {\"count\": 4, \"users\": 100, \"percent\": 4},\n"
              "  \"top\": [\n"
              "    {\"writer\": \"Sam\", \"lines\": 3, \"percent\": 42},\n"
              "    {\"writer\": \"Ann\", \"lines\": 2, \"percent\": 28},\n"
              "    {\"writer\": \"Cyé\", \"lines\": 1, \"percent\": 14},\n"
              "    {\"writer\": \"Bob\", \"lines\": 1, \"percent\": 14}\n"
              "  ]\n"
              "}\n");

    // The screen of the same log: its graph rows name the same writers in
    // that order, its counters the same numbers.
    th::Type("\r");
    ShowStatistics();
    const char* order[] = {"Sam", "Ann", "Cy\x82", "Bob"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(th::RowText(6 + k).substr(0, 4), std::string(order[k]) + " ") << th::Dump();
    const uint32_t counters[] = {7, 4, 3, 2, 1, 4, 4, 2, 1};
    for (int k = 0; k < 9; ++k) {
        const std::string number = std::to_string(counters[k]);
        EXPECT_EQ(th::Row(13 + k).substr(45, 5), std::string(5 - number.size(), ' ') + number) << th::Dump();
    }
}

TEST_F(Stats, NoLogNoUsers) {
    th::WriteIni();
    std::memset(&gSettings, 0, sizeof gSettings);
    ASSERT_TRUE(ReadSettings());
    BuildFileNames();
    const StatisticsFigures none = TallyStatistics();
    EXPECT_EQ(StatsText(none, 100), "No statistics available\n");
    EXPECT_EQ(StatsJson(none, 100),
              "{\n  \"format\": \"qaxline-stats\",\n  \"version\": 1,\n  \"lines\": 0,\n  \"firstDate\": null,\n"
              "  \"thisYear\": {\"lines\": 0, \"percent\": null},\n"
              "  \"thisMonth\": {\"lines\": 0, \"percent\": null},\n"
              "  \"today\": {\"lines\": 0, \"percent\": null},\n"
              "  \"alternateCharacters\": {\"lines\": 0, \"percent\": null},\n"
              "  \"ownName\": {\"lines\": 0, \"percent\": null},\n"
              "  \"alias\": {\"lines\": 0, \"percent\": null},\n"
              "  \"anonymous\": {\"lines\": 0, \"percent\": null},\n"
              "  \"writers\": {\"count\": 0, \"users\": 100, \"percent\": 0},\n"
              "  \"top\": []\n}\n");
    th::WriteFile("QAXLINE.STF", Log({Stat("Ann", 5, 1, 99, 0, 1)}));
    const std::string text = StatsText(TallyStatistics(), 0);
    EXPECT_NE(text.find("\nWriters                    1\n"), std::string::npos) << text;
    EXPECT_NE(StatsJson(TallyStatistics(), 0).find("\"writers\": {\"count\": 1, \"users\": 0, \"percent\": null}"),
              std::string::npos);
}

class StatsCommand : public ToolTest {};

// Through qaxline: the figures of the system directory's log, the number of
// users from --user-count (100 when not given), and a log that can't be read.
TEST_F(StatsCommand, FromTheShell) {
    WriteIni();
    Write("QAXLINE.STF", Log({Stat("Ann", 5, 1, 99, 0, 1), Stat("Ann", 6, 1, 99, 0, 1), Stat("Bob", 7, 1, 99, 0, 2)}));
    Result r = Tool({"--stats", "--user-count", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")),
              "Lines                      3  since 1999-01-05\n"
              "This year                  0  (0%)\n"
              "This month                 0  (0%)\n"
              "Today                      0  (0%)\n"
              "Alternate characters       0  (0%)\n"
              "Writers                    2  (25% of 8 users)\n"
              "Under their own name       0  (0%)\n"
              "Under an alias             2  (66%)\n"
              "Anonymously                1  (33%)");
    r = Tool({"--stats", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"writers\": {\"count\": 2, \"users\": 100, \"percent\": 2}"), std::string::npos) << r.out;

    std::filesystem::remove(dir + "QAXLINE.STF");
    r = Tool({"--stats"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No statistics available\n");

    std::filesystem::create_directory(dir + "QAXLINE.STF");
    r = Tool({"--stats"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qaxline: Can't read QAXLINE.STF (a directory)\n");
}

}  // namespace
