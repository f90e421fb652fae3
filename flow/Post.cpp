// Posting a line: the add menu and the commit of the line to the wall.
#include <cstring>
#include <ctime>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "flow/Flow.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "screen/MenuRow.h"
#include "input/Keys.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "viewers/Statistics.h"
#include "viewers/WallView.h"

namespace {

void SetWriter(const char* name, size_t size) {
    CopyBounded(PendingLine.writer, sizeof PendingLine.writer, name, size);
}

// The caller's own name under which the line of this kind stands.
void SetWriterFor(int kind) {
    const Settings& s = gSettings;
    if (kind == 0) SetWriter(HostUserName(), HostUserNameSize);
    else if (kind == 1 && HostUserAlias()[0] != '\0') SetWriter(HostUserAlias(), HostUserAliasSize);
    else if (kind == 1) SetWriter(HostUserName(), HostUserNameSize);
    else SetWriter(s.AnonStr, sizeof s.AnonStr);
}

// Enter on an item: the editor for a way of posting the sysop allows.
// True when the menu is to be left.
bool Choose(int choice) {
    const Settings& s = gSettings;
    const bool allowed[3] = {s.AllowRealName != 0, s.AllowAlias != 0, s.AllowAnonymous != 0};
    if (choice < 0 || choice > 2) return true;
    if (!allowed[choice]) return false;
    if (EditLine(PendingLine.text, PendingLine.attr, uint8_t(choice)) == LineDropped) {
        // Back to the wall and this menu, on the item he chose.
        ShowWall(0);
        DrawMenuRow(AddMenuItems(), choice);
    }
    SetWriterFor(choice);
    return false;
}

}  // namespace

void AddMenu() {
    const Settings& s = gSettings;
    const MenuItems menu = AddMenuItems();
    ClearMenuRow(7);
    for (int i = 0; i < MenuItemCount; ++i) DrawMenuItem(menu, i, false);

    // A default outside the four items is taken as the first one.
    int choice = s.AddDefaultSel == 9 ? HostRandom() % 3 : s.AddDefaultSel;
    if (choice < 0 || choice >= MenuItemCount) choice = 0;
    DrawMenuItem(menu, choice, true);
    DrawMenuPrompt(menu);

    bool leave = false;
    while (!leave) {
        GotoMenuCursor(menu);
        KeyCode key = ReadKey();
        switch (key) {
            case 'X':
            case 'x':
            case KeyEsc:
                leave = true;
                break;
            case KeyLeft:
            case '4':
                choice = MoveMenuHighlight(menu, choice, -1);
                break;
            case KeyRight:
            case '6':
                choice = MoveMenuHighlight(menu, choice, +1);
                break;
            case KeyEnter:
                leave = Choose(choice);
                break;
            default:
                break;
        }
        if (PendingLine.text[0] != '\0') leave = true;
    }
}

void StoreLine() {
    // The editor's result and the writer are terminated within their fields.
    PendingLine.text[sizeof PendingLine.text - 1] = '\0';
    PendingLine.writer[sizeof PendingLine.writer - 1] = '\0';

    std::tm now{};
    HostLocalTime(HostTimeNow(), &now);
    PendingLine.day = uint8_t(now.tm_mday);
    PendingLine.month = uint8_t(now.tm_mon + 1);
    PendingLine.year = uint8_t(now.tm_year);
    PendingLine.hour = uint8_t(now.tm_hour);
    PendingLine.minute = uint8_t(now.tm_min);

    // Noted by the store before anything that waits for the caller: a line
    // whose commit fails is tried again by the shut-down.
    PostLine(PendingLine);
    LeaveRequested = true;

    char buffer[128];
    FormatToField(buffer, sizeof buffer, "QAXLine : User entered a oneliner as %s", PendingLine.writer);
    HostLog(0, buffer);
    FormatToField(buffer, sizeof buffer, "              %s", PendingLine.text);
    HostLog(0, buffer);
    // The wall says only AnonStr; the sysop's log keeps who it was.
    if (PendingStat.postKind == 2) {
        char name[HostUserNameSize];
        CopyBounded(name, sizeof name, HostUserName(), HostUserNameSize);
        for (char* p = name; *p; ++p)
            if (uint8_t(*p) < 0x20 || *p == 0x7F) *p = '.';
        FormatToField(buffer, sizeof buffer, "QAXLine : Posted anonymously by %s", name);
        HostLog(0, buffer);
    }

    // Counted when the wall file has the line, not before.
    QueueStatRecord();
}

bool FinishInterruptedPost() {
    uint8_t kind = 0;
    if (!FinishInterruptedLine(&kind) || kind > 2) return false;
    SetWriterFor(kind);
    StoreLine();
    return true;
}

void CommitLine() {
    const Settings& s = gSettings;
    StoreLine();
    // The wall file gets the line now, merged with what other nodes saved;
    // the wall shown is the one written.
    const SaveResult saved = CommitWall();
    ShowWall(0);
    GotoMenuRow(1);
    if (saved == SaveFailed) {
        PrintColorCoded(LineNotSavedText);
        ShowEnterPrompt(MenuRow, 0);
        ClearMenuRow(7);
    }

    int16_t reward = int16_t(uint16_t(s.RewardTime));
    if (reward != 0) {
        PrintColorCoded(RewardTextBefore);
        HostPrintf("%d", int(reward));
        PrintColorCoded(RewardTextAfter);
        ShowEnterPrompt(MenuRow, 0);
        // Only once he has pressed Enter.
        HostAddMinutes(reward);
    } else {
        ShowEnterPrompt(MenuRow, 1);
    }

    if (s.StatsAfterAdd) ShowStatistics();
}
