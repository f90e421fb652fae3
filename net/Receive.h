// Receiving: the oneliners other boards posted, read from the tosser's area
// (NetMessageBase: a JAM base or a *.MSG directory, never written) and put
// on the wall through the store's save, under the busy lock, each once.
//
// QAXLINE.NIM beside the wall keeps how far the area was read:
// OFFSET SIZE FIELD (numbers low byte first)
//    0    4  mark "QXI1"
//    4    4  check: the low 32 bits of Fnv1a64 of bytes 8 to the end
//    8    1  kind of the area read: 1 JAM, 2 *.MSG
//    9    3  zero
//   12    4  high-water mark: the highest message number read
//   16    8  size of the area's index (.jdx) or 0 (*.MSG)
//   24    8  modification time of the .jdx or the directory, nanoseconds since 1970
//   32    8  inode of the same
//   40    4  count of the digests that follow (at most NetImportDigests)
//   44    4  zero
//   48       the digests, 8 bytes each, oldest first: Fnv1a64 of a message's
//            MSGID, or of its text when it has none
// The file is replaced whole under a temporary name; it is read and written
// under the lock of QAXLINE.NIL, so two nodes never take one message twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/Net.h"
#include "store/Wall.h"

struct NetImportHeader {
    char mark[4];
    Le32 check;
    uint8_t kind;
    uint8_t zero[3];
    Le32 highWater;
    uint8_t indexSize[8];
    uint8_t indexMtime[8];
    uint8_t indexInode[8];
    Le32 count;
    uint8_t zero2[4];
};
static_assert(sizeof(NetImportHeader) == 48);
static_assert(offsetof(NetImportHeader, highWater) == 12);
static_assert(offsetof(NetImportHeader, count) == 40);

constexpr uint32_t NetImportDigests = 4096;
// A base file larger than this is not read (logged).
constexpr long long NetMaxBaseBytes = 64ll << 20;
// The *.MSG messages one look takes in, about (a backlog larger than this
// comes in parts, one each look).
constexpr size_t NetMaxLookBytes = size_t(16) << 20;
// A message that can't be read is left for the next look while the tosser
// may still be writing it: while its file (a JAM base's files) changed less
// than this long ago. Older, it is damaged for good and skipped, logged.
constexpr int64_t NetUnfinishedSeconds = 600;

// A message of the area as a wall line: the text from its pipe codes, cut
// to maxChars, the writer "NAME@BBS" cut to the field, the date the
// message's (in this board's local time when it names its zone). False when
// it is no oneliner (no Author, no text).
bool OnelinerLine(const NetMessage& m, int maxChars, OnelinerRecord* line, Oneliner* parsed);

struct NetImportResult {
    bool looked = false;   // the area was read (something had changed)
    int read = 0;          // new messages of the area looked at
    int posted = 0;        // put on the wall
    int refused = 0;       // the ban list or the limits turned away
    int skipped = 0;       // not oneliners, this board's own, already seen
    bool failed = false;   // the area could not be read, or the wall not saved (logged)
};
// Reads what is new in the area and merges it into the wall. Cheap when
// nothing changed: a stat or two. Nothing when the link is off or sends
// only. With wait false (a caller's session starting), an import another
// node is making is not waited for: what it takes in, this caller sees.
NetImportResult NetImport(bool wait = true);

// What a session does with the link when it starts: the lines still
// waiting are sent, and what is new in the area received (NetImport).
// Nothing when the link is off.
void NetAtStart();
