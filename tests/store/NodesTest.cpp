// Real processes on one directory: nodes posting at the same moment, and a
// save killed at each of its file operations.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>

#include "host/posix/PosixFiles.h"
#include "store/Posts.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/KillingFiles.h"

namespace {

using namespace storetest;

// --- nodes posting together -------------------------------------------------

// Across processes the lock wait has to pass real time; a poll interval cut
// short keeps the test quick. The wait for a lock to go is the real one,
// woken by the directory's events, so the cut only bounds a wait with none.
void RealSleep(uint32_t ms) {
    timespec ts{0, long(std::min<uint32_t>(ms, 2)) * 1000000L};
    nanosleep(&ts, nullptr);
}
void RealWaitGone(const char* path, uint32_t ms) { HostPosixWaitGone(path, std::min<uint32_t>(ms, 20)); }
int RealLockWithin(int handle, uint32_t ms) {
    const int r = HostPosixLockWithin(handle, std::min<uint32_t>(ms, 20));
    return r == -2 ? -1 : r < 0 ? 0 : r;
}
int64_t RealNow() { return int64_t(time(nullptr)); }

HostServices gChildServices;

// The forked child's copy of the test host, on the same directory, with the
// real clock.
void BecomeNode() {
    gChildServices = *HostInstalledServices();
    gChildServices.sleepMs = RealSleep;
    gChildServices.sleepUntilGone = RealWaitGone;
    gChildServices.lockWithin = RealLockWithin;
    gChildServices.timeNow = RealNow;
    HostInstallServices(&gChildServices);
    th::S().logs.clear();
    th::S().trace.clear();
    th::S().traceFiles = false;
}

std::string NodeLine(int node, int post) { return "n" + std::to_string(node) + " l" + std::to_string(post); }

// A node's exit status: which log lines it wrote.
constexpr int ExitRemovedStale = 1;
constexpr int ExitOtherLog = 2;

// One node: waits at the barrier, then `posts` runs that each post a line
// as the posting flow does (the statistics record follows the wall).
[[noreturn]] void RunNode(int node, int posts, int barrier) {
    BecomeNode();
    char c;
    while (read(barrier, &c, 1) > 0) {
    }
    for (int post = 0; post < posts; ++post) {
        ResetStore();
        WaitWhileLocked(1000);
        LoadWall();
        PostLine(Line(NodeLine(node, post), "Node " + std::to_string(node)));
        CopyToField(PendingStat.writer, sizeof PendingStat.writer, ("Node " + std::to_string(node)).c_str());
        PendingStat.day = 5;
        PendingStat.month = 3;
        PendingStat.year = 101;
        PendingStat.altChars = 0;
        PendingStat.postKind = uint8_t(post % 3);
        QueueStatRecord();
        CommitWall();
        SaveWall();
    }
    int status = 0;
    for (const std::string& line : th::S().logs)
        // A node that saves while another has just moved the stale lock
        // aside may be the one that removes it, as a leftover.
        status |= line.rfind("QAXLine : Removing stale QAXLINE.BSY", 0) == 0 ||
                          line.rfind("QAXLine : Removed QAXLINE.BSY.", 0) == 0
                      ? ExitRemovedStale
                      : ExitOtherLog;
    if (status & ExitOtherLog)
        for (const std::string& line : th::S().logs) std::fprintf(stderr, "node %d: %s\n", node, line.c_str());
    _exit(status);
}

// One round: `nodes` processes post `posts` lines each at the same moment,
// after a node that died mid-save left its lock (when stale is set). Every
// line is on the wall once, in each node's order, the statistics hold one
// whole record per line, and the stale lock is removed by one node only.
void RunRound(int nodes, int posts, bool stale) {
    ASSERT_LE(nodes * posts, WallCapacity);
    th::Reset();
    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.NumLines = 24;
    BuildFileNames();
    if (stale) {
        th::WriteFile("QAXLINE.BSY", "QAX");
        th::SetMtime("QAXLINE.BSY", RealNow() - 2 * StaleLockSeconds);
    }

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<pid_t> children;
    for (int node = 0; node < nodes; ++node) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[1]);
            RunNode(node, posts, pipeFds[0]);
        }
        children.push_back(pid);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);   // all start together
    int removals = 0;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status) & ExitOtherLog, 0) << "a node logged more than the stale lock";
        removals += WEXITSTATUS(status) & ExitRemovedStale;
    }
    EXPECT_EQ(removals, stale ? 1 : 0) << "stale lock removals";

    std::string wall = th::ReadFile("QAXLINE.Q22");
    ASSERT_EQ(wall.size(), 24 * sizeof(OnelinerRecord));
    std::map<int, std::vector<int>> seen;   // node -> its posts, in wall order
    int lines = 0;
    const OnelinerRecord vacancy = Vacancy();
    for (size_t at = 0; at < wall.size(); at += sizeof(OnelinerRecord)) {
        OnelinerRecord r;
        std::memcpy(&r, wall.data() + at, sizeof r);
        if (std::memcmp(&r, &vacancy, sizeof r) == 0) continue;
        int node = -1, post = -1;
        ASSERT_EQ(std::sscanf(r.text, "n%d l%d", &node, &post), 2) << r.text;
        EXPECT_EQ(Bytes(r), Bytes(Line(NodeLine(node, post), "Node " + std::to_string(node))));
        seen[node].push_back(post);
        ++lines;
    }
    EXPECT_EQ(lines, nodes * posts);
    std::vector<int> order;
    for (int post = 0; post < posts; ++post) order.push_back(post);
    for (int node = 0; node < nodes; ++node) EXPECT_EQ(seen[node], order) << "node " << node;

    std::string stats = th::ReadFile("QAXLINE.STF");
    ASSERT_EQ(stats.size(), size_t(nodes * posts) * sizeof(StatRecord));
    std::map<std::string, int> perWriter;
    for (size_t at = 0; at < stats.size(); at += sizeof(StatRecord)) {
        StatRecord r;
        std::memcpy(&r, stats.data() + at, sizeof r);
        EXPECT_EQ(r.day, 5);
        EXPECT_EQ(r.month, 3);
        EXPECT_EQ(r.year, 101);
        perWriter[std::string(r.writer, strnlen(r.writer, sizeof r.writer))]++;
    }
    EXPECT_EQ(perWriter.size(), size_t(nodes));
    for (const auto& [writer, count] : perWriter) EXPECT_EQ(count, posts) << writer;
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    EXPECT_TRUE(SaveLeftovers().empty());
}

using NodesTest = StoreTest;

TEST_F(NodesTest, EightNodesPostingTogetherLoseNoLine) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunRound(8, 3, false);
        if (HasFailure()) break;
    }
}

// A node that died mid-save left its lock; then many nodes save at once.
// Each of them judges the lock stale, but only one removes it, and no node
// removes a lock another has just taken.
TEST_F(NodesTest, AStaleLockIsBrokenOnceWhileManyNodesSave) {
    const struct {
        int nodes, posts;
    } cases[] = {{4, 5}, {8, 3}, {16, 1}};
    for (const auto& c : cases) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::to_string(c.nodes) + " nodes, round " + std::to_string(round));
            RunRound(c.nodes, c.posts, true);
            if (HasFailure()) return;
        }
    }
}

// --- one caller on many nodes ------------------------------------------------

// Eight nodes post at the same moment under PostsPerDay 2: the even ones for
// Sam Smith from addresses of their own, the odd ones under names of their
// own from one address. Each group is one caller, by his name or by his
// address, and gets exactly two lines on the wall and two records.
TEST_F(NodesTest, OneCallerOnManyNodesGetsNoMoreThanTheLimit) {
    constexpr int kNodes = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        th::Reset();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.NumLines = 24;
        std::memset(&gGuard, 0, sizeof gGuard);
        gGuard.PostsPerDay = 2;
        BuildFileNames();
        int barrier[2];
        ASSERT_EQ(pipe(barrier), 0);
        std::vector<pid_t> children;
        for (int node = 0; node < kNodes; ++node) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(barrier[1]);
                BecomeNode();
                char c;
                while (read(barrier[0], &c, 1) > 0) {
                }
                const std::string name = node % 2 ? "Alias " + std::to_string(node) : "Sam Smith";
                const std::string address = node % 2 ? "192.0.2.7" : "198.51.100." + std::to_string(node);
                ResetStore();
                WaitWhileLocked(1000);
                LoadWall();
                PostGuardedLine(Line(NodeLine(node, 0), name),
                                PosterOf(name.c_str(), name.size(), "", 0, address.c_str()));
                const SaveResult r = CommitWall();
                _exit(r == SaveDone ? 0 : r == SaveRefused ? 1 : 2);
            }
            children.push_back(pid);
        }
        close(barrier[0]);
        close(barrier[1]);
        int admitted[2] = {0, 0}, refused = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_LT(WEXITSTATUS(status), 2) << "node " << i << " could not save";
            if (WEXITSTATUS(status) == 0) ++admitted[i % 2];
            else ++refused;
        }
        EXPECT_EQ(admitted[0], 2);
        EXPECT_EQ(admitted[1], 2);
        EXPECT_EQ(refused, kNodes - 4);
        int lines[2] = {0, 0};
        const std::string wall = th::ReadFile("QAXLINE.Q22");
        for (size_t at = 0; at + sizeof(OnelinerRecord) <= wall.size(); at += sizeof(OnelinerRecord)) {
            int node = -1, post = -1;
            if (std::sscanf(wall.c_str() + at, "n%d l%d", &node, &post) == 2) ++lines[node % 2];
        }
        EXPECT_EQ(lines[0], 2);
        EXPECT_EQ(lines[1], 2);
        EXPECT_EQ(th::ReadFile("QAXLINE.PST").size(), 4 * sizeof(PostRecord));
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
        EXPECT_TRUE(SaveLeftovers().empty());
        if (HasFailure()) return;
    }
}

using th::InstallKillingOps;
using th::KilledOps;

struct CrashSetup {
    int numLines;
    int fileRecords;
    const char* actions;   // p: post, a digit: change that line
};

const CrashSetup kCrashSetups[] = {
    {24, 24, "p"}, {24, 10, "p"}, {24, 24, "7"}, {24, 0, "p"}, {15, 20, "p"},
    {10, 10, "3"}, {10, 4, "1p"}, {10, 10, "p"}, {3, 3, "p"},  {3, 0, "2"},
};

// Files as they are before the save, and the run's state ready to save.
void PrepareRun(const CrashSetup& s) {
    std::remove(th::Path("QAXLINE.BSY").c_str());
    for (const std::string& name : SaveLeftovers()) std::remove(th::Path(name).c_str());
    if (s.fileRecords > 0) th::WriteFile("QAXLINE.Q22", Bytes(Lines("old", s.fileRecords)));
    else std::remove(th::Path("QAXLINE.Q22").c_str());
    gSettings.NumLines = uint8_t(s.numLines);
    ResetStore();
    LoadWall();
    for (const char* a = s.actions; *a; ++a) {
        if (*a == 'p') {
            PostLine(Line("new"));
        } else {
            OnelinerRecord line = Wall[*a - '0'];
            CopyToField(line.writer, sizeof line.writer, "Changed");
            ChangeLine(*a - '0', line);
        }
    }
}

TEST_F(NodesTest, ASaveKilledAtAnyPointLeavesAWholeWall) {
    int trials = 0, locksLeft = 0, newWalls = 0;
    for (const CrashSetup& setup : kCrashSetups) {
        // The save once to the end, counting its file operations.
        PrepareRun(setup);
        std::string before = th::ReadFile("QAXLINE.Q22");
        bool hadFile = th::Exists("QAXLINE.Q22");
        const HostServices* host = HostInstalledServices();
        InstallKillingOps(0);
        SaveWall();
        HostInstallServices(host);
        const int ops = KilledOps();
        std::string after = th::ReadFile("QAXLINE.Q22");
        ASSERT_NE(after, before);

        for (int k = 1; k <= ops + 1; ++k) {
            SCOPED_TRACE("killed at file operation " + std::to_string(k) + " of " + std::to_string(ops));
            ++trials;
            PrepareRun(setup);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                InstallKillingOps(k);
                SaveWall();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (k <= ops) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            }

            std::string wall = th::ReadFile("QAXLINE.Q22");
            bool exists = th::Exists("QAXLINE.Q22");
            bool whole = wall == after || (wall == before && exists == hadFile);
            EXPECT_TRUE(whole) << "a wall of " << wall.size() << " bytes: " << FileTexts(wall);
            if (wall == after) ++newWalls;

            // The next save waits for a lock left behind until it is older
            // than the limit, then goes ahead.
            if (th::Exists("QAXLINE.BSY")) {
                ++locksLeft;
                // What the node left is dated by the test's clock, not the
                // machine's.
                th::SetMtime("QAXLINE.BSY", HostTimeNow());
                for (const std::string& name : SaveLeftovers()) th::SetMtime(name, HostTimeNow());
                th::S().sleeps.clear();
                th::S().logs.clear();
                uint64_t start = th::S().virtualMs;
                ResetStore();
                LoadWall();
                PostLine(Line("later"));
                SaveWall();
                uint64_t waited = th::S().virtualMs - start;
                EXPECT_GT(waited, uint64_t(StaleLockSeconds) * 1000);
                EXPECT_LE(waited, uint64_t(StaleLockSeconds) * 1000 + 2000);
                // And the new wall the killed node left is cleared away.
                ASSERT_GE(th::S().logs.size(), 1u);
                EXPECT_EQ(th::S().logs[0].rfind("QAXLine : Removing stale QAXLINE.BSY", 0), 0u);
                for (size_t i = 1; i < th::S().logs.size(); ++i)
                    EXPECT_EQ(th::S().logs[i], "QAXLine : Removed QAXLINE.Q22.tmp" + std::to_string(pid) +
                                                   ", left by a node that stopped");
                EXPECT_TRUE(SaveLeftovers().empty());
                std::string later = th::ReadFile("QAXLINE.Q22");
                ASSERT_GE(later.size(), sizeof(OnelinerRecord));
                EXPECT_EQ(FileTexts(later.substr(later.size() - sizeof(OnelinerRecord))), "later");
                EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
            }
            if (HasFailure()) return;
        }
    }
    EXPECT_GE(trials, 200);
    EXPECT_GT(locksLeft, 0);
    EXPECT_GT(newWalls, 0);
}

}  // namespace
