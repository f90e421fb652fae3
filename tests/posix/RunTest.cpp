// A program run for the plug-in: its words as given (no shell between),
// its status, its first line of output in the reason, and the time limit.
#include <gtest/gtest.h>

#include <signal.h>

#include <sys/resource.h>

#include <chrono>
#include <string>

#include "host/posix/PosixRun.h"

namespace {

int RunWords(std::initializer_list<const char*> words, uint32_t timeoutMs, std::string* why) {
    std::vector<const char*> argv(words);
    argv.push_back(nullptr);
    char text[256] = "unset";
    const int rc = HostPosixRunCommand(argv.data(), timeoutMs, text, sizeof text);
    *why = text;
    return rc;
}

TEST(RunTest, StatusAndReason) {
    struct Case {
        std::initializer_list<const char*> words;
        int rc;
        const char* why;
    };
    const Case cases[] = {
        {{"true"}, 0, ""},
        {{"false"}, -1, "false exited with status 1"},
        {{"sh", "-c", "echo; echo 'no such area' >&2; exit 3"}, -1, "sh exited with status 3: no such area"},
        {{"sh", "-c", "printf 'a\\033[2Jb'; kill -9 $$"}, -1, "sh was ended by signal 9: a?[2Jb"},
        {{"/nonexistent/tosser"}, -1, "can't start /nonexistent/tosser (No such file or directory)"},
        // One word with a blank and a $ stays one word: no shell reads it.
        {{"sh", "-c", "[ \"$1\" = 'a $HOME b' ] || exit 9", "x", "a $HOME b"}, 0, ""},
        // Its input is empty, not the caller's.
        {{"sh", "-c", "read x && exit 5; exit 0"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(RunWords(c.words, 10000, &why), c.rc) << *c.words.begin();
        EXPECT_EQ(why, c.why);
    }
}

// A SIGCHLD the run inherited ignored (a forking daemon may leave it so)
// still lets the program's status be seen, and stays ignored after.
TEST(RunTest, AnIgnoredSigchldStillGivesTheStatus) {
    struct sigaction ignore {}, before {}, after {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &before);
    std::string why;
    EXPECT_EQ(RunWords({"true"}, 10000, &why), 0) << why;
    EXPECT_EQ(RunWords({"false"}, 10000, &why), -1);
    EXPECT_EQ(why, "false exited with status 1");
    sigaction(SIGCHLD, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST(RunTest, AProgramPastItsTimeIsKilledWithWhatItStarted) {
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_EQ(RunWords({"sh", "-c", "echo started; sleep 30 & sleep 30"}, 300, &why), -1);
    EXPECT_EQ(why, "sh did not end within 0 s and was killed: started");
    // A liveness bound, far above the limit: the pipe held by the killed
    // group's other sleep does not hold the host up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A program that sends its output elsewhere leaves the pipe at its end while
// it runs: the wait for it sleeps, it does not spin (this process's CPU over a
// second's wait stays far below the second).
TEST(RunTest, AProgramWithoutOutputIsWaitedForAsleep) {
    auto cpuSeconds = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpuSeconds();
    std::string why;
    EXPECT_EQ(RunWords({"sh", "-c", "exec >/dev/null 2>&1; sleep 1"}, 10000, &why), 0) << why;
    EXPECT_LT(cpuSeconds() - before, 0.3);
}

}  // namespace
