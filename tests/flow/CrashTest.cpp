// A whole run killed at each of its file operations, one point per forked
// child: the wall file is always whole, and the statistics never count a
// line the wall does not hold.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "config/BanList.h"
#include "store/Posts.h"
#include "tests/flow/FlowTest.h"
#include "tests/support/KillingFiles.h"

using namespace flowtest;

namespace {

struct Scenario {
    const char* what;
    const char* ini;
    int wallLines;               // 0: no wall file yet
    bool sysop;
    std::function<void()> keys;  // the caller's keys, from the first menu read
    std::vector<th::Fault> faults;
    const char* lastText;        // what the wall's last line (or first, for an Xtra change) holds after
    bool recorded = false;       // the post gets a record in QAXLINE.PST
    bool earlierPost = false;    // which holds another caller's post already
};

const Scenario kScenarios[] = {
    {"a post", "RewardTime = 0", 10, false, [] { PostKeys(0, "Hello"); }, {}, "Hello"},
    {"a post on a board with no wall yet", "RewardTime = 0", 0, false, [] { PostKeys(0, "First"); }, {}, "First"},
    {"a post converted, then the reward", "AltCharSet = 2\nRewardTime = 5", 10, false,
     [] {
         PostKeys(0, "Hello");
         th::Type("Y\r");
     },
     {}, "Hello"},
    // The commit at the post can't rename its new wall in; the shut-down
    // saves it.
    {"a post saved only at the end", "RewardTime = 0", 10, false,
     [] {
         PostKeys(0, "Hello");
         th::Type("\r");
     },
     {{"rename", 1, "QAXLINE.Q22"}}, "Hello"},
    // The records of posts are whole too: the old file or the new one.
    {"a post under a limit", "PostInterval = 10\nRewardTime = 0", 10, false, [] { PostKeys(0, "Hello"); }, {}, "Hello", true},
    {"a post under limits, records there", "PostsPerDay = 3\nWallShare = 4\nRewardTime = 0", 10, false,
     [] { PostKeys(0, "Hello"); }, {}, "Hello", true, true},
    {"a sysop's delete", "LevelXtra = 100", 10, true,
     [] {
         Gap();
         th::Type("6XD\rbye\r\r4\r");
     },
     {}, "[DELETED] (bye)"},
};

// Each trial starts on a new system directory with the same files.
void Prepare(const Scenario& s) {
    th::Reset();
    th::WriteIni(s.ini);
    if (s.sysop) th::SetUser("Sysop", "", 100, 0x0002);
    if (s.wallLines > 0) WriteWall(s.wallLines);
    if (s.earlierPost) {
        const PostRecord r = MakePostRecord(HostTimeNow() - 3600, Line("gone", "Earlier"), PosterOf("Earlier", 7, "", 0, ""));
        th::WriteFile("QAXLINE.PST", std::string(reinterpret_cast<const char*>(&r), sizeof r));
    }
    th::S().faults = s.faults;
    s.keys();
}

// Runs the plug-in in a child killed at file operation killAt (0: never);
// the child's exit status, and in ops the operations it made.
int RunChild(int killAt, int* ops) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        th::InstallKillingOps(killAt);
        th::RunPlugin();
        int n = th::KilledOps();
        if (write(fds[1], &n, sizeof n) != sizeof n) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    if (ops && read(fds[0], ops, sizeof *ops) != sizeof *ops) *ops = -1;
    close(fds[0]);
    return status;
}

bool Leftover(const std::string& name) {
    return name.find(".tmp") != std::string::npos || name.rfind("QAXLINE.BSY", 0) == 0;
}

TEST(CrashTest, ARunKilledAtAnyFileOperationLeavesAWholeWallAndCountsOnlyWhatItHolds) {
    int trials = 0, lockLeft = 0, newWall = 0, uncounted = 0;
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.what);
        Prepare(s);
        const std::string before = th::ReadFile("QAXLINE.Q22");
        const std::string postsBefore = th::ReadFile("QAXLINE.PST");
        int ops = 0;
        int status = RunChild(0, &ops);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_GT(ops, 0);
        const std::string after = th::ReadFile("QAXLINE.Q22");
        const std::string statsAfter = th::ReadFile("QAXLINE.STF");
        const std::string postsAfter = th::ReadFile("QAXLINE.PST");
        EXPECT_EQ(postsAfter.size(), postsBefore.size() + (s.recorded ? sizeof(PostRecord) : 0));
        std::vector<OnelinerRecord> wall = ReadWall();
        ASSERT_EQ(wall.size(), 10u);
        EXPECT_STREQ(s.sysop ? wall[0].text : wall[9].text, s.lastText);
        EXPECT_EQ(statsAfter.size(), s.sysop ? 0u : sizeof(StatRecord));

        for (int k = 1; k <= ops; ++k) {
            SCOPED_TRACE("killed at file operation " + std::to_string(k) + " of " + std::to_string(ops));
            ++trials;
            Prepare(s);
            status = RunChild(k, nullptr);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

            const std::string got = th::ReadFile("QAXLINE.Q22");
            const bool exists = th::Exists("QAXLINE.Q22");
            EXPECT_TRUE(got == after || (got == before && exists == (s.wallLines > 0)))
                << "a wall of " << got.size() << " bytes";
            const std::string stats = th::ReadFile("QAXLINE.STF");
            EXPECT_TRUE(stats.empty() || stats == statsAfter) << "statistics of " << stats.size() << " bytes";
            EXPECT_TRUE(stats.empty() || got == after) << "a line counted that the wall does not hold";
            const std::string posts = th::ReadFile("QAXLINE.PST");
            EXPECT_TRUE(posts == postsBefore || posts == postsAfter) << "records of " << posts.size() << " bytes";
            newWall += got == after;
            uncounted += got == after && stats.empty() && !s.sysop;

            // The node's next run on these files: the lock and temporaries it
            // left are seen as a dead node's (the test's clock dates them),
            // and its post lands on a whole wall.
            bool left = false;
            for (const auto& e : std::filesystem::directory_iterator(th::S().dir)) {
                const std::string name = e.path().filename().string();
                if (!Leftover(name)) continue;
                left = true;
                th::SetMtime(name, HostTimeNow());
            }
            lockLeft += th::Exists("QAXLINE.BSY");
            if (left || k % 7 == 0) {
                th::S().faults.clear();
                th::S().keys.clear();
                th::SetUser("Next Caller", "", 10, 0x0002);
                PostKeys(0, "Later");
                status = RunChild(0, nullptr);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                std::vector<OnelinerRecord> next = ReadWall();
                ASSERT_EQ(next.size(), 10u);
                EXPECT_STREQ(next[9].text, "Later");
                for (const auto& e : std::filesystem::directory_iterator(th::S().dir))
                    EXPECT_FALSE(Leftover(e.path().filename().string())) << e.path();
            }
            if (HasFailure()) return;
        }
    }
    th::Cleanup();
    // The sweep reached the points that matter: a lock left held, a new wall
    // in place before the kill, and a line on the wall not yet counted.
    EXPECT_GT(lockLeft, 0);
    EXPECT_GT(newWall, 0);
    EXPECT_GT(uncounted, 0);
    EXPECT_GE(trials, 100);
}

}  // namespace
