// qaxline --check on small system directories of real files: the exact
// lines it prints and its exit status, and that it writes nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Check.h"

namespace {

namespace fs = std::filesystem;

// A file beside the INI: written as given, made a directory, or (for one of
// the screen files every case has) left out.
struct File {
    std::string name;
    std::string bytes;
    enum Kind { Regular, Directory, Absent } kind = Regular;
};

struct Case {
    const char* what;
    std::string ini;                  // first in the file, from line 1
    std::vector<std::string> omit;    // keys of the clean rest left out
    std::vector<File> files;
    std::vector<std::string> lines;   // printed, "DIR/" for the directory
    int status;
};

std::string Lower(std::string s) {
    for (char& ch : s) ch = char(std::tolower(uint8_t(ch)));
    return s;
}

// The rest of a clean INI: the required keys and a wall that fits. A key
// the case sets itself, or omits, is left out.
std::string CleanRest(const std::string& caseIni, const std::vector<std::string>& omit) {
    std::vector<std::pair<std::string, std::string>> keys = {
        {"NumLines", "10"}, {"MaxChar", "70"}, {"MinChar", "1"}, {"StartX", "5"}, {"StartY", "5"}};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            keys.push_back({"FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "]", std::to_string(i + 8)});
    std::string rest;
    for (const auto& [key, value] : keys) {
        bool set = Lower(caseIni).find(Lower(key) + " =") != std::string::npos;
        for (const std::string& o : omit) set = set || o == key;
        if (!set) rest += key + " = " + value + "\n";
    }
    return rest;
}

class CheckTest : public ::testing::Test {
  protected:
    std::string dir;   // with its final '/'

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qaxcheck.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + name, std::ios::binary) << bytes;
    }

    void Lay(const Case& c) {
        Write("QAXLINE.INI", c.ini + CleanRest(c.ini, c.omit));
        std::map<std::string, bool> screens = {{"QLMAIN.ANS", true}, {"QLSTATS.ANS", true}};
        for (const File& f : c.files) {
            screens[f.name] = false;
            if (f.kind == File::Regular) Write(f.name, f.bytes);
            if (f.kind == File::Directory) fs::create_directory(dir + f.name);
        }
        for (const auto& [name, wanted] : screens)
            if (wanted) Write(name, "\x1b[2J screen\r\n");
    }

    // What --check prints for the directory, and its status.
    std::vector<std::string> Check(const std::string& system, int* status, const std::string& screens = "") {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        *status = RunCheck(system, screens, out);
        std::fclose(out);
        std::vector<std::string> lines;
        std::istringstream in(std::string(text, size));
        std::free(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The lines of a case with DIR/ for the directory.
    std::vector<std::string> Expected(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (std::string l : lines) {
            for (size_t at; (at = l.find("DIR/")) != std::string::npos;) l.replace(at, 4, dir);
            out.push_back(l);
        }
        return out;
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(dir);
            fs::create_directory(dir);
            Lay(c);
            int status = -1;
            EXPECT_EQ(Check(dir, &status), Expected(c.lines));
            EXPECT_EQ(status, c.status);
        }
    }
};

const std::string kClean = "QAXLINE.INI: no problems found";

std::vector<std::string> AllFadeKeys() {
    std::vector<std::string> keys;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) keys.push_back("FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "]");
    return keys;
}
const std::string kConfigError = "a run stops with \"Configuration error (QAXLINE.INI)\"";

TEST_F(CheckTest, Keys) {
    RunCases({
        {"a clean file", "", {}, {}, {kClean}, 0},
        {"unknown keys, near a known one or not",
         "NumLnes = 10\nfadecolour[0][0] = 3\nColourOfTheSky = blue\nnumlines = 9\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: unknown key NumLnes, ignored (did you mean NumLines?)",
          "QAXLINE.INI:2: warning: unknown key fadecolour[0][0], ignored (did you mean FadeColor[0][0]?)",
          "QAXLINE.INI:3: warning: unknown key ColourOfTheSky, ignored", "QAXLINE.INI: 3 warnings"},
         1},
        {"a key again, in another case",
         "[Wall]\nNumLines = 10\n; more\nNUMLINES = 12\nnumlines = 14\n",
         {},
         {},
         {"QAXLINE.INI:4: warning: NumLines again: the first one, line 2, is the one read",
          "QAXLINE.INI:5: warning: NumLines again: the first one, line 2, is the one read", "QAXLINE.INI: 2 warnings"},
         1},
        {"the required keys missing",
         "",
         {"NumLines", "FadeColor[0][0]", "FadeColor[7][3]"},
         {},
         {"QAXLINE.INI: error: the required key NumLines is missing: " + kConfigError,
          "QAXLINE.INI: error: the required keys FadeColor[0][0] and FadeColor[7][3] are missing: " + kConfigError,
          "QAXLINE.INI: 2 errors"},
         3},
        {"the palettes missing, all or in runs",
         "",
         {"FadeColor[0][0]", "FadeColor[0][1]", "FadeColor[0][2]", "FadeColor[3][1]", "FadeColor[7][2]",
          "FadeColor[7][3]"},
         {},
         {"QAXLINE.INI: error: the required keys FadeColor[0][0] to FadeColor[0][2], FadeColor[3][1] and "
          "FadeColor[7][2] to FadeColor[7][3] are missing: " + kConfigError,
          "QAXLINE.INI: 1 error"},
         3},
        {"no palette at all", "", AllFadeKeys(), {},
         {"QAXLINE.INI: error: the required keys FadeColor[0][0] to FadeColor[7][3] are missing: " + kConfigError,
          "QAXLINE.INI: 1 error"},
         3},
        {"lines that are no setting",
         "this is not a setting\n[unclosed\n  = value\n[Section] ; fine\nAnonStr = \"Add one\n; a comment\n"
         "AnonStr = \"\n" + std::string(70, 'x') + "\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: 'this is not a setting' is no setting (it has no '='): ignored",
          "QAXLINE.INI:2: warning: '[unclosed' opens a section it does not close (no ']'): ignored",
          "QAXLINE.INI:3: warning: '= value' has no key before its '=': ignored",
          "QAXLINE.INI:5: warning: 'AnonStr = \"Add one' opens a quote it does not close: the value is read as it "
          "stands, quote and all",
          "QAXLINE.INI:7: warning: 'AnonStr = \"' opens a quote it does not close: the value is read as it stands, "
          "quote and all",
          "QAXLINE.INI:7: warning: AnonStr again: the first one, line 5, is the one read",
          "QAXLINE.INI:8: warning: '" + std::string(60, 'x') + "...' is no setting (it has no '='): ignored",
          "QAXLINE.INI: 7 warnings"},
         1},
    });
}

TEST_F(CheckTest, Values) {
    RunCases({
        {"numbers that don't read as written",
         "NumLines = 12abc\nStartX = abc\nStartY =\nMaxChar = 300\nMinFadeSpeed = 70000\nLevelXtra = -1\n"
         "MinChar = 00012\nLevel2Add = +20\nLDelay = 0020\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: NumLines '12abc' is not a number: it reads as 12",
          "QAXLINE.INI:2: warning: StartX 'abc' is not a number: it reads as 0",
          "QAXLINE.INI:2: warning: a line of 44 characters stands in columns 0-43 (StartX + MaxChar/2 - length/2): it "
          "is drawn from column 1",
          "QAXLINE.INI:3: warning: StartY has no value: it reads as 0",
          "QAXLINE.INI:3: warning: StartY 0 puts the wall's first line on row 0, above the screen: it is drawn on "
          "row 1, where the second line covers it",
          "QAXLINE.INI:4: warning: MaxChar 300 does not fit in 8 bits (0-255): it reads as 44",
          "QAXLINE.INI:5: warning: MinFadeSpeed 70000 does not fit in 16 bits (0-65535): it reads as 4464",
          "QAXLINE.INI:6: warning: LevelXtra -1 does not fit in 16 bits (0-65535): it reads as 65535",
          "QAXLINE.INI:7: warning: MinChar '00012' is longer than the 4 characters read: it reads as 1",
          "QAXLINE.INI: 9 warnings"},
         1},
        {"switches whose value reads like off",
         "AllowAnonymous = No\nAllowMacros = OFF\nNoBlink = False\nStripDigits = 0\nAllowAlias = Yes\nAliasMode =\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: AllowAnonymous = No: this switches AllowAnonymous on; remove or comment out the "
          "line to switch it off",
          "QAXLINE.INI:2: warning: AllowMacros = OFF: this switches AllowMacros on; remove or comment out the line "
          "to switch it off",
          "QAXLINE.INI:3: warning: NoBlink = False: this switches NoBlink on; remove or comment out the line to "
          "switch it off",
          "QAXLINE.INI:4: warning: StripDigits = 0: this switches StripDigits on; remove or comment out the line to "
          "switch it off",
          "QAXLINE.INI: 4 warnings"},
         1},
        {"texts cut to their fields, characters and tables",
         "MenuNormNo = " + std::string(85, 'n') + "\nArrowString = \"" + std::string(30, '>') +
             "\"\nAnonStr = " + std::string(26, 'a') + "\nEnterPrompt = " + std::string(126, 'e') +
             "\nStripChar = *xyz\nMacroChar = |\nAltUpperCase = ABC\nAltLowerCase = " + std::string(30, 'z') + "\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: MenuNormNo is cut to 79 characters (it has 85)",
          "QAXLINE.INI:1: warning: MenuPosNo 0 is off the row (columns 1-80): it is drawn from column 1",
          "QAXLINE.INI:2: warning: ArrowString is cut to 24 characters (it has 30)",
          "QAXLINE.INI:3: warning: AnonStr is cut to 25 characters (it has 26)",
          "QAXLINE.INI:4: warning: EnterPrompt is 126 characters wide, more than the 80 of a row: centred under the "
          "statistics it runs onto the next row",
          "QAXLINE.INI:4: warning: EnterPrompt, centred on row 24 after a post (126 wide at column 1), runs to column "
          "126, past the end of row 24: the screen scrolls up",
          "QAXLINE.INI:4: warning: EnterPrompt (126 wide) after the message that a line could not be saved (49) on "
          "row 24 runs to column 175, past the end of row 24: the screen scrolls up",
          "QAXLINE.INI:5: warning: StripChar '*xyz': only its first character, '*', is read",
          "QAXLINE.INI:7: warning: AltUpperCase has 3 characters, not 26: the letters D-Z keep their form",
          "QAXLINE.INI:8: warning: AltLowerCase has 30 characters: only the first 26 are used, one for each letter "
          "a-z",
          "QAXLINE.INI: 10 warnings"},
         1},
        {"colour codes not hex or cut short",
         "PromptText = \"@X0gAdd @X1f? @XZZ!\"\nAddPromptText = \"Post as@X0\"\nWriterLine = " +
             std::string(75, 'w') + "@X0F\nMenuHighNo = @X1F No @X\nDeletedString = \"@x0C[gone]@X0C\"\n"
             "PromptPos = 2\nAddPromptPos = 2\nMenuPosNo = 40\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: PromptText: the colour code '@X0g' is not two hex digits (0-9, A-F): it sets 0x30",
          "QAXLINE.INI:1: warning: PromptText: the colour code '@X1f' is not two hex digits (0-9, A-F): it sets 0x3F",
          "QAXLINE.INI:1: warning: PromptText: the colour code '@XZZ' is not two hex digits (0-9, A-F): it sets 0x53",
          "QAXLINE.INI:2: warning: AddPromptText ends in a colour code cut short, '@X0', which sets no colour",
          "QAXLINE.INI:4: warning: MenuHighNo ends in a colour code cut short, '@X', which sets no colour",
          "QAXLINE.INI: 5 warnings"},
         1},
        {"a code the cut to the field makes short",
         "MenuNormAdd = \"" + std::string(76, 'a') + "@X0F\"\nMenuPosAdd = 1\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: MenuNormAdd is cut to 79 characters (it has 80)",
          "QAXLINE.INI:1: warning: MenuNormAdd ends in a colour code cut short, '@X0', which sets no colour (the text "
          "is cut there)",
          "QAXLINE.INI: 2 warnings"},
         1},
    });
}

TEST_F(CheckTest, ValuesOutOfTheirRanges) {
    RunCases({
        {"each range",
         "NumLines = 30\nDefaultColorMode = 4\nDefaultFadePalette = 8\nCensorMode = 6\nShowMode = 5\n"
         "DefaultSel = 7\nAddDefaultSel = 4\nAltCharSet = Yes\nOperatingSystem = 7\nRewardTime = 40000\n",
         {},
         {{"QAXLINE.CEN", "darn\n"}},
         {"QAXLINE.INI:1: warning: NumLines 30: the wall holds at most 24 lines, and shows 24",
          "QAXLINE.INI:2: warning: DefaultColorMode 4 is no mode (0-3): the editor starts in FreeColor with "
          "DefaultAttr, as with 0",
          "QAXLINE.INI:3: warning: DefaultFadePalette 8 is no palette (0-7): with DefaultColorMode 3 the editor "
          "starts with palette 0",
          "QAXLINE.INI:4: warning: CensorMode 6 is no mode (0-5, 8, 9): the words of QAXLINE.CEN are found and "
          "logged, but left as they are",
          "QAXLINE.INI:5: warning: ShowMode 5 is no mode (0-4, 9): the wall first appears without its lines",
          "QAXLINE.INI:6: warning: DefaultSel 7 is no item (0-3, 9): the main menu starts on item 0, No",
          "QAXLINE.INI:7: warning: AddDefaultSel 4 is no item (0-3, 9): the add menu starts on item 0, Real",
          "QAXLINE.INI:8: warning: AltCharSet 'Yes' is not a number: it reads as 0, and 0 converts no line",
          "QAXLINE.INI:9: warning: OperatingSystem '7' reads as 7, outside 0-4: idle time is given back as with 0",
          "QAXLINE.INI:10: warning: RewardTime 40000 is taken as -25536: a caller who posts a line loses 25536 "
          "minutes",
          "QAXLINE.INI:14: warning: the wall's 24 lines take rows 5-28, but row 24 is the menu row: the last 5 lines "
          "are lost under it",
          "QAXLINE.INI: 11 warnings"},
         1},
        {"the ends of the ranges",
         "NumLines = 23\nStartY = 1\nDefaultColorMode = 3\nDefaultFadePalette = 7\nCensorMode = 9\nShowMode = 9\n"
         "DefaultSel = 9\nAddDefaultSel = 3\nAltCharSet = 2\nOperatingSystem = 4\nRewardTime = 32767\n"
         "EnterPrompt = Enter\n",
         {},
         {{"QAXLINE.CEN", "darn\n"}},
         {kClean},
         0},
        {"the operating system left empty, a letter, two digits",
         "OperatingSystem =\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: OperatingSystem has no value: it reads as 208, outside 0-4: idle time is given "
          "back as with 0",
          "QAXLINE.INI: 1 warning"},
         1},
        {"the operating system two digits", "OperatingSystem = 12\n", {}, {},
         {"QAXLINE.INI:1: warning: OperatingSystem '12': only its first character, '1', is read",
          "QAXLINE.INI: 1 warning"},
         1},
    });
}

TEST_F(CheckTest, Screen) {
    RunCases({
        {"the wall into the menu row, a line past column 80",
         "NumLines = 12\nStartY = 14\nStartX = 20\nMaxChar = 70\n",
         {},
         {},
         {"QAXLINE.INI:2: warning: the wall's 12 lines take rows 14-25, but row 24 is the menu row: the last 2 lines "
          "are lost under it",
          "QAXLINE.INI:3: warning: a line of 70 characters stands in columns 20-89 (StartX + MaxChar/2 - length/2): "
          "past column 80 it runs onto the next row",
          "QAXLINE.INI: 2 warnings"},
         1},
        {"a wall of one line on the menu row, lines from column 0",
         "NumLines = 1\nStartY = 24\nStartX = 0\nMaxChar = 50\n",
         {},
         {},
         {"QAXLINE.INI:2: warning: the wall's 1 line takes row 24, but row 24 is the menu row: its one line is "
          "lost under it",
          "QAXLINE.INI:3: warning: a line of 50 characters stands in columns 0-49 (StartX + MaxChar/2 - length/2): it "
          "is drawn from column 1",
          "QAXLINE.INI: 2 warnings"},
         1},
        {"the wall below the screen", "StartY = 40\n", {}, {},
         {"QAXLINE.INI:1: warning: the wall's 10 lines take rows 40-49, but row 24 is the menu row: all 10 lines are "
          "lost under it",
          "QAXLINE.INI: 1 warning"},
         1},
        {"the wall from row 20", "StartY = 20\n", {}, {},
         {"QAXLINE.INI:1: warning: the wall's 10 lines take rows 20-29, but row 24 is the menu row: the last 6 lines "
          "are lost under it",
          "QAXLINE.INI: 1 warning"},
         1},
        {"MaxChar above what a line holds, MinChar above it",
         "MaxChar = 100\nMinChar = 80\nStartX = 1\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: MaxChar 100: a line holds at most 79 characters, and the editor stops there",
          "QAXLINE.INI:2: error: MinChar 80 is above the 79 characters a line holds: no line can be posted",
          "QAXLINE.INI:3: warning: a line of 79 characters stands in columns 12-90 (StartX + MaxChar/2 - length/2): "
          "past column 80 it runs onto the next row",
          "QAXLINE.INI: 1 error, 2 warnings"},
         3},
        {"MinChar above MaxChar", "MaxChar = 40\nMinChar = 41\n", {}, {},
         {"QAXLINE.INI:2: error: MinChar 41 is above MaxChar 40: no line can be posted", "QAXLINE.INI: 1 error"}, 3},
        {"no MaxChar", "", {"MaxChar"}, {},
         {"QAXLINE.INI: error: MaxChar is 0: the editor takes no character, so no line can be posted",
          "QAXLINE.INI: 1 error"},
         3},
        {"the main menu: overlaps, off the row, to the row's end and past it",
         "PromptText = \"@X0BAdd one ?\"\nPromptPos = 2\nMenuNormNo = \" No \"\nMenuHighNo = \"@X1F No \"\n"
         "MenuPosNo = 10\nMenuNormAdd = \" Add \"\nMenuPosAdd = 14\nMenuNormWriters = \" Writers \"\n"
         "MenuPosWriters = 0\nMenuNormStats = \" Stats \"\nMenuPosStats = 74\n",
         {},
         {},
         {"QAXLINE.INI:5: warning: the main menu's No item (columns 10-13) overlaps its prompt (columns 2-10)",
          "QAXLINE.INI:9: warning: MenuPosWriters 0 is off the row (columns 1-80): it is drawn from column 1",
          "QAXLINE.INI:9: warning: the main menu's Writers item (columns 1-9) overlaps its prompt (columns 2-10)",
          "QAXLINE.INI:11: warning: the main menu's Stats item (7 wide at column 74) ends on column 80 of row 24, a "
          "cell the terminal host never writes: its last character is not shown",
          "QAXLINE.INI: 4 warnings"},
         1},
        {"the add menu: items over each other, past the row",
         "AddPromptText = Post as\nAddPromptPos = 1\nAddMenuNormReal = \" Real \"\nAddMenuPosReal = 20\n"
         "AddMenuNormAlias = \" Alias \"\nAddMenuHighAlias = \"@X1F  Alias  \"\nAddMenuPosAlias = 24\n"
         "AddMenuNormExit = \" Exit \"\nAddMenuPosExit = 300\n",
         {},
         {},
         {"QAXLINE.INI:7: warning: the add menu's Alias item (columns 24-32) overlaps its Real item (columns 20-25)",
          "QAXLINE.INI:9: warning: AddMenuPosExit 300 is off the row (columns 1-80): it is drawn from column 80",
          "QAXLINE.INI:9: warning: the add menu's Exit item (6 wide at column 80) runs to column 85, past the end of "
          "row 24: the screen scrolls up",
          "QAXLINE.INI: 3 warnings"},
         1},
        {"EnterPrompt after the reward, WriterLine, DeletedString",
         "RewardTime = 10\nEnterPrompt = \"@X0FPress @X0E[ENTER]@X0F to go on, please\"\nWriterLine = " + std::string(81, 'w') +
             "\nDeletedString = \"@X0C" + std::string(67, 'd') + "\"\n",
         {},
         {},
         {"QAXLINE.INI:2: warning: EnterPrompt (30 wide) after the reward text (50) on row 24 ends on column 80 of "
          "row 24, a cell the terminal host never writes: its last character is not shown",
          "QAXLINE.INI:3: warning: WriterLine (81 wide from column 1 of row 24) runs to column 81, past the end of "
          "row 24: the screen scrolls up",
          "QAXLINE.INI:4: warning: DeletedString is 67 characters wide: MaxChar 70 leaves no room for the reason "
          "(that needs MaxChar 71), so a deleted line is DeletedString alone",
          "QAXLINE.INI: 3 warnings"},
         1},
    });
}

// The censor's word list: six lines of its own (seven words, one line
// empty), then n7 to n53, so that n51, n52 and n53 are never read.
std::string CensorWords() {
    std::string words = "darn\r\nsupercalifragilisticexpialidocious\r\n \t\r\n\r\nheck \nabcdefghijklmnopqrs\n";
    for (int line = 7; line <= 53; ++line) words += "n" + std::to_string(line) + "\n";
    return words;
}

TEST_F(CheckTest, FilesBesideTheIni) {
    const std::string blank = ": it is passed over (and logged), and ";
    RunCases({
        {"the censor's words",
         "CensorMode = 1\n",
         {},
         {{"QAXLINE.CEN", CensorWords()}},
         {"QAXLINE.CEN:2: warning: 'supercalifragilisticexpialidocious' is 34 characters long, more than the 19 of a "
          "word the censor reads: it looks for 'supercalifragilisti' and 'cexpialidocious' instead",
          "QAXLINE.CEN:3: warning: a line of blanks only, which the censor takes as a word: blanks in posted lines "
          "are censored",
          "QAXLINE.CEN:5: warning: 'heck ' has blanks at its ends, which the censor takes as part of the word",
          "QAXLINE.CEN:51: warning: the censor reads only the first 50 words: 'n51' and the 2 after it are never "
          "looked for",
          "QAXLINE.INI: 4 warnings"},
         1},
        {"a word of 40 characters, the last line without its end",
         "",
         {},
         {{"QAXLINE.CEN", "ok\n" + std::string(40, 'W')}},
         {"QAXLINE.CEN:2: warning: '" + std::string(40, 'W') +
              "' is 40 characters long, more than the 19 of a word the censor reads: it looks for '" +
              std::string(19, 'w') + "', '" + std::string(19, 'w') + "' and 'ww' instead",
          "QAXLINE.INI: 1 warning"},
         1},
        {"a word list of more than 1 MiB, one line of it as long",
         "",
         {},
         {{"QAXLINE.CEN", "ok\n" + std::string(1 << 20, 'w')}},
         {"QAXLINE.CEN: warning: 1048579 bytes, more than the 1 MiB a word list may have: a run reads only its first "
          "1 MiB (and logs it)",
          "QAXLINE.CEN:2: warning: '" + std::string(60, 'w') +
              "...' is 1048573 characters long, more than the 19 of a word the censor reads: it looks for '" +
              std::string(19, 'w') + "', '" + std::string(19, 'w') + "', '" + std::string(19, 'w') + "', '" +
              std::string(19, 'w') + "' and 55185 pieces more instead",
          "QAXLINE.CEN:2: warning: the censor reads only the first 50 words: '" + std::string(19, 'w') +
              "' and the 55139 after it are never looked for",
          "QAXLINE.INI: 3 warnings"},
         1},
        {"a censor mode without its words",
         "CensorMode = 2\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: CensorMode 2, but there is no QAXLINE.CEN: no word is censored",
          "QAXLINE.INI: 1 warning"},
         1},
        {"the word list a directory",
         "",
         {},
         {{"QAXLINE.CEN", "", File::Directory}},
         {"QAXLINE.CEN: warning: can't be read (a directory): no word is censored", "QAXLINE.INI: 1 warning"},
         1},
        {"a screen file a directory, the other missing",
         "",
         {},
         {{"QLMAIN.ANS", "", File::Directory}, {"QLSTATS.ANS", "", File::Absent}},
         {"QLMAIN.ANS: warning: a directory, not a screen file" + blank + "the wall is drawn on a blank screen",
          "QLSTATS: warning: neither QLSTATS.ANS nor QLSTATS.ASC is in DIR/: the statistics are drawn on a blank "
          "screen",
          "QAXLINE.INI: 2 warnings"},
         1},
        {"a screen file in another case, one too large",
         "",
         {},
         {{"QLMAIN.ANS", "", File::Absent},
          {"qlmain.asc", "the frame\r\n"},
          {"QLSTATS.ANS", std::string((1 << 20) + 1, 'x')}},
         {"QLSTATS.ANS: warning: 1048577 bytes, more than the 1 MiB a screen file may have" + blank +
              "the statistics are drawn on a blank screen",
          "QAXLINE.INI: 1 warning"},
         1},
    });
}

// The flood limits are keys a run knows, read with the run's lookup; limits
// that can't work as set, and ban lines a run skips, are told.
TEST_F(CheckTest, FloodLimitsAndTheBanList) {
    RunCases({
        {"limits that work", "PostInterval = 10\nPostsPerDay = 5\nNoDuplicates = Yes\nLevelXtra = 100\n", {}, {},
         {"QAXLINE.INI: no problems found"}, 0},
        {"a limit misspelt, one that wraps",
         "PostIntervall = 10\nWallShare = 70000\nLevelXtra = 100\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: unknown key PostIntervall, ignored (did you mean PostInterval?)",
          "QAXLINE.INI:2: warning: WallShare 70000 does not fit in 16 bits (0-65535): it reads as 4464",
          "QAXLINE.INI:2: warning: WallShare 4464 is never reached on a wall of 10 lines",
          "QAXLINE.INI: 3 warnings"},
         1},
        {"limits that can't work",
         "PostInterval = 2000\nPostsPerDay = 5\nLevelXtra = 100\n",
         {},
         {},
         {"QAXLINE.INI:1: warning: PostInterval 2000 is more than a day: taken as 1440 minutes",
          "QAXLINE.INI:2: warning: PostsPerDay 5 is never reached: PostInterval 2000 lets a caller post 1 times a day",
          "QAXLINE.INI: 2 warnings"},
         1},
        {"every caller a sysop, LevelXtra left out",
         "; the limits\nNoDuplicates = Yes\n",
         {},
         {},
         {"QAXLINE.INI:2: warning: LevelXtra 0 makes every caller a sysop, whom the limits do not hold (set "
          "LimitSysop or LevelXtra)",
          "QAXLINE.INI: 1 warning"},
         1},
        {"a ban list with a line a run skips",
         "",
         {},
         {{"QAXLINE.BAN", "# who may not post\nSpammer\n10.0.0.0/99\n"}},
         {"QAXLINE.BAN:3: warning: not a prefix length after the /: 10.0.0.0/99, skipped", "QAXLINE.INI: 1 warning"},
         1},
    });
}

TEST_F(CheckTest, ScreenFilesInTheirOwnDirectory) {
    Lay(Case{"", "", {}, {{"QLMAIN.ANS", "", File::Absent}, {"QLSTATS.ANS", "", File::Absent}}, {}, 0});
    const std::string screens = dir + "screens";
    fs::create_directory(screens);
    std::ofstream(screens + "/QLMAIN.ANS") << "frame";
    std::ofstream(screens + "/QlStats.Asc") << "graph";
    int status = -1;
    EXPECT_EQ(Check(dir, &status, screens), std::vector<std::string>{kClean});
    EXPECT_EQ(status, 0);
}

// The compiled copy, DOS stamps of the INI's time, 2020-06-15 12:00:00 in
// the zone of the test.
class CheckCacheTest : public CheckTest {
  protected:
    std::string oldTz;
    bool hadTz = false;
    void SetUp() override {
        CheckTest::SetUp();
        if (const char* tz = std::getenv("TZ")) hadTz = true, oldTz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz) setenv("TZ", oldTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        CheckTest::TearDown();
    }
};

std::string Bcf(uint8_t mark, uint16_t date, uint16_t time, size_t size = 2036) {
    std::string b(size, '\0');
    b[0] = char(mark);
    b[1] = char(date & 0xFF), b[2] = char(date >> 8), b[3] = char(time & 0xFF), b[4] = char(time >> 8);
    return b;
}

TEST_F(CheckCacheTest, ACopyNewerThanTheIniIsOneARunWouldUseInstead) {
    const uint16_t iniDate = (40 << 9) | (6 << 5) | 15, iniTime = 12 << 11;
    struct CacheCase {
        const char* what;
        std::string bcf;
        std::vector<std::string> lines;
        int status;
    };
    const CacheCase cases[] = {
        {"compiled from this INI", Bcf(0x16, iniDate, iniTime), {kClean}, 0},
        {"older than the INI", Bcf(0x16, iniDate, iniTime - 1), {kClean}, 0},
        {"newer, but not compiled", Bcf(0x00, iniDate + 1, iniTime), {kClean}, 0},
        {"newer, but short", Bcf(0x16, iniDate + 1, iniTime, 2035), {kClean}, 0},
        {"newer by two seconds",
         Bcf(0x16, iniDate, iniTime + 1),
         {"QAXLINE.BCF: error: compiled from a QAXLINE.INI of 2020-06-15 12:00:02, newer than this one (2020-06-15 "
          "12:00:00): QAXLINE.INI will be ignored until QAXLINE.BCF is deleted",
          "QAXLINE.INI: 1 error"},
         3},
        {"newer by a century",
         Bcf(0x16, (120 << 9) | (1 << 5) | 1, (10 << 11) | (30 << 5)),
         {"QAXLINE.BCF: error: compiled from a QAXLINE.INI of 2100-01-01 10:30:00, newer than this one (2020-06-15 "
          "12:00:00): QAXLINE.INI will be ignored until QAXLINE.BCF is deleted",
          "QAXLINE.INI: 1 error"},
         3},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.what);
        Lay(Case{"", "", {}, {{"QAXLINE.BCF", c.bcf}}, {}, 0});
        const timespec times[2] = {{1592222400, 0}, {1592222400, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir + "QAXLINE.INI").c_str(), times, 0), 0);
        int status = -1;
        EXPECT_EQ(Check(dir, &status), c.lines);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(CheckTest, NoIniToLookAtIsOneLineAndStatusThree) {
    struct Unusable {
        const char* what;
        std::string system;
        std::string line;
    };
    fs::create_directory(dir + "empty");
    fs::create_directory(dir + "dir");
    fs::create_directory(dir + "dir/QAXLINE.INI");
    std::string deep = dir;
    while (deep.size() < 120) deep += "deeper/";
    fs::create_directories(deep);
    std::ofstream(deep + "QAXLINE.INI") << "NumLines = 10\n";
    fs::create_directory(dir + "huge");
    std::ofstream(dir + "huge/QAXLINE.INI") << "NumLines = 10\n";
    fs::resize_file(dir + "huge/QAXLINE.INI", 2ull << 30);
    std::vector<Unusable> cases = {
        {"no INI", dir + "empty", "QAXLINE.INI: error: not found in " + dir + "empty/"},
        {"an INI that is a directory", dir + "dir/", "QAXLINE.INI: error: can't be read (a directory)"},
        {"no system directory", dir + "none",
         "QAXLINE.INI: error: can't use the system directory " + dir + "none/ (not found)"},
        {"an INI of 2 GiB", dir + "huge",
         "QAXLINE.INI: error: 2147483648 bytes, more than the 1 MiB a settings file may have: a run stops with "
         "\"Configuration error (QAXLINE.INI)\""},
        {"a path a run cuts short", deep,
         "QAXLINE.INI: error: the system directory's path is too long: a run finds no QAXLINE.INI in it"},
    };
    if (geteuid() == 0) {
        // Root, in another user's directory, follows no link of his out of it.
        fs::create_directory(dir + "secret");
        fs::permissions(dir + "secret", fs::perms::owner_all);
        std::ofstream(dir + "secret/QAXLINE.INI") << "NumLines = 10\n";
        fs::create_directory(dir + "his");
        fs::create_symlink(dir + "secret/QAXLINE.INI", dir + "his/QAXLINE.INI");
        EXPECT_EQ(lchown((dir + "his/QAXLINE.INI").c_str(), 65534, 65534), 0);
        EXPECT_EQ(chown((dir + "his").c_str(), 65534, 65534), 0);
        cases.push_back({"a link root may not follow", dir + "his",
                         "QAXLINE.INI: error: can't be read (a symlink out of the directory or to another owner's file)"});
    }
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        EXPECT_EQ(Check(c.system, &status), std::vector<std::string>{c.line});
        EXPECT_EQ(status, 3);
    }
}

// The sample board is clean as shipped.
TEST_F(CheckTest, TheSampleBoardIsClean) {
    int status = -1;
    EXPECT_EQ(Check(QAX_BOARD_DIR, &status), std::vector<std::string>{kClean});
    EXPECT_EQ(status, 0);
}

// Every name in the directory with its size and modification time.
std::map<std::string, std::string> Listing(const std::string& dir) {
    std::map<std::string, std::string> listing;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st;
        EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
        listing[entry.path().filename()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
    }
    return listing;
}

// A run would compile the INI into QAXLINE.BCF, keep the caller's name in
// QAXHOST.LST and log; the check does none of it.
TEST_F(CheckTest, WritesNothing) {
    const std::vector<Case> dirs = {
        {"the board's files and a stale copy", "", {}, {{"QAXLINE.BCF", Bcf(0x16, 1, 1)}}, {}, 0},
        {"a broken INI", "NumLnes = 3\nMaxChar = 300\n", {"NumLines"}, {{"QAXLINE.CEN", CensorWords()}}, {}, 0},
    };
    for (const Case& c : dirs) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const auto& entry : fs::directory_iterator(QAX_BOARD_DIR)) fs::copy(entry.path(), dir);
        Lay(c);
        const auto before = Listing(dir);
        int status = -1;
        Check(dir, &status);
        EXPECT_EQ(Listing(dir), before);
    }
}

// Who may write what a run writes: the user who runs the check, and when
// that is root, the owner of the system directory, as whom the BBS runs it.
TEST_F(CheckTest, WhoMayWriteTheDirectory) {
    Lay(Case{"", "", {}, {{"QAXLINE.STF", ""}, {"QAXLINE.Q22", ""}}, {}, 0});
    chmod((dir + "QAXLINE.Q22").c_str(), 0600);
    chmod(dir.c_str(), 0755);
    const uid_t nobody = 65534;
    const std::string name = getpwuid(geteuid() == 0 ? nobody : geteuid())->pw_name;
    const std::string stf = "QAXLINE.STF: warning: can't be written by " + name;
    const std::string because = ": the statistics miss every line posted";
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
        int status = -1;
        EXPECT_EQ(Check(dir, &status),
                  (std::vector<std::string>{
                      dir + ": error: the system directory can't be written by " + name +
                          ", who runs this check (permission denied): no line can be saved to the wall (its lock and "
                          "its new copy are made there)",
                      "QAXLINE.INI: 1 error"}));
        EXPECT_EQ(status, 3);
        return;
    }
    // Root, on a directory the BBS's user owns: the files root left there.
    ASSERT_EQ(chown(dir.c_str(), nobody, gid_t(-1)), 0);
    int status = -1;
    EXPECT_EQ(Check(dir, &status),
              (std::vector<std::string>{
                  "QAXLINE.Q22: error: can't be read by " + name +
                      ", the owner of the system directory (by its permissions): a run shows an empty wall and saves "
                      "nothing to it",
                  stf + ", the owner of the system directory (by its permissions)" + because,
                  "QAXLINE.INI: 1 error, 1 warning"}));
    EXPECT_EQ(status, 3);

    // That user running the check: a directory of root's he can't write.
    ASSERT_EQ(chown(dir.c_str(), 0, gid_t(-1)), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(99);
        std::FILE* f = fdopen(out[1], "w");
        _exit(RunCheck(dir, "", f));
    }
    close(out[1]);
    std::string printed;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, size_t(n));
    close(out[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 3);
    EXPECT_EQ(printed, dir + ": error: the system directory can't be written by " + name +
                           ", who runs this check (permission denied): no line can be saved to the wall (its lock "
                           "and its new copy are made there)\n"
                           "QAXLINE.Q22: error: can't be read by " + name +
                           ", who runs this check (permission denied): a run shows an empty wall and saves nothing to "
                           "it\n" +
                           stf + ", who runs this check (permission denied)" + because + "\nQAXLINE.INI: 2 errors, 1 warning\n");
}

}  // namespace
