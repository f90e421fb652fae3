// --check's look at the FTN link: its keys as a run plans them, and the
// directories and the message base they name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/CheckState.h"
#include "host/cli/CliHost.h"
#include "net/NetConfig.h"

void CheckNet(CheckState& c) {
    const NetSettings& s = c.net;
    if (s.NetArea[0] == 0) {
        for (const SettingKey& k : NetSettingKeys())
            if (c.looked.count(k.name) && std::string(k.name) != "NetArea") {
                IniFinding(c, LineOf(c, k.name), false,
                           std::string(k.name) + " is set but NetArea is not: the FTN link is off");
                break;
            }
        return;
    }
    NetPlan plan;
    std::string ignored;
    CliHostRun(
        [&] {
            plan = PlanNet(
                s,
                [](bool error, const char* key, const char* text, void* context) {
                    CheckState& state = *static_cast<CheckState*>(context);
                    IniFinding(state, LineOf(state, key), error, std::string(key) + " " + text);
                },
                &c);
        },
        &ignored);
    if (plan.send) {
        struct stat st {};
        if (stat(s.NetOutbound, &st) != 0 || !S_ISDIR(st.st_mode))
            IniFinding(c, LineOf(c, "NetOutbound"), true,
                       "NetOutbound " + Shown(s.NetOutbound) + " is not a directory: a line's packet can't be written");
        else if (access(s.NetOutbound, W_OK | X_OK) != 0)
            IniFinding(c, LineOf(c, "NetOutbound"), true,
                       "NetOutbound " + Shown(s.NetOutbound) + ": " + ReasonOf(errno) +
                           ": a line's packet can't be written");
    }
    if (plan.receive) {
        NetBaseKind kind = NetBaseKind::None;
        CliHostRun([&] { kind = NetBaseKindAt(s.NetMessageBase); }, &ignored);
        if (kind == NetBaseKind::None)
            IniFinding(c, LineOf(c, "NetMessageBase"), false,
                       "NetMessageBase " + Shown(s.NetMessageBase) +
                           " is neither a JAM base (.jhr) nor a directory yet: nothing is received until the tosser"
                           " makes it");
        // What a run must read of it, as this user (a door's user may lack
        // the tosser's group).
        const std::string base = s.NetMessageBase;
        const std::vector<std::string> files =
            kind == NetBaseKind::Jam ? std::vector<std::string>{base + ".jhr", base + ".jdt", base + ".jdx"}
            : kind == NetBaseKind::Msg ? std::vector<std::string>{base}
                                       : std::vector<std::string>{};
        std::string why;
        for (const std::string& f : files)
            if (!RunMayUse(c, f, kind == NetBaseKind::Msg ? 4 | 1 : 4, &why))
                IniFinding(c, LineOf(c, "NetMessageBase"), true,
                           "NetMessageBase " + Shown(f) + " " + why + ": nothing is received");
    }
}
