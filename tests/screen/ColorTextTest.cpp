#include "screen/ColorText.h"

#include <cstring>

#include "config/Settings.h"
#include "tests/support/TestHost.h"

namespace {

class ColorText : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
    }
    void SetPrompt(const char* text) { CopyToField(gSettings.EnterPrompt, sizeof gSettings.EnterPrompt, text); }
};

struct CodedCase {
    const char* text;
    const char* shown;       // row 1 afterwards
    long colorCalls;
    TextAttr colorAfter;     // the colour left in force (the host starts at 0x07)
    int16_t visible;
};

TEST_F(ColorText, WritesCharactersAndTurnsCodesIntoColourCalls) {
    const CodedCase cases[] = {
        {"", "", 0, 0x07, 0},
        {"@X0F", "", 1, 0x0F, 0},
        {"a@b", "ab", 0, 0x07, 2},
        {"@@", "@", 0, 0x07, 1},
        {"@@X0F", "@X0F", 0, 0x07, 4},
        {"@X1E", "", 1, 0x1E, 0},
        {"@XF0", "", 1, 0xF0, 0},
        {"@Xa0", "", 1, 0xA0, 0},
        {"@X0a", "", 1, 0x2A, 0},
        {"@XZZ", "", 1, 0x53, 0},          // any two characters convert
        {"ab@X0E", "ab", 1, 0x0E, 2},
        {"@X07@X07x", "x", 2, 0x07, 1},    // a repeated colour is set again
        {"ab@X", "ab", 0, 0x07, 2},        // code cut short: no colour, nothing written
        {"ab@X1", "ab", 0, 0x07, 2},
        {"ab@", "ab", 0, 0x07, 2},         // lone "@" at the end sends nothing
        {"@", "", 0, 0x07, 0},
        {"100% %s%n%d", "100% %s%n%d", 0, 0x07, 11},
        {"@X1", "", 0, 0x07, 0},
    };
    for (const CodedCase& c : cases) {
        th::Reset();
        PrintColorCoded(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(th::RowText(1), c.shown);
        EXPECT_EQ(th::S().setColors, c.colorCalls);
        EXPECT_EQ(th::S().color, c.colorAfter);
        EXPECT_EQ(VisibleLength(c.text), c.visible);
        // The visible length is what was written, character for character.
        EXPECT_EQ(th::S().putChars, long(c.visible));
    }
}

TEST_F(ColorText, EachCharacterTakesTheColourOfTheCodeBeforeIt) {
    PrintColorCoded("a@X1Eb@X0Fc@@d");
    EXPECT_EQ(th::RowText(1), "abc@d");
    EXPECT_EQ(th::AttrAt(1, 1), 0x07);   // before the first code: the host's colour
    EXPECT_EQ(th::AttrAt(2, 1), 0x1E);
    EXPECT_EQ(th::AttrAt(3, 1), 0x0F);
    EXPECT_EQ(th::AttrAt(4, 1), 0x0F);
    EXPECT_EQ(th::AttrAt(5, 1), 0x0F);
}

TEST_F(ColorText, LastCodeStaysInForceForWhatFollows) {
    PrintColorCoded("@X0FY@X07ou get @X0E");
    HostPrintf("%d", 15);
    PrintColorCoded("@X07 extra minutes");
    EXPECT_EQ(th::RowText(1), "You get 15 extra minutes");
    EXPECT_EQ(th::AttrAt(1, 1), 0x0F);
    EXPECT_EQ(th::AttrAt(2, 1), 0x07);
    EXPECT_EQ(th::AttrAt(9, 1), 0x0E);
    EXPECT_EQ(th::AttrAt(10, 1), 0x0E);
    EXPECT_EQ(th::AttrAt(12, 1), 0x07);
}

TEST_F(ColorText, AttrFromCodeTakesAnyTwoCharacters) {
    EXPECT_EQ(AttrFromCode('0', 'F'), 0x0F);
    EXPECT_EQ(AttrFromCode('1', 'E'), 0x1E);
    EXPECT_EQ(AttrFromCode('F', 'F'), 0xFF);
    EXPECT_EQ(AttrFromCode('a', '0'), 0xA0);
    EXPECT_EQ(AttrFromCode('0', 'a'), 0x2A);
    EXPECT_EQ(AttrFromCode('0', 'f'), 0x2F);
    EXPECT_EQ(AttrFromCode(char(0xE1), '0'), 0xA0);   // (225 - 55) * 16 mod 256
}

TEST_F(ColorText, CodedLineEndsWithCrLf) {
    th::S().col = 7;
    PrintColorCodedLine("");
    EXPECT_EQ(th::S().putChars, 2);
    EXPECT_EQ(th::S().col, 1);
    EXPECT_EQ(th::S().row, 2);

    PrintColorCodedLine("@X0Ehi");
    EXPECT_EQ(th::RowText(2), "hi");
    EXPECT_EQ(th::AttrAt(1, 2), 0x0E);
    EXPECT_EQ(th::S().row, 3);
}

TEST_F(ColorText, EnterPromptCentredOnItsRow) {
    struct Case {
        std::string prompt;
        int column;   // where the first visible character lands
        int width;
    };
    const Case cases[] = {
        {std::string(30, 'p'), 26, 30},
        {std::string(31, 'p'), 26, 31},
        {"@X0F" + std::string(30, 'p') + "@X0E", 26, 30},   // codes take no room
        {std::string(1, 'p'), 41, 1},
        {std::string(80, 'p'), 1, 80},
    };
    for (const Case& c : cases) {
        th::Reset();
        SetPrompt(c.prompt.c_str());
        th::Type("\r");
        ShowEnterPrompt(23, 1);
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(th::S().enterWaits, 1);
        EXPECT_EQ(th::Row(23).find('p'), size_t(c.column - 1));
        EXPECT_EQ(th::RowText(23), std::string(size_t(c.column - 1), ' ') + std::string(size_t(c.width), 'p'));
        EXPECT_TRUE(th::S().keys.empty());
    }
}

TEST_F(ColorText, EmptyEnterPromptOnlyMovesAndWaits) {
    th::Type("\r");
    ShowEnterPrompt(23, 1);
    EXPECT_EQ(th::S().col, 41);
    EXPECT_EQ(th::S().row, 23);
    EXPECT_EQ(th::S().putChars, 0);
    EXPECT_EQ(th::S().enterWaits, 1);

    th::Reset();
    th::S().col = 12;
    th::S().row = 24;
    th::Type("\r");
    ShowEnterPrompt(24, 0);
    EXPECT_EQ(th::S().col, 12);
    EXPECT_EQ(th::S().row, 24);
    EXPECT_EQ(th::S().putChars, 0);
    EXPECT_EQ(th::S().enterWaits, 1);
}

TEST_F(ColorText, EnterPromptUncentredFollowsTheCursor) {
    SetPrompt("@X0FPress @X0E[ENTER]");
    th::S().col = 20;
    th::S().row = 24;
    th::Type("x\r");
    ShowEnterPrompt(24, 0);
    EXPECT_EQ(th::RowText(24), std::string(19, ' ') + "Press [ENTER]");
    EXPECT_EQ(th::AttrAt(20, 24), 0x0F);
    EXPECT_EQ(th::AttrAt(26, 24), 0x0E);
    EXPECT_EQ(th::S().enterWaits, 1);
    EXPECT_TRUE(th::S().keys.empty());   // waited through 'x' for Enter
}

}  // namespace
