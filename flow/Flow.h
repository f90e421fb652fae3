// A run: start-up, the main menu, posting, shut-down.
#pragma once

#include <cstdint>

#include "store/Wall.h"

// The run's state, set afresh by PluginMain.
extern bool LeaveRequested;
extern int16_t MenuChoice;
extern OnelinerRecord PendingLine;

void AddMenu();
// The posted line stamped, onto the wall, logged and its statistics record
// queued; the commit and the screens that follow are CommitLine's.
void StoreLine();
void CommitLine();
// A line the caller ended with Enter but whose question he did not answer
// (the run ended from outside) is stored as if he had said no. True when
// there was one.
bool FinishInterruptedPost();

// Before the add menu: whether the caller may post at all. The ban list
// and the flood limits are read (once a run) and judged; a caller they turn
// away is told why on the menu row and the refusal is logged.
bool MayPost();
// Forgets the limits and the ban list read (start of a run).
void ResetGuard();
// A guarded post's log lines wait for the save that puts it on the wall or
// refuses it: saved is what that save said.
void LogPendingPost(SaveResult saved);

// Told to the caller when his line could not go into the wall file.
constexpr const char* LineNotSavedText = "@X0CSorry, your line could not be saved on the wall.@X07 ";

// The reward after a post, on the menu row around the minutes given; the
// colour of the minutes is the first text's last code.
constexpr const char* RewardTextBefore = "@X0FY@X07ou get @X0E";
constexpr const char* RewardTextAfter = "@X07 extra minutes for writing that line.   ";

// The shut-down: save what the store has not yet saved, clear the screen,
// remove the hooks, return.
[[noreturn]] void ShutDown();
