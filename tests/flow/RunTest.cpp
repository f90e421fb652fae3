// Whole runs: the entry check, the start-up, the main menu and the shut-down.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/Settings.h"
#include "editor/EditState.h"
#include "editor/Editor.h"
#include "flow/Flow.h"
#include "host/HostData.h"
#include "input/Keys.h"
#include "store/Posts.h"
#include "tests/flow/FlowTest.h"
#include "viewers/WallView.h"

using namespace flowtest;

namespace {

class RunTest : public th::HostTest {};

TEST_F(RunTest, EntryNeedsOneOfThreeFlagBits) {
    struct Case {
        uint16_t flags;
        bool runs;
    } cases[] = {
        {0x0000, false}, {0x0001, false}, {0x9FFD, false},
        {0x0002, true},  {0x2000, true},  {0x4000, true}, {0xFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        th::Reset();
        th::WriteIni();
        th::SetUser("Sam Smith", "", 10, c.flags);
        Gap();
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        if (!c.runs) {
            EXPECT_EQ(th::S().trace, std::vector<std::string>{"return"});
            EXPECT_EQ(th::S().iniLookups, 0);
            EXPECT_EQ(th::OpCount("open"), 0);
            EXPECT_EQ(th::OpCount("stat"), 0);
            EXPECT_EQ(th::S().hooksInstalled, 0);
            EXPECT_FALSE(th::Exists("QAXLINE.BCF"));
            EXPECT_STREQ(HostUserAlias(), "");
            EXPECT_EQ(th::S().putChars, 0);
        } else {
            // The host hears once that the settings serve, before anything else of the run.
            const auto& t = th::S().trace;
            const auto loaded = std::find(t.begin(), t.end(), "settings loaded");
            EXPECT_EQ(std::count(t.begin(), t.end(), "settings loaded"), 1);
            EXPECT_LT(loaded - t.begin(), std::find(t.begin(), t.end(), "hook+ 6") - t.begin());
            EXPECT_EQ(th::S().screensShown, std::vector<std::string>{"QLMAIN"});
            EXPECT_EQ(th::S().hooksInstalled, 2);
            EXPECT_EQ(th::S().hooksRemoved, 2);
            EXPECT_FALSE(HungUp()) << "Enter on No should have left";
        }
    }
}

// Settings that don't serve end the run before the host hears they are
// loaded: it never begins the caller's session.
TEST_F(RunTest, UnusableSettingsNeverTellTheHostTheyAreLoaded) {
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "no INI" : "a configuration error");
        th::Reset();
        if (!missing) th::WriteFile("QAXLINE.INI", "[QAXLine]\nStartX = 2\n");   // no NumLines
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_EQ(th::S().runFailures, std::vector<int>{HostFailedSettings});
        const auto& t = th::S().trace;
        EXPECT_EQ(std::count(t.begin(), t.end(), "settings loaded"), 0);
        EXPECT_EQ(th::S().hooksInstalled, 0);
    }
}

TEST_F(RunTest, StartUpRunsInItsOrder) {
    th::WriteIni("DefaultSel = 9\nShowMode = 9\n");
    int64_t now = th::Seconds(2026, 12, 22, 10, 30, 0);
    th::SetTime(now);
    // The menu's draw comes before the show mode's: 2 % 4 = Writers, then
    // 5 % 4 + 1 = mode 2. The other way round would give Add and mode 3.
    th::QueueRandom({2, 5});
    Gap();
    th::Snap();
    ASSERT_TRUE(th::RunPlugin());

    int settings = TraceAt("ini");
    for (const char* p : {"stat QAXLINE.INI", "open QAXLINE.BCF", "open QAXLINE.INI"}) {
        int i = TraceAt(p);
        if (i >= 0 && (settings < 0 || i < settings)) settings = i;
    }
    int hook = TraceAt("hook+ 6");
    int endHook = TraceAt("hook+ 7");
    int lockWait = TraceAt("info QAXLINE.BSY");
    if (lockWait < 0) lockWait = TraceAt("open QAXLINE.BSY r");
    int seed = TraceAt("seed " + std::to_string(unsigned(now & 0xFFFF)));
    int wall = TraceAt("info QAXLINE.Q22");
    int display = TraceAt("screen QLMAIN");
    ASSERT_GE(settings, 0);
    EXPECT_LT(settings, hook);
    EXPECT_LT(hook, endHook);
    EXPECT_LT(endHook, lockWait);
    EXPECT_LT(lockWait, seed);
    EXPECT_LT(seed, wall);
    EXPECT_LT(wall, display);
    EXPECT_EQ(TraceAt("seed"), seed) << "seeded once";

    EXPECT_EQ(gSettings.ShowMode, 2);
    EXPECT_EQ(MenuChoice, 2);
    ASSERT_EQ(th::S().shots.size(), 1u);
    EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
    EXPECT_EQ(Highlighted(0, kMenuPos), 2);
}

TEST_F(RunTest, DefaultSelChoosesTheFirstHighlight) {
    struct Case {
        const char* ini;
        std::vector<int> random;
        int expected;
    } cases[] = {
        {"DefaultSel = 2", {}, 2},
        {"DefaultSel = 3", {}, 3},
        {"DefaultSel = 9", {4}, 0},   // the No item is among the random ones
        {"DefaultSel = 9", {9}, 1},
        {"DefaultSel = 9", {7}, 3},
        // Outside the items: taken as No, so Enter still acts.
        {"DefaultSel = 5", {}, 0},
        {"DefaultSel = 255", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ini << " random " << (c.random.empty() ? -1 : c.random[0]));
        th::Reset();
        th::WriteIni(c.ini);
        for (int r : c.random) th::QueueRandom({r});
        Gap();
        th::Snap();
        if (c.expected == 0) th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        EXPECT_EQ(Highlighted(0, kMenuPos), c.expected) << th::ShotDump(0);
        EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow());
        EXPECT_EQ(th::S().shots[0].col, 79);
        EXPECT_EQ(th::S().shots[0].row, 24);
        if (c.expected == 0) {
            EXPECT_FALSE(HungUp());
        }
    }
}

TEST_F(RunTest, ShowModeIsSettledBeforeTheFirstDisplay) {
    struct Case {
        int showMode;
        unsigned minFade;
        int32_t speed;
        std::vector<int> random;
        int expected;
    } cases[] = {
        {9, 0, 0, {0}, 1},
        {9, 0, 0, {5}, 2},
        {9, 0, 0, {6}, 3},
        {9, 0, 0, {3}, 4},
        {3, 9600, 2400, {}, 0},
        {3, 9600, 9600, {}, 3},    // equal speeds keep the mode
        {3, 9600, 0, {}, 3},       // a local caller keeps it
        {3, 40000, 38400, {}, 0},  // the setting is unsigned 16-bit
        {9, 9600, 2400, {1}, 0},
    };
    // Waits of the first display with ten lines and LDelay 10.
    const size_t waits[] = {0, 30, 30, 5, 6};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ShowMode " << c.showMode << " MinFadeSpeed " << c.minFade << " speed "
                                        << c.speed);
        th::Reset();
        th::WriteIni("ShowMode = " + std::to_string(c.showMode) + "\nMinFadeSpeed = " + std::to_string(c.minFade));
        th::S().data.connectSpeed = c.speed;
        for (int r : c.random) th::QueueRandom({r});
        Gap();
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_EQ(gSettings.ShowMode, c.expected);
        EXPECT_EQ(th::S().sleeps.size(), waits[c.expected]);
    }
}

TEST_F(RunTest, EmptyAliasIsFilledWithTheName) {
    const std::string longName(35, 'N');
    struct Case {
        std::string name, alias, expected;
    } cases[] = {
        {"Sam Smith", "", "Sam Smith"},
        {"Sam Smith", "Sammy", "Sammy"},
        {longName, "", longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.alias);
        th::Reset();
        th::WriteIni();
        th::SetUser(c.name, c.alias, 10, 0x0002);
        Gap();
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_EQ(std::string(HostUserAlias()), c.expected);
        EXPECT_EQ(std::string(HostUserName()), c.name);
    }
}

TEST_F(RunTest, RunThatChangesNothingLeavesTheWallFileAlone) {
    th::WriteIni();
    WriteWall(10);
    std::string before = th::ReadFile("QAXLINE.Q22");
    int64_t old = th::Seconds(2020, 1, 1);
    th::SetMtime("QAXLINE.Q22", old);
    // Writers, Stats and Enter on No: viewing writes nothing.
    Gap();
    th::Type("66\r\r");
    th::Type("6\r\r");
    th::Type("6\r");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_FALSE(HungUp());
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), before);
    EXPECT_EQ(th::Mtime("QAXLINE.Q22"), old);
    EXPECT_EQ(TraceAt("open QAXLINE.Q22 w"), -1);
    EXPECT_EQ(TraceAt("open QAXLINE.BSY x"), -1);
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

TEST_F(RunTest, KeysTypedAheadAreThrownAway) {
    // Without the discard these would move the highlight and open an item.
    const std::vector<uint16_t> cases[] = {
        {'6', '\r', '6', '\r'},
        {KeyRight, '6', '\r'},          // an extended key goes to the hook
        {'6', KeyRight, KeyRight, '\r'},
    };
    for (const auto& typed : cases) {
        SCOPED_TRACE(testing::Message() << "first key " << typed[0] << ", " << typed.size() << " keys");
        th::Reset();
        th::WriteIni();
        for (uint16_t k : typed) th::Key(k);
        th::Snap();
        th::Snap();
        th::Type("\r");
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 2u);
        // The row was drawn before the discard, and nothing of the keys acted.
        EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
        EXPECT_EQ(Highlighted(0, kMenuPos), 0);
        EXPECT_EQ(Highlighted(1, kMenuPos), 0);
        EXPECT_FALSE(HungUp());
        EXPECT_TRUE(th::S().logs.empty());
        EXPECT_EQ(TraceAt("open QAXLINE.STF"), -1);
    }
}

TEST_F(RunTest, MenuRowColours) {
    th::WriteIni();
    Gap();
    th::Snap();
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_EQ(th::S().shots.size(), 1u);
    EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow());
    EXPECT_EQ(th::ShotAt(0, 2, 24).attr, 0x0B);    // the prompt's own code
    EXPECT_EQ(th::ShotAt(0, 17, 24).attr, 0x0B);
    for (int col = 40; col < 44; ++col) EXPECT_EQ(th::ShotAt(0, col, 24).attr, kHigh) << col;
    for (int col : {45, 49, 51, 59, 61, 67}) EXPECT_EQ(th::ShotAt(0, col, 24).attr, 0x07) << col;
}

TEST_F(RunTest, HighlightMovesAndWraps) {
    struct Case {
        std::vector<uint16_t> keys;
        int expected;
    } cases[] = {
        {{KeyLeft}, 3},
        {{'4'}, 3},
        {{KeyRight}, 1},
        {{'6', '6', '6'}, 3},
        {{'6', '6', '6', '6'}, 0},
        {{KeyRight, KeyRight, KeyRight, KeyRight}, 0},
        {{KeyLeft, '6'}, 0},
        {{'4', '4'}, 2},
        {{KeyUp, KeyDown, 'a', 'N', ' '}, 0},
        {{'x', 'X', 24}, 0},   // below LevelXtra these do nothing
        {{'6', KeyEsc, th::kPause}, 1},   // Esc does nothing either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first key " << c.keys[0] << ", " << c.keys.size() << " keys");
        th::Reset();
        th::WriteIni();
        Gap();
        for (uint16_t k : c.keys) th::Key(k);
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        EXPECT_EQ(Highlighted(0, kMenuPos), c.expected) << th::ShotDump(0);
        EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow());
        EXPECT_EQ(MenuChoice, c.expected);
        EXPECT_TRUE(HungUp()) << "no key but Enter on No leaves";
    }
}

TEST_F(RunTest, OnlyEnterOnNoLeaves) {
    struct Case {
        std::vector<uint16_t> keys;
        bool leaves;
    } cases[] = {
        {{KeyEsc}, false},
        {{'q', 'n', 'N', 'Q'}, false},
        {{KeyEnter}, true},
        {{'6', '4', KeyEnter}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first key " << c.keys[0]);
        th::Reset();
        th::WriteIni();
        Gap();
        for (uint16_t k : c.keys) th::Key(k);
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_EQ(HungUp(), !c.leaves);
        EXPECT_TRUE(LeaveRequested || !c.leaves);
    }
}

TEST_F(RunTest, AddNeedsLevel2Add) {
    struct Case {
        const char* level2Add;
        uint16_t setting;
        uint16_t level;
        bool opens;
    } cases[] = {
        {"0", 0, 0, true},
        {"100", 100, 99, false},
        {"100", 100, 100, true},
        {"65535", 65535, 65534, false},
        {"65535", 65535, 65535, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Level2Add " << c.setting << " level " << c.level);
        th::Reset();
        th::WriteIni(std::string("Level2Add = ") + c.level2Add);
        th::SetUser("Sam Smith", "", c.level, 0x0002);
        Gap();
        th::Type("6\r");
        th::Snap();
        th::Type("x");
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(gSettings.Level2Add, c.setting);
        ASSERT_EQ(th::S().shots.size(), 2u);
        if (c.opens) {
            EXPECT_EQ(th::ShotRowText(0, 24), AddMenuRow()) << th::ShotDump(0);
            EXPECT_EQ(Highlighted(0, kAddPos), 0);
        } else {
            EXPECT_EQ(th::ShotRowText(0, 24), MainMenuRow()) << th::ShotDump(0);
        }
        // Back in the main menu, either way, with Add still highlighted.
        EXPECT_EQ(th::ShotRowText(1, 24), MainMenuRow()) << th::ShotDump(1);
        EXPECT_EQ(Highlighted(1, kMenuPos), 1);
    }
}

TEST_F(RunTest, PromptTakesTheColourOfTheClearedRow) {
    struct Case {
        const char* keys;
        TextAttr expected;
    } cases[] = {
        {"6\rx", 0x07},   // after the add menu
        {"66\r\r", 0x0F}, // after the writers list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        th::Reset();
        th::WriteIni("PromptText = \"Add one ?\"");
        Gap();
        th::Type(c.keys);
        th::Snap();
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_EQ(th::S().shots.size(), 1u);
        EXPECT_EQ(th::ShotRowText(0, 24),
                  RowWith({{2, "Add one ?"}, {40, " No "}, {45, " Add "}, {51, " Writers "}, {61, " Stats "}}))
            << th::ShotDump(0);
        EXPECT_EQ(th::ShotAt(0, 2, 24).attr, c.expected);
        EXPECT_EQ(th::ShotAt(0, 10, 24).attr, c.expected);
    }
}

TEST_F(RunTest, ShutDownClearsRemovesHooksAndReturns) {
    struct Case {
        const char* keys;
        bool hangUp;
    } cases[] = {
        {"\r", false},   // Enter on No
        {"6", true},     // the caller gone, reported by the host
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        th::Reset();
        th::WriteIni();
        Gap();
        th::Type(c.keys);
        ASSERT_TRUE(th::RunPlugin());
        EXPECT_EQ(HungUp(), c.hangUp);
        const auto& t = th::S().trace;
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[t.size() - 3], "hook- 6");
        EXPECT_EQ(t[t.size() - 2], "hook- 7");
        EXPECT_EQ(t.back(), "return");
        EXPECT_EQ(th::S().keyHook, nullptr);
        EXPECT_EQ(th::S().endHook, nullptr);
        // 0x07 0x0C: light grey, cleared screen.
        for (int row = 1; row <= 24; ++row) EXPECT_EQ(th::RowText(row), "") << row;
        EXPECT_EQ(th::S().color, 0x07);
        EXPECT_EQ(th::S().col, 1);
        EXPECT_EQ(th::S().row, 1);
        EXPECT_FALSE(th::Exists("QAXLINE.Q22"));
    }
}

TEST_F(RunTest, SecondRunStartsAfresh) {
    th::WriteIni();
    // First run: a post, and a hooked key left in the slot at its end (the
    // polls right after an ESC do not look at the slot).
    PostKeys(0, "First");
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    std::string wall = th::ReadFile("QAXLINE.Q22");
    ASSERT_EQ(wall.size(), 10 * sizeof(OnelinerRecord));

    th::S().trace.clear();
    th::S().shots.clear();
    Gap();
    th::Keys({KeyEsc, KeyRight, KeyEnter});
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());
    ASSERT_EQ(TraceAt("open QAXLINE.Q22 w"), -1) << "nothing changed in the second run";

    int64_t old = th::Seconds(2020, 1, 1);
    th::SetMtime("QAXLINE.Q22", old);
    th::S().trace.clear();
    // Third run: a stale key or line from before would move to Add or post.
    th::Snap();
    th::Snap();
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_EQ(th::S().shots.size(), 2u);
    EXPECT_EQ(Highlighted(1, kMenuPos), 0);
    EXPECT_FALSE(HungUp());
    EXPECT_EQ(TraceAt("open QAXLINE.BSY"), -1) << "nothing changed, nothing saved";
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), wall);
    EXPECT_EQ(th::Mtime("QAXLINE.Q22"), old);
    EXPECT_EQ(ReadStats().size(), 1u);
}

// What a run leaves in every subsystem is gone after the one call a new run,
// a test or a shell tool starts with.
TEST_F(RunTest, ResetRunLeavesEverySubsystemAsAtTheStart) {
    th::WriteIni();
    BuildFileNames();
    gSettings.NumLines = 10;
    gGuard.PostsPerDay = 3;
    PostLine(Line("Posted", "Writer"));
    CopyToField(PendingStat.writer, sizeof PendingStat.writer, "Writer");
    MenuChoice = 3;
    LeaveRequested = true;
    CopyToField(PendingLine.text, sizeof PendingLine.text, "Typed");
    KeyHook(KeyUp);
    SelectIdle(3);
    gViewers.color = 0x4E;
    gEditor.asking.pending = true;

    ResetRun();

    EXPECT_EQ(gSettings.NumLines, 0);
    EXPECT_EQ(gGuard.PostsPerDay, 0);
    EXPECT_FALSE(WallHasUnsavedChanges());
    EXPECT_EQ(Wall[WallCapacity - 1].text[0], '\0');
    EXPECT_EQ(PendingStat.writer[0], '\0');
    EXPECT_EQ(LastRefusal().verdict, GuardAdmit);
    EXPECT_EQ(MenuChoice, 0);
    EXPECT_FALSE(LeaveRequested);
    EXPECT_EQ(PendingLine.text[0], '\0');
    EXPECT_EQ(PendingLine.attr[0], 0x07);
    EXPECT_EQ(HookedKeyPending, 0);
    EXPECT_EQ(IdleRoutine, &IdleInt28);
    EXPECT_EQ(ShowWallEndColor(), 0x07);
    uint8_t kind = 0;
    EXPECT_FALSE(FinishInterruptedLine(&kind));
}

}  // namespace

namespace {

class RunEndingTest : public th::HostTest {};

// The host's run-ending call arriving while the shut-down is already saving:
// it comes back at once and the first shut-down finishes the save. The post's
// own commit failed (its rename was refused), so the shut-down saves it.
TEST_F(RunEndingTest, CallDuringTheShutDownLetsItFinish) {
    th::WriteIni("ShowMode = 3\nRewardTime = 5");
    auto now = [] { return th::S().baseTime + int64_t(th::S().virtualMs / 1000); };
    th::S().faults.push_back({"rename", 1, "QAXLINE.Q22", 0, HostErrIo});
    bool reentered = false, cameBack = false;
    uint16_t result = 99;
    // Another node begins a save while the caller reads that his line was
    // not saved.
    th::S().onEnter = [&] {
        th::WriteFile("QAXLINE.BSY", "QAX");
        th::SetMtime("QAXLINE.BSY", now());
    };
    th::S().onSleep = [&] {
        // The first wait for the lock: the shut-down's save.
        if (!th::S().watches.empty() && !reentered) {
            reentered = true;
            result = th::S().endHook(HostEndTimeUp);
            cameBack = true;
            std::remove(th::Path("QAXLINE.BSY").c_str());
        }
    };
    PostKeys(0, "Hello");
    th::Type("\r");   // past the message; gone at the reward prompt
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_TRUE(HungUp());
    ASSERT_TRUE(reentered);
    EXPECT_TRUE(cameBack);
    EXPECT_EQ(result, 0);
    std::vector<OnelinerRecord> wall = ReadWall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[9].text, "Hello");
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    int removals = 0;
    for (const std::string& t : th::S().trace) removals += t == "hook- 7";
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(th::S().endHook, nullptr);
    EXPECT_EQ(th::S().minutesAdded, 0);
    // Counted once, when the wall file got the line.
    EXPECT_EQ(th::ReadFile("QAXLINE.STF").size(), sizeof(StatRecord));
}

}  // namespace
