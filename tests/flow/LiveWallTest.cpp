// The live wall: a line another node saves appears on the wall of a caller
// waiting at the main menu, the menu row as it was; never in the middle of
// another screen, and not at all with the switch off.
#include "tests/flow/FlowTest.h"

namespace {

using namespace flowtest;

class LiveWallTest : public th::HostTest {};

using Screen = std::vector<th::Cell>;

Screen Now() {
    Screen s;
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) s.push_back(th::At(c, r));
    return s;
}

// The rows of the screen that differ between a and b.
std::vector<int> RowsThatDiffer(const Screen& a, const Screen& b) {
    std::vector<int> rows;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) {
            const th::Cell &x = a[size_t(r * 80 + c)], &y = b[size_t(r * 80 + c)];
            if (x.ch != y.ch || x.attr != y.attr) {
                rows.push_back(r + 1);
                break;
            }
        }
    return rows;
}

// Another node's save: its line at the bottom, the oldest gone.
void TheyPost(const std::string& text) {
    std::vector<OnelinerRecord> lines = ReadWall();
    lines.erase(lines.begin());
    lines.push_back(Line(text, "Their Caller", 0x0E));
    std::string bytes;
    for (const auto& l : lines) bytes += Bytes(&l, sizeof l);
    th::WriteFile("QAXLINE.Q22", bytes);
}

// The main menu waits for a key: its row drawn, the cursor where it waits.
bool MenuUp() { return th::RowText(24) == MainMenuRow() && th::S().col == 79 && th::S().row == 24; }

// The main menu item drawn highlighted on a screen.
int Highlighted(const Screen& s) {
    for (int i = 0; i < 4; ++i)
        if (s[size_t(23 * 80 + kMenuPos[i] - 1)].attr == kHigh) return i;
    return -1;
}
bool Shows(const std::string& text, int row) { return th::RowText(row).find(text) != std::string::npos; }

// The wall's last row is 5 + 10 - 1.
constexpr int kLastRow = 14;

TEST_F(LiveWallTest, AnotherNodesLineAppearsAtTheMainMenuWithTheMenuRowAsItWas) {
    struct Case {
        const char* name;
        bool on;
        int moves;   // highlight moves before the other node saves
    };
    const Case cases[] = {{"on", true, 0}, {"on, highlight moved", true, 3}, {"off", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        th::WriteIni(c.on ? "LiveWall = Yes" : "");
        WriteWall(10);
        Screen before, after;
        int cursorCol = 0, cursorRow = 0, polls = 0;
        enum { Start, Moved, Saved, Done } phase = Start;
        th::S().onPoll = [&] {
            ++polls;
            if (!th::S().keys.empty() || !MenuUp()) return;
            if (phase == Start) {
                th::Type(std::string(size_t(c.moves), '6'));
                phase = Moved;
            } else if (phase == Moved) {
                before = Now();
                cursorCol = th::S().col;
                cursorRow = th::S().row;
                TheyPost("Theirs");
                phase = Saved;
                polls = 0;
            } else if (phase == Saved && polls >= 20) {
                after = Now();
                EXPECT_EQ(th::S().col, cursorCol);
                EXPECT_EQ(th::S().row, cursorRow);
                th::Type(std::string(size_t((4 - c.moves % 4) % 4), '6') + "\r");   // back to No, and leave
                phase = Done;
            }
        };
        ASSERT_TRUE(th::RunPlugin());
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(Highlighted(after), c.moves % 4);
        if (!c.on) {
            EXPECT_TRUE(RowsThatDiffer(before, after).empty());
            EXPECT_EQ(th::S().changeChecks, 0);
            continue;
        }
        // The wall moved up a line; nothing else changed.
        std::vector<int> rows = RowsThatDiffer(before, after);
        ASSERT_FALSE(rows.empty());
        for (int r : rows) EXPECT_TRUE(r >= 5 && r <= kLastRow) << "row " << r;
        std::string last;
        for (int col = 1; col <= 80; ++col) last += char(after[size_t((kLastRow - 1) * 80 + col - 1)].ch);
        EXPECT_NE(last.find("Theirs"), std::string::npos) << last;
    }
}

// In the writers list the wall stays as it is drawn; back at the menu it
// shows the line saved meanwhile.
TEST_F(LiveWallTest, NoRedrawInTheWritersList) {
    th::WriteIni("LiveWall = Yes");
    WriteWall(10);
    Screen inList;
    int polls = 0;
    bool inWriters = false, saved = false, back = false;
    th::S().onPoll = [&] {
        ++polls;
        if (!inWriters && MenuUp()) {
            th::Type("66\r");   // Writers
            inWriters = true;
        } else if (!saved && th::RowText(24).find("Written on") != std::string::npos && th::S().keys.empty()) {
            inList = Now();
            TheyPost("Theirs");
            saved = true;
            polls = 0;
        } else if (saved && !back && polls == 20) {
            EXPECT_TRUE(RowsThatDiffer(inList, Now()).empty()) << th::Dump();
            th::Type("\r");   // out of the list
            back = true;
            polls = 0;
        } else if (back && polls == 20) {
            EXPECT_TRUE(MenuUp()) << th::Dump();
            EXPECT_TRUE(Shows("Theirs", kLastRow)) << th::Dump();
            th::Type("44\r");   // No, and leave
        }
    };
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_TRUE(back);
}

}  // namespace
