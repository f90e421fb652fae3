// Saving among other nodes: this run's changes merged into the wall found on
// disk, failures that keep the old wall, stale and unobtainable locks.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tests/store/StoreFixture.h"

namespace {

using namespace storetest;

// The sysop changes line i: its text gets a '*' added.
void Change(int i) {
    OnelinerRecord line = Wall[i];
    size_t len = std::strlen(line.text);
    line.text[len] = '*';
    line.text[len + 1] = '\0';
    ChangeLine(i, line);
}

// Another node's save: k lines pushed onto the wall file.
void OthersPost(int k) {
    std::string bytes = th::ReadFile("QAXLINE.Q22");
    for (int i = 0; i < k; ++i) bytes = bytes.substr(sizeof(OnelinerRecord)) + Bytes(Line("o" + std::to_string(i)));
    th::WriteFile("QAXLINE.Q22", bytes);
}

struct MergeCase {
    const char* name;
    const char* actions;   // p: post "x"; a digit: change that line
    int others;            // lines other nodes save between load and save
    const char* saved;
    bool dropped;          // the sysop's change is logged as dropped
};

const MergeCase kMergeCases[] = {
    {"post, nobody else", "p", 0, "a1 a2 a3 a4 a5 a6 a7 a8 a9 x", false},
    {"post after two of others", "p", 2, "a3 a4 a5 a6 a7 a8 a9 o0 o1 x", false},
    {"change where it was", "4", 0, "a0 a1 a2 a3 a4* a5 a6 a7 a8 a9", false},
    {"change pushed up by others", "4", 2, "a2 a3 a4* a5 a6 a7 a8 a9 o0 o1", false},
    {"change of a line that left the wall", "4", 5, "a5 a6 a7 a8 a9 o0 o1 o2 o3 o4", true},
    {"same line changed twice", "44", 1, "a1 a2 a3 a4** a5 a6 a7 a8 a9 o0", false},
    {"change, then post", "4p", 1, "a2 a3 a4* a5 a6 a7 a8 a9 o0 x", false},
    {"two lines changed", "09", 3, "a3 a4 a5 a6 a7 a8 a9* o0 o1 o2", true},
};

using SaveTest = StoreTest;

TEST_F(SaveTest, MergesThisRunsChangesIntoTheWallOnDisk) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetWall();
        th::WriteFile("QAXLINE.Q22", Bytes(Lines("a", 10)));
        LoadWall();
        for (const char* a = c.actions; *a; ++a) {
            if (*a == 'p') PostLine(Line("x"));
            else Change(*a - '0');
        }
        OthersPost(c.others);
        SaveWall();
        std::string saved = th::ReadFile("QAXLINE.Q22");
        EXPECT_EQ(FileTexts(saved), c.saved);
        EXPECT_TRUE(saved == Bytes(std::vector<OnelinerRecord>(Wall, Wall + 10)))
            << "the wall in memory is the merged one";
        bool dropped = LogHas("QAXLine : A line changed by the sysop has left the wall, change dropped");
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST_F(SaveTest, AChangeToALineAnotherSysopChangedIsDropped) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("a", 10)));
    LoadWall();
    Change(4);
    auto theirs = Lines("a", 10);
    CopyToField(theirs[4].writer, sizeof theirs[4].writer, "Their Sysop");
    th::WriteFile("QAXLINE.Q22", Bytes(theirs));
    SaveWall();
    EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == Bytes(theirs));
    EXPECT_TRUE(LogHas("QAXLine : A line changed by the sysop has left the wall, change dropped"));
}

TEST_F(SaveTest, AmongEqualLinesTheChangeStaysAtItsIndex) {
    LoadWall();   // all vacancy lines
    Change(6);
    SaveWall();
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - \xF0 VACANCY \xF0* - - -");
}

TEST_F(SaveTest, SavedChangesAreNotAppliedTwice) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("a", 10)));
    LoadWall();
    PostLine(Line("x"));
    SaveWall();
    PostLine(Line("y"));
    SaveWall();
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "a2 a3 a4 a5 a6 a7 a8 a9 x y");
}

// Every failure while the new wall is written leaves the old wall file byte
// for byte, removes the temporary file and the lock, and says so in the log.
// The run's change is kept: a later save writes it.
TEST_F(SaveTest, AFailedWriteKeepsTheOldWall) {
    struct Case {
        const char* name;
        th::Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        // The first write is the lock's "QAX", the second the wall.
        {"disk full mid-file", {"write", 2, "", 1000, HostErrNoSpace}, "no space left on the device"},
        {"write refused at once", {"write", 2, "", 0, HostErrIo}, "an input/output error"},
        {"sync fails", {"sync", 1, "", 0, HostErrIo}, "an input/output error"},
        {"close fails", {"close", 3, "", 0, HostErrNoSpace}, "no space left on the device"},   // after the load's and the re-read's (the lock stays open while held)
        {"temporary file does not open", {"open", 1, "QAXLINE.Q22.tmp", 0, HostErrNoSpace}, "no space left on the device"},
        {"rename fails", {"rename", 1, "QAXLINE.Q22", 0, HostErrDenied}, "permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetWall();
        std::string old = Bytes(Lines("a", 10));
        th::WriteFile("QAXLINE.Q22", old);
        LoadWall();
        PostLine(Line("x"));
        th::S().faults.push_back(c.fault);
        EXPECT_EQ(CommitWall(), SaveFailed);
        EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == old) << FileTexts(th::ReadFile("QAXLINE.Q22"));
        EXPECT_TRUE(LogHas(std::string("QAXLine : Can't write QAXLINE.Q22 (") + c.reason + "), the old wall is kept"))
            << ::testing::PrintToString(th::S().logs);
        EXPECT_TRUE(SaveLeftovers().empty());
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));

        th::S().faults.clear();
        EXPECT_EQ(CommitWall(), SaveDone);
        EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "a1 a2 a3 a4 a5 a6 a7 a8 a9 x");
    }
}

TEST_F(SaveTest, AFileSizeLimitKeepsTheOldWall) {
    std::string old = Bytes(Lines("a", 10));
    th::WriteFile("QAXLINE.Q22", old);
    LoadWall();
    PostLine(Line("x"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;   // less than the 1910 bytes of the new wall
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveWall();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == old);
    EXPECT_TRUE(LogHas("QAXLine : Can't write QAXLINE.Q22 (past the file size limit), the old wall is kept"));
    EXPECT_TRUE(SaveLeftovers().empty());
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

TEST_F(SaveTest, ALockThatCannotBeCreatedGivesUp) {
    std::string old = Bytes(Lines("a", 10));
    th::WriteFile("QAXLINE.Q22", old);
    LoadWall();
    PostLine(Line("x"));
    th::S().faults.push_back({"open", 1, "QAXLINE.BSY", 0, HostErrDenied});   // refused, not "exists"
    SaveWall();
    EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == old);
    EXPECT_EQ(th::S().logs,
              std::vector<std::string>{"QAXLine : Can't create QAXLINE.BSY (permission denied), the wall is not saved"});
    EXPECT_TRUE(th::S().sleeps.empty());
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

TEST_F(SaveTest, AReadOnlyDirectoryGivesUp) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    std::string old = Bytes(Lines("a", 10));
    th::WriteFile("QAXLINE.Q22", old);
    LoadWall();
    PostLine(Line("x"));
    chmod(th::S().dir.c_str(), 0555);
    SaveWall();
    chmod(th::S().dir.c_str(), 0755);
    EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == old);
    EXPECT_TRUE(LogHas("QAXLine : Can't create QAXLINE.BSY (permission denied), the wall is not saved"));
    EXPECT_TRUE(th::S().sleeps.empty());
}

// A lock older than the limit, by its stamp or by this node's own watch, is
// taken as left behind: removed, logged, and the wait ends.
TEST_F(SaveTest, AStaleLockIsRemoved) {
    struct Case {
        const char* name;
        int64_t age;        // of the lock's stamp when the wait begins
        bool save;          // waiting in a save (2000 ms) or at start-up (1000 ms)
        size_t sleeps;
        const char* log;
    };
    const Case cases[] = {
        // Old by its stamp: removed once a poll has seen it stay.
        {"past the limit", StaleLockSeconds + 1, false, 1, "QAXLine : Removing stale QAXLINE.BSY (32 seconds old)"},
        {"just at the limit", StaleLockSeconds, false, 1, "QAXLine : Removing stale QAXLINE.BSY (31 seconds old)"},
        {"fresh, at start-up", 0, false, 31, "QAXLine : Removing stale QAXLINE.BSY (31 seconds old)"},
        {"fresh, at a save", 0, true, 16, "QAXLine : Removing stale QAXLINE.BSY (32 seconds old)"},
        {"stamped an hour ahead", -3600, false, 31, "QAXLine : Removing stale QAXLINE.BSY (31 seconds old)"},
        {"a day old, at a save", 86400, true, 1, "QAXLine : Removing stale QAXLINE.BSY (86402 seconds old)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetWall();
        LoadWall();
        PlaceLock(c.age);
        if (c.save) {
            PostLine(Line("x"));
            SaveWall();
            EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - x");
        } else {
            WaitWhileLocked(1000);
        }
        EXPECT_EQ(th::S().sleeps.size(), c.sleeps);
        EXPECT_EQ(th::S().logs, std::vector<std::string>{c.log});
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    }
}

// A clock ahead of the one that stamps the lock makes a fresh lock look old:
// a node still saving takes its lock away within a poll, and that lock, or
// the next node's, is not removed.
TEST_F(SaveTest, ALockThatLooksOldButGoesIsNotRemoved) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by the next node's lock" : "removed by its node");
        th::Reset();
        BuildFileNames();
        ResetWall();
        LoadWall();
        PlaceLock(StaleLockSeconds + 10);
        int polls = 0;
        th::S().onSleep = [&]() {
            ++polls;
            if (polls == 1 && replaced) PlaceLock(StaleLockSeconds + 9);
            else std::remove(th::Path("QAXLINE.BSY").c_str());
        };
        th::S().trace.clear();
        WaitWhileLocked(1000);
        EXPECT_EQ(polls, replaced ? 2 : 1);
        EXPECT_TRUE(th::S().logs.empty());
        for (const std::string& t : th::S().trace) EXPECT_NE(t, "remove QAXLINE.BSY");
    }
}

TEST_F(SaveTest, AStaleLockThatCannotBeRemovedGivesUp) {
    LoadWall();
    PostLine(Line("x"));
    PlaceLock(StaleLockSeconds + 1);
    th::S().faults.push_back({"rename", 1, "QAXLINE.BSY", 0, HostErrDenied});   // moving it aside
    SaveWall();
    EXPECT_FALSE(th::Exists("QAXLINE.Q22"));
    EXPECT_TRUE(th::Exists("QAXLINE.BSY"));
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{
                                "QAXLine : Can't remove stale QAXLINE.BSY (33 seconds old): permission denied",
                                "QAXLine : QAXLINE.BSY stays, the wall is not saved",
                            }));
}

}  // namespace
