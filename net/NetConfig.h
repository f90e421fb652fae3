// What the link's settings make of the run: whether it sends, receives, and
// from and to which addresses; and each setting that can't work, in a few
// words, for the log and for --check.
#pragma once

#include <string>
#include <vector>

#include "config/NetSettings.h"
#include "net/Net.h"

enum class NetBaseKind : uint8_t { None, Jam, Msg };

struct NetPlan {
    bool on = false;        // NetArea is set
    bool send = false;      // and packets are written
    bool receive = false;   // and the tosser's area is read
    FtnAddress self, uplink;
    char password[9] = {};
    std::string source;     // NetBBSName in pipe codes
    std::string originName; // NetBBSName without its codes, for the origin line
    std::string area, outbound, base;
    std::vector<std::string> toss;   // NetTossCommand's words; none: nothing is run
};

// A problem: an error turns off what it names (sending, receiving, the link).
using NetProblemFn = void (*)(bool error, const char* key, const char* text, void* context);

// The plan of s; each problem through each (which may be null).
NetPlan PlanNet(const NetSettings& s, NetProblemFn each, void* context);

// What is at the NetMessageBase path: path.jhr (JAM), or a directory (*.MSG).
NetBaseKind NetBaseKindAt(const char* path);

// A text with @X codes in pipe codes (for Source:).
std::string ColorCodedToPipes(const char* text);

// The words of NetTossCommand: split at blanks; "double quotes" keep blanks
// in one word. False (with *why) for an unclosed quote or no words.
bool SplitCommand(const char* command, std::vector<std::string>* words, const char** why);
