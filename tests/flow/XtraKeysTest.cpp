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
        EXPECT_FALSE(WallChanged);
    }
}

}  // namespace
