#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "input/Keys.h"
#include "screen/MenuRow.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "tests/support/ScreenDump.h"
#include "tests/support/TestHost.h"
#include "viewers/WallView.h"

namespace {

constexpr uint16_t CtrlB = 2, CtrlF = 6, Tab = 9, Bs = 8, Enter = 13, Esc = 27;

const uint8_t kFade[8][4] = {
    {8, 7, 15, 15}, {1, 9, 11, 15}, {4, 12, 14, 15}, {2, 10, 14, 15},
    {5, 13, 15, 15}, {6, 14, 15, 15}, {3, 11, 15, 15}, {0x9F, 0x1B, 3, 8},
};

void Set(char* field, size_t size, const char* value) { CopyToField(field, size, value); }

class EditLineTest : public th::HostTest {
  protected:
    char text[80];
    TextAttr attr[80];

    void SetUp() override {
        th::HostTest::SetUp();
        Settings& s = gSettings;
        std::memset(&s, 0, sizeof s);
        s.NumLines = 0;
        s.MaxChar = 78;
        s.MinChar = 1;
        s.StartX = 1;
        s.StartY = 5;
        s.DefaultColorMode = 0;
        s.DefaultAttr = 7;
        s.AllowMacros = 1;
        s.MacroChar = '|';
        s.StripChar = '*';
        std::memcpy(s.AltUpperCase, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26);
        std::memcpy(s.AltLowerCase, "abcdefghijklmnopqrstuvwxyz", 26);
        const char* norm[4] = {"@X07 Real ", "@X07 Alias ", "@X07 Anon ", "@X07 Exit "};
        const char* high[4] = {"@X1F Real ", "@X1F Alias ", "@X1F Anon ", "@X1F Exit "};
        const uint16_t pos[4] = {30, 37, 45, 52};
        for (int i = 0; i < 4; ++i) {
            Set(s.AddMenuNorm[i], 80, norm[i]);
            Set(s.AddMenuHigh[i], 80, high[i]);
            s.AddMenuPos[i] = pos[i];
        }
        Set(s.AddPromptText, 80, "@X0BPost as :");
        s.AddPromptPos = 2;
        std::memcpy(s.FadeColor, kFade, sizeof kFade);
        ResetStore();
        ResetInput();
        InstallKeyHook();
        std::memset(text, 'Z', sizeof text);
        std::memset(attr, 0x55, sizeof attr);
        std::memset(&PendingStat, 0xAA, sizeof PendingStat);
    }

    // The editor, and for a line it drops what its callers do: the wall and
    // (but for a replacement) the add menu's row again.
    void Edit(uint8_t kind = 0) {
        if (EditLine(text, attr, kind) != LineDropped) return;
        ShowWall(0);
        if (kind != PostKindReplace) DrawMenuRow(AddMenuItems(), kind);
    }

    // Runs the editor until the keys run out: the screen stays as it drew it.
    void EditUntilHangUp(uint8_t kind = 0) { EXPECT_THROW(EditLine(text, attr, kind), th::Returned); }

    // The keys, a character to see the colour, Enter; the character's attr.
    TextAttr ColourAfter(std::initializer_list<uint16_t> keys) {
        th::Keys(keys);
        th::Type("x\r");
        Edit();
        EXPECT_STREQ(text, "x");
        return attr[0];
    }
};

void ExpectCells(int row, int from, int to, uint8_t ch, uint8_t a) {
    for (int c = from; c <= to; ++c) {
        EXPECT_EQ(th::At(c, row).ch, ch) << "col " << c << " row " << row;
        EXPECT_EQ(th::At(c, row).attr, a) << "col " << c << " row " << row;
    }
}

void ExpectAttrs(int row, std::initializer_list<std::pair<int, uint8_t>> cells) {
    for (auto [col, a] : cells) EXPECT_EQ(th::AttrAt(col, row), a) << "col " << col << " row " << row;
}

// A row that holds only the given text at the given column.
std::string Only(int col, const std::string& s) {
    std::string r(size_t(col - 1), ' ');
    return r + s;
}

void ExpectBannerRule(int row) {
    struct Run {
        int from, to;
        uint8_t ch, a;
    };
    const Run runs[] = {
        {1, 2, 250, 8},   {3, 4, 196, 8},   {5, 6, 196, 5},   {7, 15, 196, 0xD}, {16, 17, 196, 5},
        {18, 19, 196, 8}, {20, 21, 250, 8}, {23, 24, 250, 8}, {25, 26, 196, 8},  {27, 28, 196, 5},
        {29, 51, 196, 0xD}, {52, 53, 196, 5}, {54, 55, 196, 8}, {56, 57, 250, 8}, {59, 60, 250, 8},
        {61, 62, 196, 8}, {63, 64, 196, 5}, {65, 73, 196, 0xD}, {74, 75, 196, 5}, {76, 77, 196, 8},
        {78, 79, 250, 8},
    };
    for (const Run& r : runs) ExpectCells(row, r.from, r.to, r.ch, r.a);
    for (int c : {22, 58, 80}) EXPECT_EQ(th::At(c, row).ch, ' ') << c;
}

void ExpectFixedFrame(int maxChar) {
    ExpectBannerRule(1);
    ExpectBannerRule(3);
    EXPECT_EQ(th::RowText(2), "  [QAX] Lamplighter              Q A X L i n e               PEX Version 2.2");
    ExpectAttrs(2, {{3, 0x03}, {4, 0x0B}, {6, 0x0B}, {7, 0x03}, {9, 0x0F}, {10, 0x07}, {19, 0x07},
                    {34, 0x0F}, {36, 0x07}, {38, 0x08}, {40, 0x0F}, {42, 0x0F}, {44, 0x07}, {46, 0x08},
                    {62, 0x0B}, {63, 0x03}, {64, 0x03}, {66, 0x0B}, {67, 0x03}, {72, 0x03}, {74, 0x0B},
                    {75, 0x03}, {76, 0x0B}});
    ExpectCells(21, 1, 79, 196, 0x08);
    ExpectCells(23, 1, 79, 196, 0x08);
    EXPECT_EQ(th::At(maxChar + 1, 22).ch, 254);
    EXPECT_EQ(th::At(maxChar + 1, 22).attr, 0x08);
    EXPECT_EQ(th::RowText(22), Only(maxChar + 1, "\xFE"));
}

// The colour calls of a run of the trace, from its first one on.
std::vector<std::string> FirstColours(size_t n) {
    std::vector<std::string> out;
    for (const std::string& t : th::S().trace)
        if (t.rfind("color ", 0) == 0 && out.size() < n) out.push_back(t.substr(6));
    return out;
}

// The whole screen, every cell and colour, is in the golden file.
TEST_F(EditLineTest, FixedScreenWithMacroHelp) {
    th::S().traceScreen = true;
    EditUntilHangUp();
    th::ExpectScreen("editor/golden/FixedScreenWithMacroHelp.txt");
    // Row 1 sets each colour once where it changes, then row 2 begins in cyan.
    EXPECT_EQ(FirstColours(14), (std::vector<std::string>{"8", "5", "13", "5", "8", "5", "13", "5", "8", "5", "13",
                                                          "5", "8", "3"}));
}

TEST_F(EditLineTest, FixedScreenWithoutMacros) {
    gSettings.AllowMacros = 0;
    gSettings.MaxChar = 40;
    EditUntilHangUp();
    ExpectFixedFrame(40);
    EXPECT_EQ(th::RowText(4), "");
    EXPECT_EQ(th::RowText(5), "                      Special text codes are NOT allowed");
    ExpectAttrs(5, {{23, 0x07}, {45, 0x07}, {46, 0x0F}, {48, 0x0F}, {50, 0x07}});
    for (int row = 6; row <= 11; ++row) EXPECT_EQ(th::RowText(row), "") << row;
}

TEST_F(EditLineTest, FreeColorHelpAndMarkers) {
    gSettings.DefaultAttr = 0x1E;
    EditUntilHangUp();
    EXPECT_EQ(th::RowText(12), Only(16, "TAB : Switch between \xDE" "FreeColor\xDD and  Fade  mode"));
    ExpectAttrs(12, {{16, 0x0F}, {20, 0x07}, {37, 0x01}, {38, 0x1E}, {46, 0x1E}, {47, 0x01},
                     {49, 0x07}, {54, 0x0B}, {57, 0x0B}, {60, 0x07}, {63, 0x07}});
    EXPECT_EQ(th::RowText(14), Only(21, "Cursor Left/Right : foreground color"));
    EXPECT_EQ(th::RowText(15), Only(24, "Cursor Up/Down : background color"));
    EXPECT_EQ(th::At(39, 14).ch, ':');
    EXPECT_EQ(th::At(39, 15).ch, ':');
    ExpectAttrs(14, {{21, 0x0F}, {22, 0x07}, {28, 0x0F}, {32, 0x07}, {33, 0x0F}, {39, 0x07}});
    ExpectCells(18, 1, 5, ' ', 0x07);
    for (int c = 1; c <= 15; ++c) {
        ExpectCells(18, 5 * c + 1, 5 * c + 4, 219, uint8_t(c));
        if (c < 15) {
            EXPECT_EQ(th::At(5 * c + 5, 18).ch, ' ');
        }
    }
    // Foreground 14, background 1: the markers over and under their blocks.
    EXPECT_EQ(th::RowText(17), Only(72, "FG"));
    EXPECT_EQ(th::RowText(19), Only(7, "BG"));
    ExpectAttrs(17, {{72, 0x07}, {73, 0x07}});
    ExpectAttrs(19, {{7, 0x07}, {8, 0x07}});
    EXPECT_EQ(th::RowText(20), Only(31, " Current attribute"));
    ExpectCells(20, 31, 31, ' ', 0x1E);
    ExpectCells(20, 49, 49, ' ', 0x1E);
    EXPECT_EQ(th::At(32, 20).attr, 0x1E);
    EXPECT_EQ(th::S().col, 1);
    EXPECT_EQ(th::S().row, 22);
}

// The colour a typed character gets after the keys, and where the markers are.
TEST_F(EditLineTest, ColourKeys) {
    struct Case {
        uint8_t start;
        bool noBlink;
        std::vector<uint16_t> keys;
        uint8_t expected;
    };
    const Case cases[] = {
        {0x00, false, {KeyLeft}, 0x0F},
        {0x0F, false, {KeyRight}, 0x00},
        {0x0F, false, {CtrlF}, 0x00},
        {0x07, false, {KeyRight, KeyRight, KeyLeft}, 0x08},
        {0x00, true, {KeyDown}, 0x70},
        {0x70, true, {KeyUp}, 0x00},
        {0x00, false, {KeyDown}, 0xF0},
        {0xF0, false, {KeyUp}, 0x00},
        {0x60, false, {KeyUp, KeyUp}, 0x80},
        {0x9A, true, {KeyUp}, 0x0A},              // blinking start, NoBlink: straight to 0
        {0x9A, true, {KeyDown, KeyDown}, 0x7A},   // walks down through 8 to 7
        {0x70, true, {CtrlB}, 0x80},
        {0x70, true, {CtrlB, CtrlB, CtrlB, CtrlB, CtrlB, CtrlB, CtrlB, CtrlB}, 0xF0},
        {0xF0, true, {CtrlB}, 0x00},
        {0x07, false, {KeyHome, KeyEnd, KeyInsert, KeyDelete, 1, 3, 5, 127 - 96, 0x4400}, 0x07},
    };
    for (const Case& c : cases) {
        SetUp();
        gSettings.DefaultAttr = c.start;
        gSettings.NoBlink = c.noBlink;
        for (uint16_t k : c.keys) th::Key(k);
        th::Type("x\r");
        Edit();
        EXPECT_STREQ(text, "x") << int(c.start);
        EXPECT_EQ(attr[0], c.expected) << int(c.start) << " keys " << c.keys.size();
        EXPECT_EQ(th::At(1, 22).attr, c.expected);
        int fg = c.expected % 16, bg = c.expected / 16;
        EXPECT_EQ(th::RowText(17), Only(5 * fg + 2, "FG")) << int(c.start);
        EXPECT_EQ(th::RowText(19), Only(5 * bg + 2, "BG")) << int(c.start);
        EXPECT_EQ(th::AttrAt(32, 20), c.expected);
    }
}

TEST_F(EditLineTest, TypingBackspaceAndLimits) {
    gSettings.DefaultAttr = 0x1E;
    th::Type("abc");
    th::Keys({Bs, Bs});
    th::Type("d\r");
    Edit();
    EXPECT_STREQ(text, "ad");
    // The erased cell shows a light grey blank; the next character is back in
    // the colour in force.
    ExpectCells(22, 3, 3, ' ', 0x07);
    ExpectCells(22, 2, 2, 'd', 0x1E);
    EXPECT_EQ(attr[1], 0x1E);
    EXPECT_EQ(attr[3], 0x55);   // beyond what was typed: untouched

    // Backspace on the empty line changes nothing.
    SetUp();
    th::Type("x");
    th::Keys({Bs, Bs, Bs});
    th::Type("de\r");
    Edit();
    EXPECT_STREQ(text, "de");
    EXPECT_EQ(th::RowText(22).substr(0, 3), "de ");

    // At MaxChar further characters are ignored; the end mark stays.
    SetUp();
    gSettings.MaxChar = 5;
    th::Type("abcdefgh\r");
    Edit();
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(th::At(6, 22).ch, 254);
    EXPECT_EQ(attr[5], 0x55);

    // Characters 128 to 255 are typed like any other.
    SetUp();
    th::Type("\x80\xE1\xFE\xFF \r");
    Edit();
    EXPECT_STREQ(text, "\x80\xE1\xFE\xFF ");
    EXPECT_EQ(th::At(2, 22).ch, 0xE1);

    // MaxChar above 79: 79 characters, the end mark in the last column.
    SetUp();
    gSettings.MaxChar = 200;
    th::Type(std::string(90, 'q') + "\r");
    Edit();
    EXPECT_EQ(std::string(text), std::string(79, 'q'));
    EXPECT_EQ(th::At(80, 21).ch, ' ');
}

TEST_F(EditLineTest, EndMarkBeyondMaxCharIsInLastColumn) {
    gSettings.MaxChar = 120;
    EditUntilHangUp();
    EXPECT_EQ(th::At(80, 22).ch, 254);
    EXPECT_EQ(th::RowText(22), Only(80, "\xFE"));
}

TEST_F(EditLineTest, StartingColours) {
    struct Case {
        uint8_t colorMode, palette;
        std::vector<int> randoms;
        uint8_t expected;
        bool fade;
    };
    const Case cases[] = {
        {0, 0, {}, 0x07, false},
        {1, 0, {5, 14}, 0x0F, false},   // scheme first, then the foreground
        {1, 0, {5, 15}, 0x01, false},   // never black on black
        {2, 0, {5}, kFade[5][0], true},
        {3, 7, {}, kFade[7][0], true},
        {3, 9, {}, kFade[0][0], true},   // no palette 9: the first
        {7, 0, {}, 0x07, false},         // unknown mode: FreeColor from DefaultAttr
    };
    for (const Case& c : cases) {
        SetUp();
        gSettings.DefaultColorMode = c.colorMode;
        gSettings.DefaultFadePalette = c.palette;
        for (int r : c.randoms) th::QueueRandom({r});
        th::Type("x\r");
        Edit();
        EXPECT_EQ(attr[0], c.expected) << int(c.colorMode) << "/" << int(c.palette);
        EXPECT_EQ(th::RowText(12).find("\xDE" "Fade\xDD") != std::string::npos, c.fade) << int(c.colorMode);
        EXPECT_TRUE(th::S().randomQueue.empty());
    }
}

// Fade mode: each word through the palette, by the letters since the blank.
class FadeTest : public EditLineTest {
  protected:
    void SetUp() override {
        EditLineTest::SetUp();
        gSettings.DefaultColorMode = 3;
        gSettings.DefaultFadePalette = 1;
    }
    void ExpectSteps(int palette, std::initializer_list<int> steps) {
        int i = 0;
        for (int step : steps) {
            EXPECT_EQ(attr[i], kFade[palette][step]) << "char " << i << " palette " << palette;
            ++i;
        }
    }
};

TEST_F(FadeTest, HelpAreaSamplesAndMarker) {
    gSettings.DefaultFadePalette = 2;
    EditUntilHangUp();
    EXPECT_EQ(th::RowText(12), Only(16, "TAB : Switch between  FreeColor  and \xDE" "Fade\xDD mode"));
    ExpectAttrs(12, {{16, 0x0F}, {38, 0x0B}, {46, 0x0B}, {49, 0x07}, {53, 0x01}, {54, 0x1E}, {58, 0x01}, {60, 0x07}});
    EXPECT_EQ(th::RowText(14), Only(21, "Cursor Left/Right : change fade scheme"));
    EXPECT_EQ(th::RowText(15), "");
    std::string samples;
    for (int i = 0; i < 8; ++i) samples += (i ? "   " : "") + std::string("Sample");
    EXPECT_EQ(th::RowText(17), Only(6, samples));
    for (int i = 0; i < 8; ++i) {
        int col = 6 + 9 * i;
        const int steps[6] = {0, 1, 2, 3, 3, 3};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(th::AttrAt(col + k, 17), kFade[i][steps[k]]) << i << " " << k;
    }
    // The marker under m and p of the chosen sample, white.
    EXPECT_EQ(th::RowText(18), Only(26, "\x1E\x1E"));
    ExpectAttrs(18, {{26, 0x0F}, {27, 0x0F}});
    EXPECT_EQ(th::RowText(19), "");
    EXPECT_EQ(th::AttrAt(32, 20), kFade[2][0]);
}

TEST_F(FadeTest, SampleWordMatchesEachPalette) {
    for (int p = 0; p < 8; ++p) {
        SetUp();
        gSettings.DefaultFadePalette = uint8_t(p);
        th::Type("Sample\r");
        Edit();
        EXPECT_STREQ(text, "Sample");
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(attr[k], th::AttrAt(6 + 9 * p + k, 17)) << p << " " << k;
            EXPECT_EQ(th::AttrAt(1 + k, 22), attr[k]);
        }
        ExpectSteps(p, {0, 1, 2, 3, 3, 3});
    }
}

TEST_F(FadeTest, LetterCounting) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        const char* text;
        std::vector<std::pair<int, int>> steps;   // palette, step per char
    };
    const Case cases[] = {
        {"ten letters", {}, "abcdefghij", {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}}},
        {"blanks", {'a', 'b', ' ', ' ', 'c', '.', 'd'}, "ab  c.d", {{1, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 0}, {1, 1}, {1, 2}}},
        {"backspace over a blank", {'a', 'b', ' ', Bs, 'c'}, "abc", {{1, 0}, {1, 1}, {1, 0}}},
        {"backspace over a letter", {'a', 'b', 'x', Bs, 'c'}, "abc", {{1, 0}, {1, 1}, {1, 2}}},
        {"palette switch mid-word", {'a', 'b', KeyRight, 'c', 'd'}, "abcd", {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
        {"Up, Down, Ctrl-B, Ctrl-F do nothing", {'a', KeyUp, KeyDown, CtrlB, CtrlF, 'b'}, "ab", {{1, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.keys.empty()) th::Type(c.text);
        for (uint16_t k : c.keys) th::Key(k);
        th::Key(Enter);
        Edit();
        EXPECT_STREQ(text, c.text) << c.what;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(attr[i], kFade[c.steps[i].first][c.steps[i].second]) << c.what << " char " << i;
    }
}

TEST_F(FadeTest, SchemeWrapsWithMarkerAndBox) {
    struct Case {
        uint8_t start;
        uint16_t key;
        int expected;
    };
    for (Case c : {Case{7, KeyRight, 0}, Case{0, KeyLeft, 7}, Case{3, KeyRight, 4}, Case{3, KeyLeft, 2}}) {
        SetUp();
        gSettings.DefaultFadePalette = c.start;
        th::Key(c.key);
        th::Type("x\r");
        Edit();
        EXPECT_EQ(attr[0], kFade[c.expected][0]) << int(c.start);
        EXPECT_EQ(th::RowText(18), Only(9 * c.expected + 8, "\x1E\x1E")) << int(c.start);
        // The box shows the colour of the next character: step 1 after 'x'.
        EXPECT_EQ(th::AttrAt(32, 20), kFade[c.expected][1]) << int(c.start);
    }
}

TEST_F(FadeTest, TabSwitchesModesKeepingCountAndColours) {
    // FreeColor, two letters, TAB: the third letter takes step 2.
    gSettings.DefaultColorMode = 0;
    gSettings.DefaultAttr = 0x1C;
    th::QueueRandom({6});   // the fade scheme
    th::Type("ab");
    th::Key(Tab);
    th::Type("c");
    th::Key(Tab);
    th::Type("d\r");
    Edit();
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(attr[0], 0x1C);
    EXPECT_EQ(attr[1], 0x1C);
    EXPECT_EQ(attr[2], kFade[6][2]);
    EXPECT_EQ(attr[3], 0x1C);   // back in FreeColor with the same colours
    // FreeColor's help is back: the colour row over the samples and marker.
    EXPECT_EQ(th::At(6, 18).ch, 219);
    EXPECT_EQ(th::RowText(17), Only(5 * 12 + 2, "FG"));
    EXPECT_EQ(th::RowText(19), Only(5 * 1 + 2, "BG"));
    EXPECT_NE(th::RowText(12).find("\xDE" "FreeColor\xDD"), std::string::npos);
}

TEST_F(FadeTest, TabIntoFadeClearsFreeColorRows) {
    gSettings.DefaultColorMode = 0;
    gSettings.DefaultAttr = 0x35;
    th::QueueRandom({4});
    th::Key(Tab);
    EditUntilHangUp();
    EXPECT_EQ(th::RowText(15), "");
    EXPECT_EQ(th::RowText(18), Only(44, "\x1E\x1E"));
    EXPECT_EQ(th::RowText(19), "");
    EXPECT_EQ(th::At(6, 17).ch, 'S');
}

// Ends: a dropped line is said so, and the wall and the add menu come back.
class EndsTest : public EditLineTest {
  protected:
    void SetUp() override {
        EditLineTest::SetUp();
        gSettings.NumLines = 1;
        CopyToField(Wall[0].text, sizeof Wall[0].text, "Hello wall");
        std::memset(Wall[0].attr, 0x0E, sizeof Wall[0].attr);
    }
    void ExpectDropped(uint8_t kind) {
        for (int i = 0; i < 80; ++i) ASSERT_EQ(text[i], '\0') << i;
        EXPECT_EQ(th::S().screensShown, std::vector<std::string>{"QLMAIN"});
        EXPECT_NE(th::RowText(5).find("Hello"), std::string::npos) << th::Dump();   // cut to MaxChar
        EXPECT_EQ(th::RowText(22), "");
        // The menu row after the wall: the prompt, the four items, the kind's.
        std::vector<std::string> menuMoves;
        bool wallShown = false;
        for (const std::string& t : th::S().trace) {
            wallShown |= t == "screen QLMAIN";
            if (wallShown && t.rfind("goto ", 0) == 0 && t.size() > 3 && t.substr(t.size() - 3) == " 24")
                menuMoves.push_back(t);
        }
        if (kind == PostKindReplace) {
            EXPECT_EQ(th::RowText(24), "");
            EXPECT_TRUE(menuMoves.empty());
            return;
        }
        const char* itemMoves[3] = {"goto 30 24", "goto 37 24", "goto 45 24"};
        EXPECT_EQ(menuMoves, (std::vector<std::string>{"goto 2 24", "goto 30 24", "goto 37 24", "goto 45 24",
                                                       "goto 52 24", itemMoves[kind]}));
        std::string row(80, ' ');
        for (auto [col, item] : {std::pair<int, const char*>{2, "Post as :"}, {30, " Real "}, {37, " Alias "},
                                 {45, " Anon "}, {52, " Exit "}})
            row.replace(size_t(col - 1), std::strlen(item), item);
        EXPECT_EQ(th::Row(24), row);
        const int cols[4] = {31, 38, 46, 53};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(th::AttrAt(cols[i], 24), i == kind ? 0x1F : 0x07) << "kind " << int(kind) << " item " << i;
        EXPECT_EQ(th::AttrAt(3, 24), 0x0B);
    }
};

TEST_F(EndsTest, DroppedLines) {
    struct Case {
        const char* what;
        uint8_t minChar, maxChar;
        const char* keys;
        uint8_t kind;
    };
    const Case cases[] = {
        {"Esc", 1, 78, "ab\x1b", 0},
        {"Esc, alias", 1, 78, "ab\x1b", 1},
        {"Esc, anonymous", 1, 78, "ab\x1b", 2},
        {"Esc, replacement", 1, 78, "ab\x1b", PostKindReplace},
        {"too short", 3, 78, "ab\r", 2},
        {"too short, replacement", 3, 78, "ab\r", PostKindReplace},
        {"MinChar above MaxChar", 10, 5, "abcdefghijkl\r", 0},
        {"MinChar 0, empty line", 0, 78, "\r", 1},
        {"MinChar 0, Esc", 0, 78, "ab\x1b", 0},
    };
    for (const Case& c : cases) {
        SetUp();
        gSettings.MinChar = c.minChar;
        gSettings.MaxChar = c.maxChar;
        gSettings.DefaultAttr = 0x4E;
        th::S().traceScreen = true;
        th::Type(c.keys);
        Edit(c.kind);
        SCOPED_TRACE(c.what);
        ExpectDropped(c.kind);
        // What was typed keeps its colours.
        int typed = int(std::strlen(c.keys)) - 1;
        if (typed > c.maxChar) typed = c.maxChar;
        for (int i = 0; i < typed; ++i) EXPECT_EQ(attr[i], 0x4E) << i;
        EXPECT_EQ(attr[typed], 0x55);
        // Nothing was asked, nothing filled.
        EXPECT_EQ(PendingStat.postKind, 0xAA);
    }
}

TEST_F(EndsTest, AcceptedLineFillsPendingStat) {
    struct Case {
        bool aliasMode;
        uint8_t kind;
        const char* writer;
    };
    const Case cases[] = {
        {false, 0, "Sam Smith"}, {false, 2, "Sam Smith"}, {true, 1, "The Sam"}, {true, 2, "The Sam"},
    };
    for (const Case& c : cases) {
        SetUp();
        th::SetUser("Sam Smith", "The Sam", 10, 2);
        th::SetTime(th::Seconds(2001, 3, 5, 23, 59));
        gSettings.AliasMode = c.aliasMode;
        th::Type("Hello\r");
        Edit(c.kind);
        EXPECT_STREQ(text, "Hello");
        EXPECT_STREQ(PendingStat.writer, c.writer);
        EXPECT_EQ(PendingStat.day, 5);
        EXPECT_EQ(PendingStat.month, 3);
        EXPECT_EQ(PendingStat.year, 101);
        EXPECT_EQ(PendingStat.altChars, 0);
        EXPECT_EQ(PendingStat.postKind, c.kind);
        // The screen is left as it was: no wall, the line still on row 22.
        EXPECT_TRUE(th::S().screensShown.empty());
        EXPECT_EQ(th::RowText(22).substr(0, 5), "Hello");
    }
    // A long name is cut to the record's field.
    SetUp();
    th::SetUser(std::string(35, 'N'), "", 10, 2);
    th::Type("Hello\r");
    Edit(0);
    EXPECT_EQ(std::string(PendingStat.writer), std::string(25, 'N'));
}

TEST_F(EndsTest, ConversionQuestionAndTildeShield) {
    // Upper case to 128.., lower case to 160..; a short table leaves zeros.
    for (int k = 0; k < 26; ++k) {
        gSettings.AltUpperCase[k] = char(128 + k);
        gSettings.AltLowerCase[k] = char(160 + k);
    }
    struct Case {
        uint8_t altCharSet;
        const char* keys;   // the line, Enter, the answer if asked
        bool asked;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Ab\r", false, "Ab"},
        {1, "Ab\r", false, "\x80\xA1"},
        {2, "Ab\rY", true, "\x80\xA1"},
        {2, "Ab\ry", true, "\x80\xA1"},
        {2, "Ab\rN", true, "Ab"},
        {2, "Ab\r\r", true, "Ab"},   // No is the default
        {255, "Ab\rY", true, "\x80\xA1"},
        {1, "~Ab", false, "~A\xA1"},
        {1, "~~Ab", false, "~~A\xA1"},
        {1, "x~ b~", false, "\xB7~ \xA1~"},
        {1, "3.a-Z", false, "3.\xA0-\x99"},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int k = 0; k < 26; ++k) {
            gSettings.AltUpperCase[k] = char(128 + k);
            gSettings.AltLowerCase[k] = char(160 + k);
        }
        gSettings.AltCharSet = c.altCharSet;
        th::Type(c.keys);
        if (!std::strchr(c.keys, '\r')) th::Key(Enter);
        Edit();
        EXPECT_STREQ(text, c.expected) << c.keys;
        bool asked = false;
        for (const std::string& t : th::S().trace) asked |= t == "askyesno";
        EXPECT_EQ(asked, c.asked) << c.keys;
        bool converted = std::strcmp(c.expected, "Ab") != 0;
        EXPECT_EQ(PendingStat.altChars, converted ? 1 : 0) << c.keys;
        if (asked) {
            EXPECT_EQ(th::Row(20).substr(19, 40), "Convert this line to \xEE\xC0i\xC2\xEE characters ? ");
            ExpectAttrs(20, {{20, 0x0F}, {21, 0x07}, {41, 0x0F}, {47, 0x07}, {58, 0x0F}});
        }
    }

    // Letters whose table entry is empty stay as typed.
    SetUp();
    std::memset(gSettings.AltUpperCase, 0, 26);
    std::memset(gSettings.AltLowerCase, 0, 26);
    std::memcpy(gSettings.AltUpperCase, "XY", 2);
    std::memcpy(gSettings.AltLowerCase, "xy", 2);
    gSettings.AltCharSet = 1;
    th::Type("ABCabc\r");
    Edit();
    EXPECT_STREQ(text, "XYCxyc");
}

// The caller answers the question after midnight: the line is dated by the
// answer, and the censor runs after it.
TEST_F(EndsTest, QuestionBeforeDateAndCensor) {
    static HostServices services;
    static int (*ask)(int);
    services = *HostInstalledServices();
    ask = services.askYesNo;
    services.askYesNo = [](int defaultYes) {
        th::S().baseTime += 120;
        return ask(defaultYes);
    };
    HostInstallServices(&services);
    th::SetTime(th::Seconds(2001, 3, 5, 23, 59));
    th::WriteFile("QAXLINE.CEN", "bad\n");
    gSettings.CensorMode = 1;
    gSettings.AltCharSet = 2;
    th::Type("so bad\rN");
    Edit();
    EXPECT_STREQ(text, "so ***");
    EXPECT_EQ(PendingStat.day, 6);
    const auto& trace = th::S().trace;
    const auto asked = std::find(trace.begin(), trace.end(), "askyesno");
    const auto opened = std::find(trace.begin(), trace.end(), "open QAXLINE.CEN r");
    EXPECT_TRUE(asked < opened && opened != trace.end());
}

TEST_F(EndsTest, CensorBeforeConversion) {
    th::WriteFile("QAXLINE.CEN", "bad\n");
    gSettings.CensorMode = 1;
    gSettings.AltCharSet = 1;
    // Converted letters are no longer letters: converting first would hide the word.
    for (int k = 0; k < 26; ++k) gSettings.AltLowerCase[k] = char(160 + k);
    th::Type("a bad day\r");
    Edit();
    EXPECT_STREQ(text, "\xA0 *** \xA3\xA0\xB8");
    EXPECT_EQ(PendingStat.altChars, 1);
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : Censoring word 'bad'"});

    // CensorMode 0 leaves the file unread.
    SetUp();
    th::WriteFile("QAXLINE.CEN", "bad\n");
    th::Type("a bad day\r");
    Edit();
    EXPECT_STREQ(text, "a bad day");
    EXPECT_TRUE(th::S().logs.empty());
    EXPECT_EQ(th::OpCount("open"), 0);
}

TEST_F(EndsTest, NulStripCharShortensTheLine) {
    th::WriteFile("QAXLINE.CEN", "bad\n");
    gSettings.CensorMode = 1;
    gSettings.StripChar = '\0';
    gSettings.AltCharSet = 1;
    std::memcpy(gSettings.AltLowerCase, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26);
    th::Type("so bad day\r");
    Edit();
    EXPECT_STREQ(text, "SO ");
    for (int i = 3; i < 80; ++i) EXPECT_EQ(text[i], '\0') << i;
    EXPECT_EQ(PendingStat.altChars, 1);

    // Censored away to nothing: no line, and the wall and menu are back as
    // for a dropped one, since the editor says it dropped it.
    for (uint8_t kind : {uint8_t(1), PostKindReplace}) {
        SetUp();
        th::WriteFile("QAXLINE.CEN", "bad\n");
        gSettings.CensorMode = 4;
        gSettings.StripChar = '\0';
        th::S().traceScreen = true;
        th::Type("so bad\r");
        Edit(kind);
        ExpectDropped(kind);
    }
}

}  // namespace
