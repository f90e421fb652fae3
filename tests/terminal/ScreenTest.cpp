// Screen files: SAUCE cut off, only drawing sequences passed on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/terminal/TermScreen.h"
#include "tests/terminal/Shown.h"

namespace {

std::string Sauce(int comments) {
    std::string s = "SAUCE00";
    s.resize(128, ' ');
    s[104] = char(comments);
    return s;
}

TEST(TermScreen, SauceAndEndOfFileAreNotShown) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t length;
    };
    std::string comment = "COMNT" + std::string(64, 'c');
    const Case cases[] = {
        {"plain", "Hello", 5},
        {"EOF byte", "Hello\x1aSAUCE junk", 5},
        {"EOF and SAUCE", "Hello\x1a" + Sauce(0), 5},
        {"SAUCE without EOF", "Hello" + Sauce(0), 5},
        {"comment block", "Hello" + comment + Sauce(1), 5},
        {"short file", "SAUCE00", 7},
    };
    for (const Case& c : cases) {
        auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(ScreenTextLength(p, c.bytes.size()), c.length) << c.name;
    }
}

std::string Render(const std::string& bytes, bool ansi) {
    TermOut out;
    OutReset(&out, TermCp437);
    OutText(&out, "\x07\x0c", 2);
    OutUpdate(&out);
    out.buf.clear();
    ScreenRender(&out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ansi);
    OutUpdate(&out);
    return out.buf;
}

// What the terminal shows after a clear and bytes.
std::vector<std::string> AfterClear(const std::string& bytes) { return shown::Screen("\x1b[0m\x1b[H\x1b[2J" + bytes); }

// The file draws the screen that the bytes sent shows; the host sends the
// least bytes for it.
TEST(TermScreen, AnsiFilesKeepTheirDrawingSequencesOnly) {
    struct Case {
        const char* name;
        std::string file;
        std::string sent;
    };
    const Case cases[] = {
        {"colours and moves", "\x1b[1;31mHi\x1b[5;10H\x1b[2C!\x1b[K", "\x1b[1;31mHi\x1b[5;10H\x1b[2C!\x1b[K"},
        {"report request dropped", "a\x1b[6nb", "ab"},
        {"private mode dropped", "a\x1b[?25lb", "ab"},
        {"title dropped", "a\x1b]0;x", "a]0;x"},
        {"lone ESC dropped", "a\x1b" "b", "ab"},
        {"text controls shown", "a\x07\x08\x0c" "b", "a\xF9\xDBob"},
        {"line ends", "a\r\nb\nc", "a\r\nb\r\nc"},
        {"cut-off sequence", "a\x1b[12", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(AfterClear(Render(c.file, true)), AfterClear(c.sent)) << c.name;
}

TEST(TermScreen, AsciiFilesAreText) {
    EXPECT_EQ(Render("a\x1b[1mb\r\nc", false), "a<[1mb\r\nc");
}

}  // namespace
