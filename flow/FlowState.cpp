// The flow's run state, and the start of a run for every subsystem.
#include <cstring>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "flow/Flow.h"
#include "input/Keys.h"
#include "net/Send.h"
#include "store/Wall.h"
#include "viewers/WallView.h"

FlowState gFlow;
bool& LeaveRequested = gFlow.leaveRequested;
int16_t& MenuChoice = gFlow.menuChoice;
OnelinerRecord& PendingLine = gFlow.pendingLine;

void ResetRun() {
    gFlow = FlowState{};
    std::memset(PendingLine.attr, 0x07, sizeof PendingLine.attr);
    ResetConfig();
    ResetInput();
    ResetStore();
    ResetEditor();
    ResetViewers();
    ResetNet();
}
