// The flood limits' keys: read from QAXLINE.INI beside the compiled block,
// their built-in texts, and the settings that work against each other.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/config/ConfigTestUtil.h"

namespace {

class GuardSettingsTest : public th::HostTest {};

std::string Lower(std::string t) {
    for (char& c : t) c = char(std::tolower(uint8_t(c)));
    return t;
}

// No key of the limits is one of the block's, none is there twice, and each
// has a field of its own in GuardSettings.
TEST_F(GuardSettingsTest, TheKeysAreNewAndHaveFieldsOfTheirOwn) {
    const auto extended = ExtendedSettingKeys();
    ASSERT_EQ(extended.size(), 11u);   // the flood limits and LiveWall
    for (size_t i = 0; i < extended.size(); ++i) {
        const SettingKey& k = extended[i];
        SCOPED_TRACE(k.name);
        for (const SettingKey& base : SettingKeys()) EXPECT_NE(Lower(base.name), Lower(k.name));
        for (size_t j = i + 1; j < extended.size(); ++j) EXPECT_NE(Lower(extended[j].name), Lower(k.name));
        size_t next = sizeof(GuardSettings);
        for (const SettingKey& other : extended)
            if (other.offset > k.offset && other.offset < next) next = other.offset;
        const size_t width = k.kind == SettingKind::Text ? k.size : k.kind == SettingKind::Num16 ? 2 : 1;
        EXPECT_LE(k.offset + width, next);
        if (k.kind == SettingKind::Num16) {
            EXPECT_GE(k.size, 6);
        }
    }
}

TEST_F(GuardSettingsTest, AbsentKeysAreOffAndTheTextsBuiltIn) {
    th::WriteIni();
    ReadGuardSettings();
    EXPECT_EQ(uint16_t(gGuard.PostInterval), 0);
    EXPECT_EQ(uint16_t(gGuard.PostsPerDay), 0);
    EXPECT_EQ(uint16_t(gGuard.WallShare), 0);
    EXPECT_EQ(gGuard.NoDuplicates, 0);
    EXPECT_EQ(gGuard.LimitSysop, 0);
    EXPECT_FALSE(GuardLimitsOn(gGuard));
    EXPECT_STREQ(gGuard.PostIntervalText, "@X0CYou may post again in @X0F%t@X0C.");
    EXPECT_STREQ(gGuard.PostsPerDayText, "@X0CThat's @X0F%n@X0C today; try again in @X0F%t@X0C.");
    EXPECT_STREQ(gGuard.WallShareText, "@X0CYou hold @X0F%n@X0C of the wall; give others a turn.");
    EXPECT_STREQ(gGuard.NoDuplicatesText, "@X0CThat line is on the wall already.");
    EXPECT_STREQ(gGuard.BannedText, "@X0CSorry, you may not post on this wall.");
}

TEST_F(GuardSettingsTest, ValuesAsTheBlockReadsThem) {
    th::WriteIni(
        "postinterval = 30\n"
        "PostsPerDay = 5 a day\n"
        "WallShare = 3\n"
        "NoDuplicates = No\n"   // a switch is on when it is there
        "LimitSysop =\n"
        "BannedText = \"@X0EGo away \"\n"
        "WallShareText = " +
        std::string(200, 'w'));
    ReadGuardSettings();
    EXPECT_EQ(uint16_t(gGuard.PostInterval), 30);
    EXPECT_EQ(uint16_t(gGuard.PostsPerDay), 5);
    EXPECT_EQ(uint16_t(gGuard.WallShare), 3);
    EXPECT_EQ(gGuard.NoDuplicates, 1);
    EXPECT_EQ(gGuard.LimitSysop, 1);
    EXPECT_STREQ(gGuard.BannedText, "@X0EGo away ");
    EXPECT_EQ(std::string(gGuard.WallShareText), std::string(126, 'w'));
    EXPECT_TRUE(GuardLimitsOn(gGuard));
    EXPECT_TRUE(GuardNeedsRecords(gGuard));
    EXPECT_EQ(GuardIntervalSeconds(gGuard), 1800);
}

// The compiled block knows nothing of them: its bytes, and its 115 lookups,
// are those of an INI without them.
TEST_F(GuardSettingsTest, TheCompiledBlockIsTheSameWithThem) {
    // Both INIs of one stamp, which the block holds: the two writes may fall
    // on either side of a clock tick.
    const int64_t stamp = HostTimeNow() - 60;
    th::WriteIni();
    th::SetMtime("QAXLINE.INI", stamp);
    ASSERT_TRUE(cfg::Load());
    const std::string without = th::ReadFile("QAXLINE.BCF");
    th::Reset();
    th::WriteIni("PostInterval = 10\nPostsPerDay = 3\nWallShare = 2\nNoDuplicates = Yes\nLimitSysop = Yes");
    th::SetMtime("QAXLINE.INI", stamp);
    ASSERT_TRUE(cfg::Load());
    EXPECT_EQ(th::S().iniLookups, 115);
    EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), without);
}

TEST_F(GuardSettingsTest, ConflictsAreEachSaidOnce) {
    struct Case {
        const char* ini;
        std::vector<std::string> said;
    } cases[] = {
        {"PostInterval = 10\nPostsPerDay = 5\nWallShare = 3", {}},
        {"", {}},
        {"PostInterval = 2000",
         {"PostInterval: PostInterval 2000 is more than a day: taken as 1440 minutes"}},
        {"PostInterval = 720\nPostsPerDay = 2",
         {"PostsPerDay: PostsPerDay 2 is never reached: PostInterval 720 lets a caller post 2 times a day"}},
        {"PostInterval = 721\nPostsPerDay = 2",
         {"PostsPerDay: PostsPerDay 2 is never reached: PostInterval 721 lets a caller post 2 times a day"}},
        {"PostInterval = 719\nPostsPerDay = 3",
         {"PostsPerDay: PostsPerDay 3 is never reached: PostInterval 719 lets a caller post 3 times a day"}},
        {"PostInterval = 719\nPostsPerDay = 2", {}},
        {"WallShare = 10", {"WallShare: WallShare 10 is never reached on a wall of 10 lines"}},
        {"WallShare = 9", {}},
        {"NoDuplicates = Yes\nLevelXtra = 0",
         {"LevelXtra: LevelXtra 0 makes every caller a sysop, whom the limits do not hold (set LimitSysop or LevelXtra)"}},
        {"NoDuplicates = Yes\nLevelXtra = 0\nLimitSysop = Yes", {}},
        {"LevelXtra = 0", {}},
    };
    for (const Case& c : cases) {
        th::Reset();
        th::WriteIni(c.ini);
        ASSERT_TRUE(cfg::Load()) << c.ini;
        ReadGuardSettings();
        std::vector<std::string> said;
        GuardConflicts(
            gSettings, gGuard,
            [](const char* key, const char* text, void* context) {
                static_cast<std::vector<std::string>*>(context)->push_back(std::string(key) + ": " + text);
            },
            &said);
        EXPECT_EQ(said, c.said) << c.ini;
    }
}

}  // namespace
