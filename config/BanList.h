// Who may not post: the ban list QAXLINE.BAN, and a caller's name and
// address in the forms that the ban list and the records of posts compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 64-bit FNV-1a of size bytes, going on from hash.
constexpr uint64_t Fnv1aStart = 0xcbf29ce484222325ull;
uint64_t Fnv1a64(const void* bytes, size_t size, uint64_t hash = Fnv1aStart);

// A name (or a line's text) as it is compared: A-Z as a-z, every run of
// blanks and control bytes one blank, none at either end. At most
// outSize - 1 characters of the result are kept.
constexpr size_t FoldedNameSize = 36;
void FoldText(const char* src, size_t srcSize, char* out, size_t outSize);

enum NetFamily : uint8_t {
    NetNone = 0,    // no address known
    NetOther = 1,   // a text that is no IP address (a host name): bytes hold its hash
    NetIpv4 = 4,    // bytes 0-3
    NetIpv6 = 6,    // all 16 bytes
};
struct NetAddress {
    uint8_t family = NetNone;
    uint8_t bytes[16] = {};   // network order
};

// An IPv4 address (four decimal numbers 0-255, no leading zeros) or an IPv6
// one (hex groups, one "::", a dotted IPv4 tail); an IPv4-mapped IPv6
// address is taken as the IPv4 one. False for anything else.
bool ParseIpAddress(const char* text, size_t length, NetAddress* out);
// The caller's address as the host gives it: an IP address, NetOther for
// another text, NetNone for "".
NetAddress CallerNetAddress(const char* text);
// Whether two addresses are taken for one caller: the same IPv4 address, the
// same IPv6 /64 (one machine may use many addresses in it), the same text.
bool SameCaller(const NetAddress& a, const NetAddress& b);
// Whether the first `bits` bits of a are those of net (both IPv4 or both IPv6).
bool InNetwork(const NetAddress& a, const NetAddress& net, int bits);

// A caller as the limits and the ban list know him: by his real name (also
// when he posts under his alias or anonymously) and by his address.
constexpr size_t WallWriterSize = 26;   // a wall line's writer field
struct Poster {
    char name[FoldedNameSize] = {};        // real name, folded
    char alias[FoldedNameSize] = {};       // alias, folded ("" for none)
    char wallName[WallWriterSize] = {};    // as a wall line names him: the first 25 characters, folded
    char wallAlias[WallWriterSize] = {};   // his alias the same way ("" for none)
    NetAddress address;
};
// The caller of these fields (a name and alias of the host's record, the
// address as the host gives it).
Poster PosterOf(const char* name, size_t nameSize, const char* alias, size_t aliasSize, const char* address);

enum BanKind : uint8_t { BanName, BanNetwork };
struct BanEntry {
    BanKind kind = BanName;
    char pattern[FoldedNameSize] = {};   // BanName: folded, with * and ?
    NetAddress net;                      // BanNetwork
    uint8_t bits = 0;                    // BanNetwork: the prefix that counts
    int line = 0;                        // its line in the file, from 1
};

enum BanLineResult { BanLineEntry, BanLineNone, BanLineBad };
// One line of the ban list, without its line end: an entry, nothing (blank
// or a comment), or a line that can't be one (*why says why).
BanLineResult ParseBanLine(const char* line, size_t length, BanEntry* out, const char** why);

// Whether a folded name matches a pattern: * any run of characters, ? any one.
bool NameMatches(const char* pattern, const char* name);

struct BanList {
    std::vector<BanEntry> entries;
};
// The file's largest size read; the rest is left out (and reported).
constexpr long long BanListMaxBytes = 1 << 20;
// A bad line: its number (from 1), why, and the line itself (cut, NUL-terminated).
using BanReport = void (*)(int line, const char* why, const char* text, void* context);
// Reads QAXLINE.BAN of the system directory into out; report is called for
// each line skipped. False when there is no such file, or it can't be read
// (logged as an error).
bool ReadBanList(BanList* out, BanReport report, void* context);
// The entry that bans the caller by his name or alias or by his address, or
// null.
const BanEntry* FindBan(const BanList& list, const Poster& who);
