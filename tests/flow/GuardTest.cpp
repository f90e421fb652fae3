// Whole runs with the flood limits and the ban list: what a caller turned
// away sees on the menu row and what the log says, a line refused when it is
// saved, the sysop's exemption, and the log's real caller beside every post.
#include <cstring>

#include "config/BanList.h"
#include "config/Settings.h"
#include "flow/Flow.h"
#include "store/Posts.h"
#include "tests/flow/FlowTest.h"

using namespace flowtest;

namespace {

class GuardTest : public th::HostTest {};

const int64_t kT = th::Seconds(2026, 12, 22, 10, 30, 0);
const std::string kPrompt = "Press [ENTER] to continue";

// The next run on the same system directory: a caller at a time, with what
// the last run left on the screen and in the log forgotten.
void NextRun(const std::string& name, int64_t at, const std::string& address = "192.0.2.7", uint16_t level = 10) {
    th::SetTime(at);
    th::SetUser(name, "", level, 0x0002);
    th::S().callerAddress = address;
    th::S().logs.clear();
    th::S().shots.clear();
    th::S().keys.clear();
}

// Add, Real, the line, Enter; the enter prompt after it.
void PostsALine(const std::string& text) {
    PostKeys(0, text);
    th::Type("\r");
}

// Add refused: the menu row at its enter prompt (shot 0), then at the main
// menu again (shot 1), and No.
void RefusedAtAdd() {
    Gap();
    th::Type("6\r");
    th::Snap();
    th::Type("\r");
    th::Snap();
    th::Type("4\r");
}

std::string LastLine() {
    std::vector<OnelinerRecord> wall = ReadWall();
    return wall.empty() ? std::string() : std::string(wall.back().text);
}

// The colour of each column of row 24 of a shot from `from` on, as one
// character a colour: 'r' 0x0C, 'W' 0x0F, 'y' 0x0E, 'g' 0x07.
std::string Colours(size_t shot, int from, int to) {
    std::string s;
    for (int col = from; col <= to; ++col) {
        const uint8_t a = th::ShotAt(shot, col, 24).attr;
        s += a == 0x0C ? 'r' : a == 0x0F ? 'W' : a == 0x0E ? 'y' : a == 0x07 ? 'g' : '?';
    }
    return s;
}

TEST_F(GuardTest, AnIntervalTurnsTheCallerAwayAtAddByHisAddress) {
    th::WriteIni("PostInterval = 15\nRewardTime = 0");
    WriteWall(10);
    NextRun("Sam Smith", kT);
    PostsALine("Hello");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(LastLine(), "Hello");
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{"QAXLine : User entered a oneliner as Sam Smith",
                                                      "              Hello",
                                                      "QAXLine : Posted by Sam Smith from 192.0.2.7"}));
    const std::string records = th::ReadFile("QAXLINE.PST");
    ASSERT_EQ(records.size(), sizeof(PostRecord));

    // A minute on he calls again as somebody else, from the same address.
    NextRun("Other Name", kT + 60);
    RefusedAtAdd();
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    ASSERT_EQ(th::S().shots.size(), 2u);
    EXPECT_EQ(th::ShotRowText(0, 24), "You may post again in 14 minutes. " + kPrompt) << th::ShotDump(0);
    EXPECT_EQ(Colours(0, 1, 40), std::string(22, 'r') + std::string(10, 'W') + "r" + "g" + "WWWWWW");
    EXPECT_EQ(th::ShotRowText(1, 24), MainMenuRow());
    EXPECT_EQ(Highlighted(1, kMenuPos), 1);
    EXPECT_EQ(th::S().logs, std::vector<std::string>{
                                "QAXLine : Post refused to Other Name from 192.0.2.7: PostInterval, he may post again in 14 minutes"});
    EXPECT_EQ(LastLine(), "Hello");
    EXPECT_EQ(th::ReadFile("QAXLINE.PST"), records);
    EXPECT_EQ(ReadStats().size(), 1u);

    // A second short of the interval: one minute more; at the interval, his line.
    NextRun("Other Name", kT + 899);
    RefusedAtAdd();
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(th::ShotRowText(0, 24), "You may post again in 1 minute. " + kPrompt);
    NextRun("Other Name", kT + 900);
    PostsALine("Me again");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(LastLine(), "Me again");
    EXPECT_EQ(th::ReadFile("QAXLINE.PST").size(), 2 * sizeof(PostRecord));
}

// A line whose text is on the wall already is refused when it is saved: the
// caller sees the wall without it and why, and is back at the main menu,
// where another line of his may still go.
TEST_F(GuardTest, ALineRefusedWhenItIsSavedIsNotPostedNorCounted) {
    th::WriteIni("NoDuplicates = Yes\nRewardTime = 0");
    WriteWall(10);
    const std::string before = th::ReadFile("QAXLINE.Q22");
    NextRun("Test User", kT, "");
    PostKeys(0, "  LINE  5 ");
    th::Snap();
    th::Type("\r");
    th::Snap();
    th::Type("\r\rFresh\r\r");   // Add is still highlighted: Enter, Real, the line
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());

    ASSERT_EQ(th::S().shots.size(), 2u);
    EXPECT_EQ(th::ShotRowText(0, 24), "That line is on the wall already. " + kPrompt);
    EXPECT_EQ(Colours(0, 1, 34), std::string(33, 'r') + "g");
    EXPECT_EQ(th::ShotRowText(0, 14), RowWith({{37, "Line 9"}}));   // the wall as it is, no new line
    EXPECT_EQ(th::ShotRowText(1, 24), MainMenuRow());
    EXPECT_EQ(th::S().logs,
              (std::vector<std::string>{"QAXLine : Post refused to Test User: NoDuplicates, the line is on the wall already",
                                        "                LINE  5 ", "QAXLine : User entered a oneliner as Test User",
                                        "              Fresh", "QAXLine : Posted by Test User"}));
    std::vector<OnelinerRecord> wall = ReadWall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[9].text, "Fresh");
    EXPECT_EQ(Bytes(wall.data(), 9 * sizeof(OnelinerRecord)), before.substr(sizeof(OnelinerRecord)));
    EXPECT_EQ(ReadStats().size(), 1u);
    EXPECT_FALSE(th::Exists("QAXLINE.PST"));   // no limit needs it
}

TEST_F(GuardTest, ABannedCallerSeesTheWallAndTheViewersButCannotPost) {
    th::WriteIni();
    WriteWall(10);
    th::WriteFile("QAXLINE.BAN", "# no spam\nNobody\nSam*\n");
    NextRun("Sam Smith", kT);
    Gap();
    th::Type("6\r");
    th::Snap();
    th::Type("\r66\r\r6\r");   // Enter; Stats, its prompt; No
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    ASSERT_EQ(th::S().shots.size(), 1u);
    EXPECT_EQ(th::ShotRowText(0, 24), "Sorry, you may not post on this wall. " + kPrompt);
    EXPECT_EQ(th::ShotRowText(0, 5), RowWith({{37, "Line 0"}}));
    EXPECT_EQ(th::S().screensShown, (std::vector<std::string>{"QLMAIN", "QLSTATS", "QLMAIN"}));
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{
                                "QAXLine : Post refused to Sam Smith from 192.0.2.7: banned by QAXLINE.BAN line 3",
                                "QAXLine : User viewed statistics"}));
    EXPECT_EQ(ReadWall().size(), 10u);
    EXPECT_EQ(LastLine(), "Line 9");
}

// A caller turned away at Add who hangs up at the message, before its
// Enter: the refusal is in the log all the same.
TEST_F(GuardTest, ARefusalIsLoggedBeforeTheCallerReadsIt) {
    struct Case {
        const char* ini;
        const char* banList;
        const char* logged;
    } cases[] = {
        {"PostInterval = 15", nullptr,
         "QAXLine : Post refused to Sam Smith from 192.0.2.7: PostInterval, he may post again in 14 minutes"},
        {"", "Sam*\n", "QAXLine : Post refused to Sam Smith from 192.0.2.7: banned by QAXLINE.BAN line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        th::Reset();
        th::WriteIni(std::string(c.ini) + "\nRewardTime = 0");
        if (c.banList) th::WriteFile("QAXLINE.BAN", c.banList);
        const Poster sam = PosterOf("Sam Smith", 9, "", 0, "192.0.2.7");
        const PostRecord r = MakePostRecord(kT - 60, Line("earlier", "Sam Smith"), sam);
        th::WriteFile("QAXLINE.PST", std::string(reinterpret_cast<const char*>(&r), sizeof r));
        NextRun("Sam Smith", kT);
        Gap();
        th::Type("6\r");   // Add; no key for the message's Enter
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_TRUE(HungUp());
        EXPECT_EQ(th::S().logs, std::vector<std::string>{c.logged});
        EXPECT_LT(TraceAt(std::string("log ") + c.logged), TraceAt("enter"));
    }
}

// The sysop (LevelXtra and up) is held to nothing unless LimitSysop says so.
TEST_F(GuardTest, TheSysopIsExemptUnlessLimitSysop) {
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "LimitSysop" : "exempt");
        th::Reset();
        th::WriteIni(std::string("PostInterval = 15\nLevelXtra = 100\nRewardTime = 0\n") + (limited ? "LimitSysop = Yes" : ""));
        th::WriteFile("QAXLINE.BAN", "Sysop\n");
        WriteWall(10);
        const Poster sysop = PosterOf("Sysop", 5, "", 0, "");
        const PostRecord r = MakePostRecord(kT - 60, Line("earlier", "Sysop"), sysop);
        th::WriteFile("QAXLINE.PST", std::string(reinterpret_cast<const char*>(&r), sizeof r));
        NextRun("Sysop", kT, "", 100);
        if (limited) RefusedAtAdd();
        else PostsALine("Sysop speaking");
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_EQ(LastLine(), limited ? "Line 9" : "Sysop speaking");
        const std::string logged = limited ? "QAXLine : Post refused to Sysop: banned by QAXLINE.BAN line 1"
                                           : "QAXLine : Posted by Sysop";
        EXPECT_EQ(th::S().logs.back(), logged);
    }
}

// With the guard on, the log names who really posted every line.
TEST_F(GuardTest, EveryPostNamesItsCaller) {
    struct Case {
        int moves;   // Real, Alias, Anon
        const char* address;
        std::string last;
    } cases[] = {
        {0, "192.0.2.7", "QAXLine : Posted by Sam Smith from 192.0.2.7"},
        {1, "2001:db8::7", "QAXLine : Posted by Sam Smith from 2001:db8::7"},
        {2, "192.0.2.7", "QAXLine : Posted anonymously by Sam Smith from 192.0.2.7"},
        {2, "", "QAXLine : Posted anonymously by Sam Smith"},
        {0, "bad\x1b[2J", "QAXLine : Posted by Sam Smith from bad.[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        th::Reset();
        th::WriteIni("WallShare = 5\nRewardTime = 0");
        NextRun("Sam Smith", kT, c.address);
        th::SetUser("Sam Smith", "Sammy", 10, 0x0002);
        PostKeys(c.moves, "Hi");
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().logs.size(), 3u);
        EXPECT_EQ(th::S().logs[2], c.last);
    }
}

// A line of the ban list that is no entry is skipped and logged when a
// caller picks Add (a few of them, then how many more); the rest still bans.
TEST_F(GuardTest, BadBanLinesAreLoggedAndSkipped) {
    th::WriteIni("RewardTime = 0");
    th::WriteFile("QAXLINE.BAN", "300.1.2.3\nSpammer\n10.0.0.0/40\nfe80::1%eth0\n1.2.3\n1.2.3.4.5\n");
    NextRun("Ann Other", kT);
    PostsALine("Hello");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{
                                "QAXLine : QAXLINE.BAN line 1 skipped (not an IPv4 or IPv6 address): 300.1.2.3",
                                "QAXLine : QAXLINE.BAN line 3 skipped (not a prefix length after the /): 10.0.0.0/40",
                                "QAXLine : QAXLINE.BAN line 4 skipped (not an IPv4 or IPv6 address): fe80::1%eth0",
                                "QAXLine : QAXLINE.BAN: 2 more lines skipped",
                                "QAXLine : User entered a oneliner as Ann Other", "              Hello",
                                "QAXLine : Posted by Ann Other from 192.0.2.7"}));
    EXPECT_EQ(LastLine(), "Hello");
}

// A day's posts: the wait in hours, the log with how many.
TEST_F(GuardTest, ADayOfPostsSaysTheWaitInHours) {
    th::WriteIni("PostsPerDay = 1\nRewardTime = 0");
    NextRun("Sam Smith", kT);
    PostsALine("Hello");
    ASSERT_TRUE(th::RunPlugin());
    NextRun("Sam Smith", kT + 60, "198.51.100.1");
    RefusedAtAdd();
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(th::ShotRowText(0, 24), "That's 1 line today; try again in 24 hours. " + kPrompt);
    EXPECT_EQ(th::S().logs, std::vector<std::string>{
                                "QAXLine : Post refused to Sam Smith from 198.51.100.1: PostsPerDay, 1 post in 24 hours"});
    NextRun("Sam Smith", kT + 86400 - 3600 - 1, "198.51.100.1");
    RefusedAtAdd();
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(th::ShotRowText(0, 24), "That's 1 line today; try again in 61 minutes. " + kPrompt);
}

// A sysop's own text: %n and %t put in, %% a percent sign, colour codes
// kept, and cut where the row leaves room for the enter prompt.
TEST_F(GuardTest, ASysopsTextIsFilledInAndFitsTheRow) {
    th::WriteIni(
        "WallShare = 1\nWallShareText = \"@X0A%n@X07 is your share, 100%% of it, and that is all there is to say\"");
    WriteWall(10);
    NextRun("W3", kT);   // the writer of one line of the wall
    RefusedAtAdd();
    ASSERT_TRUE(th::RunPlugin());
    const std::string text = "1 line is your share, 100% of it, and that is all there is to say";
    EXPECT_EQ(th::ShotRowText(0, 24), text.substr(0, 53) + " " + kPrompt);
    EXPECT_EQ(th::ShotAt(0, 1, 24).attr, 0x0A);
    EXPECT_EQ(th::ShotAt(0, 6, 24).attr, 0x0A);
    EXPECT_EQ(th::ShotAt(0, 7, 24).attr, 0x07);
    EXPECT_EQ(th::S().logs, std::vector<std::string>{
                                "QAXLine : Post refused to W3 from 192.0.2.7: WallShare, he holds 1 line of the wall"});
}

}  // namespace
