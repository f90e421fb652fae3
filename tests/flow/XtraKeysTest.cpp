// The main menu's keys to the sysop's Xtra menu.
#include "config/Settings.h"
#include "flow/Flow.h"
#include "tests/flow/FlowTest.h"

using namespace flowtest;

namespace {

class XtraKeysTest : public th::HostTest {};

TEST_F(XtraKeysTest, OpenOnlyAtLevelXtra) {
    struct Case {
        uint16_t key;
        uint16_t level;
        const char* levelXtra;
        bool opens;
    } cases[] = {
        {'X', 100, "100", true},      {'x', 100, "100", true},     {24, 100, "100", true},
        {'X', 99, "100", false},      {'x', 99, "100", false},     {24, 99, "100", false},
        {'X', 65535, "65535", true},  {'x', 65534, "65535", false}, {24, 0, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " level " << c.level << " LevelXtra " << c.levelXtra);
        th::Reset();
        th::WriteIni(std::string("LevelXtra = ") + c.levelXtra);
        th::SetUser("Sysop", "", c.level, 0x0002);
        Gap();
        th::Type("6");
        th::Key(c.key);
        th::Snap();
        if (c.opens) th::Type("\r");   // Done
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 2u);
        if (c.opens) {
            EXPECT_NE(th::ShotRowText(0, 24).find("Xtra Menu"), std::string::npos) << th::ShotDump(0);
        } else {
            EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
        }
        // The main menu's row as it was, with the same item highlighted.
        EXPECT_EQ(th::ShotRowText(1, 24), MainMenuRow()) << th::ShotDump(1);
        EXPECT_EQ(Highlighted(1, kMenuPos), 1);
        EXPECT_EQ(th::S().shots[1].col, 79);
        EXPECT_FALSE(th::Exists("QAXLINE.Q22"));   // nothing changed, nothing saved
    }
}

}  // namespace

namespace {

class XtraRunTest : public th::HostTest {};

// Each action in a whole run: the change reaches the wall file, the
// statistics log stays as it was, and the main menu's row comes back with
// its highlight where it was.
TEST_F(XtraRunTest, ActionsChangeOnlyTheWall) {
    struct Case {
        const char* keys;   // from the Xtra menu's first key to its Done
        const char* text;
        const char* writer;
        const char* logged;   // as the shell's changes are, with who made it
    } cases[] = {
        {"R\rNew words\r\r", "New words", "W0", "QAXLine : Line 1 replaced from the Xtra menu by Sysop"},
        {"D\rbye\r\r", "[DELETED] (bye)", "W0", "QAXLine : Line 1 deleted from the Xtra menu by Sysop (reason: bye)"},
        {"W\rNew Name\r\r", "Line 0", "New Name",
         "QAXLine : Writer of line 1 changed from the Xtra menu by Sysop to New Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        th::Reset();
        th::WriteIni("LevelXtra = 100");
        th::SetUser("Sysop", "", 100, 0x0002);
        std::vector<OnelinerRecord> old = WriteWall(10);
        StatRecord bob = Stat("Bob", 1, 12, 126, 0);
        const std::string stats = Bytes(&bob, sizeof bob);
        th::WriteFile("QAXLINE.STF", stats);
        const int64_t mtime = th::Seconds(2020, 1, 1);
        th::SetMtime("QAXLINE.STF", mtime);
        Gap();
        th::Type("6X");
        th::Type(c.keys);
        th::Snap();
        th::Type("4\r");
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_FALSE(HungUp());

        ASSERT_EQ(th::S().shots.size(), 1u);
        EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
        EXPECT_EQ(Highlighted(0, kMenuPos), 1);
        EXPECT_EQ(th::S().shots[0].col, 79);

        std::vector<OnelinerRecord> wall = ReadWall();
        ASSERT_EQ(wall.size(), 10u);
        EXPECT_STREQ(wall[0].text, c.text);
        EXPECT_STREQ(wall[0].writer, c.writer);
        EXPECT_EQ(wall[0].day, old[0].day);
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(Bytes(&wall[size_t(i)], sizeof(OnelinerRecord)), Bytes(&old[size_t(i)], sizeof(OnelinerRecord)));

        EXPECT_EQ(th::ReadFile("QAXLINE.STF"), stats);
        EXPECT_EQ(th::Mtime("QAXLINE.STF"), mtime);
        EXPECT_EQ(TraceAt("open QAXLINE.STF"), -1);
        EXPECT_EQ(th::S().logs, std::vector<std::string>{c.logged});
    }
}

}  // namespace

namespace {

class XtraGoneTest : public th::HostTest {};

// The sysop gone in the middle of an action, after an earlier one: the
// earlier change went into the wall file when it was made, the line he was
// still retyping or renaming stays as it was.
TEST_F(XtraGoneTest, LineOfAnUnfinishedActionIsSavedAsItWas) {
    for (const char* unfinished : {"R2\rab", "W2\rHalf a na"}) {
        SCOPED_TRACE(unfinished);
        th::Reset();
        th::WriteIni("LevelXtra = 100");
        th::SetUser("Sysop", "", 100, 0x0002);
        std::vector<OnelinerRecord> old = WriteWall(10);
        Gap();
        th::Type("XD\r\r");
        th::Type(unfinished);
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_TRUE(HungUp());
        std::vector<OnelinerRecord> wall = ReadWall();
        ASSERT_EQ(wall.size(), 10u);
        EXPECT_STREQ(wall[0].text, "[DELETED] (no reason given)");
        EXPECT_EQ(Bytes(&wall[1], sizeof(OnelinerRecord)), Bytes(&old[1], sizeof(OnelinerRecord)));
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    }
}

}  // namespace
