// A run: start-up, the main menu, posting, shut-down.
#pragma once

#include <cstdint>

#include "config/BanList.h"
#include "store/Wall.h"

// The flow's run state.
struct FlowState {
    bool leaveRequested = false;
    int16_t menuChoice = 0;
    OnelinerRecord pendingLine{};
    // Set once the shut-down has begun, so that a run-ending call from the
    // host arriving in the middle of it lets the first one finish.
    bool shuttingDown = false;
    // The live wall: the switch, and the colour current when the menu row
    // was last drawn (its texts start in it), to draw the row again as it was.
    bool liveWall = false;
    TextAttr menuColor = 0x07;
    // The run's guard, read when the caller first picks Add.
    bool guardRead = false;
    bool guardOn = false;     // a limit is set or there is a ban list: every post names its caller in the log
    bool guarded = false;     // and this caller is held to them (he is no exempt sysop)
    bool logPending = false;  // a guarded post's log lines wait for its save
    bool netPending = false;  // the post is still to go into the FTN echo
    BanList bans;
    Poster poster;
};
extern FlowState gFlow;

// The run's state by the names the rest of the plug-in knows, set afresh by
// PluginMain.
extern bool& LeaveRequested;
extern int16_t& MenuChoice;
extern OnelinerRecord& PendingLine;

// Every subsystem's run state as at the very start of a run: the flow's,
// the settings, the input, the store, the editor and the viewers.
void ResetRun();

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
