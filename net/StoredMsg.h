// A stored message of a *.MSG area: one file N.msg for each message, a
// header and the text up to a NUL (or the file's end).
//
// OFFSET SIZE FIELD (numbers low byte first)
//    0   36  from, NUL-terminated
//   36   36  to
//   72   72  subject
//  144   20  date, "DD Mon YY  HH:MM:SS"
//  164    2  times read
//  166    2  destination node
//  168    2  origin node
//  170    2  cost
//  172    2  origin net
//  174    2  destination net
//  176    8  destination zone, origin zone, destination point, origin point
//  184    2  reply to
//  186    2  attributes
//  188    2  next reply
//  190       the text
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/Net.h"

struct StoredMessageHeader {
    char fromName[36];
    char toName[36];
    char subject[72];
    char date[20];
    Le16 timesRead, destNode, origNode, cost, origNet, destNet, destZone, origZone, destPoint, origPoint, replyTo,
        attribute, nextReply;
};
static_assert(sizeof(StoredMessageHeader) == 190);
static_assert(offsetof(StoredMessageHeader, date) == 144);
static_assert(offsetof(StoredMessageHeader, origNet) == 172);
static_assert(offsetof(StoredMessageHeader, attribute) == 186);

// The message in a file's bytes; false when they are shorter than a header.
// The date is left unset when the field holds none.
bool ReadStoredMessage(const uint8_t* bytes, size_t size, NetMessage* m);

// The number of a file's name when it is N.msg (any case, N from 1 up to
// 2^32 - 1, no sign or blank); else 0.
uint32_t StoredMessageNumber(const char* name);
