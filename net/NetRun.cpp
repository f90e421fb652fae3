// The FTN link as this run has it, read once from QAXLINE.INI.
#include "net/NetRun.h"

#include "host/HostData.h"

NetRunState gNetRun;

void NetLog(int level, const char* text) {
    char line[512];
    FormatToField(line, sizeof line, "QAXLine : FTN: %s", text);
    HostLog(level, line);
}

namespace {

void LogProblem(bool error, const char* key, const char* text, void*) {
    char body[256];
    FormatToField(body, sizeof body, "%s %s", key, text);
    NetLog(error ? HostLogError : HostLogInfo, body);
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
