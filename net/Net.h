// The FTN side of the wall: addresses, a message as the readers give it, and
// the oneliner's body that boards exchange in an echo.
//
// Everything here works on bytes that came from outside: every copy is bound
// to its field, and a field that is too long is cut, never overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/Settings.h"
#include "host/HostData.h"

// A 32-bit number stored low byte first, whatever the machine.
struct Le32 {
    uint8_t b[4];
    operator uint32_t() const { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
    Le32& operator=(uint32_t v) {
        for (int i = 0; i < 4; i++) b[i] = uint8_t(v >> (8 * i));
        return *this;
    }
};
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1);

// GetLe16 is the seam's (host/HostData.h).
inline uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct FtnAddress {
    uint16_t zone = 0, net = 0, node = 0, point = 0;
};
bool operator==(const FtnAddress& a, const FtnAddress& b);
// zone:net/node[.point], each a number that fits 16 bits, zone and net not 0;
// an @domain after it is allowed and ignored.
bool ParseFtnAddress(const char* text, FtnAddress* out);
// zone:net/node, and .point when it is not 0.
void FormatFtnAddress(const FtnAddress& a, char* out, size_t size);

// The fields' sizes, with their NULs: the stored message's own, and a
// bound on the rest of what a base may hold.
constexpr size_t NetNameSize = 36;
constexpr size_t NetSubjectSize = 72;
constexpr size_t NetMsgIdSize = 128;
// Text beyond this is cut off as it is read; no oneliner comes near it.
constexpr size_t NetMaxBody = 65536;

// A message as a reader found it: its own fields cut to size, its text with
// the kludge lines still in it (CR ends each line).
struct NetMessage {
    uint32_t number = 0;                 // its number in the base (JAM, *.MSG), or its place in a packet
    char fromName[NetNameSize] = {};
    char toName[NetNameSize] = {};
    char subject[NetSubjectSize] = {};
    char msgId[NetMsgIdSize] = {};       // from the base's own field or the MSGID line; "" when none
    char origin[32] = {};                // the sender's address as the base gives it, "" when it doesn't
    bool hasDate = false;                // the date the writer gave it, his local time
    uint16_t year = 0;                   // 1900-2099
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool hasZone = false;                // TZUTC: minutes east of UTC
    int zoneMinutes = 0;
    std::string body;                    // at most NetMaxBody bytes
};

// Reads the date field of a packed or stored message ("DD Mon YY  HH:MM:SS",
// or the "Www DD Mon YY HH:MM" some write) into m; false when it is neither.
bool ParseFtnDate(const char* text, size_t size, NetMessage* m);
// Sets m's date from seconds since 1970 counted in the writer's local time.
void SetNetDate(uint32_t seconds, NetMessage* m);
// Seconds since 1970 of a civil date and time, counted as if it were UTC.
int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second);
// Finds the MSGID (when the base had none of its own) and TZUTC lines of the
// body.
void ReadKludges(NetMessage* m);

// The sender's address as an MSGID names it: the text before its first blank.
void MsgIdAddress(const char* msgId, char* out, size_t size);

// The subject and addressee boards give a oneliner message.
constexpr const char* OnelinerSubject = "InterBBS Oneliner";
constexpr const char* OnelinerToName = "IBBS1LINE";

// What a oneliner message says, its texts raw (pipe codes in them).
constexpr size_t OnelinerAuthorSize = 64;
constexpr size_t OnelinerSourceSize = 128;
constexpr size_t OnelinerTextSize = 1024;
struct Oneliner {
    char author[OnelinerAuthorSize] = {};
    char source[OnelinerSourceSize] = {};
    char text[OnelinerTextSize] = {};    // several Oneliner lines joined by a blank
};
// Reads the Author, Source and Oneliner lines of a body: each the text after
// its colon, blanks trimmed. False when there is no Author or no Oneliner
// with text.
bool ParseOneliner(const std::string& body, Oneliner* out);
// The body's lines, each ended by CR: Author, Source, Oneliner. A CR or LF
// in a text would start a line of its own, and is left out.
std::string OnelinerBody(const char* author, const char* source, const char* text);
