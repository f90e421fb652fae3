// The link's settings read into a plan.
#include "net/NetConfig.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "net/Pipe.h"
#include "screen/ColorText.h"

std::string ColorCodedToPipes(const char* text) {
    std::string chars;
    std::vector<TextAttr> attrs;
    TextAttr attr = PipeStartAttr;
    WalkColorCoded(
        text, [&](TextAttr a) { attr = a; },
        [&](char c) {
            if (static_cast<unsigned char>(c) < 32 || c == 127) return;
            chars += c;
            attrs.push_back(attr);
        });
    return AttrsToPipes(chars.data(), attrs.data(), chars.size());
}

bool SplitCommand(const char* command, std::vector<std::string>* words, const char** why) {
    words->clear();
    const char* p = command;
    while (*p) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        std::string word;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
            if (*p == '"') quoted = !quoted;
            else word += *p;
        }
        if (quoted) {
            *why = "a quote is not closed";
            return false;
        }
        words->push_back(word);
    }
    if (words->empty()) {
        *why = "it names no program";
        return false;
    }
    return true;
}

NetBaseKind NetBaseKindAt(const char* path) {
    char name[160];
    FormatToField(name, sizeof name, "%s.jhr", path);
    HostFileInfo info;
    if (HostFileInfoOf(name, true, &info) == 0 && info.type == HostTypeRegular) return NetBaseKind::Jam;
    if (HostFileInfoOf(path, true, &info) == 0 && info.type == HostTypeDirectory) return NetBaseKind::Msg;
    return NetBaseKind::None;
}

NetPlan PlanNet(const NetSettings& s, NetProblemFn each, void* context) {
    NetPlan plan;
    const auto problem = [&](bool error, const char* key, const char* text) {
        if (each) each(error, key, text, context);
    };
    if (s.NetArea[0] == 0) return plan;
    for (const char* p = s.NetArea; *p; p++)
        if (static_cast<unsigned char>(*p) <= ' ') {
            problem(true, "NetArea", "an echo's tag has no blanks or control characters: the link is off");
            return plan;
        }
    if (!ParseFtnAddress(s.NetAddress, &plan.self)) {
        problem(true, "NetAddress",
                s.NetAddress[0] ? "is no FTN address (zone:net/node or zone:net/node.point): the link is off"
                                : "is missing: the link is off");
        return plan;
    }
    plan.on = true;
    bool send = true, receive = true;
    if (strcasecmp(s.NetMode, "send") == 0) receive = false;
    else if (strcasecmp(s.NetMode, "receive") == 0) send = false;
    else if (s.NetMode[0] && strcasecmp(s.NetMode, "both") != 0)
        problem(false, "NetMode", "is none of both, send and receive: taken as both");
    if (send) {
        if (!ParseFtnAddress(s.NetUplink, &plan.uplink)) {
            problem(true, "NetUplink",
                    s.NetUplink[0] ? "is no FTN address (zone:net/node or zone:net/node.point): nothing is sent"
                                   : "is missing: nothing is sent");
            send = false;
        } else if (s.NetOutbound[0] == 0) {
            problem(true, "NetOutbound", "is missing: nothing is sent");
            send = false;
        }
    }
    if (send && s.NetTossCommand[0]) {
        std::vector<std::string> words;
        const char* why = "";
        if (SplitCommand(s.NetTossCommand, &words, &why)) {
            plan.toss = words;
        } else {
            char text[96];
            FormatToField(text, sizeof text, "can't be run: %s; packets wait in NetOutbound", why);
            problem(true, "NetTossCommand", text);
        }
    }
    if (strlen(s.NetPacketPassword) > 8) problem(false, "NetPacketPassword", "is longer than 8 characters: cut to 8");
    CopyBounded(plan.password, sizeof plan.password, s.NetPacketPassword, 8);
    if (receive && s.NetMessageBase[0] == 0) {
        problem(true, "NetMessageBase", "is missing: nothing is received");
        receive = false;
    }
    plan.send = send;
    plan.receive = receive;
    if (send && s.NetBBSName[0] == 0) problem(false, "NetBBSName", "is missing: the lines sent name no board");
    plan.source = ColorCodedToPipes(s.NetBBSName);
    WalkColorCoded(
        s.NetBBSName, [](TextAttr) {},
        [&](char c) {
            if (static_cast<unsigned char>(c) >= 32 && c != 127) plan.originName += c;
        });
    plan.area = s.NetArea;
    plan.outbound = s.NetOutbound;
    plan.base = s.NetMessageBase;
    return plan;
}
