// Sending the wall's lines into the echo: a packet in NetOutbound for each
// caller's line, then the sysop's toss command. What is to be sent and what
// was is kept in QAXLINE.NET beside the wall, so that a line whose packet
// could not be written is sent by a later run.
//
// QAXLINE.NET: records of 224 bytes, appended under the file's own lock.
// OFFSET SIZE FIELD (numbers low byte first)
//    0    4  mark "QXN1"
//    4    4  check: the low 32 bits of Fnv1a64 of bytes 8-223
//    8    1  kind: 1 a line to send, 2 its packet is in the outbound
//    9    3  zero
//   12    4  serial: the number of its MSGID, unique to this board: the
//            time in sixteenths of a second, or one past the last given
//            when that is later
//   16    8  when the line was saved, seconds since 1970 UTC, signed
//   24  191  the line as the wall has it (kind 1; zero in kind 2)
//  215    9  zero
// Once nothing waits and the clock has passed every serial in it, a start
// (or --net-send) empties the file; an empty file costs a start a stat.
#pragma once

#include <cstdint>

#include "net/NetConfig.h"
#include "net/NetRun.h"
#include "store/Wall.h"

struct NetSentRecord {
    uint8_t mark[4];
    uint8_t check[4];
    uint8_t kind;
    uint8_t zero[3];
    Le32 serial;
    uint8_t time[8];
    OnelinerRecord line;
    uint8_t zero2[9];
};
static_assert(sizeof(NetSentRecord) == 224);
static_assert(offsetof(NetSentRecord, serial) == 12);
static_assert(offsetof(NetSentRecord, time) == 16);
static_assert(offsetof(NetSentRecord, line) == 24);

constexpr uint8_t NetSentToSend = 1;
constexpr uint8_t NetSentWritten = 2;
// A file of more records than this is read no further.
constexpr size_t MaxNetSentRecords = 8192;
// How long the toss command may run.
constexpr uint32_t NetTossTimeoutMs = 60000;


// A caller's line just saved on the wall: noted in QAXLINE.NET, its packet
// written and the toss command run. Failures are logged; the line stays on
// the wall, and a line whose packet was not written is sent later.
void NetSendLine(const OnelinerRecord& line);
// The same for a run that is ending: the line is only noted, for the next
// run's start to send (no packet, no toss command to wait for now).
void NetKeepLine(const OnelinerRecord& line);
// The lines of QAXLINE.NET whose packets were never written: written now,
// then the toss command (with tossWaiting also when none was written but
// this link's packets wait in NetOutbound, left by a toss that failed).
// Returns how many are still waiting (-1 when the file can't be read); *sent
// how many were written now, *tossFailed whether the toss command failed.
int NetSendWaiting(int* sent, bool tossWaiting = false, bool* tossFailed = nullptr);

