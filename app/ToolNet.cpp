// --net-send and --net-import.
#include "app/ToolNet.h"

#include "app/ToolRun.h"
#include "host/cli/CliHost.h"
#include "net/Receive.h"
#include "net/Send.h"

int NetTool(const TermOptions& o, const std::string& dir, ToolReport* report) {
    const int opened = o.netImport ? OpenWall(dir, report) : OpenSystem(dir, report);
    if (opened != ToolOk) return opened;
    CliHostLogToFile(o.log.empty() ? dir + "/QAXLINE.LOG" : o.log, o.node >= 0 ? int(o.node) : 0);
    int waiting = 0;
    const bool ran = ToolRun(
        [&] {
            ResetNet();
            if (o.netImport) {
                if (!NetRunPlan().receive) {
                    waiting = -3;
                    return;
                }
                if (NetImport().failed) waiting = -4;
                return;
            }
            if (!NetRunPlan().send) {
                waiting = -2;
                return;
            }
            int sent = 0;
            bool tossFailed = false;
            waiting = NetSendWaiting(&sent, true, &tossFailed);
            if (waiting == 0 && tossFailed) waiting = -5;
        },
        report);
    if (!ran) return ToolUnusable;
    if (waiting == -3) {
        report->error = "the FTN link receives nothing: NetArea, NetAddress and NetMessageBase are needed";
        return ToolUnusable;
    }
    if (waiting == -4) {
        report->error = "what is new in NetMessageBase is not all on the wall";
        return ToolUnusable;
    }
    if (waiting == -5) {
        report->error = "NetTossCommand failed: the packets wait in NetOutbound";
        return ToolUnusable;
    }
    if (waiting == -2) {
        report->error = "the FTN link sends nothing: NetArea, NetAddress, NetUplink and NetOutbound are needed";
        return ToolUnusable;
    }
    if (waiting != 0) {
        report->error = waiting < 0 ? "QAXLINE.NET can't be used" : std::to_string(waiting) + " lines still wait";
        return ToolUnusable;
    }
    return ToolOk;
}
