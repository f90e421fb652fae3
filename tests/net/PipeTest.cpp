// Colours to pipe codes and back: the shortest codes, blink and unseen
// foregrounds left out, a | that is text kept text, hostile codes dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/Pipe.h"

namespace {

std::string ToPipes(const char* text, std::vector<TextAttr> attr) {
    EXPECT_EQ(strlen(text), attr.size());
    return AttrsToPipes(text, attr.data(), attr.size());
}

TEST(PipeTest, ColoursBecomeTheShortestCodes) {
    struct Case {
        const char* text;
        std::vector<TextAttr> attr;
        const char* pipes;
    };
    const Case cases[] = {
        {"Hi", {0x07, 0x07}, "Hi"},                                      // the reader's start needs no code
        {"Hi", {0x0C, 0x0C}, "|12Hi"},                                   // one code for a run
        {"ab", {0x0C, 0x8C}, "|12ab"},                                   // blink dropped
        {"ab", {0x1E, 0x1E}, "|17|14ab"},                                // background first, then foreground
        {"ab", {0x1E, 0x0E}, "|17|14a|16b"},                             // only what changes
        {"a b", {0x0C, 0x0A, 0x0C}, "|12a b"},                           // a blank's foreground is not seen
        {"a b", {0x0C, 0x4A, 0x0C}, "|12a|20 |16b"},                     // its background is
        {"|05", {0x07, 0x07, 0x07}, "||0705"},                           // text that looks like a code
        {"x|5", {0x07, 0x07, 0x07}, "x|5"},                              // a | before one digit is no code
        {"|", {0x0F}, "|15|"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToPipes(c.text, c.attr), c.pipes) << c.text;
}

TEST(PipeTest, CodesBecomeCharactersAndAttributes) {
    struct Case {
        const char* in;
        const char* text;
        std::vector<TextAttr> attr;
    };
    const Case cases[] = {
        {"|04Red", "Red", {0x04, 0x04, 0x04}},
        {"|17|14X|16y", "Xy", {0x1E, 0x0E}},
        {"|1 |2", "|1 |2", {7, 7, 7, 7, 7}},            // not two digits: plain
        {"a|", "a|", {7, 7}},
        {"|99|24x|3", "x|3", {7, 7, 7}},                // codes past 23 are dropped
        {"\x1b[31mA\x07\x7f\x01", "[31mA", {7, 7, 7, 7, 7}},   // control bytes stripped
        {"||0705", "|05", {7, 7, 7}},
        {"\xb0|12\xdb", "\xb0\xdb", {7, 0x0C}},          // CP437 bytes kept
    };
    for (const Case& c : cases) {
        char text[81];
        TextAttr attr[80];
        const int n = PipesToAttrs(c.in, strlen(c.in), text, attr, 79);
        EXPECT_STREQ(text, c.text) << c.in;
        ASSERT_EQ(size_t(n), c.attr.size()) << c.in;
        for (int i = 0; i < n; i++) EXPECT_EQ(attr[i], c.attr[size_t(i)]) << c.in << " at " << i;
    }
}

TEST(PipeTest, ALineIsCutToItsRoomAndNulsInsideAreDropped) {
    const std::string in = std::string("|12") + std::string(10000, 'x') + "|14y";
    char text[81];
    TextAttr attr[80];
    EXPECT_EQ(PipesToAttrs(in.data(), in.size(), text, attr, 79), 79);
    EXPECT_EQ(strlen(text), 79u);
    EXPECT_EQ(attr[78], 0x0C);
    const char withNul[] = {'a', 0, 'b'};
    EXPECT_EQ(PipesToAttrs(withNul, 3, text, attr, 79), 2);
    EXPECT_STREQ(text, "ab");
}

// Every line of every colour comes back as it looked (blink and the
// foreground of blanks aside).
TEST(PipeTest, ALineComesBackAsItLooked) {
    char text[80];
    TextAttr attr[80];
    const char* chars = "| 0123456789ab";
    for (int seed = 0; seed < 500; seed++) {
        unsigned s = unsigned(seed) * 2654435761u + 1;
        const int n = 1 + seed % 79;
        for (int i = 0; i < n; i++) {
            s = s * 1103515245u + 12345u;
            text[i] = chars[(s >> 16) % strlen(chars)];
            attr[i] = TextAttr(s >> 8);
        }
        const std::string pipes = AttrsToPipes(text, attr, size_t(n));
        char back[81];
        TextAttr backAttr[80];
        ASSERT_EQ(PipesToAttrs(pipes.data(), pipes.size(), back, backAttr, 79), n) << pipes;
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(back[i], text[i]) << pipes;
            const TextAttr mask = text[i] == ' ' ? 0x70 : 0x7F;
            ASSERT_EQ(backAttr[i] & mask, attr[i] & mask) << pipes << " at " << i;
        }
    }
}

}  // namespace
