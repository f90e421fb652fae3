// The live wall on two nodes: a caller at the main menu sees the line a
// caller on the other node posts, with no key pressed, the menu row as it
// was; with the switch off his screen stays as it is.
#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

std::vector<Cell> Cells(const Terminal& t) {
    std::vector<Cell> cells;
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) cells.push_back(t.At(c, r));
    return cells;
}

bool SameRow(const std::vector<Cell>& a, const std::vector<Cell>& b, int row) {
    for (int c = 0; c < 80; ++c) {
        const Cell &x = a[size_t((row - 1) * 80 + c)], &y = b[size_t((row - 1) * 80 + c)];
        if (x.ch != y.ch || Seen(x) != Seen(y)) return false;
    }
    return true;
}

void Cursor(const Terminal& t, int* col, int* row) {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(t.vt), &pos);
    *col = pos.col + 1;
    *row = pos.row + 1;
}

// B posts a line while A waits at the main menu (its highlight moved first).
TEST(E2eLiveWall, ALineAnotherNodePostsAppearsAtTheMainMenu) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "LiveWall on" : "LiveWall off");
        Session a(true);
        if (!on) {
            std::string ini = ReadAll(a.dir + "QAXLINE.INI");
            ini.erase(ini.find("LiveWall = Yes"), 14);
            WriteAll(a.dir + "QAXLINE.INI", ini);
        }
        Session b(true, a);
        a.StartPty({"--charset", "cp437"});
        b.StartPty({"--charset", "cp437"});
        ASSERT_TRUE(a.WaitFor([&] { return a.MenuShown(); })) << a.term.Dump();
        a.Send("\x1b[C\x1b[C");   // Writers highlighted
        ASSERT_TRUE(a.WaitFor([&] { return a.term.At(51, 24).attr == 0x1F; })) << a.term.Dump();
        const std::vector<Cell> before = Cells(a.term);
        int col0 = 0, row0 = 0;
        Cursor(a.term, &col0, &row0);

        ASSERT_TRUE(b.WaitFor([&] { return b.MenuShown(); })) << b.term.Dump();
        b.Send("\x1b[C\r");
        ASSERT_TRUE(b.WaitFor([&] { return b.term.Row(24).find("Post as") != std::string::npos; }));
        b.Send("\r");
        ASSERT_TRUE(b.WaitFor([&] { return b.term.Row(20).find("Current attribute") != std::string::npos; }));
        b.Send("Live from node two\r");
        ASSERT_TRUE(b.WaitFor([&] { return b.term.Row(24).find("[ENTER]") != std::string::npos; }))
            << b.term.Dump();

        const bool shown = a.WaitFor([&] { return a.term.Row(17).find("Live from node two") != std::string::npos; }, 1000);
        EXPECT_EQ(shown, on) << a.term.Dump();
        const std::vector<Cell> after = Cells(a.term);
        // Only the wall's rows (6 to 17) changed; the menu row and the cursor are as they were.
        for (int r = 1; r <= 24; ++r) {
            if (!on || r < 6 || r > 17) {
                EXPECT_TRUE(SameRow(before, after, r)) << "row " << r << "\n" << a.term.Dump();
            }
        }
        if (on) {
            for (int r = 6; r <= 17; ++r) EXPECT_EQ(a.term.Row(r), b.term.Row(r)) << r;   // the wall B sees
        }
        int col = 0, row = 0;
        Cursor(a.term, &col, &row);
        EXPECT_EQ(col, col0);
        EXPECT_EQ(row, row0);

        b.Send("\r");
        ASSERT_TRUE(b.WaitExit(5000));
        a.Send("\x1b[D\x1b[D\r");   // back to No, and leave
        ASSERT_TRUE(a.WaitExit(5000)) << a.term.Dump();
    }
}

}  // namespace
