// The menu row under the wall. The main menu, the add menu, the writers
// list, the line chooser and the Xtra menu take turns on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/Settings.h"
#include "host/Host.h"

constexpr int MenuRow = 24;

constexpr int MenuItemCount = 4;
constexpr int NoHighlight = -1;
constexpr size_t MenuTextSize = sizeof Settings::PromptText;   // each text field of a menu

// A menu of four items after a prompt, as the settings give it.
struct MenuItems {
    const Le16* pos;                     // [4] each item's column
    const char (*norm)[MenuTextSize];    // [4] each item plain
    const char (*high)[MenuTextSize];    // [4] each item highlighted
    const char* prompt;                  // a field of MenuTextSize
    uint8_t promptPos;                   // the prompt's column
    uint8_t cursorPos;                   // where the cursor waits for a key
};

inline bool IsMenuItem(int item) { return item >= 0 && item < MenuItemCount; }

MenuItems MainMenuItems();   // No, Add, Writers, Stats
MenuItems AddMenuItems();    // Real, Alias, Anon, Exit

// The row cleared in a colour, the cursor on its first column.
void ClearMenuRow(TextAttr color);
void GotoMenuRow(int column);
void GotoMenuCursor(const MenuItems& menu);

void DrawMenuPrompt(const MenuItems& menu);
void DrawMenuItem(const MenuItems& menu, int item, bool high);
// The prompt, the four items plain, then the highlighted one when it is an item.
void DrawMenuRow(const MenuItems& menu, int highlighted);
// The highlight from item current (drawn plain again when it is an item)
// step items on, wrapping round; returns the item it is on.
int MoveMenuHighlight(const MenuItems& menu, int current, int step);
