// Bytes from terminals into key codes.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/terminal/TermKeys.h"

namespace {

std::vector<KeyCode> Decode(const std::string& bytes, bool utf8 = false, bool timeout = false) {
    KeyDecoder d;
    KeyDecoderReset(&d, utf8);
    std::deque<KeyCode> out;
    for (char c : bytes) KeyFeed(&d, uint8_t(c), &out);
    if (timeout) KeyTimeout(&d, &out);
    return std::vector<KeyCode>(out.begin(), out.end());
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<KeyCode> keys;
};

TEST(TermKeys, SequencesOfCommonTerminals) {
    const KeyCase cases[] = {
        {"up", "\x1b[A", {KeyUp}},
        {"down", "\x1b[B", {KeyDown}},
        {"right", "\x1b[C", {KeyRight}},
        {"left", "\x1b[D", {KeyLeft}},
        {"ss3 up", "\x1bOA", {KeyUp}},
        {"ss3 left", "\x1bOD", {KeyLeft}},
        {"ss3 home", "\x1bOH", {KeyHome}},
        {"ss3 end", "\x1bOF", {KeyEnd}},
        {"home", "\x1b[H", {KeyHome}},
        {"end", "\x1b[F", {KeyEnd}},
        {"end K", "\x1b[K", {KeyEnd}},
        {"home 1~", "\x1b[1~", {KeyHome}},
        {"insert", "\x1b[2~", {KeyInsert}},
        {"delete", "\x1b[3~", {KeyDelete}},
        {"end 4~", "\x1b[4~", {KeyEnd}},
        {"rxvt home", "\x1b[7~", {KeyHome}},
        {"rxvt end", "\x1b[8~", {KeyEnd}},
        {"page up", "\x1b[5~", {}},
        {"page down", "\x1b[6~", {}},
        {"page up V", "\x1b[V", {}},
        {"F5", "\x1b[15~", {}},
        {"F1 ss3", "\x1bOP", {}},
        {"linux F1", "\x1b[[A", {}},
        {"ctrl right", "\x1b[1;5C", {KeyRight}},
        {"overlong", "\x1b[" + std::string(40, '1') + "A", {}},
        {"overlong then key", "\x1b[" + std::string(40, ';') + "Bx", {'x'}},
        {"shift F1", "\x1b[1;2P", {}},
        {"in a row", "a\x1b[Ab\x1b[Dc", {'a', KeyUp, 'b', KeyLeft, 'c'}},
        {"ESC and a letter", "\x1b" "x", {0x1B, 'x'}},
        {"ESC ESC [ A", "\x1b\x1b[A", {0x1B, KeyUp}},
        {"cut off by CR", "\x1b[1\r", {13}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

TEST(TermKeys, EnterBackspaceAndNul) {
    const KeyCase cases[] = {
        {"CR", "a\r", {'a', 13}},
        {"CR LF", "a\r\nb", {'a', 13, 'b'}},
        {"CR NUL", std::string("a\r\0b", 4), {'a', 13, 'b'}},
        {"LF alone", "a\nb", {'a', 13, 'b'}},
        {"two Enters", "\r\r", {13, 13}},
        {"DEL is backspace", "\x7f", {8}},
        {"BS", "\b", {8}},
        {"NUL dropped", std::string("\0x", 2), {'x'}},
        {"ctrl-x", "\x18", {24}},
        {"tab", "\t", {9}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

TEST(TermKeys, CharacterSets) {
    EXPECT_EQ(Decode("\x82\xE1"), (std::vector<KeyCode>{0x82, 0xE1}));
    EXPECT_EQ(Decode("\xC3\xA9\xC3\x9F", true), (std::vector<KeyCode>{0x82, 0xE1}));   // é ß
    EXPECT_EQ(Decode("\xE2\x96\x91", true), (std::vector<KeyCode>{0xB0}));            // ░
    // No CP437 character: '?'; a glyph of a control byte (↑ would be Ctrl-X):
    // the nearest plain one (host/terminal/Translit.h); broken UTF-8: nothing.
    EXPECT_EQ(Decode("\xE2\x82\xAC", true), (std::vector<KeyCode>{'?'}));             // €
    EXPECT_EQ(Decode("\xE2\x86\x91", true), (std::vector<KeyCode>{'^'}));             // ↑
    EXPECT_EQ(Decode("\xA9z\xC3", true), (std::vector<KeyCode>{'z'}));
}

TEST(TermKeys, LoneEscWaitsForTheRest) {
    KeyDecoder d;
    KeyDecoderReset(&d, false);
    std::deque<KeyCode> out;
    KeyFeed(&d, 0x1B, &out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(KeyIncomplete(&d));
    KeyFeed(&d, '[', &out);
    EXPECT_FALSE(KeyIncomplete(&d));   // held, with no time-out
    KeyFeed(&d, 'B', &out);
    EXPECT_FALSE(KeyIncomplete(&d));
    EXPECT_EQ(std::vector<KeyCode>(out.begin(), out.end()), std::vector<KeyCode>{KeyDown});

    EXPECT_EQ(Decode("\x1b", false, true), std::vector<KeyCode>{0x1B});
    EXPECT_EQ(Decode("\x1bO", false, true), (std::vector<KeyCode>{0x1B, 'O'}));
}

// ESC [ and a character that names no key gives that character; and what
// ESC [ begins gives the same keys whether its bytes come at once or each
// after the host's wait for the rest of a sequence ran out.
TEST(TermKeys, AfterEscBracketTheSameKeysWhateverTheTiming) {
    const KeyCase cases[] = {
        {"a", "\x1b[a", {'a'}},
        {"Z", "\x1b[Z", {'Z'}},
        {"E", "\x1b[E", {'E'}},
        {"tilde alone", "\x1b[~", {'~'}},
        {"up", "\x1b[A", {KeyUp}},
        {"end K", "\x1b[K", {KeyEnd}},
        {"end F", "\x1b[F", {KeyEnd}},
        {"delete 3~", "\x1b[3~", {KeyDelete}},
        {"ctrl left", "\x1b[1;5D", {KeyLeft}},
        {"F5", "\x1b[15~", {}},
        {"a cursor report", "\x1b[12;40R", {}},
        {"page up", "\x1b[V", {}},
        {"linux F1", "\x1b[[A" "b", {'b'}},
        {"overlong", "\x1b[" + std::string(30, '1') + "Ab", {'b'}},
        {"cut off by CR", "\x1b[1\r", {13}},
        {"a high byte", "\x1b[\xE1", {0xE1}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.keys) << c.name << ", at once";
        KeyDecoder d;
        KeyDecoderReset(&d, false);
        std::deque<KeyCode> out;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            if (i >= 2) {
                EXPECT_FALSE(KeyIncomplete(&d)) << c.name << ": no time-out after ESC [";
                KeyTimeout(&d, &out);
            }
            KeyFeed(&d, uint8_t(c.bytes[i]), &out);
        }
        EXPECT_EQ(std::vector<KeyCode>(out.begin(), out.end()), c.keys) << c.name << ", apart";
    }
}

}  // namespace
