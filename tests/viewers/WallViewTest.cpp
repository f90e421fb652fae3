#include "viewers/WallView.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "host/HostData.h"
#include "store/Wall.h"
#include "tests/support/TestHost.h"
#include "viewers/Macros.h"
#include "viewers/WallArrow.h"

namespace {

constexpr int kStartY = 3;

class WallView : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
        std::memset(Wall, 0, sizeof Wall);
        gSettings.MaxChar = 78;
        gSettings.StartX = 1;
        gSettings.StartY = kStartY;
        gSettings.LDelay = 50;
        gSettings.StripDigits = 1;
        gSettings.MaxDigits = 10;
        gSettings.StripChar = '*';
        gSettings.MacroChar = '|';
        gSettings.AllowMacros = 1;
    }
    // Wall line i: its text, every character in one colour.
    static void SetLine(int i, const std::string& text, TextAttr a = 0x0C) {
        CopyToField(Wall[i].text, sizeof Wall[i].text, text.c_str());
        std::memset(Wall[i].attr, a, sizeof Wall[i].attr);
    }
    static void Fill(int n) {
        gSettings.NumLines = uint8_t(n);
        for (int i = 0; i < n; ++i) SetLine(i, "line " + std::string(1, char('A' + i)));
    }
    // The drawing as a compact string: "gI" for a move to the row of line I,
    // "w" for a wait.
    static std::string Events() {
        std::string out;
        for (const std::string& t : th::S().trace) {
            int col = 0, row = 0;
            if (std::sscanf(t.c_str(), "goto %d %d", &col, &row) == 2) out += " g" + std::to_string(row - kStartY);
            else if (t.rfind("sleep", 0) == 0) out += " w";
        }
        return out.empty() ? out : out.substr(1);
    }
    static std::string Sweep(int i) {
        std::string g = "g" + std::to_string(i);
        return g + " w " + g + " w " + g + " w " + g;
    }
};

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

TEST_F(WallView, OrderOfLinesInEveryMode) {
    struct Case {
        int mode, n;
        std::string events;
    };
    const Case cases[] = {
        {0, 0, ""},
        {0, 1, "g0"},
        {0, 5, "g0 g1 g2 g3 g4"},
        {0, 10, "g0 g1 g2 g3 g4 g5 g6 g7 g8 g9"},
        {1, 0, ""},
        {1, 1, Sweep(0)},
        {1, 5, Join({Sweep(0), Sweep(1), Sweep(2), Sweep(3), Sweep(4)})},
        {2, 0, ""},
        {2, 1, Sweep(0)},
        {2, 5, Join({Sweep(4), Sweep(3), Sweep(2), Sweep(1), Sweep(0)})},
        {3, 0, ""},
        {3, 1, "g0"},
        {3, 5, "g0 g4 w g1 g3 w g2"},
        {3, 10, "g0 g9 w g1 g8 w g2 g7 w g3 g6 w g4 g5 w"},
        {4, 0, ""},
        {4, 1, "g0 w"},
        {4, 2, "g1 w g0 w"},
        {4, 5, "g2 g3 w g1 g4 w g0 w"},
        {4, 10, "g5 w g4 g6 w g3 g7 w g2 g8 w g1 g9 w g0 w"},
    };
    for (const Case& c : cases) {
        th::Reset();
        Fill(c.n);
        th::S().traceScreen = true;
        ShowWall(uint8_t(c.mode));
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " N " << c.n);
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(th::S().screensShown, std::vector<std::string>{"QLMAIN"});
        // The waits on the virtual clock.
        long waits = 0;
        for (char ch : c.events) waits += ch == 'w';
        EXPECT_EQ(th::S().virtualMs, uint64_t(waits) * 50);
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(th::RowText(kStartY + i), std::string(36, ' ') + "line " + char('A' + i));
    }
}

TEST_F(WallView, SweepModesOfTenLines) {
    for (int mode : {1, 2}) {
        th::Reset();
        Fill(10);
        th::S().traceScreen = true;
        ShowWall(uint8_t(mode));
        std::vector<std::string> parts;
        for (int k = 0; k < 10; ++k) parts.push_back(Sweep(mode == 1 ? k : 9 - k));
        EXPECT_EQ(Events(), Join(parts));
        EXPECT_EQ(th::S().sleeps, std::vector<uint32_t>(30, 50));
        EXPECT_EQ(th::S().virtualMs, 1500u);
    }
}

TEST_F(WallView, OpeningClearsAndShowsTheScreenFile) {
    th::WriteFile("QLMAIN.ASC", "frame");
    for (int mode : {0, 3, 5, 9, 255}) {
        th::Write("old text");
        gSettings.NumLines = 0;
        th::S().trace.clear();
        ShowWall(uint8_t(mode));
        EXPECT_EQ(th::RowText(1), "frame") << mode;
        EXPECT_EQ(th::S().trace, std::vector<std::string>{"screen QLMAIN"});
    }
    // Modes above 4 draw nothing, whatever the wall holds.
    for (int mode : {5, 9, 255}) {
        th::Reset();
        Fill(5);
        th::S().traceScreen = true;
        ShowWall(uint8_t(mode));
        EXPECT_EQ(Events(), "") << mode;
        EXPECT_TRUE(th::S().sleeps.empty());
        for (int r = 1; r <= 24; ++r) EXPECT_EQ(th::RowText(r), "");
    }
}

TEST_F(WallView, SweepPassesInGreyLightGreyWhiteThenOwnColours) {
    gSettings.NumLines = 2;
    SetLine(0, "keep");
    SetLine(1, "a 100% %s %n 123456789012", 0x0C);
    std::vector<std::string> seen;
    std::vector<uint8_t> colours;
    th::S().onSleep = [&](auto...) {
        seen.push_back(th::RowText(kStartY + 1));
        colours.push_back(th::AttrAt(th::Row(kStartY + 1).find('a') + 1, kStartY + 1));
    };
    ShowWall(2);   // bottom line first
    const std::string text = "a 100% %s %n 123456789012";
    const std::string lead(size_t(39 - text.size() / 2), ' ');
    ASSERT_EQ(seen.size(), 6u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(seen[size_t(k)], lead + text);   // digits unmasked
    EXPECT_EQ(colours, (std::vector<uint8_t>{8, 7, 15, 0x0C, 0x0C, 0x0C}));
    EXPECT_EQ(th::RowText(kStartY + 1), lead + "a ***% %s %n ************");
    EXPECT_EQ(th::RowText(kStartY), std::string(37, ' ') + "keep");
}

TEST_F(WallView, ControlBytesInALineStayCharacters) {
    gSettings.NumLines = 2;
    SetLine(0, "top");
    SetLine(1, std::string("x\x0C" "y\x07" "z\x09"));
    ShowWall(1);
    EXPECT_EQ(th::S().enterWaits, 0);
    EXPECT_EQ(th::RowText(kStartY), std::string(38, ' ') + "top");   // not cleared by line 1
    EXPECT_EQ(th::RowText(kStartY + 1), std::string(36, ' ') + "x\x0Cy\x07z\x09");
    EXPECT_EQ(th::AttrAt(37, kStartY + 1), 0x0C);
}

TEST_F(WallView, DigitMasking) {
    struct Case {
        uint8_t strip, maxDigits;
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {1, 10, "tel 12345 67890 ok", "tel 12345 67890 ok"},      // exactly MaxDigits
        {1, 10, "tel 12345 678901 ok", "tel ***** ****** ok"},    // one above
        {0, 10, "tel 12345 678901 ok", "tel 12345 678901 ok"},
        {1, 0, "no digits", "no digits"},
        {1, 0, "just 1", "just *"},
        {1, 3, "a1b2c3", "a1b2c3"},
        {1, 3, "a1b2c3d4", "a*b*c*d*"},
        // Digits from a macro count: 7 from the phone and 4 typed.
        {1, 10, "|# 1234", "****-*** ****"},
        {1, 11, "|# 1234", "0113-555 1234"},
    };
    th::SetUserField(HostUserPhoneOffset, HostUserPhoneSize, "0113-555");
    for (const Case& c : cases) {
        gSettings.StripDigits = c.strip;
        gSettings.MaxDigits = c.maxDigits;
        gSettings.NumLines = 1;
        SetLine(0, c.line);
        ShowWall(0);
        std::string row = th::RowText(kStartY);
        EXPECT_EQ(row.substr(row.find_first_not_of(' ')), c.shown) << c.line;
        char text[DisplayBufferSize];
        TextAttr attr[DisplayBufferSize];
        const int n = ShownLine(0, text, attr);
        EXPECT_EQ(std::string(text, size_t(n)), c.shown) << c.line;
    }
}

// A look at the wall outside a session gets, line by line, the very cells
// the display draws: the expanded text, masked, in its colours, at its column.
TEST_F(WallView, ShownLineIsWhatTheDisplayDraws) {
    gSettings.MaxChar = 30;
    gSettings.StartX = 7;
    gSettings.NumLines = 4;
    gSettings.StripChar = '\0';   // put as a character, and no end of the line
    th::SetUser("A B", "", 10, 0x0002);
    SetLine(0, "hi |n, call 555 12345678", 0x1E);
    SetLine(1, "|n|n|n|n|n|n|n|n|n|n|n|n", 0x8C);
    SetLine(2, "", 0x07);
    SetLine(3, "\x01\xC9\xCD\xBB ok", 0x4F);
    Wall[3].attr[1] = 0x0B;
    ShowWall(0);
    for (int i = 0; i < 4; ++i) {
        char text[DisplayBufferSize];
        TextAttr attr[DisplayBufferSize];
        const int n = ShownLine(i, text, attr);
        const int column = LineColumn(n);
        for (int k = 0; k < n; ++k) {
            const th::Cell cell = th::At(column + k, kStartY + i);
            EXPECT_EQ(cell.ch, uint8_t(text[k])) << i << " " << k;
            EXPECT_EQ(cell.attr, attr[k]) << i << " " << k;
        }
        EXPECT_EQ(th::Row(kStartY + i).find_first_not_of(' '), n == 0 ? std::string::npos : size_t(column - 1));
    }
    char text[DisplayBufferSize];
    TextAttr attr[DisplayBufferSize];
    EXPECT_EQ(ShownLine(0, text, attr), 25);
    EXPECT_EQ(std::string(text, 25), std::string("hi A B, call ") + std::string(3, '\0') + " " + std::string(8, '\0'));
    EXPECT_EQ(ShownLine(1, text, attr), 30);
}

TEST_F(WallView, CountDigitsOverTheWholeText) {
    EXPECT_EQ(CountDigits(""), 0);
    EXPECT_EQ(CountDigits("abc"), 0);
    EXPECT_EQ(CountDigits("0a9/:"), 2);
    EXPECT_EQ(CountDigits("\xB0\xB9 12 34 56"), 6);
}

TEST_F(WallView, Centring) {
    struct Case {
        int maxChar, startX, length, column;
    };
    const Case cases[] = {
        {78, 1, 21, 30},
        {78, 1, 20, 30},
        {78, 1, 78, 1},
        {78, 1, 0, 40},
        {40, 10, 11, 25},
        {79, 1, 79, 1},
    };
    for (const Case& c : cases) {
        gSettings.MaxChar = uint8_t(c.maxChar);
        gSettings.StartX = uint8_t(c.startX);
        EXPECT_EQ(LineColumn(c.length), c.column);
        th::Reset();
        gSettings.NumLines = 1;
        SetLine(0, std::string(size_t(c.length), 'q'));
        ShowWall(0);
        if (c.length == 0) {
            EXPECT_EQ(th::S().col, c.column);
            EXPECT_EQ(th::S().row, kStartY);
            EXPECT_EQ(th::S().color, 15);
            EXPECT_EQ(th::S().putChars, 0);
        } else {
            EXPECT_EQ(th::Row(kStartY).find('q'), size_t(c.column - 1)) << c.length;
        }
    }
}

TEST_F(WallView, MacrosExpandedAndCutAtMaxChar) {
    gSettings.MaxChar = 20;
    gSettings.StartX = 5;
    gSettings.NumLines = 2;
    th::SetUser("A B", "", 10, 0x0002);
    SetLine(0, "hi |n!");
    SetLine(1, "|n|n|n|n|n|n|n|n|n|n");
    ShowWall(0);
    EXPECT_EQ(th::RowText(kStartY), std::string(11, ' ') + "hi A B!");
    // 30 characters cut to 20, starting at StartX.
    EXPECT_EQ(th::Row(kStartY + 1).substr(0, 24), std::string(4, ' ') + "A BA BA BA BA BA BA ");
    EXPECT_EQ(th::Row(kStartY + 1).substr(24), std::string(56, ' '));
}

TEST_F(WallView, ColourSetOnlyWhereItChanges) {
    struct Case {
        std::vector<TextAttr> attrs;
        long colourCalls;
    };
    const Case cases[] = {
        {{15, 15, 15}, 1},
        {{12, 12, 12}, 2},
        {{12, 15, 12}, 4},
        {{7, 7, 9}, 3},
    };
    for (const Case& c : cases) {
        th::Reset();
        DrawColorLine("abc", c.attrs.data());
        EXPECT_EQ(th::S().setColors, c.colourCalls);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(th::AttrAt(1 + k, 1), c.attrs[size_t(k)]);
    }
}

TEST_F(WallView, RestoreUnderArrow) {
    gSettings.NumLines = 3;
    gSettings.MaxChar = 10;
    gSettings.StartX = 4;
    gSettings.MaxDigits = 0;
    SetLine(0, "ab", 0x0A);         // starts 4 columns in
    SetLine(1, "1234567890", 0x0B); // fills the field; digits masked on the wall
    SetLine(2, "", 0x0C);
    ShowWall(0);
    for (int i = 0; i < 3; ++i) {
        HostGotoXY(4, kStartY + i);
        HostSetColor(0x0E);
        HostPrintf("-->>>>");
    }
    struct Case {
        int index, w;
        std::string shown;          // columns 4 to 9
        std::vector<int> attrs;
    };
    const Case cases[] = {
        {0, 6, "    ab", {15, 15, 15, 15, 10, 10}},
        {0, 3, "   >>>", {15, 15, 15, 14, 14, 14}},   // s capped at w: blanks only
        {1, 6, "123456", {11, 11, 11, 11, 11, 11}},   // unmasked, own colours
        {2, 6, "      ", {15, 15, 15, 15, 15, 15}},
    };
    for (const Case& c : cases) {
        if (c.index == 0 && c.w == 3) {
            HostGotoXY(4, kStartY);
            HostSetColor(0x0E);
            HostPrintf("-->>>>");
        }
        RestoreUnderArrow(c.index, c.w);
        SCOPED_TRACE(::testing::Message() << c.index << " " << c.w);
        EXPECT_EQ(th::Row(kStartY + c.index).substr(3, 6), c.shown);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(th::AttrAt(4 + k, kStartY + c.index), c.attrs[size_t(k)]) << k;
    }
    // Out of the wall: nothing.
    long before = th::S().putChars;
    RestoreUnderArrow(3, 6);
    RestoreUnderArrow(-1, 6);
    EXPECT_EQ(th::S().putChars, before);
}

}  // namespace
