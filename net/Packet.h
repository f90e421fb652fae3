// A type 2+ packet of echomail: what the sysop's tosser takes from the
// outbound directory.
//
// OFFSET SIZE FIELD (numbers low byte first)
//    0    2  origin node
//    2    2  destination node
//    4    2  year (4 digits)
//    6    2  month 0-11
//    8    2  day 1-31
//   10    2  hour 0-23
//   12    2  minute
//   14    2  second
//   16    2  baud, 0
//   18    2  packet type, 2
//   20    2  origin net (0xFFFF from a point; the net is then in 38)
//   22    2  destination net
//   24    1  product code, low byte
//   25    1  product's major version
//   26    8  password, NUL-padded
//   34    2  origin zone
//   36    2  destination zone
//   38    2  origin net of a point, else 0
//   40    2  capabilities, byte-swapped copy: 0x0100
//   42    1  product code, high byte
//   43    1  product's minor version
//   44    2  capabilities: 0x0001 (type 2+)
//   46    2  origin zone
//   48    2  destination zone
//   50    2  origin point
//   52    2  destination point
//   54    4  product's own data, 0
// then packed messages, and two NUL bytes at the end.
//
// A packed message:
//    0    2  type, 2
//    2    2  origin node
//    4    2  destination node
//    6    2  origin net
//    8    2  destination net
//   10    2  attributes
//   12    2  cost
//   14   20  date, "DD Mon YY  HH:MM:SS" and a NUL
//   34       to (at most 36 with its NUL), from (36), subject (72), text:
//            each NUL-terminated
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "net/Net.h"

struct PacketHeader {
    Le16 origNode, destNode, year, month, day, hour, minute, second, baud, type, origNet, destNet;
    uint8_t productLow, versionMajor;
    char password[8];
    Le16 origZoneOld, destZoneOld, auxNet, capabilitySwapped;
    uint8_t productHigh, versionMinor;
    Le16 capability, origZone, destZone, origPoint, destPoint;
    uint8_t productData[4];
};
static_assert(sizeof(PacketHeader) == 58);
static_assert(offsetof(PacketHeader, type) == 18);
static_assert(offsetof(PacketHeader, password) == 26);
static_assert(offsetof(PacketHeader, auxNet) == 38);
static_assert(offsetof(PacketHeader, capability) == 44);
static_assert(offsetof(PacketHeader, origPoint) == 50);
static_assert(offsetof(PacketHeader, productData) == 54);

struct PackedMessageHeader {
    Le16 type, origNode, destNode, origNet, destNet, attribute, cost;
    char date[20];
};
static_assert(sizeof(PackedMessageHeader) == 34);
static_assert(offsetof(PackedMessageHeader, date) == 14);

// The one echomail message of a packet this board sends.
struct OutgoingEcho {
    FtnAddress from, to;          // this board, and its uplink
    const char* password = "";    // up to 8 characters
    const char* area = "";        // the echo's tag
    const char* fromName = "";    // cut to 35
    const char* toName = "";      // cut to 35
    const char* subject = "";     // cut to 71
    std::tm local{};              // when, in this board's local time
    int zoneMinutes = 0;          // that time's offset east of UTC
    uint32_t serial = 0;          // the MSGID's number, unique to this board
    const char* tear = "";        // the program's name on the tear line
    const char* origin = "";      // the board's name on the origin line
    std::string body;             // lines ended by CR
};

// The whole packet, bytes for the outbound.
std::vector<uint8_t> WriteEchoPacket(const OutgoingEcho& m);

// Reads a packet's messages (NetMessage::number is the place in it, from 1)
// through each, which returns false to stop. False when the header is not a
// type 2 packet's or a message is cut short (those before it were given).
bool ReadPacket(const uint8_t* bytes, size_t size, bool (*each)(const NetMessage& m, void* context),
                void* context);
