// The INI syntax sysops write by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/posix/IniFile.h"

namespace {

struct Case {
    const char* text;
    const char* key;
    bool found;
    const char* value;
};

TEST(IniFile, Syntax) {
    const Case cases[] = {
        {"NumLines = 10\n", "NumLines", true, "10"},
        {"numlines=10", "NUMLINES", true, "10"},                      // no final line end, case
        {"  NumLines   =   12abc  \r\n", "NumLines", true, "12abc"},   // CR LF, blanks
        {"; NumLines = 1\n# NumLines = 2\nNumLines = 3\n", "NumLines", true, "3"},
        {"[main]\nNumLines = 4\n", "NumLines", true, "4"},
        {"NumLines = 5\nNumLines = 6\n", "NumLines", true, "5"},       // first wins
        {"PromptText = \"  spaced  \"\n", "PromptText", true, "  spaced  "},
        {"PromptText = \"\n", "PromptText", true, "\""},
        {"AllowMacros\n", "AllowMacros", false, ""},                   // no '='
        {"AllowMacros =\n", "AllowMacros", true, ""},
        {"Name = \xF0 x \xF0\n", "Name", true, "\xF0 x \xF0"},
        {"NumLines = 10\n", "NumLine", false, ""},
        // A byte-order mark an editor put at the start hides nothing.
        {"\xEF\xBB\xBFNumLines = 7\n", "NumLines", true, "7"},
        {"\xEF\xBB\xBF; note\nNumLines = 8\n", "NumLines", true, "8"},
        {"\xEF\xBB\xBF[main]\nNumLines = 9\n", "NumLines", true, "9"},
        // Only at the start: elsewhere the bytes are part of the line.
        {"A = 1\n\xEF\xBB\xBFNumLines = 7\n", "NumLines", false, ""},
        {"\xEF\xBBNumLines = 7\n", "NumLines", false, ""},
    };
    for (const Case& c : cases) {
        std::string value;
        bool found = IniFind(c.text, c.key, &value);
        EXPECT_EQ(found, c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The walk the lookup makes: every key line, duplicates too, with its line.
TEST(IniFile, WalkGivesEachKeyLineWithItsNumber) {
    const std::string text =
        "\xEF\xBB\xBF; settings\r\n[main]\r\nNumLines = 10\r\n\r\nAllowMacros\nnumlines=\"  5 \"\n = x\nA=\n";
    std::string walked;
    IniForEachEntry(text, [&](int line, std::string_view key, std::string_view value) {
        walked += std::to_string(line) + ":" + std::string(key) + "=" + std::string(value) + "|";
        return false;
    });
    EXPECT_EQ(walked, "3:NumLines=10|6:numlines=  5 |8:A=|");
    int calls = 0;
    IniForEachEntry(text, [&](int, std::string_view, std::string_view) { return ++calls == 1; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(IniFoldKey("FadeColor[0][1]"), "fadecolor[0][1]");
}

// Lines meant as settings that give none, and a quote left open, are told
// with their line; the keys around them are read as ever.
TEST(IniFile, WalkTellsTheLinesThatAreNoSetting) {
    const std::string text = "a line of words\n[open\n[closed]\n\t= 5\nText = \"open \r\nQuote = \"\nShut = \"x\"\n"
                             "; = comment\nKey = \"a\" b\n";
    struct Walked {
        std::string keys, faults;
    } walked;
    IniWalk(
        text,
        [](void* context, int line, std::string_view key, std::string_view value) {
            static_cast<Walked*>(context)->keys += std::to_string(line) + ":" + std::string(key) + "=" +
                                                   std::string(value) + "|";
            return false;
        },
        &walked,
        [](void* context, int line, IniFault what, std::string_view text) {
            static_cast<Walked*>(context)->faults +=
                std::to_string(line) + ":" + std::to_string(int(what)) + ":" + std::string(text) + "|";
        });
    EXPECT_EQ(walked.keys, "5:Text=\"open|6:Quote=\"|7:Shut=x|9:Key=\"a\" b|");
    EXPECT_EQ(walked.faults, "1:" + std::to_string(IniNoEquals) + ":a line of words|2:" +
                                 std::to_string(IniOpenSection) + ":[open|4:" + std::to_string(IniNoKey) + ":= 5|5:" +
                                 std::to_string(IniOpenQuote) + ":Text = \"open|6:" + std::to_string(IniOpenQuote) +
                                 ":Quote = \"|");
}

TEST(IniFile, LookupCutsToTheBufferAndForgetsARemovedFile) {
    char path[] = "/tmp/qaxini.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = "MenuNormNo = " + std::string(100, 'x') + "\nBig = " + std::string((1 << 20) - 200, 'y') + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    char buf[80];
    EXPECT_EQ(IniLookup(path, "MenuNormNo", buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), std::string(79, 'x'));
    EXPECT_EQ(IniLookup(path, "big", buf, 5), 1);
    EXPECT_STREQ(buf, "yyyy");
    EXPECT_EQ(IniLookup(path, "Missing", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // The file as a sysop's editor may save it, with a byte-order mark.
    text = "\xEF\xBB\xBFNumLines = 12\n";
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    EXPECT_EQ(IniLookup(path, "NumLines", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "12");
    unlink(path);
    EXPECT_EQ(IniLookup(path, "MenuNormNo", buf, sizeof buf), 0);
    IniForget();
}

// The peak of this process's resident memory, in kB (VmHWM).
long PeakKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb;
}

// A settings file is read whole, so a larger one than any sysop writes is
// never read: it has no key, and costs no memory.
TEST(IniFile, AFileOfMoreThanAMebibyteHasNoKeyAndIsNotRead) {
    char path[] = "/tmp/qaxini.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "NumLines = 12\n;";
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    const long before = PeakKb();
    ASSERT_GT(before, 0);
    for (long long size : {1LL << 20, (1LL << 20) + 1, 2LL << 30}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(truncate(path, off_t(size)), 0);
        const bool fits = size <= (1 << 20);
        char buf[8];
        EXPECT_EQ(IniLookup(path, "NumLines", buf, sizeof buf), fits ? 1 : 0);
        EXPECT_STREQ(buf, fits ? "12" : "");
        std::string read = "left over";
        errno = 0;
        EXPECT_EQ(IniReadFile(path, &read), fits);
        EXPECT_EQ(read.size(), fits ? size_t(size) : 0u);
        if (!fits) {
            EXPECT_EQ(errno, EFBIG);
        }
    }
    // 2 GiB of it would be 2 GB resident; the 1 MiB read is a few.
    EXPECT_LT(PeakKb() - before, 64 * 1024);
    unlink(path);
    IniForget();
}

}  // namespace
