// What a save leaves and what it never touches: walls that can't be read,
// the old file's mode, owner and symlink, the directory sync, leftovers of
// dead nodes, and locks that change hands while a node looks at them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "store/Posts.h"
#include "tests/store/StoreFixture.h"

namespace {

using namespace storetest;

using FilesTest = StoreTest;

struct stat StatOf(const std::string& path, bool follow = false) {
    struct stat st {};
    if (follow) ::stat(path.c_str(), &st);
    else ::lstat(path.c_str(), &st);
    return st;
}

// Anything at QAXLINE.Q22 that is not a readable regular file: the run shows
// vacancy lines, says why once, and no save replaces what is there.
TEST_F(FilesTest, AWallFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    std::string path;   // in each case's own directory
    const Case cases[] = {
        {"a directory", [&] { mkdir(path.c_str(), 0755); }, "a directory"},
        {"a FIFO", [&] { mkfifo(path.c_str(), 0644); }, "a FIFO"},
        {"a device", [&] { symlink("/dev/zero", path.c_str()); }, "a device or socket"},
        {"a symlink to a directory", [&] { symlink("/tmp", path.c_str()); }, "a directory"},
        {"a dangling symlink", [&] { symlink("nowhere/QAXLINE.Q22", path.c_str()); }, "a symlink to nothing"},
        {"a read error", [&] {
             th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
             th::S().faults.push_back({"read", 3, "", 0, HostErrIo});
         },
         "an input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetStore();
        path = th::Path("QAXLINE.Q22");
        c.make();
        const struct stat before = StatOf(path);
        const std::string bytes = S_ISREG(before.st_mode) ? th::ReadFile("QAXLINE.Q22") : "";
        LoadWall();
        if (std::string(c.name) == "a read error") EXPECT_EQ(WallTexts(10), "w0 w1 - - - - - - - -");
        else EXPECT_EQ(WallTexts(10), "- - - - - - - - - -");
        PostLine(Line("x"));
        EXPECT_EQ(CommitWall(), SaveFailed);
        SaveWall();   // the shut-down's try
        const std::string reason = std::string("QAXLine : Can't read QAXLINE.Q22 (") + c.reason +
                                   "), it is left as it is and nothing is saved to it";
        EXPECT_EQ(th::S().logs, (std::vector<std::string>{
                                    reason, "QAXLine : The wall file could not be read, this run's changes are not saved"}));
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), bytes);
        }
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
        EXPECT_TRUE(SaveLeftovers().empty());
        EXPECT_FALSE(th::Exists("QAXLINE.Q21"));
    }
}

// A wall file of mode 000 for this node's user (nodes running as different
// users): root reads anything, so the check runs as another user.
TEST_F(FilesTest, AWallFileThisUserMayNotReadIsNeverReplaced) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    chmod(th::Path("QAXLINE.Q22").c_str(), 0000);
    chmod(th::S().dir.c_str(), 0777);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        ResetStore();
        LoadWall();
        if (WallTexts(10) != "- - - - - - - - - -") _exit(11);
        PostLine(Line("x"));
        if (CommitWall() != SaveFailed) _exit(12);
        if (th::S().logs.empty() ||
            th::S().logs[0] != "QAXLine : Can't read QAXLINE.Q22 (permission denied), it is left as it is and "
                               "nothing is saved to it")
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    chmod(th::Path("QAXLINE.Q22").c_str(), 0644);
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), Bytes(Lines("w", 10)));
    EXPECT_EQ(StatOf(th::Path("QAXLINE.Q22")).st_mode & 07777, 0644u);
}

// The new wall keeps the old file's mode (and, where the process may set it,
// its owner and group), whatever the umask.
TEST_F(FilesTest, ASaveKeepsTheModeAndOwner) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    const std::string path = th::Path("QAXLINE.Q22");
    chmod(path.c_str(), 0664);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    }
    mode_t mask = umask(022);
    LoadWall();
    PostLine(Line("x"));
    EXPECT_EQ(CommitWall(), SaveDone);
    umask(mask);
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (root) {   // others may only keep their own
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "w1 w2 w3 w4 w5 w6 w7 w8 w9 x");
}

// A wall shared by a symlink stays shared: the target gets the new wall, the
// link stays a link, and the temporary is written beside the target.
TEST_F(FilesTest, ASymlinkedWallStaysALink) {
    const std::string shared = th::S().dir + "shared/";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    th::WriteFile("shared/wall.q22", Bytes(Lines("w", 10)));
    ASSERT_EQ(symlink("shared/wall.q22", th::Path("QAXLINE.Q22").c_str()), 0);
    std::vector<std::string> opened;
    th::S().onFileOp = [&](const std::string& op, const std::string& p) {
        if (op == "open") opened.push_back(p);
    };
    LoadWall();
    PostLine(Line("x"));
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_TRUE(S_ISLNK(StatOf(th::Path("QAXLINE.Q22")).st_mode));
    char target[256] = {};
    ASSERT_GT(readlink(th::Path("QAXLINE.Q22").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "shared/wall.q22");
    EXPECT_EQ(FileTexts(th::ReadFile("shared/wall.q22")), "w1 w2 w3 w4 w5 w6 w7 w8 w9 x");
    bool besideTarget = false;
    for (const std::string& p : opened) besideTarget |= p.find("/shared/wall.q22.tmp") != std::string::npos;
    EXPECT_TRUE(besideTarget) << ::testing::PrintToString(opened);
    EXPECT_TRUE(th::S().logs.empty()) << ::testing::PrintToString(th::S().logs);
}

// QAXLINE.PST kept by a symlink stays one as the wall does: the target gets
// the new records with its own mode, the link stays a link.
TEST_F(FilesTest, ASymlinkedRecordsFileStaysALink) {
    gGuard = GuardSettings{};
    gGuard.PostsPerDay = 5;
    th::WriteFile("records.pst", "");
    ASSERT_EQ(chmod(th::Path("records.pst").c_str(), 0640), 0);
    ASSERT_EQ(symlink("records.pst", th::Path("QAXLINE.PST").c_str()), 0);
    LoadWall();
    PostGuardedLine(Line("x"), PosterOf("Sam", 3, "", 0, ""));
    EXPECT_EQ(CommitWall(), SaveDone);
    gGuard = GuardSettings{};
    char target[256] = {};
    ASSERT_GT(readlink(th::Path("QAXLINE.PST").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "records.pst");
    EXPECT_EQ(th::ReadFile("records.pst").size(), 80u);
    EXPECT_EQ(StatOf(th::Path("records.pst")).st_mode & 07777, 0640u);
    EXPECT_TRUE(SaveLeftovers().empty());
    EXPECT_TRUE(th::S().logs.empty()) << ::testing::PrintToString(th::S().logs);
}

// Whatever stands at this process's own temporary names (a dead process's
// leftover, or a symlink planted there) is never written through: it goes,
// and the new file is made in its place.
TEST_F(FilesTest, NothingAtATemporaryNameIsWrittenThrough) {
    gGuard = GuardSettings{};
    gGuard.PostsPerDay = 5;
    const std::string pid = std::to_string(getpid());
    th::WriteFile("victim", "not the wall's");
    ASSERT_EQ(symlink("victim", th::Path("QAXLINE.Q22.tmp" + pid).c_str()), 0);
    ASSERT_EQ(symlink("nowhere/made", th::Path("QAXLINE.PST.tmp" + pid).c_str()), 0);
    ASSERT_EQ(mkdir(th::Path("nowhere").c_str(), 0755), 0);
    LoadWall();
    PostGuardedLine(Line("x"), PosterOf("Sam", 3, "", 0, ""));
    EXPECT_EQ(CommitWall(), SaveDone);
    gGuard = GuardSettings{};
    EXPECT_EQ(th::ReadFile("victim"), "not the wall's");
    EXPECT_FALSE(th::Exists("nowhere/made"));
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - x");
    EXPECT_EQ(th::ReadFile("QAXLINE.PST").size(), 80u);
    EXPECT_TRUE(SaveLeftovers().empty());
    EXPECT_TRUE(th::S().logs.empty()) << ::testing::PrintToString(th::S().logs);
}

// A directory that can't be synced after the rename: the new wall is in
// place (a second save would post the line twice), and the log says so.
TEST_F(FilesTest, AFailedDirectorySyncIsLoggedAndTheSaveStands) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    LoadWall();
    PostLine(Line("x"));
    th::S().faults.push_back({"syncdir", 1, "", 0, HostErrIo});
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "w1 w2 w3 w4 w5 w6 w7 w8 w9 x");
    EXPECT_EQ(th::S().logs,
              std::vector<std::string>{"QAXLine : Can't sync the directory of QAXLINE.Q22 (an input/output error)"});
    EXPECT_EQ(CommitWall(), SaveNothing);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "w1 w2 w3 w4 w5 w6 w7 w8 w9 x");
}

// What dead nodes left (their new walls, a lock moved aside, the shared
// temporary of earlier versions) goes at the next save once it is older than
// the stale-lock limit; younger ones may belong to a node still at work.
TEST_F(FilesTest, LeftoversOfDeadNodesAreRemoved) {
    const int64_t old = HostTimeNow() - StaleLockSeconds - 5;
    const int64_t young = HostTimeNow() - 2;
    const struct {
        const char* name;
        int64_t mtime;
        bool removed;
    } files[] = {
        {"QAXLINE.Q22.tmp4242", old, true},   {"QAXLINE.BSY.4242", old, true},
        {"QAXLINE.TMP", old, true},           {"QAXLINE.Q22.tmp4343", young, false},
        {"QAXLINE.Q22.tmpx", old, false},     {"QAXLINE.STF", old, false},
    };
    for (const auto& f : files) {
        th::WriteFile(f.name, "left");
        th::SetMtime(f.name, f.mtime);
    }
    LoadWall();
    PostLine(Line("x"));
    EXPECT_EQ(CommitWall(), SaveDone);
    std::vector<std::string> logs;
    for (const auto& f : files) {
        EXPECT_EQ(th::Exists(f.name), !f.removed) << f.name;
        if (f.removed) logs.push_back(std::string("QAXLine : Removed ") + f.name + ", left by a node that stopped");
    }
    std::sort(logs.begin(), logs.end());
    std::vector<std::string> got = th::S().logs;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, logs);
}

// A lock another node is breaking right now is old by its stamp and already
// aside under that node's name; the node holds its turn on it until it has
// removed it. A save meanwhile leaves it to that node (whose break the log
// tells), and removes it as a leftover only once no node holds it.
TEST_F(FilesTest, ALockAnotherNodeIsBreakingIsNoLeftover) {
    th::WriteFile("QAXLINE.BSY.4242", "QAX");
    th::SetMtime("QAXLINE.BSY.4242", HostTimeNow() - StaleLockSeconds - 20);
    int breaker = open(th::Path("QAXLINE.BSY.4242").c_str(), O_RDONLY);
    ASSERT_GE(breaker, 0);
    ASSERT_EQ(flock(breaker, LOCK_EX), 0);
    LoadWall();
    PostLine(Line("x"));
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_TRUE(th::Exists("QAXLINE.BSY.4242"));
    EXPECT_TRUE(th::S().logs.empty()) << ::testing::PrintToString(th::S().logs);

    close(breaker);   // that node died before it removed it
    PostLine(Line("y"));
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_FALSE(th::Exists("QAXLINE.BSY.4242"));
    EXPECT_EQ(th::S().logs,
              std::vector<std::string>{"QAXLine : Removed QAXLINE.BSY.4242, left by a node that stopped"});
}

// A directory at the lock's name is a lock too, and goes like one when it
// is stale; one that can't be removed (something is in it) is put back
// where the sysop finds it, and the wall is not saved. Nothing stays aside.
TEST_F(FilesTest, ADirectoryAtTheLocksNameIsRemovedOrPutBack) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "with a file in it" : "empty");
        th::Reset();
        BuildFileNames();
        ResetStore();
        ASSERT_EQ(mkdir(th::Path("QAXLINE.BSY").c_str(), 0755), 0);
        if (full) th::WriteFile("QAXLINE.BSY/kept", "kept");
        th::SetMtime("QAXLINE.BSY", HostTimeNow() - StaleLockSeconds - 5);
        LoadWall();
        PostLine(Line("x"));
        if (!full) {
            EXPECT_EQ(CommitWall(), SaveDone);
            EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
            EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - x");
            EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : Removing stale QAXLINE.BSY (37 seconds old)"});
        } else {
            EXPECT_EQ(CommitWall(), SaveFailed);
            EXPECT_EQ(th::ReadFile("QAXLINE.BSY/kept"), "kept");
            EXPECT_FALSE(th::Exists("QAXLINE.Q22"));
            EXPECT_EQ(th::S().logs, (std::vector<std::string>{
                                        "QAXLine : Can't remove stale QAXLINE.BSY (37 seconds old): a directory",
                                        "QAXLine : QAXLINE.BSY stays, the wall is not saved",
                                    }));
        }
        EXPECT_TRUE(SaveLeftovers().empty()) << ::testing::PrintToString(SaveLeftovers());
    }
}

// Another node breaks this node's lock while it writes (it held it too long):
// the new wall is not renamed in under a lock that is no longer its own; the
// save starts again and merges that node's line.
TEST_F(FilesTest, ALockTakenAwayDuringTheWriteMeansSavingAgain) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    LoadWall();
    PostLine(Line("x"));
    bool taken = false;
    th::S().onFileOp = [&](const std::string& op, const std::string&) {
        if (op != "sync" || taken) return;
        taken = true;
        // The other node moves the lock away, makes its own and saves its line.
        std::rename(th::Path("QAXLINE.BSY").c_str(), th::Path("gone").c_str());
        std::remove(th::Path("gone").c_str());
        std::string bytes = th::ReadFile("QAXLINE.Q22").substr(sizeof(OnelinerRecord)) + Bytes(Line("theirs"));
        th::WriteFile("QAXLINE.Q22", bytes);
        th::WriteFile("QAXLINE.BSY", "QAX");
        th::S().onSleep = [] { std::remove(th::Path("QAXLINE.BSY").c_str()); };
    };
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_TRUE(taken);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "w2 w3 w4 w5 w6 w7 w8 w9 theirs x");
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : QAXLINE.BSY was taken from this node, saving again"});
    EXPECT_TRUE(SaveLeftovers().empty());
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

// A lock taken from this node at every write: the save gives up, logged,
// and lets go of all it held: the lock's file and its turn in the queue,
// which the next waiting node then has at once.
TEST_F(FilesTest, ASaveWhoseLockIsTakenEveryTimeLetsGoOfItsTurn) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    LoadWall();
    PostLine(Line("x"));
    PlaceLock(0);   // another node's: this one waits, first in the queue
    th::S().onSleep = [] { std::remove(th::Path("QAXLINE.BSY").c_str()); };
    th::S().onFileOp = [&](const std::string& op, const std::string&) {
        if (op != "sync" || !th::Exists("QAXLINE.BSY")) return;
        std::remove(th::Path("QAXLINE.BSY").c_str());
        th::WriteFile("QAXLINE.BSY", "QAX");   // another node's, at once
    };
    EXPECT_EQ(CommitWall(), SaveFailed);
    th::S().onFileOp = nullptr;
    EXPECT_EQ(th::S().logs.back(), "QAXLine : QAXLINE.BSY was taken from this node again and again, the wall is not saved");
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
    const int next = open(th::Path("QAXLINE.BSQ").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(next, 0);
    EXPECT_EQ(flock(next, LOCK_EX | LOCK_NB), 0) << "the turn was kept";
    close(next);
}

// The stale lock is replaced by a fresh one between the look that judged it
// and the move aside: what was moved is not the stale lock, so it is put
// back, not removed, and its owner's save goes on.
TEST_F(FilesTest, AFreshLockMovedAsideByMistakeIsPutBack) {
    LoadWall();
    PlaceLock(StaleLockSeconds + 10);
    bool replaced = false;
    ino_t fresh = 0;
    th::S().onFileOp = [&](const std::string& op, const std::string& path) {
        if (op != "rename" || replaced || path.find("QAXLINE.BSY.") == std::string::npos) return;
        replaced = true;
        std::remove(th::Path("QAXLINE.BSY").c_str());   // the stale one, broken by another node
        th::WriteFile("QAXLINE.BSY", "QAX");            // and the next node's own
        fresh = StatOf(th::Path("QAXLINE.BSY")).st_ino;
    };
    ino_t afterPutBack = 0;
    th::S().onSleep = [&] {
        if (!replaced) return;
        if (afterPutBack == 0) afterPutBack = StatOf(th::Path("QAXLINE.BSY")).st_ino;
        std::remove(th::Path("QAXLINE.BSY").c_str());   // its owner is done
    };
    PostLine(Line("x"));
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(afterPutBack, fresh);
    EXPECT_TRUE(th::S().logs.empty()) << ::testing::PrintToString(th::S().logs);
    EXPECT_TRUE(SaveLeftovers().empty());
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - x");
}

// Anything at the lock's name is a lock: a dangling symlink too, which an
// exclusive create can never get past. It ages by its own stamp and goes.
TEST_F(FilesTest, ADanglingSymlinkAtTheLocksNameIsAStaleLock) {
    LoadWall();
    ASSERT_EQ(symlink("nowhere", th::Path("QAXLINE.BSY").c_str()), 0);
    PostLine(Line("x"));
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - x");
    ASSERT_EQ(th::S().logs.size(), 1u);
    EXPECT_EQ(th::S().logs[0].rfind("QAXLine : Removing stale QAXLINE.BSY (", 0), 0u);
    // It waited with pauses, never in a spin.
    EXPECT_GE(th::S().sleeps.size(), 1u);
    EXPECT_LE(th::S().sleeps.size(), size_t(StaleLockSeconds / 2 + 2));
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

}  // namespace
