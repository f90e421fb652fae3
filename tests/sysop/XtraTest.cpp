// The Xtra menu on the test host: what the sysop sees on row 24 and what his
// changes leave in the wall and on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/Settings.h"
#include "input/Keys.h"
#include "screen/MenuRow.h"
#include "store/Wall.h"
#include "sysop/Xtra.h"
#include "tests/support/TestHost.h"
#include "viewers/WallView.h"

namespace {

const char* const kXtraLine =
    " Xtra Menu   R Replace line   D Delete line   W Change Writer   ENTER Done";
const char* const kSelectLine = " Select a line      Cursor keys Move   ENTER Select   ESC Abort";

OnelinerRecord Line(const std::string& text, const std::string& writer, TextAttr attr = 0x0A) {
    OnelinerRecord r{};
    CopyToField(r.text, sizeof r.text, text.c_str());
    std::memset(r.attr, attr, sizeof r.attr);
    CopyToField(r.writer, sizeof r.writer, writer.c_str());
    r.day = 5;
    r.month = 3;
    r.year = 101;
    r.hour = 12;
    r.minute = 34;
    return r;
}

std::string Text(const OnelinerRecord& r) { return r.text; }

class Xtra : public th::HostTest {
  protected:
    std::string written;   // the wall file as the test wrote it

    // A sysop at the Xtra menu, with a wall of `lines` numbered lines.
    void Start(const std::string& overrides = "", int lines = 10) {
        th::WriteIni(overrides);
        std::memset(&gSettings, 0, sizeof gSettings);
        ASSERT_TRUE(ReadSettings());
        BuildFileNames();
        ResetStore();
        std::string file;
        for (int i = 0; i < lines && i < WallCapacity; ++i) {
            OnelinerRecord r = Line("Line number " + std::to_string(i), "Writer " + std::to_string(i));
            file.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        th::WriteFile("QAXLINE.Q22", file);
        written = file;
        LoadWall();
        th::S().keys.clear();
        th::S().hungUp = false;
        ResetInput();
        InstallKeyHook();
    }
    // Line i of the wall, in the wall file as in memory.
    void SetLine(int i, const OnelinerRecord& r) {
        std::string file = th::ReadFile("QAXLINE.Q22");
        file.replace(size_t(i) * sizeof r, sizeof r, reinterpret_cast<const char*>(&r), sizeof r);
        th::WriteFile("QAXLINE.Q22", file);
        written = file;
        ResetStore();
        LoadWall();
    }
    // The wall the sysop sees, as the bytes of a wall file.
    std::string Shown() const {
        return std::string(reinterpret_cast<const char*>(Wall), size_t(WallLines()) * sizeof(OnelinerRecord));
    }
    // No change: the wall and its file as written, nothing noted to save.
    bool Unchanged() const {
        return !WallHasUnsavedChanges() && Shown() == written && th::ReadFile("QAXLINE.Q22") == written;
    }
    // A change made and in the wall file, nothing left to save.
    bool ChangeSaved() const {
        return !WallHasUnsavedChanges() && Shown() != written && th::ReadFile("QAXLINE.Q22") == Shown();
    }
    // Runs the menu on the scripted keys, and what the main menu does when
    // it comes back: the wall and its row again, the highlight left to it.
    // True when it came back by itself.
    bool Run() {
        try {
            XtraMenu();
            ShowWall(0);
            DrawMenuRow(MainMenuItems(), NoHighlight);
        } catch (const th::Returned&) {
            return false;
        }
        return true;
    }
};

struct CodeCase {
    const char* source;
    const char* text;
    std::vector<TextAttr> attrs;
};

TEST(ColorCodes, ToArrays) {
    const CodeCase cases[] = {
        {"", "", {}},
        {"@@", "@", {0x07}},
        {"ab@X1Ecd", "abcd", {0x07, 0x07, 0x1E, 0x1E}},
        {"@@X0F", "@X0F", {0x07, 0x07, 0x07, 0x07}},
        {"x@X1", "x", {0x07}},        // a code cut short stores nothing
        {"x@X", "x", {0x07}},
        {"x@", "x", {0x07}},          // a lone '@' at the end stores nothing
        {"@Xa0z", "z", {0xA0}},       // lower-case first digit as upper-case
        {"@X0az", "z", {0x2A}},       // lower-case second digit counts 32 more
        {"@XF0z", "z", {0xF0}},
        {"@Ab", "Ab", {0x07, 0x07}},  // '@' before another character drops out
    };
    for (const CodeCase& c : cases) {
        char text[80];
        TextAttr attr[80];
        std::memset(attr, 0x55, sizeof attr);
        ColorCodesToArrays(c.source, text, attr);
        EXPECT_STREQ(text, c.text) << c.source;
        for (size_t i = 0; i < c.attrs.size(); ++i) EXPECT_EQ(attr[i], c.attrs[i]) << c.source << " at " << i;
        EXPECT_EQ(attr[c.attrs.size()], 0x55) << c.source << ": nothing past the text";
    }
}

TEST(ColorCodes, ALongSourceIsCutToTheRecord) {
    std::string source = "@X0E" + std::string(200, 'z');
    char text[80];
    TextAttr attr[80];
    ColorCodesToArrays(source.c_str(), text, attr);
    EXPECT_EQ(std::strlen(text), 79u);
    EXPECT_EQ(attr[78], 0x0E);
}

TEST_F(Xtra, MenuAndSelectLinesAndTheWayBack) {
    Start();
    th::Type("q");          // an unknown key writes the menu line again
    th::Type("W");
    th::LoneEsc();        // abort the line chooser
    th::Type("\r");
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Unchanged());
    // The wall is drawn again and the main menu's row holds the prompt and
    // the four items in their normal colours.
    EXPECT_NE(th::RowText(24).find("Add a oneliner ?"), std::string::npos) << th::Dump();
    EXPECT_EQ(th::Row(24).substr(39, 4), " No ");
    EXPECT_EQ(th::AttrAt(41, 24), 0x07);
    EXPECT_EQ(th::Row(24).substr(60, 7), " Stats ");
}

TEST_F(Xtra, TheMenuLineAndTheSelectLineExactly) {
    Start();
    th::Type("D");   // the select line stays up while the chooser waits
    ASSERT_FALSE(Run());   // keys ran out: the caller hung up there
    EXPECT_EQ(th::RowText(24), kSelectLine);
    EXPECT_EQ(th::AttrAt(2, 24), 0x0F);
    EXPECT_EQ(th::AttrAt(21, 24), 0x0B);   // "Cursor keys"
    EXPECT_EQ(th::AttrAt(33, 24), 0x03);   // "Move"

    Start();
    ASSERT_FALSE(Run());
    EXPECT_EQ(th::RowText(24), kXtraLine);
    EXPECT_EQ(th::AttrAt(14, 24), 0x0B);   // R
    EXPECT_EQ(th::AttrAt(16, 24), 0x03);   // Replace

    Start();
    th::Type("D\r");   // gone at the reason's input
    ASSERT_FALSE(Run());
    EXPECT_EQ(th::Row(24), "Reason : " + std::string(71, ' '));
    EXPECT_EQ(th::AttrAt(1, 24), 0x0F);
    EXPECT_EQ(th::AttrAt(80, 24), 0x0F);
    EXPECT_EQ(th::S().color, 0x0E);   // the reason is typed in yellow
    EXPECT_EQ(th::S().col, 10);
}

TEST_F(Xtra, SelectLineStartsOnTopWrapsAndRestoresTheArrowColumns) {
    Start("StartX = 1\nStartY = 5\nMaxChar = 78\nArrowString = \"@X0E->\"");
    // Short lines start far right of the arrow; this one reaches under it.
    Wall[9] = Line(std::string(78, 'w'), "Long", 0x0C);
    th::Key(KeyUp);   // from the top line up wraps to the bottom one
    try {
        (void)SelectLine();
    } catch (const th::Returned&) {
    }
    // The arrow stands on the bottom line, over its first two characters.
    EXPECT_EQ(th::At(1, 14).ch, '-');
    EXPECT_EQ(th::AttrAt(1, 14), 0x0E);
    // ...and was taken away from the top line: blanks where the line is not.
    EXPECT_EQ(th::At(1, 5).ch, ' ');
    EXPECT_EQ(th::At(2, 5).ch, ' ');

    Start();
    Wall[9] = Line(std::string(78, 'w'), "Long", 0x0C);
    th::Keys({KeyUp, KeyDown, KeyDown, KeyUp, KeyUp});
    th::Type("\r");
    EXPECT_EQ(SelectLine(), 9);
    // Leaving restores the long line's own characters in its colour.
    EXPECT_EQ(th::At(1, 14).ch, 'w');
    EXPECT_EQ(th::AttrAt(1, 14), 0x0C);

    Start();
    th::Type("2\r");
    EXPECT_EQ(SelectLine(), 1);
    Start();
    th::Type("8\r");
    EXPECT_EQ(SelectLine(), 9);
    Start();
    th::LoneEsc();
    EXPECT_EQ(SelectLine(), SelectAborted);
}

TEST_F(Xtra, ReplaceWritesTheEditorsLineIntoTheRecord) {
    Start();
    th::Type("R");
    th::Key(KeyDown);
    th::Type("\rFresh words\r\r");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Text(Wall[1]), "Fresh words");
    EXPECT_EQ(Wall[1].attr[0], 0x07);   // DefaultAttr of the sample settings
    EXPECT_EQ(std::string(Wall[1].writer), "Writer 1");
    EXPECT_EQ(Wall[1].day, 5);
    EXPECT_TRUE(ChangeSaved());
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
}

TEST_F(Xtra, ReplaceAbortedInTheEditorLeavesAnEmptyLine) {
    Start();
    th::Type("R\rab");
    th::LoneEsc();
    th::Type("\r");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Text(Wall[0]), "");
    EXPECT_TRUE(ChangeSaved());
}

TEST_F(Xtra, DeleteWithAnEmptyReason) {
    Start("MaxChar = 78\nDeletedString = \"@X0C[DELETED]\"\nDeletedReasonColor = 4");
    th::Type("D\r\r\r");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Text(Wall[0]), "[DELETED] (no reason given)");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Wall[0].attr[i], 0x0C) << i;
    for (int i = 9; i < 78; ++i) EXPECT_EQ(Wall[0].attr[i], 0x04) << i;
    EXPECT_EQ(std::string(Wall[0].writer), "Writer 0");
    EXPECT_TRUE(ChangeSaved());
    // The reason input allowed 78 - 9 - 3 characters.
    bool asked = false;
    for (const auto& t : th::S().trace) asked |= t == "inputline 66";
    EXPECT_TRUE(asked);
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
}

TEST_F(Xtra, ColourCodesTypedIntoAReasonDisappear) {
    Start("MaxChar = 78\nDeletedString = \"@X0C[DELETED]\"\nDeletedReasonColor = 4");
    th::Type("D\r@X1Fspam\r\r");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Text(Wall[0]), "[DELETED] (spam)");
    for (int i = 9; i < 16; ++i) EXPECT_EQ(Wall[0].attr[i], 0x04) << i;
}

TEST_F(Xtra, NoRoomForAReasonLeavesTheMarkerAlone) {
    std::string marker(76, 'D');
    Start("MaxChar = 78\nDeletedString = \"" + marker + "\"");
    th::Type("D\r\r");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Text(Wall[0]), marker);
    for (const auto& t : th::S().trace) EXPECT_EQ(t.rfind("inputline", 0), std::string::npos) << t;
    EXPECT_TRUE(ChangeSaved());
}

TEST_F(Xtra, ChangeWriterOnAnAnonymousLineKeeps25Characters) {
    Start();
    SetLine(2, Line("Guess who", "Anonymous"));
    th::Type("W22\r");
    th::Type(std::string(30, 'n') + "\r");
    th::Type("\r");
    ASSERT_TRUE(Run());
    EXPECT_EQ(std::string(Wall[2].writer), std::string(25, 'n'));
    EXPECT_EQ(Text(Wall[2]), "Guess who");
    EXPECT_TRUE(ChangeSaved());
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
}

TEST_F(Xtra, ChangeWriterShowsTheCurrentOne) {
    struct Case {
        std::string writer;   // the stored field, all 26 bytes of it when that long
        std::string shown;
    } cases[] = {
        {"Anonymous", "Anonymous                 "},
        // A wall file is not trusted: its control bytes would clear the
        // screen or wait for Enter if they reached the host.
        {"Ev\x0Cil\x09x\x07", "Ev?il?x?                  "},
        {std::string(26, 'Z'), std::string(26, 'Z')},   // no NUL in the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Start();
        Wall[0] = Line("x", "");
        std::memcpy(Wall[0].writer, c.writer.data(), c.writer.size());
        th::Type("W\r");
        EXPECT_FALSE(Run());   // hangs up at the new writer's input
        EXPECT_EQ(th::Row(24).substr(0, 45), "Current : " + c.shown + "   New : ") << th::Dump();
        EXPECT_EQ(th::AttrAt(1, 24), 0x07);
        EXPECT_EQ(th::AttrAt(11, 24), 0x07);
        EXPECT_EQ(th::S().enterWaits, 0);
    }
}

TEST_F(Xtra, AnEmptyWallHasNothingToChoose) {
    Start("NumLines = 0", 0);
    th::Type("RDW\r");
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Unchanged());
}

// The sysop deletes a line after another node posted two: the delete goes
// into the wall file at once, the marker on the line it was put on, wherever
// it moved, both new lines are there, and the wall he sees is that one.
TEST_F(Xtra, ADeleteSurvivesTwoLinesPostedByAnotherNode) {
    Start("MaxChar = 78\nDeletedString = \"@X0C[DELETED]\"");
    std::string original = th::ReadFile("QAXLINE.Q22");
    ASSERT_EQ(original.size(), 10 * sizeof(OnelinerRecord));

    // The other node saves its two lines while the sysop looks at the wall.
    std::string theirs = original.substr(2 * sizeof(OnelinerRecord));
    OnelinerRecord a = Line("Other node one", "Far"), b = Line("Other node two", "Far");
    theirs.append(reinterpret_cast<const char*>(&a), sizeof a);
    theirs.append(reinterpret_cast<const char*>(&b), sizeof b);
    th::WriteFile("QAXLINE.Q22", theirs);

    th::Type("D22\rbye\r\r");   // line 2 as he sees it
    ASSERT_TRUE(Run());
    std::string saved = th::ReadFile("QAXLINE.Q22");
    ASSERT_EQ(saved.size(), 10 * sizeof(OnelinerRecord));
    EXPECT_EQ(saved, std::string(reinterpret_cast<const char*>(Wall), saved.size()));
    EXPECT_NE(th::Dump().find("Other node two"), std::string::npos) << th::Dump();
    auto rec = [&](int i) {
        OnelinerRecord r;
        std::memcpy(&r, saved.data() + i * sizeof r, sizeof r);
        return r;
    };
    EXPECT_EQ(Text(rec(0)), "[DELETED] (bye)");   // line 2 moved up by two
    EXPECT_EQ(std::string(rec(0).writer), "Writer 2");
    EXPECT_EQ(Text(rec(1)), "Line number 3");
    EXPECT_EQ(Text(rec(8)), "Other node one");
    EXPECT_EQ(Text(rec(9)), "Other node two");
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

// Another node's save pushes the line the sysop changes off the wall
// before his change is saved: he is told so on the menu row and sees the
// wall as it now is; the file is the other node's, and the log has the
// dropped change, not a change made.
TEST_F(Xtra, AChangeOfALinePushedOffTheWallIsToldAndDropped) {
    for (const char* keys : {"D\rbye\r", "W\rNew Name\r"}) {
        SCOPED_TRACE(keys);
        th::Reset();
        Start();
        std::string theirs;
        for (int i = 0; i < 10; ++i) {
            OnelinerRecord r = Line("Far line " + std::to_string(i), "Far");
            theirs.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        th::WriteFile("QAXLINE.Q22", theirs);
        std::string told;
        TextAttr toldColor = 0;
        th::S().onEnter = [&] {
            told = th::RowText(24);
            toldColor = th::AttrAt(1, 24);
        };
        th::Type(keys);
        th::Type("\r\r");   // past the message; Done
        ASSERT_TRUE(Run());
        EXPECT_EQ(told, "That line was pushed off the wall, nothing changed. Press [ENTER] to continue");
        EXPECT_EQ(toldColor, 0x0C);
        EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), theirs);
        EXPECT_EQ(Shown(), theirs);
        EXPECT_NE(th::Dump().find("Far line 9"), std::string::npos) << th::Dump();
        EXPECT_FALSE(WallHasUnsavedChanges());
        EXPECT_EQ(th::S().logs,
                  std::vector<std::string>{"QAXLine : A line changed by the sysop has left the wall, change dropped"});
    }
}

}  // namespace
