// --list and --list --json: every line of the wall as stored, its CP437
// text as UTF-8, its colours, writer and date.
#include "tests/app/ToolTest.h"

namespace {

using namespace tooltest;

class List : public ToolTest {
  protected:
    // Colours, CP437 letters and a box, control bytes, a macro code and
    // digits, a record without a date, and a place the file has no line for.
    void WriteSample() {
        WriteIni("NumLines = 4\nStripDigits = Yes\nMaxDigits = 2\nAllowMacros = Yes");
        WriteWall({
            Record("Caf\x82 \x01 \xC9\xCD\xBB", {0x1E, 0x1E, 0x1E, 0x1E, 0x07, 0x8C, 0x07, 0x0B}, "Jos\x82"),
            Record("Call 555-1234 |n", {0x0A}, "Ann Other", {5, 1, 99, 0, 5}),
            Record("Esc\x1B\x07\"\\<", {0x4F}, "Sam", {0, 0, 0, 0, 0}),
        });
    }
};

TEST_F(List, TheWallAsTextAndAsJson) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--list"},
         " 1  Café ☺ ╔═╗        José       2026-12-22 10:30\n"
         " 2  Call 555-1234 |n  Ann Other  1999-01-05 00:05\n"
         " 3  Esc←•\"\\<          Sam        no date\n"
         " 4  ≡ VACANCY ≡       Unknown    no date\n"},
        {{"--list", "--json"},
         "{\n"
         "  \"format\": \"qaxline-wall\",\n"
         "  \"version\": 1,\n"
         "  \"view\": \"stored\",\n"
         "  \"settings\": {\"NumLines\": 4, \"MaxChar\": 78},\n"
         "  \"lines\": [\n"
         "    {\"index\": 1, \"text\": \"Café ☺ ╔═╗\", \"runs\": ["
         "{\"start\": 0, \"length\": 4, \"foreground\": 14, \"background\": 1, \"blink\": false}, "
         "{\"start\": 4, \"length\": 1, \"foreground\": 7, \"background\": 0, \"blink\": false}, "
         "{\"start\": 5, \"length\": 1, \"foreground\": 12, \"background\": 0, \"blink\": true}, "
         "{\"start\": 6, \"length\": 1, \"foreground\": 7, \"background\": 0, \"blink\": false}, "
         "{\"start\": 7, \"length\": 3, \"foreground\": 11, \"background\": 0, \"blink\": false}], "
         "\"writer\": \"José\", \"date\": \"2026-12-22T10:30\"},\n"
         "    {\"index\": 2, \"text\": \"Call 555-1234 |n\", \"runs\": ["
         "{\"start\": 0, \"length\": 16, \"foreground\": 10, \"background\": 0, \"blink\": false}], "
         "\"writer\": \"Ann Other\", \"date\": \"1999-01-05T00:05\"},\n"
         "    {\"index\": 3, \"text\": \"Esc←•\\\"\\\\\\u003c\", \"runs\": ["
         "{\"start\": 0, \"length\": 8, \"foreground\": 15, \"background\": 4, \"blink\": false}], "
         "\"writer\": \"Sam\", \"date\": null},\n"
         "    {\"index\": 4, \"text\": \"≡ VACANCY ≡\", \"runs\": ["
         "{\"start\": 0, \"length\": 11, \"foreground\": 8, \"background\": 0, \"blink\": false}], "
         "\"writer\": \"Unknown\", \"date\": null}\n"
         "  ]\n"
         "}\n"},
    };
    for (const auto& c : cases) {
        WriteSample();
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        // Nothing was written.
        EXPECT_FALSE(std::filesystem::exists(dir + "QAXLINE.BSY"));
        EXPECT_EQ(Read("QAXLINE.Q22").size(), 3 * sizeof(OnelinerRecord));
    }
}

TEST_F(List, AWallOfNoLines) {
    WriteIni("NumLines = 0");
    WriteWall({});
    Result r = Tool({"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = Tool({"--list", "--json"});
    EXPECT_EQ(r.out,
              "{\n  \"format\": \"qaxline-wall\",\n  \"version\": 1,\n  \"view\": \"stored\",\n"
              "  \"settings\": {\"NumLines\": 0, \"MaxChar\": 78},\n  \"lines\": []\n}\n");
}

// A wall file cut in the middle of a record (a copy that did not finish):
// the whole records are listed, and what is left over is said.
TEST_F(List, APartialRecordIsLeftOutAndReported) {
    WriteIni("NumLines = 2");
    Write("QAXLINE.Q22", Bytes(Record("Whole", {0x07}, "Ann")) + std::string(57, 'x'));
    const Result r = Tool({"--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              " 1  Whole        Ann      2026-12-22 10:30\n"
              " 2  ≡ VACANCY ≡  Unknown  no date\n");
    EXPECT_EQ(r.err, "qaxline: warning: " + dir +
                         "QAXLINE.Q22 ends in 57 bytes that are no whole record; the 1 whole records before "
                         "them are used\n");
}

// What keeps a tool from the wall: one line on standard error, exit status
// 3, and nothing written or imported.
TEST_F(List, ASystemDirectoryThatCantBeUsed) {
    const struct {
        const char* name;
        bool ini;
        int wall;   // 0 none, 1 a directory in its place, 2 an old wall to import only
        std::string err;
    } cases[] = {
        {"no INI", false, 0, "qaxline: QAXLINE.INI missing !\n"},
        {"no wall", true, 0, "qaxline: can't read the wall " + dir + "QAXLINE.Q22 (not found)\n"},
        {"a directory", true, 1, "qaxline: can't read the wall " + dir + "QAXLINE.Q22 (a directory)\n"},
        {"only the old wall", true, 2, "qaxline: can't read the wall " + dir + "QAXLINE.Q22 (not found)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        if (c.ini) WriteIni();
        if (c.wall == 1) std::filesystem::create_directory(dir + "QAXLINE.Q22");
        if (c.wall == 2) Write("QAXLINE.Q21", std::string(186, 'a'));
        const Result r = Tool({"--list"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(std::filesystem::exists(dir + "QAXLINE.Q22"), c.wall == 1);
    }
    std::filesystem::remove_all(dir);
    const Result r = Tool({"--list"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qaxline: can't use the system directory " + dir + " (not found)\n");
    std::filesystem::create_directory(dir);
}

TEST_F(List, OptionsThatDontGoTogether) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--json"}, "--json goes with --list or --stats"},
        {{"--list", "--stdio"}, "--list runs with no caller: --stdio is for a session"},
        {{"--list", "--name", "Ann"}, "--list runs with no caller: --name is for a session"},
        {{"--list", "--idle-timeout", "5"}, "--list runs with no caller: --idle-timeout is for a session"},
        {{"--list=1"}, "--list takes no value"},
    };
    for (const auto& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.error);
    }
}

}  // namespace
