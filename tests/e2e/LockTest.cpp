// A run whose save waits for a lock another node holds: the end of the run
// from outside is not held up by it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr int kWaitMs = 5000;

bool RowHas(const Terminal& t, int row, const std::string& s) { return t.Row(row).find(s) != std::string::npos; }

// Another node that holds QAXLINE.BSY and keeps it fresh, as one in a long
// save would, until it goes out of scope.
struct LockHolder {
    std::string path;
    std::atomic<bool> stop{false};
    std::thread toucher;
    explicit LockHolder(const std::string& lock) : path(lock) {
        WriteAll(path, "another node");
        toucher = std::thread([this] {
            while (!stop) {
                utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~LockHolder() {
        stop = true;
        toucher.join();
    }
};

// SIGTERM while the caller's line waits for the lock: the run ends within a
// few seconds (it gives the other node a moment, no more), with its status
// for a line not saved, the line and its text in the log, and the wall file
// and the other node's lock as they were. So too when the run waits behind
// another waiting node in the queue for the lock.
class E2eLock : public ::testing::TestWithParam<bool> {};

// Posts text as "Held Up" while another node holds the lock (and, behind
// another, while a node ahead holds the turn in the queue, through *ahead):
// the save waits, nothing comes after the line for a while.
void PostWhileLocked(Session& run, bool behindAnother, int* ahead, std::unique_ptr<LockHolder>* other,
                     const std::string& text) {
    *ahead = ::open((run.dir + "QAXLINE.BSQ").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(*ahead, 0);
    if (behindAnother) {
        ASSERT_EQ(flock(*ahead, LOCK_EX), 0);
    }
    run.StartPty({"--charset", "cp437", "--name", "Held Up"});
    ASSERT_TRUE(WaitAll({&run}, [&] { return run.MenuShown(); }, kWaitMs)) << run.term.Dump();

    *other = std::make_unique<LockHolder>(run.dir + "QAXLINE.BSY");
    run.Send("\x1b[C\r");
    ASSERT_TRUE(WaitAll({&run}, [&] { return RowHas(run.term, 24, "Post as"); }, kWaitMs)) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(WaitAll({&run}, [&] { return RowHas(run.term, 20, "Current attribute"); }, kWaitMs))
        << run.term.Dump();
    run.Send(text);
    ASSERT_TRUE(WaitAll({&run}, [&] { return run.term.Row(22).rfind(text, 0) == 0; }, kWaitMs)) << run.term.Dump();
    run.Send("\r");
    EXPECT_FALSE(WaitAll({&run}, [&] { return RowHas(run.term, 24, "[ENTER]"); }, 1500)) << run.term.Dump();
    ASSERT_EQ(waitpid(run.pid, &run.status, WNOHANG), 0) << "the run ended by itself";
}

TEST_P(E2eLock, SigtermEndsTheSaveThatWaitsForAHeldLock) {
    const bool behindAnother = GetParam();
    Session run(true);
    const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_FALSE(wall.empty());
    int ahead = -1;
    std::unique_ptr<LockHolder> other;
    const std::string text = "Waiting for the lock";
    ASSERT_NO_FATAL_FAILURE(PostWhileLocked(run, behindAnother, &ahead, &other, text));

    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    const int64_t start = NowMs();
    ASSERT_TRUE(run.WaitExit(10000)) << "still running after SIGTERM";
    EXPECT_LT(NowMs() - start, 4000);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 3);   // a line was not saved

    EXPECT_TRUE(ReadAll(run.dir + "QAXLINE.Q22") == wall) << "the wall file was written";
    EXPECT_EQ(ReadAll(run.dir + "QAXLINE.BSY"), "another node");
    EXPECT_FALSE(fs::exists(run.dir + "QAXLINE.STF")) << "a line not on the wall was counted";
    const std::string log = ReadAll(run.dir + "QAXLINE.LOG");
    EXPECT_NE(log.find("QAXLine : The run is ending while another node holds QAXLINE.BSY, the wall is not saved\n"),
              std::string::npos)
        << log;
    const std::string lost = "QAXLine : Not saved on the wall: a line by Held Up\n";
    const size_t at = log.find(lost);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t next = at + lost.size();
    const size_t eol = log.find('\n', next);
    EXPECT_NE(log.substr(next, eol - next).find("              " + text), std::string::npos) << log;
    close(ahead);
}

// Once the other node's save is done (its lock gone, and the turn passed by
// the node ahead of it in the queue) the waiting save goes through.
TEST_P(E2eLock, TheWaitingSaveGoesThroughOnceTheLockGoes) {
    Session run(true);
    int ahead = -1;
    std::unique_ptr<LockHolder> other;
    const std::string text = "My turn came";
    ASSERT_NO_FATAL_FAILURE(PostWhileLocked(run, GetParam(), &ahead, &other, text));
    other.reset();
    ASSERT_EQ(unlink((run.dir + "QAXLINE.BSY").c_str()), 0);
    close(ahead);
    ASSERT_TRUE(WaitAll({&run}, [&] { return RowHas(run.term, 24, "[ENTER]"); }, kWaitMs)) << run.term.Dump();
    const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_GE(wall.size(), size_t(191));
    EXPECT_STREQ(wall.substr(wall.size() - 191, 80).c_str(), text.c_str());   // the newest line's text
    EXPECT_FALSE(fs::exists(run.dir + "QAXLINE.BSY"));
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(kWaitMs));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

INSTANTIATE_TEST_SUITE_P(Queue, E2eLock, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "BehindAnother" : "First"; });

}  // namespace
