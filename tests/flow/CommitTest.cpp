// A posted line goes into the wall file when the caller finishes it: what the
// caller sees right after, a wall file that can't take it, and a caller gone
// at the question after his line.
#include <cstring>
#include <filesystem>

#include "config/Settings.h"
#include "flow/Flow.h"
#include "net/Send.h"
#include "tests/flow/FlowTest.h"

using namespace flowtest;

namespace {

class CommitTest : public th::HostTest {};

// At the reward prompt the wall file and the statistics log already have the
// line, and the wall drawn is the merged one: a line another node saved while
// this caller was typing stands above his own.
TEST_F(CommitTest, TheLineIsInTheFileBeforeTheRewardAndTheWallShownIsTheMergedOne) {
    th::WriteIni("RewardTime = 5\nShowMode = 0");
    std::vector<OnelinerRecord> old = WriteWall(10);
    OnelinerRecord theirs = Line("From the other node", "Far", 0x0B);
    bool written = false;
    th::S().onPoll = [&] {
        // Once the editor is up, the other node saves its line.
        if (!written && th::RowText(20).find("Current attribute") != std::string::npos) {
            written = true;
            std::string bytes = th::ReadFile("QAXLINE.Q22").substr(sizeof(OnelinerRecord));
            bytes += Bytes(&theirs, sizeof theirs);
            th::WriteFile("QAXLINE.Q22", bytes);
        }
    };
    std::vector<OnelinerRecord> atReward;
    std::string statsAtReward;
    th::S().onEnter = [&] {
        if (!atReward.empty()) return;
        atReward = ReadWall();
        statsAtReward = th::ReadFile("QAXLINE.STF");
    };
    PostKeys(0, "Hello");
    th::Snap();
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_TRUE(written);

    ASSERT_EQ(atReward.size(), 10u);
    EXPECT_STREQ(atReward[8].text, "From the other node");
    EXPECT_STREQ(atReward[9].text, "Hello");
    EXPECT_STREQ(atReward[0].text, "Line 2");   // two lines pushed off the top
    EXPECT_EQ(statsAtReward.size(), sizeof(StatRecord));
    EXPECT_EQ(ReadWall().size(), 10u);
    EXPECT_EQ(Bytes(ReadWall().data(), 10 * sizeof(OnelinerRecord)),
              Bytes(atReward.data(), 10 * sizeof(OnelinerRecord)));   // the shut-down had nothing left to do

    // The screen at the reward prompt: both lines, in their colours, the
    // other node's one row above.
    ASSERT_EQ(th::S().shots.size(), 1u);
    const int startY = gSettings.StartY;
    EXPECT_NE(th::ShotRowText(0, startY + 8).find("From the other node"), std::string::npos) << th::ShotDump(0);
    EXPECT_NE(th::ShotRowText(0, startY + 9).find("Hello"), std::string::npos) << th::ShotDump(0);
    const std::string row8 = th::ShotRowText(0, startY + 8);
    EXPECT_EQ(th::ShotAt(0, int(row8.find('F')) + 1, startY + 8).attr, 0x0B);
}

// A wall file this node can't read: the caller sees the wall he can, posts,
// and is told his line was not saved; the file is left as it was, the line
// is not counted, and the log says why once.
TEST_F(CommitTest, AWallFileThatCannotBeReadIsKeptAndTheCallerIsTold) {
    th::WriteIni("RewardTime = 0");
    WriteWall(10);
    const std::string before = th::ReadFile("QAXLINE.Q22");
    th::S().faults.push_back({"open", 1, "QAXLINE.Q22", 0, HostErrDenied});
    PostKeys(0, "Hello");
    th::Snap();
    th::Type("\r\r");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_FALSE(HungUp());

    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), before);
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    const std::string reason =
        "QAXLine : Can't read QAXLINE.Q22 (permission denied), it is left as it is and nothing is saved to it";
    const std::string notSaved = "QAXLine : The wall file could not be read, this run's changes are not saved";
    const std::vector<std::string> lost = {"QAXLine : Not saved on the wall: a line by Test User", "              Hello"};
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{reason, "QAXLine : User entered a oneliner as Test User",
                                                      "              Hello", notSaved, lost[0], lost[1]}));
    // The failures are errors, and so is the line lost at the end; the post
    // itself is not. The host hears that the line was not saved, by the
    // commit and again by the shut-down's save.
    EXPECT_EQ(th::S().errorLogs, (std::vector<std::string>{reason, notSaved, lost[0], lost[1]}));
    EXPECT_EQ(th::S().runFailures, (std::vector<int>{HostFailedSave, HostFailedSave}));

    ASSERT_EQ(th::S().shots.size(), 1u);
    const std::string row24 = th::ShotRowText(0, 24);
    EXPECT_EQ(row24.rfind("Sorry, your line could not be saved on the wall. ", 0), 0u) << row24;
    EXPECT_EQ(th::ShotAt(0, 1, 24).attr, 0x0C);
    EXPECT_EQ(th::S().enterWaits, 2);   // the message, then the prompt of a post
}

// The run is ended from outside (a hang-up, SIGTERM) while its save waits
// for a lock another node holds and keeps fresh: in the commit's wait, and
// in the wait of a shut-down that was already saving when the end came. The
// run ends within two seconds, leaves the wall file and the other node's
// lock alone, and logs the line it could not save with its text.
TEST_F(CommitTest, AnEndFromOutsideStopsTheWaitForAHeldLock) {
    struct Case {
        const char* what;
        bool commitFails;   // the commit's rename fails: the shut-down saves
    } cases[] = {{"in the commit", false}, {"in the shut-down", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        th::Reset();
        th::WriteIni("RewardTime = 0");
        WriteWall(10);
        const std::string before = th::ReadFile("QAXLINE.Q22");
        if (c.commitFails) th::S().faults.push_back({"rename", 1, "QAXLINE.Q22", 0, HostErrIo});
        auto now = [] { return th::S().baseTime + int64_t(th::S().virtualMs / 1000); };
        auto holdLock = [&] {
            if (th::Exists("QAXLINE.BSY")) return;
            th::WriteFile("QAXLINE.BSY", "another node");
            th::SetMtime("QAXLINE.BSY", now());
        };
        // The other node takes the lock once the editor is up (or, when the
        // commit fails, while the caller reads that it did).
        th::S().onPoll = [&] {
            if (!c.commitFails && th::RowText(20).find("Current attribute") != std::string::npos) holdLock();
        };
        if (c.commitFails) th::S().onEnter = holdLock;
        int lockSleeps = 0, afterEnd = 0;
        bool ended = false;
        uint64_t endedAtMs = 0;
        th::S().onSleep = [&] {
            if (!th::Exists("QAXLINE.BSY")) return;
            th::SetMtime("QAXLINE.BSY", now());   // still saving, it says
            // Had the run not ended, the other node would let go at last.
            if (ended && ++afterEnd == 100) std::remove(th::Path("QAXLINE.BSY").c_str());
            if (ended || ++lockSleeps < 3) return;
            ended = true;
            endedAtMs = th::S().virtualMs;
            th::S().hungUp = true;
            th::S().trace.push_back("hangup");
            th::S().endHook(HostEndHangUp);
        };
        PostKeys(0, "Hello");
        if (c.commitFails) th::Type("\r\r");   // past the message and the prompt: the menu ends
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_TRUE(ended);

        EXPECT_LE(th::S().virtualMs - endedAtMs, 2000u);
        EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == before) << "the wall file was written";
        EXPECT_EQ(th::ReadFile("QAXLINE.BSY"), "another node");
        EXPECT_FALSE(th::Exists("QAXLINE.STF"));
        const std::vector<std::string>& errors = th::S().errorLogs;
        ASSERT_GE(errors.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(errors.end() - 3, errors.end()),
                  (std::vector<std::string>{
                      "QAXLine : The run is ending while another node holds QAXLINE.BSY, the wall is not saved",
                      "QAXLine : Not saved on the wall: a line by Test User", "              Hello"}));
        EXPECT_EQ(th::S().runFailures.back(), HostFailedSave);
        EXPECT_EQ(th::S().endHook, nullptr);
        EXPECT_EQ(th::S().trace.back(), "return");
    }
}

// The run ends while the commit waits for another node's lock, and the
// shut-down's save, inside that wait, gets the line onto the wall: its log
// line is written as a committed post's is, and the line is noted in
// QAXLINE.NET for the echo (the next run writes its packet).
TEST_F(CommitTest, APostTheShutDownSavesIsLoggedAndKeptForTheEcho) {
    std::filesystem::create_directory(th::Path("out"));
    th::WriteIni("RewardTime = 0\nPostInterval = 1\nNetArea = FSX_DAT\nNetAddress = 21:1/100\n"
                 "NetUplink = 21:1/101\nNetMode = send\nNetOutbound = " + th::Path("out") + "\n");
    WriteWall(10);
    th::S().onPoll = [&] {
        if (th::RowText(20).find("Current attribute") != std::string::npos && !th::Exists("QAXLINE.BSY"))
            th::WriteFile("QAXLINE.BSY", "another node");
    };
    int sleeps = 0;
    th::S().onSleep = [&] {
        if (!th::S().endHook || ++sleeps != 2) {
            if (sleeps > 2) std::remove(th::Path("QAXLINE.BSY").c_str());   // the other node is done
            return;
        }
        th::S().onPoll = nullptr;
        th::S().hungUp = true;
        th::S().endHook(HostEndHangUp);
    };
    PostKeys(0, "Hello");
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_GE(sleeps, 3);
    EXPECT_STREQ(ReadWall().back().text, "Hello");
    bool logged = false;
    for (const std::string& l : th::S().logs) logged = logged || l == "QAXLine : User entered a oneliner as Test User";
    EXPECT_TRUE(logged) << ::testing::PrintToString(th::S().logs);
    EXPECT_EQ(th::ReadFile("QAXLINE.NET").size(), sizeof(NetSentRecord));
    EXPECT_TRUE(std::filesystem::is_empty(th::Path("out")));
}

// The caller ends his line with Enter and hangs up at the question that
// follows: the line is kept, unconverted, counted as not converted.
TEST_F(CommitTest, AHangUpAtTheConversionQuestionKeepsTheLine) {
    th::WriteIni("AltCharSet = 2");
    WriteWall(10);
    PostKeys(0, "Hello");   // no answer: gone at the question
    ASSERT_TRUE(th::RunPlugin());
    ASSERT_TRUE(HungUp());
    EXPECT_GE(TraceAt("askyesno"), 0);
    std::vector<OnelinerRecord> wall = ReadWall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[9].text, "Hello");
    EXPECT_STREQ(wall[9].writer, "Test User");
    EXPECT_EQ(wall[9].day, 22);
    std::vector<StatRecord> stats = ReadStats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].altChars, 0);
    EXPECT_EQ(stats[0].postKind, 0);
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{"QAXLine : User entered a oneliner as Test User",
                                                      "              Hello"}));
    EXPECT_TRUE(th::S().errorLogs.empty());
    EXPECT_TRUE(th::S().runFailures.empty());
}

}  // namespace
