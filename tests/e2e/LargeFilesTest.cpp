// Files far larger than any a sysop writes, on the real binary: a run and
// --check stay within a few megabytes and say what is wrong.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr long long kTwoGiB = 2LL << 30;
// What the binary (with its sanitizers) takes at most for a small board; a
// file read whole would be 2 GB of it.
constexpr long kMostKb = 256 * 1024;

// A copy of the sample board, removed at the end.
struct Board {
    std::string dir;
    Board() {
        dir = (fs::temp_directory_path() / ("qaxlarge." + std::to_string(getpid()))).string() + "/";
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const auto& e : fs::directory_iterator(QAX_BOARD_DIR)) fs::copy(e.path(), dir);
    }
    ~Board() { fs::remove_all(dir); }
};

// The board's settings, then 2 GiB of nothing, with the date the compiled
// copy was made from: a run would take that copy as current.
TEST(E2eLargeFiles, ASessionOnATwoGibibyteIniEndsAtOnceWithoutReadingIt) {
    Board board;
    ASSERT_EQ(RunBinary({"--system", board.dir, "--list"}).status, 0);
    ASSERT_EQ(fs::file_size(board.dir + "QAXLINE.BCF"), 2036u);
    const std::string ini = board.dir + "QAXLINE.INI";
    struct stat before;
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    ASSERT_EQ(truncate(ini.c_str(), off_t(kTwoGiB)), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, ini.c_str(), times, 0), 0);

    const BinaryRun ran =
        RunBinary({"--system", board.dir, "--stdio", "--name", "Sam Smith", "--charset", "cp437", "--idle-timeout", "1"});
    EXPECT_EQ(ran.status, 3) << ran.out;
    EXPECT_NE(ran.out.find("Configuration error (QAXLINE.INI)"), std::string::npos) << ran.out;
    EXPECT_LT(ran.peakKb, kMostKb);
    EXPECT_NE(ran.err.find(": QAXLINE.INI is 2147483648 bytes, more than the 1 MiB a settings file may have\n"),
              std::string::npos)
        << ran.err;
}

TEST(E2eLargeFiles, CheckOfATwoGibibyteWordListNamesItAndStaysSmall) {
    Board board;
    WriteAll(board.dir + "QAXLINE.CEN", "darn\n");
    ASSERT_EQ(truncate((board.dir + "QAXLINE.CEN").c_str(), off_t(kTwoGiB)), 0);
    const BinaryRun ran = RunBinary({"--check", "--system", board.dir});
    EXPECT_EQ(ran.out,
              "QAXLINE.CEN: warning: 2147483648 bytes, more than the 1 MiB a word list may have: a run reads only its "
              "first 1 MiB (and logs it)\n"
              "QAXLINE.INI: 1 warning\n");
    EXPECT_EQ(ran.status, 1);
    EXPECT_LT(ran.peakKb, kMostKb);
}

}  // namespace
