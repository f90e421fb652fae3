// Saving among other nodes: this run's changes merged into the wall found on
// disk, failures that keep the old wall, stale and unobtainable locks.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>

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

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(SaveTest, MergesThisRunsChangesIntoTheWallOnDisk) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetStore();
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

// A reload while another node saved makes the wall in memory what a save
// would write then, and writes nothing; the save after it writes the same,
// each change applied once.
TEST_F(SaveTest, AReloadMergesThisRunsChangesAsASaveDoes) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetStore();
        th::WriteFile("QAXLINE.Q22", Bytes(Lines("a", 10)));
        LoadWall();
        EXPECT_FALSE(WallFileChanged());
        for (const char* a = c.actions; *a; ++a) {
            if (*a == 'p') PostLine(Line("x"));
            else Change(*a - '0');
        }
        if (c.others > 0) OthersPost(c.others);
        const std::string theirs = th::ReadFile("QAXLINE.Q22");
        EXPECT_EQ(WallFileChanged(), c.others > 0);
        EXPECT_EQ(ReloadWall(), c.others > 0);
        EXPECT_FALSE(WallFileChanged());
        EXPECT_EQ(WallTexts(10), c.saved);
        EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == theirs) << "a reload writes nothing";
        EXPECT_FALSE(LogHas("QAXLine : A line changed by the sysop has left the wall, change dropped"));
        SaveWall();
        EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), c.saved);
        EXPECT_FALSE(WallFileChanged()) << "this run's own save is no other node's";
        EXPECT_EQ(LogHas("QAXLine : A line changed by the sysop has left the wall, change dropped"), c.dropped);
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

// A save with one of its file operations failing, each one in turn and each
// with a few errors: the wall file is the old wall or the new one, whole;
// nothing of the save is left behind; a save that did not get its wall in
// says why, and the run's change is kept for a later save. Every failure
// while the new wall is written keeps the old wall byte for byte.
TEST_F(SaveTest, ASaveFailingAtAnyFileOperationKeepsAWholeWall) {
    const char* const kOps[] = {"open",   "read", "write", "sync", "close",   "truncate", "rename", "remove",
                                "stat",   "lock", "info",  "chown", "resolve", "syncdir",  "list"};
    struct Flavour {
        int error;
        long partial;   // of a write, bytes that get through first
    };
    const Flavour kFlavours[] = {
        {HostErrNoSpace, 1000},   // the disk full in mid-file
        {HostErrIo, 0},
        {HostErrDenied, 0},
    };
    const std::string old = Bytes(Lines("a", 10));
    std::vector<OnelinerRecord> want = Lines("a", 10);
    want.erase(want.begin());
    want.push_back(Line("x"));
    const std::string fresh = Bytes(want);

    auto prepare = [&] {
        th::Reset();
        BuildFileNames();
        ResetStore();
        th::WriteFile("QAXLINE.Q22", old);
        LoadWall();
        PostLine(Line("x"));
    };

    // A clean save, and the calls of each operation it makes.
    prepare();
    std::vector<std::pair<std::string, int>> before;
    for (const char* op : kOps) before.emplace_back(op, th::OpCount(op));
    ASSERT_EQ(CommitWall(), SaveDone);
    ASSERT_TRUE(th::ReadFile("QAXLINE.Q22") == fresh);
    ASSERT_TRUE(th::S().logs.empty());

    int kept = 0, saved = 0;
    std::set<std::string> keptWallLines;   // "op: log line" of the failures while the wall is written
    for (const auto& [op, first] : before) {
        const int calls = th::OpCount(op) - first;
        for (int k = 1; k <= calls; ++k) {
            for (const Flavour& f : kFlavours) {
                const std::string reason = HostFileErrorText(f.error);
                SCOPED_TRACE(op + " " + std::to_string(k) + " of " + std::to_string(calls) + " fails: " + reason);
                prepare();
                th::S().faults.push_back({op, first + k, "", op == "write" ? f.partial : 0, f.error});
                const SaveResult result = CommitWall();
                const std::string got = th::ReadFile("QAXLINE.Q22");
                const auto& logs = th::S().logs;
                ASSERT_TRUE(got == old || got == fresh) << "a wall of " << got.size() << " bytes: " << FileTexts(got);
                EXPECT_EQ(result, got == fresh ? SaveDone : SaveFailed);
                EXPECT_TRUE(SaveLeftovers().empty()) << ::testing::PrintToString(SaveLeftovers());
                // The lock stays only when it is said that it does.
                const bool lockStays = LogHas("QAXLine : Can't remove QAXLINE.BSY") ||
                                       LogHas("QAXLine : QAXLINE.BSY is no longer this node's, left in place");
                EXPECT_EQ(th::Exists("QAXLINE.BSY"), lockStays);
                if (got == old) {
                    ++kept;
                    ASSERT_FALSE(logs.empty());
                    bool told = false;
                    for (const std::string& l : logs) told |= l.find("(" + reason + ")") != std::string::npos;
                    EXPECT_TRUE(told) << ::testing::PrintToString(logs);
                    const std::string& last = logs.back();
                    EXPECT_TRUE(EndsWith(last, "the old wall is kept") || EndsWith(last, "the wall is not saved") ||
                                EndsWith(last, "nothing is saved to it"))
                        << last;
                    if (last.rfind("QAXLine : Can't write QAXLINE.Q22 (", 0) == 0)
                        keptWallLines.insert(op + ": " + last);
                } else {
                    ++saved;
                }

                // Without the fault the change that was not saved is; but a
                // wall file that could not be read is never replaced.
                const bool unreadable = !logs.empty() && EndsWith(logs.back(), "nothing is saved to it");
                th::S().faults.clear();
                EXPECT_EQ(CommitWall(), result == SaveDone ? SaveNothing : unreadable ? SaveFailed : SaveDone);
                EXPECT_TRUE(th::ReadFile("QAXLINE.Q22") == (unreadable ? old : fresh));
            }
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(saved, 0);
    // Among them: the new wall's temporary file can't be made, written
    // (at once or in mid-file), synced or closed, or renamed into place.
    for (const char* op : {"open", "write", "sync", "close", "rename"})
        for (const Flavour& f : kFlavours)
            EXPECT_EQ(keptWallLines.count(std::string(op) + ": QAXLine : Can't write QAXLINE.Q22 (" +
                                          HostFileErrorText(f.error) + "), the old wall is kept"),
                      1u)
                << op << " " << HostFileErrorText(f.error) << ": " << ::testing::PrintToString(keptWallLines);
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
        ResetStore();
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
        ResetStore();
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
