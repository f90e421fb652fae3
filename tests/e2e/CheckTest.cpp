// qaxline --check as a shell runs it: its lines on standard output and its
// exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

TEST(CheckCommand, PrintsItsFindingsAndExitsWithTheirStatus) {
    const std::string dir = (fs::temp_directory_path() / ("qaxcheck-e2e." + std::to_string(getpid()))).string();
    fs::create_directory(dir);
    for (const auto& e : fs::directory_iterator(QAX_BOARD_DIR)) fs::copy(e.path(), dir);
    WriteAll(dir + "/QAXLINE.INI", "NumLnes = 3\nthis is not a setting\n" + ReadAll(dir + "/QAXLINE.INI"));
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"--check", "--system", QAX_BOARD_DIR}, "QAXLINE.INI: no problems found\n", 0},
        {{"--system=" + dir, "--check"},
         "QAXLINE.INI:1: warning: unknown key NumLnes, ignored (did you mean NumLines?)\n"
         "QAXLINE.INI:2: warning: 'this is not a setting' is no setting (it has no '='): ignored\n"
         "QAXLINE.INI: 2 warnings\n",
         1},
        {{"--check", "--system", dir + "/none"},
         "QAXLINE.INI: error: can't use the system directory " + dir + "/none/ (not found)\n", 3},
    };
    for (const Case& c : cases) {
        const BinaryRun ran = RunBinary(c.args);
        EXPECT_EQ(ran.out, c.out);
        EXPECT_EQ(ran.status, c.status);
    }
    fs::remove_all(dir);
}

}  // namespace
