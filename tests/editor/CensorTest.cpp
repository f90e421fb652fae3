#include "editor/Censor.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "tests/support/TestHost.h"

namespace {

class CensorTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.StripChar = '*';
        gSettings.CensorMode = 1;
    }

    // Censors line with the given word file (none when words is null).
    std::string Censor(const char* words, uint8_t mode, char strip, const std::string& line) {
        if (words) th::WriteFile("QAXLINE.CEN", words);
        gSettings.CensorMode = mode;
        gSettings.StripChar = strip;
        char buf[82] = {};
        std::memcpy(buf, line.data(), line.size());
        TextAttr attr[80] = {};
        CensorLine(buf, attr);
        return buf;
    }
};

std::vector<std::string> Logs(std::initializer_list<const char*> words) {
    std::vector<std::string> out;
    for (const char* w : words) out.push_back(std::string("QAXLine : Censoring word '") + w + "'");
    return out;
}

struct Case {
    const char* what;
    const char* words;
    uint8_t mode;
    char strip;
    const char* line;
    const char* expected;
    std::vector<std::string> logs;
};

TEST_F(CensorTest, ModesAndWordFiles) {
    std::string w25 = "abcdefghijklmnopqrstuvwxy\n";
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "w" + std::to_string(100 + i) + "\n";
    fifty += "bad\n";
    const Case cases[] = {
        {"mode 1, each occurrence", "bad\n", 1, '*', "bad bad", "*** ***", Logs({"bad", "bad"})},
        {"word stored lower case", "BaD\r\n", 1, '*', "Bad BAD bad", "*** *** ***", Logs({"bad", "bad", "bad"})},
        {"inside a longer word", "cat\n", 1, '#', "scatter", "s###ter", Logs({"cat"})},
        {"mode 2 vowels only", "bad\n", 2, '*', "so bad", "so b*d", Logs({"bad"})},
        {"mode 2 word without vowel", "xyz\n", 2, '*', "xyz", "***", Logs({"xyz"})},
        {"mode 3 lower", "hello\n", 3, '*', "hello", "OLLEH", Logs({"hello"})},
        {"mode 3 upper", "hello\n", 3, '*', "HELLO", "olleh", Logs({"hello"})},
        {"mode 3 mixed", "hello\n", 3, '*', "Hello", "oLLEH", Logs({"hello"})},
        {"mode 4 whole line", "bad\n", 4, '*', "a bad day", "*********", Logs({"bad"})},
        {"mode 5 vowels of the line", "bad\n", 5, '*', "a bad day", "* b*d d*y", Logs({"bad"})},
        {"mode 5 word without vowel", "xyz\n", 5, '*', "an xyz", "*n ***", Logs({"xyz"})},
        {"25-character word line is two words", w25.c_str(), 1, '*', "tuvwxy abcdefghijklmnopqrs",
         "****** *******************", Logs({"abcdefghijklmnopqrs", "tuvwxy"})},
        {"two-space word", "  \n", 1, '*', "a  b    c", "a**b****c", Logs({"  ", "  ", "  "})},
        {"LF-only file", "bad\nday", 1, '*', "a bad day", "a *** ***", Logs({"bad", "day"})},
        {"CR LF file", "bad\r\nday\r\n", 1, '*', "a bad day", "a *** ***", Logs({"bad", "day"})},
        {"empty lines skipped", "\n\r\n\nbad\n", 1, '*', "bad", "***", Logs({"bad"})},
        {"words in file order", "bad\na\n", 4, '*', "a bad", "*****", Logs({"bad"})},
        {"51st word ignored", fifty.c_str(), 1, '*', "bad w149 w150", "bad **** w150", Logs({"w149"})},
        {"word logged as data, not as a format", "%s%n\n", 1, '*', "a%S%nb", "a****b", Logs({"%s%n"})},
        {"no match", "bad\n", 1, '*', "good", "good", {}},
        {"no file", nullptr, 1, '*', "bad", "bad", {}},
        // Censorings that leave the word in place still end, each occurrence
        // censored and logged once.
        {"mode 3 palindrome", "aba\n", 3, '*', "aba xaba", "ABA xABA", Logs({"aba", "aba"})},
        {"StripChar spells the word", "**\n", 1, '*', "a**b**", "a**b**", Logs({"**", "**"})},
        {"vowel StripChar rebuilds the word, mode 2", "bad\n", 2, 'a', "bad bad", "bad bad", Logs({"bad", "bad"})},
        {"vowel StripChar rebuilds the word, mode 5", "bad\n", 5, 'A', "bad", "bAd", Logs({"bad"})},
        {"unknown mode changes nothing", "bad\n", 7, '*', "bad bad", "bad bad", Logs({"bad", "bad"})},
        {"mode 4 with a StripChar word", "*\n", 4, '*', "x*y", "***", Logs({"*", "*"})},
        // A censoring that spells the word again earlier in the line: that
        // occurrence is censored too, as the word must not stay readable.
        {"mode 3 reversal ends a new occurrence", "bad\n", 3, '*', "babad", "DAbAB", Logs({"bad", "bad"})},
        {"StripChar completes an earlier occurrence", "ab\n", 1, 'b', "aab", "bbb", Logs({"ab", "ab"})},
        // A NUL StripChar ends the line at the first replaced character.
        {"NUL mode 1", "bad\n", 1, '\0', "so bad day", "so ", Logs({"bad"})},
        {"NUL mode 2", "bad\n", 2, '\0', "so bad day", "so b", Logs({"bad"})},
        {"NUL mode 4", "bad\n", 4, '\0', "so bad day", "", Logs({"bad"})},
        {"NUL mode 5", "bad\n", 5, '\0', "so bad day", "s", Logs({"bad"})},
        {"NUL mode 3 unaffected", "bad\n", 3, '\0', "so bad day", "so DAB day", Logs({"bad"})},
    };
    for (const Case& c : cases) {
        th::Reset();
        EXPECT_EQ(Censor(c.words, c.mode, c.strip, c.line), c.expected) << c.what;
        EXPECT_EQ(th::S().logs, c.logs) << c.what;
    }
}

// A word list is a few kilobytes; of a larger file only the first 1 MiB is
// read, and the log says so. Its words are still looked for.
TEST_F(CensorTest, OnlyTheFirstMebibyteOfALargeWordListIsRead) {
    std::string words = "darn\n";
    words += std::string((1 << 20) - words.size() - 5, '\n') + "heck\n";   // its last bytes are in
    words += "gosh\n" + std::string(100, '\n');
    EXPECT_EQ(Censor(words.c_str(), 1, '*', "darn heck gosh"), "**** **** gosh");
    const std::string tooLarge = "QAXLine : QAXLINE.CEN is " + std::to_string(words.size()) +
                                 " bytes, more than the 1 MiB a word list may have: only its first 1 MiB is read";
    EXPECT_EQ(th::S().errorLogs, std::vector<std::string>{tooLarge});
    std::vector<std::string> logs = {tooLarge};
    for (const std::string& w : Logs({"darn", "heck"})) logs.push_back(w);
    EXPECT_EQ(th::S().logs, logs);
}

TEST_F(CensorTest, AttributesUntouchedAndNulCutLeavesNoStaleBytes) {
    th::WriteFile("QAXLINE.CEN", "bad\n");
    gSettings.CensorMode = 4;
    char line[82] = "a bad day";
    TextAttr attr[80];
    for (int i = 0; i < 80; ++i) attr[i] = TextAttr(i + 1);
    CensorLine(line, attr);
    EXPECT_STREQ(line, "*********");
    for (int i = 0; i < 80; ++i) EXPECT_EQ(attr[i], TextAttr(i + 1)) << i;

    gSettings.CensorMode = 1;
    gSettings.StripChar = '\0';
    char cut[82] = "so bad day";
    CensorLine(cut, attr);
    EXPECT_STREQ(cut, "so ");
    for (int i = 3; i < 82; ++i) EXPECT_EQ(cut[i], '\0') << i;
}

// The random mode is drawn once per line: 8 takes r % 3 + 1, 9 takes r % 5 + 1.
TEST_F(CensorTest, RandomModes) {
    struct R {
        uint8_t mode;
        int random;
        const char* expected;
    };
    const R cases[] = {
        {8, 0, "a *** ***"},    {8, 1, "a b*d d*y"},    {8, 2, "a DAB YAD"},
        {8, 3, "a *** ***"},    {8, 32767, "a b*d d*y"}, {9, 3, "*********"},
        {9, 4, "* b*d d*y"},    {9, 32765, "a *** ***"},
    };
    for (const R& c : cases) {
        th::Reset();
        th::QueueRandom({c.random});
        EXPECT_EQ(Censor("bad\nday\n", c.mode, '*', "a bad day"), c.expected) << int(c.mode) << " " << c.random;
        EXPECT_TRUE(th::S().randomQueue.empty());
    }
    // Mode 8 never replaces the whole line or its vowels, whatever is drawn.
    for (int r = 0; r < 60; ++r) {
        th::Reset();
        th::QueueRandom({r * 547});
        std::string out = Censor("bad\n", 8, '*', "a bad day");
        EXPECT_NE(out, "*********") << r;
        EXPECT_NE(out, "* b*d d*y") << r;
    }
}

TEST(CensorHelpers, CountVowelsAndCutAtLineEnd) {
    EXPECT_EQ(CountVowels(""), 0);
    EXPECT_EQ(CountVowels("AEIOUaeiou"), 10);
    EXPECT_EQ(CountVowels("xyz Yy \x84\x94"), 0);   // y and accented letters are not vowels
    EXPECT_EQ(CountVowels("Hello World"), 3);

    struct C {
        const char* in;
        const char* out;
    };
    const C cuts[] = {{"bad\r\n", "bad"}, {"bad\n", "bad"}, {"bad", "bad"}, {"\n", ""}, {"a\rb\nc", "a"}, {"a\nb\r", "a"}};
    for (const C& c : cuts) {
        char buf[16];
        std::strcpy(buf, c.in);
        CutAtLineEnd(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

}  // namespace
