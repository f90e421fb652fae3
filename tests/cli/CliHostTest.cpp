// The command-line host on a system directory of real files: the settings
// and the wall read, a line posted and committed, and a run the settings end
// told through the return value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/Settings.h"
#include "host/HostData.h"
#include "host/cli/CliHost.h"
#include "store/Wall.h"
#include "tests/support/SystemDir.h"
#include "tests/support/TestHost.h"

namespace {

OnelinerRecord Record(const char* text, const char* writer, uint8_t day) {
    OnelinerRecord r{};
    CopyToField(r.text, sizeof r.text, text);
    for (size_t i = 0; i < sizeof r.attr; ++i) r.attr[i] = TextAttr(0x0A + i % 5);
    CopyToField(r.writer, sizeof r.writer, writer);
    r.day = day;
    r.month = 12;
    r.year = 126;
    r.hour = 10;
    r.minute = 30;
    return r;
}

std::string Bytes(const OnelinerRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

// What a shell tool does first: the settings, the file names and the wall.
void LoadBoard() {
    LoadSettings();
    BuildFileNames();
    ResetStore();
    LoadWall();
}

class CliHostTest : public th::SystemDirTest {
  protected:
    void TearDown() override {
        CliHostClose();
        th::SystemDirTest::TearDown();
    }
};

TEST_F(CliHostTest, ReadsTheSettingsAndTheWallAndCommitsAPost) {
    Write("QAXLINE.INI", th::BaseIni("NumLines = 4\nAnonStr = Nobody at all"));
    const OnelinerRecord first = Record("The first line", "Sam Smith", 3);
    const OnelinerRecord second = Record("And a second one", "Ann Other", 4);
    Write("QAXLINE.Q22", Bytes(first) + Bytes(second));

    std::string error;
    ASSERT_TRUE(CliHostOpen(dir.c_str(), &error)) << error;
    ASSERT_TRUE(CliHostRun([] { LoadBoard(); }, &error)) << error;
    EXPECT_EQ(gSettings.NumLines, 4);
    EXPECT_STREQ(gSettings.AnonStr, "Nobody at all");
    EXPECT_EQ(std::string(WallFileName), dir + "QAXLINE.Q22");
    OnelinerRecord vacancy{};
    MakeVacancy(vacancy);
    EXPECT_EQ(Bytes(Wall[0]), Bytes(first));
    EXPECT_EQ(Bytes(Wall[1]), Bytes(second));
    EXPECT_EQ(Bytes(Wall[2]), Bytes(vacancy));
    EXPECT_EQ(Bytes(Wall[3]), Bytes(vacancy));
    EXPECT_EQ(Read("QAXLINE.BCF").size(), SettingsSize);

    // A shell tool's post: the line at the bottom of the wall file, the lock gone.
    const OnelinerRecord posted = Record("Posted from the shell", "Sysop", 22);
    SaveResult saved = SaveNothing;
    ASSERT_TRUE(CliHostRun(
        [&] {
            PostLine(posted);
            saved = CommitWall();
        },
        &error))
        << error;
    EXPECT_EQ(saved, SaveDone);
    EXPECT_EQ(Read("QAXLINE.Q22"), Bytes(second) + Bytes(vacancy) + Bytes(vacancy) + Bytes(posted));
    EXPECT_FALSE(std::filesystem::exists(dir + "QAXLINE.BSY"));
    EXPECT_TRUE(CliHostLogLines().empty());
}

TEST_F(CliHostTest, SettingsThatEndTheRunGiveTheReason) {
    const struct {
        const char* name;
        bool iniIsDirectory;
        const char* ini;   // null: no QAXLINE.INI
        const char* error;
        const char* stderrText;   // the log
    } cases[] = {
        {"missing", false, nullptr, "QAXLine : QAXLINE.INI missing !", "QAXLine : QAXLINE.INI missing !\n"},
        {"a directory", true, nullptr, "QAXLine : QAXLINE.INI is a directory, not a settings file",
         "QAXLine : QAXLINE.INI is a directory, not a settings file\n"},
        {"no NumLines", false, "MaxChar = 78\n",
         "QAXLine : Configuration error (QAXLINE.INI): the required key NumLines is missing",
         "QAXLine : Configuration error (QAXLINE.INI): the required key NumLines is missing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir + "QAXLINE.INI");
        if (c.iniIsDirectory) std::filesystem::create_directory(dir + "QAXLINE.INI");
        if (c.ini) Write("QAXLINE.INI", c.ini);
        std::string error;
        ASSERT_TRUE(CliHostOpen(dir.c_str(), &error)) << error;
        bool past = false;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(CliHostRun(
            [&] {
                LoadSettings();
                past = true;
            },
            &error));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText);
        EXPECT_FALSE(past);
        EXPECT_EQ(error, c.error);
        CliHostClose();
    }
}

// A call that logs a failure but goes on succeeds; one whose change is not
// saved fails with the logged reason; one that only printed gives that.
TEST_F(CliHostTest, AChangeNotSavedFailsTheCall) {
    Write("QAXLINE.INI", th::BaseIni("NumLines = 4"));
    std::filesystem::create_directory(dir + "QAXLINE.Q22");
    std::string error;
    ASSERT_TRUE(CliHostOpen(dir.c_str(), &error)) << error;
    EXPECT_TRUE(CliHostRun([] { LoadBoard(); }, &error)) << error;
    SaveResult saved = SaveNothing;
    EXPECT_FALSE(CliHostRun(
        [&] {
            PostLine(Record("Nowhere to go", "Sysop", 22));
            saved = CommitWall();
        },
        &error));
    EXPECT_EQ(saved, SaveFailed);
    EXPECT_EQ(error, "QAXLine : The wall file could not be read, this run's changes are not saved");
    EXPECT_FALSE(CliHostRun(
        [] {
            HostPrintf("Gone for good\t");
            HostReturn();
        },
        &error));
    EXPECT_EQ(error, "Gone for good");
}

TEST_F(CliHostTest, ASystemDirectoryThatIsNoneIsNotOpened) {
    Write("QAXLINE.INI", th::BaseIni());
    std::string error;
    EXPECT_FALSE(CliHostOpen((dir + "QAXLINE.INI").c_str(), &error));
    EXPECT_EQ(error, "can't use the system directory " + dir + "QAXLINE.INI (not a directory)");
    EXPECT_FALSE(CliHostOpen((dir + "nowhere").c_str(), &error));
    EXPECT_EQ(error, "can't use the system directory " + dir + "nowhere (not found)");
    EXPECT_FALSE(CliHostOpen(("/" + std::string(HostSystemPathSize, 'x')).c_str(), &error));
    EXPECT_EQ(error, "can't use the system directory /" + std::string(HostSystemPathSize, 'x') +
                         " (its path is too long)");
    EXPECT_FALSE(CliHostRun([] {}, &error));
    EXPECT_EQ(error, "the command-line host is not open");
}

}  // namespace
