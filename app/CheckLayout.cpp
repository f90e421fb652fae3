// qaxline --check: where the settings put things on the 80x24 screen, by
// the run's own placement and the display's own visible length.
#include <algorithm>
#include <string>

#include "app/CheckState.h"
#include "flow/Flow.h"
#include "screen/ColorText.h"
#include "screen/MenuRow.h"
#include "store/Wall.h"
#include "sysop/Xtra.h"
#include "viewers/WallView.h"

namespace {

constexpr int kColumns = 80;
constexpr int kLineCapacity = int(sizeof(OnelinerRecord::text)) - 1;   // what a wall line holds

std::string Num(long n) { return std::to_string(n); }

std::string Span(const char* unit, int first, int last) {
    return first == last ? std::string(unit) + " " + Num(first) : std::string(unit) + "s " + Num(first) + "-" + Num(last);
}

// The first line of those given that is in the INI.
int LineOfFirst(const CheckState& c, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (int line = LineOf(c, k)) return line;
    return 0;
}

// A text on the menu row whose last column is `last`: the terminal host
// never writes the row's last cell, and what goes on past it scrolls.
void MenuRowEnd(CheckState& c, int line, const std::string& what, int last) {
    if (last == kColumns)
        IniFinding(c, line, false,
                   what + " ends on column 80 of row 24, a cell the terminal host never writes: its last character is "
                          "not shown");
    else if (last > kColumns)
        IniFinding(c, line, false, what + " runs to column " + Num(last) + ", past the end of row 24: the screen scrolls up");
}

void CheckWall(CheckState& c) {
    const Settings& s = gSettings;
    const int n = WallLines();
    const int rowsLine = LineOfFirst(c, {"StartY", "NumLines"});
    if (n > 0 && s.StartY == 0)
        IniFinding(c, rowsLine, false,
                   std::string("StartY 0 puts the wall's first line on row 0, above the screen: it is drawn on row 1") +
                       (n > 1 ? ", where the second line covers it" : ""));
    const int last = s.StartY + n - 1;
    if (n > 0 && last >= MenuRow) {
        // Rows below the screen hold no lines to lose.
        const int lost = std::min(n, last - MenuRow + 1);
        const std::string which = lost == n ? (n == 1 ? std::string("its one line is") : "all " + Num(n) + " lines are")
                                  : lost == 1 ? std::string("the last line is")
                                              : "the last " + Num(lost) + " lines are";
        IniFinding(c, rowsLine, false,
                   "the wall's " + Num(n) + (n == 1 ? " line takes " : " lines take ") + Span("row", s.StartY, last) +
                       ", but row 24 is the menu row: " + which + " lost under it");
    }

    // The longest line the editor accepts, centred as the display centres it.
    const int longest = std::min<int>(s.MaxChar, kLineCapacity);
    if (longest > 0) {
        const int first = LineColumn(longest), end = first + longest - 1;
        const int line = LineOfFirst(c, {"StartX", "MaxChar"});
        const std::string what = "a line of " + Num(longest) + " characters stands in " + Span("column", first, end) +
                                 " (StartX + MaxChar/2 - length/2)";
        if (end > kColumns) IniFinding(c, line, false, what + ": past column 80 it runs onto the next row");
        else if (first < 1) IniFinding(c, line, false, what + ": it is drawn from column 1");
    }

    const int maxLine = LineOf(c, "MaxChar");
    if (s.MaxChar > kLineCapacity)
        IniFinding(c, maxLine, false,
                   "MaxChar " + Num(s.MaxChar) + ": a line holds at most 79 characters, and the editor stops there");
    if (longest == 0)
        IniFinding(c, maxLine, true, "MaxChar is 0: the editor takes no character, so no line can be posted");
    else if (s.MinChar > longest)
        IniFinding(c, LineOfFirst(c, {"MinChar", "MaxChar"}), true,
                   "MinChar " + Num(s.MinChar) + " is above " +
                       (s.MaxChar > kLineCapacity ? std::string("the 79 characters a line holds")
                                                  : "MaxChar " + Num(s.MaxChar)) +
                       ": no line can be posted");
}

// One text of a menu on the menu row: where it stands, what it is called.
struct MenuText {
    std::string name;   // "prompt", "No item"
    int first, last;
    int line;
};

struct MenuNames {
    const char* menu;              // "the main menu"
    const char* prefix;            // of its items' keys
    const char* items[MenuItemCount];
    const char* promptText;
    const char* promptPos;
};

// A column as the host goes to it: within the row's 80.
int OnRow(CheckState& c, int column, int line, const std::string& key) {
    const int onRow = std::clamp(column, 1, kColumns);
    if (onRow != column)
        IniFinding(c, line, false,
                   key + " " + Num(column) + " is off the row (columns 1-80): it is drawn from column " + Num(onRow));
    return onRow;
}

void CheckMenu(CheckState& c, const MenuItems& menu, const MenuNames& names) {
    std::vector<MenuText> texts;
    const int promptWidth = VisibleLength(menu.prompt);
    if (promptWidth > 0) {
        const int line = LineOfFirst(c, {names.promptPos, names.promptText});
        const int at = OnRow(c, menu.promptPos, line, names.promptPos);
        texts.push_back(MenuText{"prompt", at, at + promptWidth - 1, line});
    }
    for (int i = 0; i < MenuItemCount; ++i) {
        const std::string item = names.items[i];
        const std::string pos = std::string(names.prefix) + "Pos" + item;
        const int width = std::max(VisibleLength(menu.norm[i]), VisibleLength(menu.high[i]));
        if (width == 0) continue;
        const std::string norm = std::string(names.prefix) + "Norm" + item;
        const int line = LineOfFirst(c, {pos.c_str(), norm.c_str()});
        const int at = OnRow(c, menu.pos[i], line, pos);
        texts.push_back(MenuText{item + " item", at, at + width - 1, line});
    }
    for (size_t b = 0; b < texts.size(); ++b) {
        const MenuText& t = texts[b];
        MenuRowEnd(c, t.line,
                   std::string(names.menu) + "'s " + t.name + " (" + Num(t.last - t.first + 1) + " wide at column " +
                       Num(t.first) + ")",
                   t.last);
        for (size_t a = 0; a < b; ++a) {
            const MenuText& u = texts[a];
            if (u.first <= t.last && t.first <= u.last)
                IniFinding(c, t.line, false,
                           std::string(names.menu) + "'s " + t.name + " (" + Span("column", t.first, t.last) +
                               ") overlaps its " + u.name + " (" + Span("column", u.first, u.last) + ")");
        }
    }
}

// EnterPrompt where the run draws it: centred under the statistics and on
// the menu row after a post, or on the menu row after another text.
void CheckEnterPrompt(CheckState& c) {
    const Settings& s = gSettings;
    const int w = VisibleLength(s.EnterPrompt);
    const int line = LineOf(c, "EnterPrompt");
    if (w > kColumns)
        IniFinding(c, line, false,
                   "EnterPrompt is " + Num(w) +
                       " characters wide, more than the 80 of a row: centred under the statistics it runs onto the "
                       "next row");
    const int reward = int16_t(uint16_t(s.RewardTime));
    if (reward == 0) {
        const int at = std::max(1, 41 - w / 2);
        MenuRowEnd(c, line, "EnterPrompt, centred on row 24 after a post (" + Num(w) + " wide at column " + Num(at) + "),",
                   at + w - 1);
    }
    struct Before {
        const char* what;
        int width;
    };
    std::vector<Before> before = {
        {"the message that a line could not be saved", VisibleLength(LineNotSavedText)},
        {"the message that a change could not be saved", VisibleLength(ChangeNotSavedText)},
    };
    if (reward != 0)
        before.push_back({"the reward text",
                          VisibleLength(RewardTextBefore) + int(Num(reward).size()) + VisibleLength(RewardTextAfter)});
    const Before widest = *std::max_element(before.begin(), before.end(),
                                            [](const Before& a, const Before& b) { return a.width < b.width; });
    MenuRowEnd(c, line ? line : LineOf(c, "RewardTime"),
               "EnterPrompt (" + Num(w) + " wide) after " + widest.what + " (" + Num(widest.width) + ") on row 24",
               widest.width + w);
}

// A deleted line: DeletedString, then the reason the sysop gives in the
// room MaxChar leaves, stored as a wall line.
void CheckDeleted(CheckState& c) {
    const Settings& s = gSettings;
    const int marker = VisibleLength(s.DeletedString);
    if (marker == 0) return;
    const int line = LineOf(c, "DeletedString");
    const int room = int(s.MaxChar) - marker - 3;
    if (room > 0) return;
    IniFinding(c, line, false,
               "DeletedString is " + Num(marker) + " characters wide: MaxChar " + Num(s.MaxChar) +
                   " leaves no room for the reason (that needs MaxChar " + Num(marker + 4) +
                   "), so a deleted line is DeletedString alone");
    const int width = std::min(marker, kLineCapacity);
    const int longest = std::min<int>(s.MaxChar, kLineCapacity);
    if (width <= longest) return;
    const int first = LineColumn(width), last = first + width - 1;
    if (last > kColumns || first < 1)
        IniFinding(c, line, false,
                   "a deleted line (" + Num(width) + " wide) stands in " + Span("column", first, last) +
                       ", off the 80 columns of its row");
}

}  // namespace

void CheckLayout(CheckState& c) {
    CheckWall(c);
    CheckMenu(c, MainMenuItems(),
              MenuNames{"the main menu", "Menu", {"No", "Add", "Writers", "Stats"}, "PromptText", "PromptPos"});
    CheckMenu(c, AddMenuItems(),
              MenuNames{"the add menu", "AddMenu", {"Real", "Alias", "Anon", "Exit"}, "AddPromptText", "AddPromptPos"});
    CheckEnterPrompt(c);
    MenuRowEnd(c, LineOf(c, "WriterLine"),
               "WriterLine (" + Num(VisibleLength(gSettings.WriterLine)) + " wide from column 1 of row 24)",
               VisibleLength(gSettings.WriterLine));
    CheckDeleted(c);
}
