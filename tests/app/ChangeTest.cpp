// --delete, --replace and --writer: the very bytes the Xtra menu stores,
// through the store's lock and change list, beside another process that
// posts; and what a bad number or text gets.
#include <sys/wait.h>

#include <regex>

#include "config/Settings.h"
#include "input/Keys.h"
#include "sysop/Xtra.h"
#include "tests/app/ToolTest.h"

namespace {

using namespace tooltest;

std::vector<OnelinerRecord> Numbered(int n) {
    std::vector<OnelinerRecord> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(Record("Line number " + std::to_string(i + 1), {TextAttr(0x0A + i % 5)},
                               "Writer " + std::to_string(i + 1), {Date{5, 3, uint8_t(101 + i), 12, 34}}));
    return lines;
}

OnelinerRecord RecordAt(const std::string& file, int i) {
    OnelinerRecord r;
    std::memcpy(&r, file.data() + size_t(i) * sizeof r, sizeof r);
    return r;
}

std::string WallBytes(const std::vector<OnelinerRecord>& lines) {
    std::string file;
    for (const OnelinerRecord& r : lines) file += Bytes(r);
    return file;
}

// The wall file after the sysop keyed `keys` at the Xtra menu of a session
// on the test host, with the same settings and wall.
std::string AfterTheMenu(const std::string& ini, const std::string& cen, const std::string& wall,
                         const std::string& keys) {
    th::Reset();
    th::WriteIni(ini);
    if (!cen.empty()) th::WriteFile("QAXLINE.CEN", cen);
    th::WriteFile("QAXLINE.Q22", wall);
    std::memset(&gSettings, 0, sizeof gSettings);
    EXPECT_TRUE(ReadSettings());
    BuildFileNames();
    ResetStore();
    LoadWall();
    th::S().keys.clear();
    ResetInput();
    InstallKeyHook();
    th::Type(keys);
    try {
        XtraMenu();
    } catch (const th::Returned&) {
        ADD_FAILURE() << "the menu did not come back: " << keys;
    }
    std::string saved = th::ReadFile("QAXLINE.Q22");
    th::Cleanup();
    return saved;
}

class Change : public ToolTest {
  protected:
    void Fresh() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
};

// Each action from the shell stores what the menu stores, byte for byte:
// the bytes a shorter text or name leaves behind its NUL included.
TEST_F(Change, TheXtraMenusRecordsByteForByte) {
    const std::string longMarker(76, 'D');
    const struct {
        const char* what;
        std::string ini, cen;
        int records;             // in the wall file; the rest of the wall is vacancies
        std::string keys;        // at the Xtra menu, Enter at the end leaves it
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"delete with a reason", "", "", 10, "D22\rspam\r\r", {"--delete", "3", "--reason", "spam"}, ""},
        {"delete, no reason", "", "", 10, "D\r\r\r", {"--delete", "1"}, ""},
        {"colour codes in a reason", "", "", 10, "D2\r@X1Fspam\r\r", {"--delete", "2", "--reason", "@X1Fspam"}, ""},
        {"no room for a reason", "DeletedString = \"" + longMarker + "\"", "", 10, "D\r\r", {"--delete", "1"}, ""},
        {"delete an empty place", "", "", 3, "D22222\rgone\r\r", {"--delete", "6", "--reason", "gone"}, ""},
        {"replace in colour", "DefaultAttr = 30", "", 10, "R2\rFresh words\r\r",
         {"--replace", "2", "@X1EFresh words"}, ""},
        {"replace, censored", "CensorMode = 1", "bad\n", 10, "R\rso bad\r\r", {"--replace", "1", "so bad"},
         "qaxline: warning: Censoring word 'bad'\n"},
        {"change the writer", "", "", 10, "W22\rNew Name\r\r", {"--writer", "3", "New Name"}, ""},
        {"a shorter writer", "", "", 10, "W\rBob\r\r", {"--writer", "1", "Bob"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<OnelinerRecord> lines = Numbered(c.records);
        const std::string menu = AfterTheMenu(c.ini, c.cen, WallBytes(lines), c.keys);
        std::vector<OnelinerRecord> unchanged = lines;
        unchanged.resize(10, Vacancy());
        ASSERT_NE(menu, WallBytes(unchanged));

        Fresh();
        WriteIni(c.ini);
        if (!c.cen.empty()) Write("QAXLINE.CEN", c.cen);
        WriteWall(lines);
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Read("QAXLINE.Q22"), menu);
        EXPECT_FALSE(std::filesystem::exists(dir + "QAXLINE.BSY"));
    }
}

// The change is logged, saying it came from the shell, in the system log
// of the session's own form; --log and --node say where and as which node.
TEST_F(Change, LoggedAsComingFromTheShell) {
    const struct {
        std::vector<std::string> args;
        std::string log;   // in the system directory
        std::string line;
    } cases[] = {
        {{"--delete", "3", "--reason", "spam"}, "QAXLINE.LOG",
         "node local  QAXLine : Line 3 deleted from the shell (reason: spam)"},
        {{"--delete", "1"}, "QAXLINE.LOG", "node local  QAXLine : Line 1 deleted from the shell"},
        {{"--replace", "2", "@X0Fnew words", "--node", "7"}, "QAXLINE.LOG",
         "node 7  QAXLine : Line 2 replaced from the shell"},
        {{"--writer", "4", "Jos\xC3\xA9", "--log", "x/other.log"}, "x/other.log",
         "node local  QAXLine : Writer of line 4 changed from the shell to Jos\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Fresh();
        std::filesystem::create_directory(dir + "x");
        WriteIni();
        WriteWall(Numbered(10));
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "x/other.log") a = dir + a;
        const Result r = Tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string log = Read(c.log);
        EXPECT_TRUE(std::regex_match(log, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*\n")))
            << log;
        EXPECT_EQ(log.substr(20), c.line + "\n");
    }
}

// Another process posts through its own command-line host, as a node does.
void PostFromAnotherProcess(const std::string& dir, const std::vector<std::string>& texts) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CliHostClose();
        std::string error;
        bool ok = CliHostOpen(dir.c_str(), &error);
        SaveResult saved = SaveFailed;
        ok = ok && CliHostRun(
                       [&] {
                           LoadSettings();
                           BuildFileNames();
                           ResetStore();
                           LoadWall();
                           for (const std::string& t : texts) PostLine(Record(t, {0x0E}, "Other Node"));
                           saved = CommitWall();
                       },
                       &error);
        _exit(ok && saved == SaveDone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The shell reads the wall and builds its change; another node posts two
// lines before the shell saves: both lines are kept, and the marker lands on
// the line that was meant, two places up where they pushed it.
TEST_F(Change, ADeleteWhileAnotherProcessPosts) {
    WriteIni();
    WriteWall(Numbered(10));
    ToolReport report;
    ASSERT_EQ(OpenWall(dir, &report), ToolOk) << report.error;
    const LineChange change{DeleteLine, 3, "spam"};
    ASSERT_EQ(MakeChange(change, &report), ToolOk) << report.error;
    PostFromAnotherProcess(dir, {"Posted meanwhile", "And another"});
    ASSERT_EQ(SaveChange(change, &report), ToolOk) << report.error;
    EXPECT_TRUE(report.warnings.empty());

    const std::string file = Read("QAXLINE.Q22");
    ASSERT_EQ(file.size(), 10 * sizeof(OnelinerRecord));
    EXPECT_STREQ(RecordAt(file, 0).text, "[DELETED] (spam)");
    EXPECT_STREQ(RecordAt(file, 0).writer, "Writer 3");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Bytes(RecordAt(file, i)), Bytes(Numbered(10)[size_t(i) + 2])) << i;
    EXPECT_STREQ(RecordAt(file, 8).text, "Posted meanwhile");
    EXPECT_STREQ(RecordAt(file, 9).text, "And another");
    EXPECT_FALSE(std::filesystem::exists(dir + "QAXLINE.BSY"));
}

// Lines posted meanwhile pushed the line off the wall: an error, and the
// wall stays as the other node left it.
TEST_F(Change, ALineThatLeftTheWallMeanwhile) {
    WriteIni();
    WriteWall(Numbered(10));
    ToolReport report;
    ASSERT_EQ(OpenWall(dir, &report), ToolOk) << report.error;
    const LineChange change{ChangeWriter, 2, "Someone"};
    ASSERT_EQ(MakeChange(change, &report), ToolOk) << report.error;
    PostFromAnotherProcess(dir, {"One", "Two"});
    const std::string theirs = Read("QAXLINE.Q22");
    EXPECT_EQ(SaveChange(change, &report), ToolBadArguments);
    EXPECT_EQ(report.error, "line 2 left the wall before the change was saved (newer lines pushed it off): "
                            "nothing is changed");
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(Read("QAXLINE.Q22"), theirs);
    EXPECT_EQ(Read("QAXLINE.LOG").find("changed from the shell"), std::string::npos);
}

// A number that is no line, a text that makes no line, options that don't
// go together: a one-line error, exit status 2, no change written or logged.
TEST_F(Change, BadArgumentsChangeNothing) {
    const std::string kTooShort = "qaxline: the text is shorter than a line may be (MinChar 1, and never empty)\n";
    const struct {
        std::string ini;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"", {"--delete", "11"}, "qaxline: there is no line 11: the wall has lines 1 to 10\n"},
        {"NumLines = 4", {"--writer", "5", "Bob"}, "qaxline: there is no line 5: the wall has lines 1 to 4\n"},
        {"NumLines = 0", {"--delete", "1"}, "qaxline: the wall has no lines\n"},
        {"", {"--delete", "0"}, "qaxline: there is no line 0: the wall has lines 1 to 10\n"},
        {"NumLines = 30", {"--replace", "25", "Hi"}, "qaxline: there is no line 25: the wall has lines 1 to 24\n"},
        {"", {"--writer", "x", "Bob"}, "--writer: not a line number: x"},
        {"", {"--delete", "10", "--delete", "11"}, "--delete is given twice"},
        {"", {"--delete", "10", "--reason", "a", "--reason=b"}, "--reason is given twice"},
        {"", {"--replace", "3"}, "--replace needs N TEXT"},
        {"", {"--reason", "why"}, "--reason goes with --delete"},
        {"", {"--delete", "1", "--list"}, "--list and --delete exclude each other"},
        {"", {"--delete", "1", "--stdio"}, "--delete runs with no caller: --stdio is for a session"},
        {"", {"--replace", "1", ""}, kTooShort},
        {"", {"--replace", "1", "@X1E"}, kTooShort},
        {"MinChar = 5", {"--replace", "1", "four"},
         "qaxline: the text is shorter than a line may be (MinChar 5, and never empty)\n"},
        {"CensorMode = 1\nStripChar =", {"--replace", "1", "bad"},
         "qaxline: warning: Censoring word 'bad'\nqaxline: the censor leaves nothing of the text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Fresh();
        WriteIni(c.ini);
        Write("QAXLINE.CEN", "bad\n");
        WriteWall(Numbered(10));
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Read("QAXLINE.Q22"), WallBytes(Numbered(10)));
        EXPECT_EQ(Read("QAXLINE.LOG").find("from the shell"), std::string::npos);
    }
}

// A text longer than its field is cut, as the menu's input would have cut
// it, and the change is made.
TEST_F(Change, TooLongIsCutWithAWarning) {
    const struct {
        std::string ini;
        std::vector<std::string> args;
        std::string err;
        std::string text, writer;
    } cases[] = {
        {"", {"--writer", "1", std::string(30, 'w')}, "qaxline: warning: the writer is cut to 25 characters\n",
         "Line number 1", std::string(25, 'w')},
        {"", {"--replace", "1", std::string(100, 'x')},
         "qaxline: warning: the text is cut to 78 characters (MaxChar)\n", std::string(78, 'x'), "Writer 1"},
        {"MaxChar = 40", {"--delete", "1", "--reason", std::string(50, 'r')},
         "qaxline: warning: the reason is cut to 28 characters, the room MaxChar leaves beside DeletedString\n",
         "[DELETED] (" + std::string(28, 'r') + ")", "Writer 1"},
        {"DeletedString = \"" + std::string(76, 'D') + "\"", {"--delete", "1", "--reason", "why"},
         "qaxline: warning: DeletedString leaves no room for a reason: the marker stands alone\n",
         std::string(76, 'D'), "Writer 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Fresh();
        WriteIni(c.ini);
        WriteWall(Numbered(10));
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        const OnelinerRecord line = RecordAt(Read("QAXLINE.Q22"), 0);
        EXPECT_EQ(std::string(line.text), c.text);
        EXPECT_EQ(std::string(line.writer), c.writer);
    }
}

}  // namespace
