// qaxline --check as a shell runs it: its lines on standard output and its
// exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

struct Ran {
    std::string out;
    int status;
};

Ran RunCheck(const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv = {const_cast<char*>(QAXLINE_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    Ran ran;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) ran.out.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

TEST(CheckCommand, PrintsItsFindingsAndExitsWithTheirStatus) {
    const std::string dir = (fs::temp_directory_path() / ("qaxcheck-e2e." + std::to_string(getpid()))).string();
    fs::create_directory(dir);
    for (const auto& e : fs::directory_iterator(QAX_BOARD_DIR)) fs::copy(e.path(), dir);
    WriteAll(dir + "/QAXLINE.INI", "NumLnes = 3\n" + ReadAll(dir + "/QAXLINE.INI"));
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"--check", "--system", QAX_BOARD_DIR}, "QAXLINE.INI: no problems found\n", 0},
        {{"--system=" + dir, "--check"},
         "QAXLINE.INI:1: warning: unknown key NumLnes, ignored (did you mean NumLines?)\nQAXLINE.INI: 1 warning\n", 1},
        {{"--check", "--system", dir + "/none"},
         "QAXLINE.INI: error: can't use the system directory " + dir + "/none/ (not found)\n", 3},
    };
    for (const Case& c : cases) {
        Ran ran = RunCheck(c.args);
        EXPECT_EQ(ran.out, c.out);
        EXPECT_EQ(ran.status, c.status);
    }
    fs::remove_all(dir);
}

}  // namespace
