// Real processes on one directory: nodes posting at the same moment, and a
// save killed at each of its file operations.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>

#include "tests/store/StoreFixture.h"

namespace {

using namespace storetest;

// --- nodes posting together -------------------------------------------------

// Across processes the lock wait has to pass real time; a poll interval cut
// short keeps the test quick.
void RealSleep(uint32_t ms) {
    timespec ts{0, long(std::min<uint32_t>(ms, 2)) * 1000000L};
    nanosleep(&ts, nullptr);
}
int64_t RealNow() { return int64_t(time(nullptr)); }

HostServices gChildServices;

// The forked child's copy of the test host, on the same directory, with the
// real clock.
void BecomeNode() {
    gChildServices = *HostInstalledServices();
    gChildServices.sleepMs = RealSleep;
    gChildServices.timeNow = RealNow;
    HostInstallServices(&gChildServices);
    th::S().logs.clear();
    th::S().trace.clear();
    th::S().traceFiles = false;
}

std::string NodeLine(int node, int post) { return "n" + std::to_string(node) + " l" + std::to_string(post); }

constexpr int Nodes = 8;
constexpr int PostsPerNode = 3;

// One node: waits at the barrier, then three runs that each post a line.
[[noreturn]] void RunNode(int node, int barrier) {
    BecomeNode();
    char c;
    while (read(barrier, &c, 1) > 0) {
    }
    for (int post = 0; post < PostsPerNode; ++post) {
        ResetWall();
        WaitWhileLocked(1000);
        LoadWall();
        Post(Line(NodeLine(node, post), "Node " + std::to_string(node)));
        CopyToField(PendingStat.writer, sizeof PendingStat.writer, ("Node " + std::to_string(node)).c_str());
        PendingStat.day = 5;
        PendingStat.month = 3;
        PendingStat.year = 101;
        PendingStat.altChars = 0;
        PendingStat.postKind = uint8_t(post);
        AppendStatRecord();
        SaveWall();
    }
    _exit(th::S().logs.empty() ? 0 : 3);
}

using NodesTest = StoreTest;

TEST_F(NodesTest, EightNodesPostingTogetherLoseNoLine) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        th::Reset();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.NumLines = 24;
        BuildFileNames();

        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::vector<pid_t> children;
        for (int node = 0; node < Nodes; ++node) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(pipeFds[1]);
                RunNode(node, pipeFds[0]);
            }
            children.push_back(pid);
        }
        close(pipeFds[0]);
        close(pipeFds[1]);   // all start together
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }

        std::string wall = th::ReadFile("QAXLINE.Q22");
        ASSERT_EQ(wall.size(), 24 * sizeof(OnelinerRecord));
        std::map<int, std::vector<int>> seen;   // node -> its posts, in wall order
        for (size_t at = 0; at < wall.size(); at += sizeof(OnelinerRecord)) {
            OnelinerRecord r;
            std::memcpy(&r, wall.data() + at, sizeof r);
            int node = -1, post = -1;
            ASSERT_EQ(std::sscanf(r.text, "n%d l%d", &node, &post), 2) << r.text;
            EXPECT_EQ(Bytes(r), Bytes(Line(NodeLine(node, post), "Node " + std::to_string(node))));
            seen[node].push_back(post);
        }
        for (int node = 0; node < Nodes; ++node)
            EXPECT_EQ(seen[node], (std::vector<int>{0, 1, 2})) << "node " << node;

        std::string stats = th::ReadFile("QAXLINE.STF");
        ASSERT_EQ(stats.size(), size_t(Nodes * PostsPerNode) * sizeof(StatRecord));
        std::map<std::string, int> perWriter;
        for (size_t at = 0; at < stats.size(); at += sizeof(StatRecord)) {
            StatRecord r;
            std::memcpy(&r, stats.data() + at, sizeof r);
            EXPECT_EQ(r.day, 5);
            EXPECT_EQ(r.month, 3);
            EXPECT_EQ(r.year, 101);
            perWriter[std::string(r.writer, strnlen(r.writer, sizeof r.writer))]++;
        }
        EXPECT_EQ(perWriter.size(), size_t(Nodes));
        for (const auto& [writer, count] : perWriter) EXPECT_EQ(count, PostsPerNode) << writer;
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
        EXPECT_FALSE(th::Exists("QAXLINE.TMP"));
        if (HasFailure()) break;
    }
}

// --- a save killed part way -------------------------------------------------

// File operations that count themselves and kill the process on the k-th.
const HostFileOps* gInner = nullptr;
int gOps = 0;
int gKillAt = 0;   // 0: never

void Tick() {
    if (++gOps == gKillAt) raise(SIGKILL);
}
int KOpen(const char* p, int m, int* e) { Tick(); return gInner->open(p, m, e); }
long KRead(int h, void* b, size_t s) { Tick(); return gInner->read(h, b, s); }
long KWrite(int h, const void* b, size_t s) { Tick(); return gInner->write(h, b, s); }
int KSync(int h) { Tick(); return gInner->sync(h); }
int KClose(int h) { Tick(); return gInner->close(h); }
long long KSize(int h) { Tick(); return gInner->size(h); }
int KTruncate(int h, long long s) { Tick(); return gInner->truncate(h, s); }
int KLock(int h) { Tick(); return gInner->lock(h); }
int KUnlock(int h) { Tick(); return gInner->unlock(h); }
int KRename(const char* f, const char* t) { Tick(); return gInner->rename(f, t); }
int KRemove(const char* p, int* e) { Tick(); return gInner->remove(p, e); }
int KStat(const char* p, int64_t* m, long long* s, int* e) { Tick(); return gInner->stat(p, m, s, e); }
int KInfo(const char* p, int f, HostFileInfo* o, int* e) { Tick(); return gInner->info(p, f, o, e); }
int KHandleInfo(int h, HostFileInfo* o) { Tick(); return gInner->handleInfo(h, o); }
int KRenameNoReplace(const char* f, const char* t, int* e) { Tick(); return gInner->renameNoReplace(f, t, e); }
int KSetOwner(int h, uint32_t m, int64_t u, int64_t g) { Tick(); return gInner->setOwner(h, m, u, g); }
int KResolve(const char* p, char* o, size_t s) { Tick(); return gInner->resolve(p, o, s); }
int KSyncDir(const char* p) { Tick(); return gInner->syncDir(p); }
int KList(const char* d, void (*each)(const char*, void*), void* c) { Tick(); return gInner->list(d, each, c); }
int KLastError() { return gInner->lastError(); }
const HostFileOps kKillingOps = {KOpen,     KRead,       KWrite,           KSync,     KClose,   KSize,
                                 KTruncate, KLock,       KUnlock,          KRename,   KRemove,  KStat,
                                 KInfo,     KHandleInfo, KRenameNoReplace, KSetOwner, KResolve, KSyncDir,
                                 KList,     KLastError};
HostServices gKillingServices;

void InstallKillingOps(int killAt) {
    gInner = HostInstalledServices()->files;
    gKillingServices = *HostInstalledServices();
    gKillingServices.files = &kKillingOps;
    HostInstallServices(&gKillingServices);
    gOps = 0;
    gKillAt = killAt;
}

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
    ResetWall();
    LoadWall();
    for (const char* a = s.actions; *a; ++a) {
        if (*a == 'p') {
            Post(Line("new"));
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
        const int ops = gOps;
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
                th::SetMtime("QAXLINE.BSY", HostTimeNow());
                th::S().sleeps.clear();
                th::S().logs.clear();
                uint64_t start = th::S().virtualMs;
                ResetWall();
                LoadWall();
                Post(Line("later"));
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
