// The FTN link as this run has it, read once from QAXLINE.INI.
#include "net/NetRun.h"

#include "host/HostData.h"

NetRunState gNetRun;

namespace {

void LogProblem(bool error, const char* key, const char* text, void*) {
    char body[256];
    FormatToField(body, sizeof body, "%s %s", key, text);
    char line[400];
    FormatToField(line, sizeof line, "QAXLine : FTN: %s", body);
    HostLog(error ? HostLogError : HostLogInfo, line);
}

}  // namespace

const NetPlan& NetRunPlan() {
    if (!gNetRun.read) {
        gNetRun.read = true;
        ReadNetSettings();
        gNetRun.plan = PlanNet(gNet, LogProblem, nullptr);
    }
    return gNetRun.plan;
}

void ResetNet() {
    gNetRun.plan = NetPlan{};
    gNetRun.read = false;
}
