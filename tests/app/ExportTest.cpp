// --export: the wall as callers see it, as text, JSON and an .ANS file; the
// file read back by the terminal host's own screen-file reader draws the
// cells that --show draws.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "app/Export.h"
#include "host/terminal/TermScreen.h"
#include "tests/app/ToolTest.h"
#include "tests/e2e/VTerm.h"

namespace {

using namespace tooltest;

class Export : public ToolTest {
  protected:
    // Every macro code (a caller with no name reads them), digits to mask,
    // CP437 letters and a box, a blinking character, and an unknown code.
    void WriteSample(const std::string& more = "") {
        WriteIni("NumLines = 5\nStripDigits = Yes\nMaxDigits = 3\nAllowMacros = Yes\n" + more);
        WriteWall({
            Record("Hi |n|a|f|c|s|y|#|v, pw |p!", {0x1E}, "Ann"),
            Record("Call 555-1234 now", {0x0A}, "Bob", {1, 2, 125, 23, 59}),
            Record("Caf\x82 \xC9\xCD\xBB |X", {0x1E, 0x1E, 0x1E, 0x1E, 0x07, 0x0B, 0x0B, 0x9C, 0x07}, "Cy"),
            Record("Tel 12", {0x4F}, "Di", {0, 0, 0, 0, 0}),
        });
        std::filesystem::copy_file(std::string(QAX_BOARD_DIR) + "/QLMAIN.ANS", dir + "QLMAIN.ANS");
    }
};

// The display's view: macro codes of the reader gone (he has no name, no
// password), digits masked as StripDigits and MaxDigits say.
TEST_F(Export, TextAndJsonAsCallersSeeTheWall) {
    WriteSample();
    Result r = Tool({"--export", "text"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              " 1  Hi , pw !          Ann      2026-12-22 10:30\n"
              " 2  Call ***-**** now  Bob      2025-02-01 23:59\n"
              " 3  Café ╔═╗ |X        Cy       2026-12-22 10:30\n"
              " 4  Tel 12             Di       no date\n"
              " 5  ≡ VACANCY ≡        Unknown  no date\n");
    r = Tool({"--export", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"view\": \"shown\",\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"index\": 1, \"text\": \"Hi , pw !\", \"runs\": [{\"start\": 0, \"length\": 9, "
                         "\"foreground\": 14, \"background\": 1, \"blink\": false}], \"writer\": \"Ann\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"text\": \"Call ***-**** now\""), std::string::npos);
    EXPECT_NE(r.out.find("{\"start\": 7, \"length\": 1, \"foreground\": 12, \"background\": 1, \"blink\": true}"),
              std::string::npos);
}

// --output: the file in place, nothing on standard output, no temporary
// left; an old file's mode is kept; a place that can't be written is an
// error (3) and leaves the old file as it was.
TEST_F(Export, OutputFileWrittenWhole) {
    WriteSample();
    std::filesystem::create_directory(dir + "web");
    Write("web/wall.json", "old");
    std::filesystem::permissions(dir + "web/wall.json", std::filesystem::perms(0640));
    Result r = Tool({"--export", "json", "--output", dir + "web/wall.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read("web/wall.json"), Tool({"--export", "json"}).out);
    EXPECT_EQ(std::filesystem::status(dir + "web/wall.json").permissions(), std::filesystem::perms(0640));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "web")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // The mode is the old file's own, never its set-id bits, and never what
    // a symlink at the name leads to (the link itself is replaced).
    Write("web/setid", "a program");
    std::filesystem::permissions(dir + "web/setid", std::filesystem::perms(04755));
    std::filesystem::create_symlink(dir + "web/setid", dir + "web/wall.txt");
    ASSERT_EQ(Tool({"--export", "text", "--output", dir + "web/wall.txt"}).status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "web/wall.txt"));
    EXPECT_EQ(std::filesystem::status(dir + "web/wall.txt").permissions() & std::filesystem::perms::set_uid,
              std::filesystem::perms::none);
    EXPECT_EQ(Read("web/setid"), "a program");
    Write("web/wall2.txt", "old");
    std::filesystem::permissions(dir + "web/wall2.txt", std::filesystem::perms(04750));
    ASSERT_EQ(Tool({"--export", "text", "--output", dir + "web/wall2.txt"}).status, 0);
    EXPECT_EQ(std::filesystem::status(dir + "web/wall2.txt").permissions(), std::filesystem::perms(0750));

    r = Tool({"--export", "text", "--output", dir + "nowhere/wall.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qaxline: can't write " + dir + "nowhere/wall.txt (No such file or directory)\n");
    r = Tool({"--export", "text", "--output", dir + "web"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qaxline: can't write " + dir + "web (Is a directory)\n");
    EXPECT_EQ(Tool({"--output", "x"}).err, "--output goes with --export");
    EXPECT_EQ(Tool({"--export", "pdf"}).err, "--export takes text or ansi or html or html-list or json, not pdf");
}

// Whatever stands at the temporary's name (a FIFO no one reads, a symlink)
// is neither opened nor written through: the export goes on under another
// name, ends, and leaves it as it was.
TEST_F(Export, NothingAtTheTemporaryNameHoldsItUpOrIsWrittenThrough) {
    WriteSample();
    std::filesystem::create_directory(dir + "web");
    Write("victim", "not the export's");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        close(go[1]);
        if (read(go[0], &c, 1) != 1) _exit(99);
        _exit(Tool({"--export", "json", "--output", dir + "web/wall.json"}).status);
    }
    close(go[0]);
    const std::string temp = dir + "web/.wall.json.tmp" + std::to_string(child);
    ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);
    std::filesystem::create_symlink(dir + "victim", temp + ".1");
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    // Bounded, as a liveness check: an open of the FIFO would wait for good.
    const int done = int(syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(done, 0);
    pollfd p{done, POLLIN, 0};
    const bool ended = poll(&p, 1, 10000) == 1;
    close(done);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(ended) << "--export hung at the FIFO";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read("web/wall.json"), Tool({"--export", "json"}).out);
    EXPECT_TRUE(std::filesystem::is_fifo(temp));
    EXPECT_TRUE(std::filesystem::is_symlink(temp + ".1"));
    EXPECT_EQ(Read("victim"), "not the export's");
}

// The cells a terminal shows for bytes the terminal host sends, as a viewer
// sees them.
std::vector<e2e::Cell> Cells(const std::string& bytes, TermCharset charset) {
    e2e::Terminal term(charset == TermCp437);
    term.Feed(bytes.data(), bytes.size());
    std::vector<e2e::Cell> cells;
    for (int row = 1; row <= 24; ++row)
        for (int col = 1; col <= 80; ++col) {
            // As a viewer sees them: a blank's foreground is no part of it.
            e2e::Cell cell = term.At(col, row);
            cell.attr = e2e::Seen(cell);
            cells.push_back(cell);
        }
    return cells;
}

std::string Dump(const std::string& bytes, TermCharset charset) {
    e2e::Terminal term(charset == TermCp437);
    term.Feed(bytes.data(), bytes.size());
    return term.Dump();
}

TEST_F(Export, TheAnsiFileDrawsWhatShowDraws) {
    // StartY 5 of the test settings: line i on row 5 + i.
    WriteSample();
    const Result r = Tool({"--export", "ansi", "--output", dir + "wall.ans"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = Read("wall.ans");

    // The SAUCE record after the end-of-file byte.
    ASSERT_GT(file.size(), 129u);
    const std::string text = file.substr(0, file.size() - 129);
    const std::string sauce = file.substr(file.size() - 128);
    EXPECT_EQ(file[text.size()], '\x1A');
    EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(sauce.substr(7, 35), "The wall" + std::string(27, ' '));
    EXPECT_TRUE(std::all_of(sauce.begin() + 82, sauce.begin() + 90, [](char c) { return c >= '0' && c <= '9'; }));
    const auto byte = [&](size_t at) { return uint32_t(uint8_t(sauce[at])); };
    EXPECT_EQ(byte(90) | byte(91) << 8 | byte(92) << 16 | byte(93) << 24, text.size());
    EXPECT_EQ(sauce.substr(94, 2), std::string("\x01\x01", 2));   // characters, ANSI
    EXPECT_EQ(byte(96) | byte(97) << 8, 80u);
    EXPECT_EQ(byte(98) | byte(99) << 8, 24u);
    EXPECT_EQ(sauce.substr(106, 7), "IBM VGA");
    // CP437 and escape sequences: no other control byte that could act.
    for (char c : text) EXPECT_TRUE(uint8_t(c) >= 0x20 || c == '\x1B' || c == '\r' || c == '\n') << int(c);

    for (TermCharset charset : {TermCp437, TermUtf8}) {
        const std::string name = charset == TermCp437 ? "cp437" : "utf8";
        SCOPED_TRACE(name);
        TermOut readBack;
        OutReset(&readBack, charset);
        ScreenDraw(&readBack, file, true);
        const Result shown = Tool({"--show", "--charset", name});
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(Cells(readBack.buf, charset), Cells(shown.out, charset))
            << Dump(readBack.buf, charset) << Dump(shown.out, charset);
    }

    // What is in those cells: the frame of QLMAIN, and the lines in their
    // colours, centred in MaxChar from StartX.
    TermOut readBack;
    OutReset(&readBack, TermUtf8);
    ScreenDraw(&readBack, file, true);
    e2e::Terminal term(false);
    term.Feed(readBack.buf.data(), readBack.buf.size());
    EXPECT_EQ(term.At(1, 1).ch, 0xC9) << term.Dump();   // the frame's corner
    EXPECT_EQ(term.Row(5).substr(35, 9), "Hi , pw !");
    EXPECT_EQ(term.At(36, 5).attr, 0x1E);
    EXPECT_EQ(term.Row(6).substr(31, 17), "Call ***-**** now");
    EXPECT_EQ(term.Row(7).substr(34, 11), "Caf\x82 \xC9\xCD\xBB |X");
    const struct {
        int col;
        uint8_t ch, attr;
    } cells[] = {{35, 'C', 0x1E}, {38, 0x82, 0x1E}, {40, 0xC9, 0x0B}, {42, 0xBB, 0x9C}, {44, '|', 0x07}};
    for (const auto& c : cells) {
        EXPECT_EQ(term.At(c.col, 7).ch, c.ch) << c.col;
        EXPECT_EQ(term.At(c.col, 7).attr, c.attr) << c.col;
    }
    EXPECT_EQ(term.Row(9).substr(34, 11), "\xF0 VACANCY \xF0");
}

// A control byte in a line goes into the file as the printable stand-in a
// CP437 caller is sent, never as itself.
TEST_F(Export, AControlByteIsItsStandIn) {
    WriteIni("NumLines = 1");
    WriteWall({Record("a\x01" "b\x1B[2Jc\x07", {0x0F}, "Eve")});
    const Result r = Tool({"--export", "ansi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ao" "b<[2Jc\xF9"), std::string::npos);
    // The one clear is the display's own, before QLMAIN and the lines.
    EXPECT_EQ(r.out.find("\x1B[2J"), r.out.rfind("\x1B[2J"));
    EXPECT_LT(r.out.find("\x1B[2J"), r.out.find("ao"));
}

// --show draws in the terminal's character set: a control byte as the PC's
// glyph in UTF-8, as its stand-in in CP437; the cursor is left on the
// bottom row for the shell.
TEST_F(Export, ShowInTheTerminalsCharacterSet) {
    WriteIni("NumLines = 1");
    WriteWall({Record("a\x01" "b \x82", {0x0F}, "Eve")});
    const struct {
        const char* charset;
        std::string line;
    } cases[] = {{"utf8", "a\xE2\x98\xBA" "b \xC3\xA9"}, {"cp437", "aob \x82"}};
    for (const auto& c : cases) {
        const Result r = Tool({"--show", "--charset", c.charset});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.out.find("\x1B[H\x1B[2J"), 5u) << c.charset;   // cleared first
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.charset;
        EXPECT_NE(r.out.find("\x1B[24H", r.out.find(c.line)), std::string::npos) << c.charset;
    }
}

}  // namespace
