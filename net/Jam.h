// A JAM message base as the tosser keeps an area: the headers (.jhr), the
// texts (.jdt) and the index (.jdx). Read only; the index's CRCs are never
// looked at (some tossers write wrong ones), only its offsets.
//
// .jhr: a 1024-byte base header, then the message headers.
// OFFSET SIZE FIELD (numbers low byte first)
//    0    4  "JAM" and a NUL
//    4    4  date created
//    8    4  update counter
//   12    4  active messages
//   16    4  password CRC
//   20    4  lowest message number in the index
//   24 1000  reserved
//
// A message header, then SubfieldLen bytes of subfields:
//    0    4  "JAM" and a NUL
//    4    2  revision, 1
//    6    2  reserved
//    8    4  SubfieldLen
//   12    4  times read
//   16    4  MSGID CRC
//   20    4  REPLY CRC
//   24   12  reply to, first reply, next reply
//   36    4  date written, seconds since 1970 in the writer's local time
//   40    8  date received, date processed
//   48    4  message number
//   52    4  attributes (0x80000000 deleted)
//   56    4  attributes, second word
//   60    4  offset of the text in .jdt
//   64    4  length of the text
//   68    8  password CRC, cost
// A subfield: 2 id, 2 reserved, 4 length, the data.
//
// .jdx: 8 bytes a message, in number order from the lowest: 4 CRC of the
// addressee, 4 offset of its header in .jhr (both 0xFFFFFFFF: none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/Net.h"

struct JamBaseHeader {
    char signature[4];
    Le32 dateCreated, modCounter, activeMsgs, passwordCrc, baseMsgNum;
    uint8_t reserved[1000];
};
static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, baseMsgNum) == 20);

struct JamMessageHeader {
    char signature[4];
    Le16 revision, reservedWord;
    Le32 subfieldLen, timesRead, msgIdCrc, replyCrc, replyTo, reply1st, replyNext, dateWritten, dateReceived,
        dateProcessed, messageNumber, attribute, attribute2, txtOffset, txtLen, passwordCrc, cost;
};
static_assert(sizeof(JamMessageHeader) == 76);
static_assert(offsetof(JamMessageHeader, subfieldLen) == 8);
static_assert(offsetof(JamMessageHeader, dateWritten) == 36);
static_assert(offsetof(JamMessageHeader, messageNumber) == 48);
static_assert(offsetof(JamMessageHeader, txtOffset) == 60);

struct JamIndexRecord {
    Le32 toCrc, headerOffset;
};
static_assert(sizeof(JamIndexRecord) == 8);

constexpr uint32_t JamDeleted = 0x80000000u;

struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct JamScan {
    bool valid = false;      // the .jhr starts with a base header
    uint32_t highest = 0;    // the highest number the index holds (0: none)
    int damaged = 0;         // messages left out: a header or text out of bounds or not one
    uint32_t firstDamaged = 0;   // the number of the first of them (0: none)
};
// Gives each message numbered above `after`, not deleted, in number order,
// to each (which returns false to stop).
JamScan ReadJam(ByteSpan jhr, ByteSpan jdt, ByteSpan jdx, uint32_t after,
                bool (*each)(const NetMessage& m, void* context), void* context);
