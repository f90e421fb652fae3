// Whole runs that post a line: the add menu, the commit, the reward, the
// statistics after it, and the main menu's Writers and Stats items.
#include <cstring>

#include "config/Settings.h"
#include "flow/Flow.h"
#include "host/HostData.h"
#include "input/Keys.h"
#include "tests/flow/FlowTest.h"

using namespace flowtest;

namespace {

class PostTest : public th::HostTest {};

const std::string kPrompt = "Press [ENTER] to continue";

TEST_F(PostTest, LineJoinsTheBottomOfTheWall) {
    th::WriteIni();
    th::SetUser("Sam Smith", "", 10, 0x0002);
    std::vector<OnelinerRecord> old = WriteWall(10);
    th::SetTime(th::Seconds(2001, 3, 5, 14, 7, 30));
    PostKeys(0, "Hello");
    th::Snap();
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());

    std::vector<OnelinerRecord> wall = ReadWall();
    ASSERT_EQ(wall.size(), 10u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Bytes(&wall[size_t(i)], sizeof(OnelinerRecord)), Bytes(&old[size_t(i + 1)], sizeof(OnelinerRecord)))
            << "line " << i;
    const OnelinerRecord& line = wall[9];
    EXPECT_STREQ(line.text, "Hello");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(line.attr[i], 0x07);
    EXPECT_STREQ(line.writer, "Sam Smith");
    EXPECT_EQ(line.day, 5);
    EXPECT_EQ(line.month, 3);
    EXPECT_EQ(line.year, 101);
    EXPECT_EQ(line.hour, 14);
    EXPECT_EQ(line.minute, 7);
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));

    std::vector<std::string> logs = {"QAXLine : User entered a oneliner as Sam Smith", "              Hello"};
    EXPECT_EQ(th::S().logs, logs);

    std::vector<StatRecord> stats = ReadStats();
    ASSERT_EQ(th::ReadFile("QAXLINE.STF").size(), 31u);
    EXPECT_STREQ(stats[0].writer, "Sam Smith");
    EXPECT_EQ(stats[0].day, 5);
    EXPECT_EQ(stats[0].month, 3);
    EXPECT_EQ(stats[0].year, 101);
    EXPECT_EQ(stats[0].altChars, 0);
    EXPECT_EQ(stats[0].postKind, 0);

    // At the enter prompt: the new wall drawn plainly, the former line 1 on
    // top, the new line on the bottom row, the prompt centred (RewardTime 0).
    ASSERT_EQ(th::S().shots.size(), 1u);
    EXPECT_EQ(th::ShotRowText(0, 5), RowWith({{37, "Line 1"}})) << th::ShotDump(0);
    EXPECT_EQ(th::ShotRowText(0, 14), RowWith({{38, "Hello"}}));
    EXPECT_EQ(th::ShotRowText(0, 24), RowWith({{29, kPrompt}}));
    EXPECT_EQ(th::S().minutesAdded, 0);
    EXPECT_EQ(TraceAt("minutes"), -1);
}

TEST_F(PostTest, WriterByWayOfPosting) {
    const std::string longName = "Bartholomew Montgomery-Smythe";   // 29 characters
    const std::string longAnon = "Nobody In Particular At All";     // 27 characters
    const std::string fullName = "Maximilian Fitzgerald-Worthington X";   // 35, the whole field
    const std::string oddName = "Eve\x1b[2J\x07" "Evil";
    struct Case {
        int moves;
        std::string name, alias, anon;
        std::string wallWriter, statWriter;
        std::string realName;   // the log's line after an anonymous post, "" for none
    } cases[] = {
        {0, "Sam Smith", "Sammy", "Anonymous", "Sam Smith", "Sam Smith", ""},
        {1, "Sam Smith", "Sammy", "Anonymous", "Sammy", "Sam Smith", ""},
        {1, "Sam Smith", "", "Anonymous", "Sam Smith", "Sam Smith", ""},   // alias filled at start-up
        {2, "Sam Smith", "Sammy", "Anonymous", "Anonymous", "Sam Smith", "Sam Smith"},
        {0, longName, "", "Anonymous", longName.substr(0, 25), longName.substr(0, 25), ""},
        {2, "Sam Smith", "", longAnon, longAnon.substr(0, 25), "Sam Smith", "Sam Smith"},
        // The log keeps the whole name, its control bytes made harmless.
        {2, fullName, "", "Anonymous", "Anonymous", fullName.substr(0, 25), fullName},
        {2, oddName, "", "Anonymous", "Anonymous", oddName, "Eve.[2J.Evil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.moves << " " << c.name << "/" << c.alias << "/" << c.anon);
        th::Reset();
        th::WriteIni("AnonStr = " + c.anon);
        th::SetUser(c.name, c.alias, 10, 0x0002);
        PostKeys(c.moves, "Hi there");
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        std::vector<OnelinerRecord> wall = ReadWall();
        ASSERT_EQ(wall.size(), 10u);
        EXPECT_EQ(std::string(wall[9].writer), c.wallWriter);
        std::vector<StatRecord> stats = ReadStats();
        ASSERT_EQ(stats.size(), 1u);
        EXPECT_EQ(std::string(stats[0].writer), c.statWriter);
        EXPECT_EQ(stats[0].postKind, c.moves);
        ASSERT_FALSE(th::S().logs.empty());
        EXPECT_EQ(th::S().logs[0], "QAXLine : User entered a oneliner as " + c.wallWriter);
        std::vector<std::string> logs = {"QAXLine : User entered a oneliner as " + c.wallWriter, "              Hi there"};
        if (!c.realName.empty()) logs.push_back("QAXLine : Posted anonymously by " + c.realName);
        EXPECT_EQ(th::S().logs, logs);
    }
}

TEST_F(PostTest, AddDefaultSelChoosesTheFirstItem) {
    struct Case {
        int sel;
        int random;
        int expected;
    } cases[] = {
        {9, 0, 0}, {9, 4, 1}, {9, 5, 2}, {9, 3, 0}, {9, 32767, 1},   // never Exit
        {2, -1, 2}, {3, -1, 3},
        {7, -1, 0},   // outside the items: taken as Real
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "AddDefaultSel " << c.sel << " random " << c.random);
        th::Reset();
        th::WriteIni("AddDefaultSel = " + std::to_string(c.sel));
        if (c.random >= 0) th::QueueRandom({c.random});
        Gap();
        th::Type("6\r");
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        EXPECT_EQ(th::ShotRowText(0, 24), AddMenuRow()) << th::ShotDump(0);
        EXPECT_EQ(Highlighted(0, kAddPos), c.expected);
        EXPECT_EQ(th::S().shots[0].col, 79);
    }
}

TEST_F(PostTest, ExitHighlightedLeavesAtOnce) {
    th::WriteIni("AddDefaultSel = 3");
    Gap();
    th::Type("6\r\r");
    th::Snap();
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_EQ(th::S().shots.size(), 1u);
    EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
    EXPECT_EQ(Highlighted(0, kMenuPos), 1);
    EXPECT_EQ(th::S().logs.size(), 0u);
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
}

TEST_F(PostTest, AddMenuKeys) {
    struct Case {
        std::vector<uint16_t> keys;
        int expected;   // -1: back in the main menu
    } cases[] = {
        {{KeyLeft}, 3},
        {{'4'}, 3},
        {{KeyRight}, 1},
        {{'6', '6', '6', '6'}, 0},
        {{KeyRight, KeyRight, KeyRight, KeyRight}, 0},
        {{'4', '6'}, 0},
        {{24}, 0},   // Ctrl-X belongs to the main menu only
        {{24, '6'}, 1},
        {{'a', KeyUp, KeyDown, '8'}, 0},
        {{'x'}, -1},
        {{'X'}, -1},
        {{'6', KeyEsc, th::kPause}, -1},
        {{'6', '6', '6', KeyEnter}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first key " << c.keys[0] << ", " << c.keys.size() << " keys");
        th::Reset();
        th::WriteIni("LevelXtra = 0");
        Gap();
        th::Type("6\r");
        for (uint16_t k : c.keys) th::Key(k);
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        if (c.expected < 0) {
            EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
            EXPECT_EQ(Highlighted(0, kMenuPos), 1);
        } else {
            EXPECT_EQ(th::ShotRowText(0, 24), AddMenuRow()) << th::ShotDump(0);
            EXPECT_EQ(Highlighted(0, kAddPos), c.expected);
        }
        EXPECT_EQ(th::S().logs.size(), 0u);
    }
}

// A line the editor drops (Esc, or too short) leaves the add menu open on
// the row the editor put back, with the same item highlighted.
TEST_F(PostTest, DroppedLineGoesBackToTheAddMenu) {
    struct Case {
        int moves;
        const char* typed;
        bool esc;
    } cases[] = {
        {1, "ab", true},
        {2, "", false},    // Enter at once: shorter than MinChar
        {0, "x", false},   // MinChar 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.moves << " typed '" << c.typed << "'");
        th::Reset();
        th::WriteIni("MinChar = 2");
        Gap();
        th::Type("6\r");
        for (int i = 0; i < c.moves; ++i) th::Type("6");
        th::Type("\r");
        th::Type(c.typed);
        if (c.esc) th::LoneEsc();
        else th::Type("\r");
        th::Snap();
        th::Type("6");
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 2u);
        EXPECT_EQ(th::ShotRowText(0, 24), AddMenuRow()) << th::ShotDump(0);
        EXPECT_EQ(Highlighted(0, kAddPos), c.moves);
        EXPECT_EQ(th::ShotAt(0, 35, 5).ch, 0xF0) << "the wall is back";
        EXPECT_EQ(th::S().shots[0].col, 79);
        EXPECT_EQ(Highlighted(1, kAddPos), (c.moves + 1) % 4) << th::ShotDump(1);
        EXPECT_FALSE(th::Exists("QAXLINE.STF"));
        EXPECT_TRUE(th::S().logs.empty());
    }
}

TEST_F(PostTest, SwitchedOffItemDoesNothing) {
    struct Case {
        const char* key;
        int moves;
    } cases[] = {
        {"AllowRealName", 0},
        {"AllowAlias", 1},
        {"AllowAnonymous", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        th::Reset();
        WriteIniWithout(c.key);
        Gap();
        th::Type("6\r");
        for (int i = 0; i < c.moves; ++i) th::Type("6");
        th::Type("\rHello\r");
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        // No editor: the wall and the add menu as they were.
        EXPECT_EQ(th::ShotRowText(0, 24), AddMenuRow()) << th::ShotDump(0);
        EXPECT_EQ(Highlighted(0, kAddPos), c.moves);
        EXPECT_EQ(th::ShotAt(0, 35, 5).ch, 0xF0) << th::ShotDump(0);
        EXPECT_FALSE(th::Exists("QAXLINE.Q22"));
        EXPECT_FALSE(th::Exists("QAXLINE.STF"));
        EXPECT_EQ(th::S().logs.size(), 0u);
    }
}

TEST_F(PostTest, LogLinesCarryTheTextAsStored) {
    struct Case {
        std::string text;
    } cases[] = {
        {"Hello"},
        {"100% sure %s %n"},   // never a format
        {"|n was here"},        // macro codes unexpanded
        {std::string(78, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        th::Reset();
        th::WriteIni("AllowMacros = Yes");
        th::SetUser("Sam Smith", "", 10, 0x0002);
        PostKeys(0, c.text);
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        std::vector<std::string> logs = {"QAXLine : User entered a oneliner as Sam Smith", "              " + c.text};
        EXPECT_EQ(th::S().logs, logs);
    }
}

TEST_F(PostTest, RewardIsGivenAfterEnter) {
    struct Case {
        unsigned reward;
        std::string number;
    } cases[] = {{5, "5"}, {12, "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reward);
        th::Reset();
        th::WriteIni("RewardTime = " + std::to_string(c.reward));
        PostKeys(0, "Hello");
        th::Snap();
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        std::string text = "You get " + c.number + " extra minutes for writing that line.   " + kPrompt;
        EXPECT_EQ(th::ShotRowText(0, 24), text) << th::ShotDump(0);
        EXPECT_EQ(th::ShotAt(0, 1, 24).attr, 0x0F);
        EXPECT_EQ(th::ShotAt(0, 2, 24).attr, 0x07);
        EXPECT_EQ(th::ShotAt(0, 8, 24).attr, 0x07);
        int n = int(c.number.size());
        for (int i = 0; i < n; ++i) EXPECT_EQ(th::ShotAt(0, 9 + i, 24).attr, 0x0E);
        EXPECT_EQ(th::ShotAt(0, 9 + n, 24).attr, 0x07);
        EXPECT_EQ(th::ShotAt(0, 9 + n + 40, 24).ch, 'P');
        EXPECT_EQ(th::S().minutesAdded, int(c.reward));
        EXPECT_LT(TraceAt("enter"), TraceAt("minutes " + std::to_string(c.reward)));
    }
}

TEST_F(PostTest, StatisticsFollowWithTheNewLineCounted) {
    th::WriteIni("StatsAfterAdd = Yes");
    th::SetUser("Sam Smith", "", 10, 0x0002);
    StatRecord bob = Stat("Bob", 1, 12, 126, 0);
    th::WriteFile("QAXLINE.STF", Bytes(&bob, sizeof bob) + Bytes(&bob, sizeof bob));
    PostKeys(0, "Hello");
    th::Type("\r");
    th::Snap();
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    ASSERT_EQ(th::S().shots.size(), 1u);
    EXPECT_EQ(th::ShotRowText(0, 13).substr(45, 5), "    3") << th::ShotDump(0);
    EXPECT_EQ(th::ShotRowText(0, 7).substr(0, 9), "Sam Smith");
    EXPECT_LT(TraceAt("enter"), TraceAt("screen QLSTATS"));
    EXPECT_EQ(ReadWall().size(), 10u);
}

TEST_F(PostTest, NoWallSlotWhenNumLinesIsZero) {
    th::WriteIni("NumLines = 0\nRewardTime = 5");
    WriteWall(5);
    ASSERT_EQ(th::ReadFile("QAXLINE.Q22").size(), 955u);
    PostKeys(0, "Hello");
    th::Snap();
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    EXPECT_EQ(th::S().logs.size(), 2u);
    EXPECT_EQ(ReadStats().size(), 1u);
    EXPECT_EQ(th::S().minutesAdded, 5);
    ASSERT_EQ(th::S().shots.size(), 1u);
    for (int row = 1; row < 24; ++row) EXPECT_EQ(th::ShotRowText(0, row).find("Hello"), std::string::npos) << row;
    // The post still ends in a save: the wall of no lines, an empty file.
    EXPECT_TRUE(th::Exists("QAXLINE.Q22"));
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), "");
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

TEST_F(PostTest, UnopenableStatisticsLogLosesOnlyTheRecord) {
    th::WriteIni("RewardTime = 5");
    th::S().faults.push_back({"open", 1, "QAXLINE.STF", 0, HostErrDenied});
    PostKeys(0, "Hello");
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
    std::vector<OnelinerRecord> wall = ReadWall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[9].text, "Hello");
    ASSERT_EQ(th::S().logs.size(), 3u);
    EXPECT_EQ(th::S().logs[2], "QAXLine : Can't append to QAXLINE.STF (permission denied)");
    EXPECT_EQ(th::S().minutesAdded, 5);
}

TEST_F(PostTest, CallerGoneAfterPostingStillHasHisLineSaved) {
    struct Case {
        const char* ini;
        const char* keysAfterPost;
    } cases[] = {
        {"RewardTime = 5", ""},                // gone at the reward prompt
        {"RewardTime = 0", ""},                // gone at the centred prompt
        {"StatsAfterAdd = Yes", "\r"},         // gone in the statistics
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        th::Reset();
        th::WriteIni(c.ini);
        PostKeys(0, "Hello");
        th::Type(c.keysAfterPost);
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_TRUE(HungUp());
        std::vector<OnelinerRecord> wall = ReadWall();
        ASSERT_EQ(wall.size(), 10u);
        EXPECT_STREQ(wall[9].text, "Hello");
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
        EXPECT_EQ(th::S().keyHook, nullptr);
        EXPECT_EQ(th::S().endHook, nullptr);
        EXPECT_EQ(th::S().minutesAdded, 0);
        EXPECT_EQ(th::S().trace.back(), "return");
        EXPECT_EQ(th::RowText(24), "");
    }
}

TEST_F(PostTest, CallerGoneInTheEditorPostsNothing) {
    th::WriteIni();
    Gap();
    th::Type("6\r\rHalf a li");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_TRUE(HungUp());
    EXPECT_FALSE(th::Exists("QAXLINE.Q22"));
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
    EXPECT_EQ(th::S().logs.size(), 0u);
    EXPECT_EQ(th::S().endHook, nullptr);
}

TEST_F(PostTest, WritersComeBackToTheMenu) {
    th::WriteIni();
    Gap();
    th::Type("66\r\r");
    th::Snap();
    th::Type("\r\r");
    th::Snap();
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_EQ(th::S().shots.size(), 2u);
    for (size_t shot : {0u, 1u}) {
        EXPECT_EQ(th::ShotRowText(shot, 24), MainMenuRow()) << th::ShotDump(shot);
        EXPECT_EQ(Highlighted(shot, kMenuPos), 2);
        EXPECT_EQ(th::ShotAt(shot, 35, 5).ch, 0xF0);
    }
    std::vector<std::string> logs = {"QAXLine : User viewed writers", "QAXLine : User viewed writers"};
    EXPECT_EQ(th::S().logs, logs);
}

TEST_F(PostTest, StatsComeBackToAPlainWall) {
    th::WriteIni("ShowMode = 3");
    Gap();
    th::Type("4\r");
    th::Snap();
    th::Type("\r");
    th::Snap();
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_EQ(th::S().shots.size(), 2u);
    EXPECT_NE(th::ShotRowText(0, 8).find("No statistics available"), std::string::npos) << th::ShotDump(0);
    EXPECT_EQ(th::ShotRowText(1, 24), MainMenuRow()) << th::ShotDump(1);
    EXPECT_EQ(Highlighted(1, kMenuPos), 3);
    EXPECT_EQ(th::ShotAt(1, 35, 5).ch, 0xF0);
    // Five waits of the first display in mode 3; the redraw waits for nothing.
    EXPECT_EQ(th::S().sleeps.size(), 5u);
    EXPECT_EQ(th::S().screensShown, (std::vector<std::string>{"QLMAIN", "QLSTATS", "QLMAIN"}));
}

}  // namespace

namespace {

class PostMergeTest : public th::HostTest {};

// Another node saves a line while this caller is still in the menu: both
// lines are on the wall after this run's save, the other one first.
TEST_F(PostMergeTest, LinePostedMeanwhileByAnotherNodeIsKept) {
    th::WriteIni("ShowMode = 3");
    std::vector<OnelinerRecord> old = WriteWall(10);
    bool saved = false;
    th::S().onSleep = [&] {
        if (saved) return;
        saved = true;
        std::string bytes;
        for (int i = 1; i < 10; ++i) bytes += Bytes(&old[size_t(i)], sizeof(OnelinerRecord));
        OnelinerRecord other = Line("Other", "Someone Else");
        bytes += Bytes(&other, sizeof other);
        th::WriteFile("QAXLINE.Q22", bytes);
    };
    PostKeys(0, "Hello");
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_TRUE(saved);
    std::vector<OnelinerRecord> wall = ReadWall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[0].text, "Line 2");
    EXPECT_STREQ(wall[8].text, "Other");
    EXPECT_STREQ(wall[9].text, "Hello");
    EXPECT_STREQ(wall[9].writer, "Test User");
}

}  // namespace
