// The FTN link as this run has it: the plan made of its keys, read from
// QAXLINE.INI at the first call of a run, its problems logged then.
#pragma once

#include "net/NetConfig.h"

// A line of the link's in the system log: "QAXLine : FTN: " and text.
void NetLog(int level, const char* text);

struct NetRunState {
    NetPlan plan;
    bool read = false;   // the keys were read this run
};
extern NetRunState gNetRun;

// The link as this run has it: read from QAXLINE.INI at the first call of a
// run, its problems logged then.
const NetPlan& NetRunPlan();
// Forgets it (start of a run).
void ResetNet();
