// The writers list: the arrow, the fields on row 24, the keys, the restore.
#include <cstring>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "host/HostData.h"
#include "input/Keys.h"
#include "store/Wall.h"
#include "tests/support/TestHost.h"
#include "viewers/Writers.h"

namespace {

constexpr int X = 5, Y = 3;           // StartX, StartY
constexpr int MaxChar = 60;
const char* const Arrow = "@X0C=>@X0E>";   // three columns wide

void SetLine(int i, const std::string& text, TextAttr attr, const char* writer,
             int day, int month, int year, int hour = 12, int minute = 34) {
    OnelinerRecord& r = Wall[i];
    std::memset(&r, 0, sizeof r);
    CopyToField(r.text, sizeof r.text, text.c_str());
    for (size_t k = 0; k < text.size(); ++k) r.attr[k] = TextAttr(attr + (k % 2));
    std::memcpy(r.writer, writer, std::min(std::strlen(writer), sizeof r.writer));
    r.day = uint8_t(day);
    r.month = uint8_t(month);
    r.year = uint8_t(year);
    r.hour = uint8_t(hour);
    r.minute = uint8_t(minute);
}

class WritersTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.NumLines = 3;
        gSettings.MaxChar = MaxChar;
        gSettings.StartX = X;
        gSettings.StartY = Y;
        CopyToField(gSettings.ArrowString, sizeof gSettings.ArrowString, Arrow);
        CopyToField(gSettings.WriterLine, sizeof gSettings.WriterLine,
                    "@X07Line written on          at        by");
        gSettings.WriterDateColor = 0x0A;
        gSettings.WriterTimeColor = 0x0B;
        gSettings.WriterNameColor = 0x0D;
        gSettings.StripDigits = 1;   // the restore must not mask
        gSettings.MaxDigits = 0;
        gSettings.StripChar = '#';
        std::memset(Wall, 0, sizeof Wall);
        SetLine(0, "oldest line", 0x02, "Olga Oldest", 1, 1, 97, 1, 2);
        SetLine(1, "middle line", 0x03, "Al", 2, 2, 98, 3, 4);
        SetLine(2, "newest line", 0x04, "Nora Newest", 5, 3, 98, 9, 5);
        ResetInput();
        InstallKeyHook();
        SelectIdle(0);
    }

    // Runs the list until the scripted keys run out and the caller hangs
    // up, so the screen shows the list as it stands after those keys.
    void RunUntilHangUp() { EXPECT_THROW(ShowWriters(), th::Returned); }

    std::string NameField() { return th::Row(24).substr(54, 25); }
    std::string DateField() { return th::Row(24).substr(35, 8); }
    std::string TimeField() { return th::Row(24).substr(45, 5); }
    bool ArrowOn(int row) { return th::Row(row).substr(X - 1, 3) == "=>>"; }
};

TEST_F(WritersTest, KeysMoveTheArrowAndWrapBothWays) {
    struct Case {
        std::vector<uint16_t> keys;
        int selected;
    } cases[] = {
        {{}, 2},                                   // starts on the newest line
        {{KeyUp}, 1},
        {{'8', '8'}, 0},
        {{KeyUp, KeyUp, KeyUp}, 2},                // up from the top wraps
        {{KeyDown}, 0},                            // down from the bottom wraps
        {{'2', '2'}, 1},
        {{KeyUp, 'x', KeyLeft, '5'}, 1},           // other keys do nothing
        {{KeyDown, KeyDown, KeyUp, '8'}, 2},
    };
    const char* names[] = {"Olga Oldest", "Al", "Nora Newest"};
    for (const Case& c : cases) {
        SetUp();
        for (uint16_t k : c.keys) th::Key(k);
        RunUntilHangUp();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ArrowOn(Y + i), i == c.selected) << "line " << i << ", case " << c.selected;
        EXPECT_EQ(NameField(), (names[c.selected] + std::string(25, ' ')).substr(0, 25));
        EXPECT_EQ(th::AttrAt(X, Y + c.selected), 0x0C);
        EXPECT_EQ(th::AttrAt(X + 2, Y + c.selected), 0x0E);
    }
}

TEST_F(WritersTest, EnterAndEscLeaveWithTheArrowGone) {
    // A key right behind an ESC would make an ESC sequence of it, so ESC
    // comes last; a list that did not end on it would wait and hang up.
    for (uint16_t leave : {KeyEnter, KeyEsc}) {
        SetUp();
        th::Keys({KeyUp, leave});
        if (leave == KeyEnter) th::Key('z');
        ShowWriters();
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(ArrowOn(Y + i)) << th::Dump();
        EXPECT_EQ(NameField(), "Al" + std::string(23, ' '));   // the last one shown stays
        EXPECT_EQ(th::S().keys.size(), leave == KeyEnter ? 1u : 0u);   // left on that key
        EXPECT_FALSE(th::S().hungUp);
        EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : User viewed writers"});
    }
}

TEST_F(WritersTest, RowTwentyFourFieldsAndColours) {
    th::Key(KeyEnter);
    ShowWriters();
    EXPECT_EQ(th::RowText(24).substr(0, 12), "Line written");   // WriterLine under the fields
    EXPECT_EQ(DateField(), "05.03.98");
    EXPECT_EQ(TimeField(), "09:05");
    EXPECT_EQ(th::AttrAt(36, 24), 0x0A);
    EXPECT_EQ(th::AttrAt(46, 24), 0x0B);
    EXPECT_EQ(th::AttrAt(55, 24), 0x0D);
    EXPECT_EQ(th::AttrAt(79, 24), 0x0D);   // the name field is 25 columns
}

TEST_F(WritersTest, DateInBothOrdersAndLongYears) {
    struct Case {
        uint16_t dayFirst;
        int year;
        const char* shown;
    } cases[] = {
        {1, 98, "05.03.98"},
        {0, 98, "03.05.98"},
        {1, 99, "05.03.99"},
        {1, 124, "05.03.124"},
        {0, 124, "03.05.124"},
        {1, 100, "05.03.100"},
    };
    for (const Case& c : cases) {
        SetUp();
        PutLe16(th::S().data.config + HostConfigDateOrderOffset, c.dayFirst);
        Wall[2].year = uint8_t(c.year);
        th::Key(KeyEnter);
        ShowWriters();
        EXPECT_EQ(th::Row(24).substr(35, std::strlen(c.shown)), c.shown);
    }
}

TEST_F(WritersTest, NameFieldIsExactlyTwentyFiveColumns) {
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXY";   // 25 characters
    std::memcpy(Wall[2].writer, full.c_str(), 26);
    th::Key(KeyEnter);
    ShowWriters();
    EXPECT_EQ(NameField(), full);
    EXPECT_EQ(th::At(80, 24).ch, ' ');

    SetUp();
    std::memcpy(Wall[2].writer, full.c_str(), 26);
    th::Keys({KeyUp, KeyEnter});   // a short name after the long one
    ShowWriters();
    EXPECT_EQ(NameField(), "Al" + std::string(23, ' '));
}

TEST_F(WritersTest, DamagedWriterFieldIsCutAndControlBytesAreNotSent) {
    std::memcpy(Wall[0].writer, "ZYXWVUTSRQPONMLKJIHGFEDCBA", 26);   // no NUL at all
    Wall[0].writer[10] = '\x0C';
    th::Keys({KeyDown, KeyEnter});
    ShowWriters();
    EXPECT_EQ(NameField(), "ZYXWVUTSRQ?ONMLKJIHGFEDCB");
    EXPECT_EQ(th::At(80, 24).ch, ' ');
    EXPECT_EQ(th::RowText(Y), "") << th::Dump();   // no clear screen, arrow gone
}

TEST_F(WritersTest, ArrowColumnsGetTheLineBackUnmasked) {
    // Lines of 60, 58 and 10 characters start 0, 1 and 25 columns right of
    // StartX; the arrow covers three columns.
    const std::string digits60 = std::string("1234567890") + std::string(50, 'x');
    const std::string digits58 = std::string("98") + std::string(56, 'y');
    struct Case {
        std::string text;
        std::string restored;
        std::vector<TextAttr> attrs;
    } cases[] = {
        {digits60, "123", {0x20, 0x21, 0x20}},
        {digits58, " 98", {0x0F, 0x20, 0x21}},
        {"short line", "   ", {0x0F, 0x0F, 0x0F}},
    };
    for (const Case& c : cases) {
        SetUp();
        SetLine(2, c.text, 0x20, "Nora Newest", 5, 3, 98);
        th::Keys({KeyUp, KeyEnter});
        ShowWriters();
        EXPECT_EQ(th::Row(Y + 2).substr(X - 1, 3), c.restored) << c.text;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(th::AttrAt(X + k, Y + 2), c.attrs[size_t(k)]) << c.text << " " << k;
    }
}

TEST_F(WritersTest, OneLineWallKeepsTheArrowOnItsLine) {
    gSettings.NumLines = 1;
    th::Keys({KeyUp, KeyDown, '8'});
    RunUntilHangUp();
    EXPECT_TRUE(ArrowOn(Y));
    EXPECT_EQ(NameField(), "Olga Oldest" + std::string(14, ' '));
    EXPECT_EQ(DateField(), "01.01.97");

    SetUp();
    gSettings.NumLines = 1;
    th::Keys({KeyDown, KeyEnter});
    ShowWriters();
    EXPECT_FALSE(ArrowOn(Y));
}

TEST_F(WritersTest, MovesRedrawAndOtherKeysWriteNothing) {
    auto outputAfter = [&](int lines, std::vector<uint16_t> keys) {
        SetUp();
        gSettings.NumLines = uint8_t(lines);
        for (uint16_t k : keys) th::Key(k);
        RunUntilHangUp();
        return th::S().putChars + th::S().setColors;
    };
    long base = outputAfter(3, {});
    EXPECT_EQ(outputAfter(3, {'x', KeyHome, '9', KeyRight}), base);
    EXPECT_GT(outputAfter(3, {KeyUp}), base);
    // On a one-line wall a move still takes the arrow away and puts it back.
    EXPECT_GT(outputAfter(1, {KeyUp}), outputAfter(1, {}));
}

TEST_F(WritersTest, EmptyWallShowsLabelsAndLeavesOnEnterOrEsc) {
    gSettings.NumLines = 0;
    th::Keys({'x', KeyUp, KeyEnter, 'q'});
    ShowWriters();
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : User viewed writers"});
    EXPECT_EQ(th::RowText(24), "Line written on          at        by");
    for (int row = 1; row < 24; ++row) EXPECT_EQ(th::RowText(row), "") << th::Dump();
    EXPECT_EQ(th::S().keys.size(), 1u);

    SetUp();
    gSettings.NumLines = 0;
    th::Keys({KeyDown, KeyEsc});
    ShowWriters();
    EXPECT_FALSE(th::S().hungUp);
}

}  // namespace
