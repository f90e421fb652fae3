// The menu row under the wall: its menus' items and highlight.
#include "screen/MenuRow.h"

#include "screen/ColorText.h"

MenuItems MainMenuItems() {
    const Settings& s = gSettings;
    return MenuItems{s.MenuPos, s.MenuNorm, s.MenuHigh, s.PromptText, s.PromptPos, s.CursorPos};
}

MenuItems AddMenuItems() {
    const Settings& s = gSettings;
    return MenuItems{s.AddMenuPos, s.AddMenuNorm, s.AddMenuHigh, s.AddPromptText, s.AddPromptPos, s.AddCursorPos};
}

void ClearMenuRow(TextAttr color) {
    HostGotoXY(1, MenuRow);
    HostSetColor(color);
    HostClearToEol();
    HostGotoXY(1, MenuRow);
}

void GotoMenuRow(int column) { HostGotoXY(column, MenuRow); }

void GotoMenuCursor(const MenuItems& menu) { GotoMenuRow(menu.cursorPos); }

void DrawMenuPrompt(const MenuItems& menu) {
    GotoMenuRow(menu.promptPos);
    PrintField(menu.prompt, MenuTextSize);
}

void DrawMenuItem(const MenuItems& menu, int item, bool high) {
    GotoMenuRow(menu.pos[item]);
    PrintField(high ? menu.high[item] : menu.norm[item]);
}

void DrawMenuRow(const MenuItems& menu, int highlighted) {
    DrawMenuPrompt(menu);
    for (int i = 0; i < MenuItemCount; ++i) DrawMenuItem(menu, i, false);
    if (IsMenuItem(highlighted)) DrawMenuItem(menu, highlighted, true);
}

int MoveMenuHighlight(const MenuItems& menu, int current, int step) {
    if (IsMenuItem(current)) DrawMenuItem(menu, current, false);
    int next = current + step;
    if (next < 0) next = MenuItemCount - 1;
    if (next >= MenuItemCount) next = 0;
    DrawMenuItem(menu, next, true);
    return next;
}
