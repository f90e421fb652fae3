// qaxline --init: the sample board copied into a system directory, what is
// there kept, and the one-line reasons it gives up with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/terminal/TermInit.h"
#include "tests/support/WholeFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

using th::ReadAll;
using th::WriteAll;

struct Result {
    int status;
    std::string out, err;
};

class Init : public ::testing::Test {
  protected:
    std::string root, board;
    mode_t oldUmask = 0;
    void SetUp() override {
        char tmpl[] = "/tmp/qaxinit.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        board = root + "/board";
        fs::create_directories(board + "/sub");
        WriteAll(board + "/QAXLINE.INI", "NumLines = 12\r\n");
        WriteAll(board + "/QLMAIN.ANS", std::string("\x1b[1;36m\xC9\xCD\x1a", 9));
        WriteAll(board + "/sub/NOT.COPIED", "x");
        oldUmask = umask(027);
    }
    void TearDown() override {
        umask(oldUmask);
        fs::remove_all(root);
    }
    Result Run(const std::string& dir, std::vector<std::string> boards = {}) {
        if (boards.empty()) boards = {root + "/nowhere", board};
        char *outBuf = nullptr, *errBuf = nullptr;
        size_t outLen = 0, errLen = 0;
        std::FILE* out = open_memstream(&outBuf, &outLen);
        std::FILE* err = open_memstream(&errBuf, &errLen);
        Result r;
        r.status = InitSystemDir(dir, boards, out, err);
        std::fclose(out);
        std::fclose(err);
        r.out.assign(outBuf, outLen);
        r.err.assign(errBuf, errLen);
        std::free(outBuf);
        std::free(errBuf);
        return r;
    }
    static mode_t Mode(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(Init, MakesTheDirectoryFromTheFirstBoardThereIs) {
    const std::string dir = root + "/wall";
    Result r = Run(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "copied QAXLINE.INI\ncopied QLMAIN.ANS\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Mode(dir), 0750u);   // what the umask leaves
    for (const char* name : {"QAXLINE.INI", "QLMAIN.ANS"}) {
        EXPECT_EQ(ReadAll(dir + "/" + name), ReadAll(board + "/" + name)) << name;
        EXPECT_EQ(Mode(dir + "/" + name), 0640u) << name;
    }
    EXPECT_FALSE(fs::exists(dir + "/sub"));
    EXPECT_FALSE(fs::exists(dir + "/NOT.COPIED"));
}

TEST_F(Init, NeverOverwritesWhatIsThere) {
    const std::string dir = root + "/wall";
    fs::create_directory(dir);
    WriteAll(dir + "/QAXLINE.INI", "the sysop's own");
    fs::create_symlink(root + "/gone", dir + "/QLMAIN.ANS");   // anything at the name counts
    Result r = Run(dir + "/");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "kept QAXLINE.INI (already there)\nkept QLMAIN.ANS (already there)\n");
    EXPECT_EQ(ReadAll(dir + "/QAXLINE.INI"), "the sysop's own");
    EXPECT_FALSE(fs::exists(root + "/gone"));

    fs::remove(dir + "/QLMAIN.ANS");
    r = Run(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "kept QAXLINE.INI (already there)\ncopied QLMAIN.ANS\n");
    EXPECT_EQ(ReadAll(dir + "/QLMAIN.ANS"), ReadAll(board + "/QLMAIN.ANS"));
}

TEST_F(Init, GivesUpWithOneLine) {
    WriteAll(root + "/file", "");
    struct Case {
        std::string dir;
        std::vector<std::string> boards;
        std::string err;
    };
    const Case cases[] = {
        {root + "/wall", {root + "/a", root + "/file"}, "qaxline: no sample board in " + root + "/a or " + root + "/file\n"},
        {root + "/none/wall", {}, "qaxline: can't make " + root + "/none/wall: No such file or directory\n"},
        {root + "/file", {}, "qaxline: " + root + "/file is not a directory\n"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.dir, c.boards);
        EXPECT_EQ(r.status, 3) << c.dir;
        EXPECT_EQ(r.out, "") << c.dir;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(root + "/wall"));
}

// A directory the user may not write: as root, the check runs as nobody.
TEST_F(Init, DirectoryThatCanNotBeWritten) {
    const std::string dir = root + "/wall";
    fs::create_directory(dir);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
        int status = InitSystemDir(dir, {board}, stdout, err);
        std::fflush(err);
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::rewind(err);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
    EXPECT_EQ(std::string(line), "qaxline: can't write " + dir + "/QAXLINE.INI: Permission denied\n");
    EXPECT_EQ(std::fgetc(err), EOF);
    std::fclose(err);
    EXPECT_TRUE(fs::is_empty(dir));
}

// Root filling the directory of the service's user: the new files are that
// user's, and what was there keeps its owner.
TEST_F(Init, RootGivesNewFilesToTheDirectorysOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
    const std::string dir = root + "/wall";
    fs::create_directory(dir);
    WriteAll(dir + "/QAXLINE.INI", "root's");
    ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
    Result r = Run(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat made, kept;
    ASSERT_EQ(::stat((dir + "/QLMAIN.ANS").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kNobody);
    EXPECT_EQ(made.st_gid, kNobody);
    ASSERT_EQ(::stat((dir + "/QAXLINE.INI").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_uid, 0u);
}

TEST(InitBoard, PlacesBesideTheBinaryThenTheInstalledOne) {
    struct Case {
        std::string binary, installed;
        std::vector<std::string> dirs;
    };
    const Case cases[] = {
        {"/usr/bin/qaxline", "/usr/share/qaxline/board", {"/usr/share/qaxline/board"}},
        {"/src/build/test/app/qaxline", "/usr/local/share/qaxline/board",
         {"/src/build/test/share/qaxline/board", "/usr/local/share/qaxline/board"}},
        {"", "/usr/share/qaxline/board", {"/usr/share/qaxline/board"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleBoardDirs(c.binary, c.installed), c.dirs) << c.binary;
    EXPECT_EQ(BinaryPath(), fs::canonical("/proc/self/exe").string());
}

}  // namespace
