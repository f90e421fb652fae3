// A run: start-up, the main menu, posting, shut-down.
#pragma once

#include <cstdint>

#include "store/Wall.h"

// The run's state, set afresh by PluginMain.
extern bool WallChanged;
extern bool LeaveRequested;
extern int16_t MenuChoice;
extern OnelinerRecord PendingLine;

void DrawMainMenu();
// The main menu's row without its highlight: the prompt and the four items.
void DrawMainMenuRow();
void MoveHighlight(int step);
void AddMenu();
void CommitLine();

// The shut-down: save if changed, clear the screen, remove the hooks, return.
[[noreturn]] void ShutDown();
