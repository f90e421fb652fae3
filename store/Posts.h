// Who posted when: the records file QAXLINE.PST beside the wall, and the
// flood limits judged from it and from the wall.
//
// One record for each post a limit let through, kept for a day and for as
// long as its line is on the wall. The file is read and rewritten only under
// the wall's busy lock, so that two nodes can't both let one caller past a
// limit, and rewritten whole under a temporary name (a crash leaves the old
// file or the new one). Nodes that don't know it keep working: a line
// without a record counts as its writer's, posted at its date and time. A
// missing, short or damaged file counts as what it still holds; it never
// refuses a post of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/BanList.h"
#include "config/Settings.h"
#include "store/Wall.h"

// OFFSET SIZE FIELD (numbers low byte first)
//    0    4  mark "QXP1"
//    4    4  check: the low 32 bits of Fnv1a64 of bytes 8-79
//    8    8  time the post was saved, seconds since 1970-01-01 UTC, signed
//   16    8  line: LineFingerprint of the wall line the post put on the wall
//   24    1  family of the address: 0 none, 1 another text, 4 IPv4, 6 IPv6
//   25    3  zero
//   28   16  address, network order: IPv4 in bytes 28-31; for another text a hash of it
//   44   36  the caller's real name, folded (lower case, single blanks), NUL-terminated
struct PostRecord {
    uint8_t mark[4];
    uint8_t check[4];
    uint8_t time[8];
    uint8_t line[8];
    uint8_t family;
    uint8_t zero[3];
    uint8_t address[16];
    char name[36];
};
static_assert(sizeof(PostRecord) == 80);
static_assert(offsetof(PostRecord, check) == 4);
static_assert(offsetof(PostRecord, time) == 8);
static_assert(offsetof(PostRecord, line) == 16);
static_assert(offsetof(PostRecord, family) == 24);
static_assert(offsetof(PostRecord, address) == 28);
static_assert(offsetof(PostRecord, name) == 44);
static_assert(sizeof(PostRecord::name) == FoldedNameSize);

// A file of more records than this is read no further.
constexpr size_t MaxPostRecords = 16384;

// The 64-bit FNV-1a of a wall line's 191 bytes.
uint64_t LineFingerprint(const OnelinerRecord& line);

PostRecord MakePostRecord(int64_t time, const OnelinerRecord& line, const Poster& who);
// A record with its mark and a check that fits.
bool PostRecordValid(const PostRecord& r);
int64_t PostRecordTime(const PostRecord& r);
uint64_t PostRecordLine(const PostRecord& r);

enum PostsRead : uint8_t { PostsOk, PostsMissing, PostsUnusable };
// The valid records of QAXLINE.PST, in file order; *left is how many whole
// or partial records were left out as damaged. PostsUnusable (logged once
// a run) for a file that is there but can't be read.
PostsRead ReadPostRecords(std::vector<PostRecord>* out, int* left);

enum GuardVerdict : uint8_t {
    GuardAdmit,
    GuardInterval,    // PostInterval: waitSeconds until he may post
    GuardDaily,       // PostsPerDay: count posts in 24 hours, waitSeconds until one of them is a day old
    GuardShare,       // WallShare: count lines of the wall that are his
    GuardDuplicate,   // NoDuplicates: the line's text is on the wall
};
struct GuardCheck {
    GuardVerdict verdict = GuardAdmit;
    int64_t waitSeconds = 0;
    int count = 0;
};

// The limits of g for the caller who at `now`, from the records and the
// wall's n lines; line is the one he would post (null: not written yet, the
// duplicate check is left out).
GuardCheck CheckPoster(const GuardSettings& g, const Poster& who, const std::vector<PostRecord>& records,
                       const OnelinerRecord* wall, int n, const OnelinerRecord* line, int64_t now);

// The check when the caller picks Add: gGuard against the records file as it
// is and the wall as this run has it (the save checks again under the lock).
GuardCheck PrecheckPoster(const Poster& who);

// What the save under the lock keeps of the records while it builds the wall.
struct PostsUnderLock {
    std::vector<PostRecord> records;
    bool loaded = false;
    bool usable = true;    // false: the file can't be read, and is not written
    bool changed = false;  // a record was added
};
// Judges a guarded post against gGuard and the wall as it is about to be
// written; when it is let through and a limit needs it, its record is added.
bool AdmitUnderLock(PostsUnderLock* posts, const Poster& who, const OnelinerRecord* wall, int n,
                    const OnelinerRecord& line, GuardCheck* refusal);
// Writes the records back when one was added: those of the last day and of
// the lines on the wall written, oldest first.
void SavePostsUnderLock(PostsUnderLock* posts, const OnelinerRecord* wall, int n);

// Why the last save that said SaveRefused dropped its post.
const GuardCheck& LastRefusal();
