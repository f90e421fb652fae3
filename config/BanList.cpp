// The ban list QAXLINE.BAN and the forms in which names and addresses are
// compared.
#include "config/BanList.h"

#include <cstring>
#include <string>

#include "host/Host.h"
#include "host/HostData.h"

namespace {

constexpr size_t kMaxLine = 255;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks, and the control bytes a name or a line should not hold, all count
// as one blank (0xFF is CP437's no-break space).
bool IsFoldBlank(uint8_t c) { return c <= 0x20 || c == 0x7F || c == 0xFF; }

bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A decimal number of 1 to 3 digits without a leading zero, at most max.
bool ParseSmall(const char* p, size_t n, unsigned max, unsigned* out) {
    if (n == 0 || n > 3 || (p[0] == '0' && n > 1)) return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(p[i])) return false;
        v = v * 10 + unsigned(p[i] - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

bool ParseIpv4(const char* p, size_t n, uint8_t out[4]) {
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= n || p[i] != '.') return false;
            ++i;
        }
        size_t end = i;
        while (end < n && p[end] != '.') ++end;
        unsigned v = 0;
        if (!ParseSmall(p + i, end - i, 255, &v)) return false;
        out[part] = uint8_t(v);
        i = end;
    }
    return i == n;
}

bool ParseIpv6(const char* p, size_t n, uint8_t out[16]) {
    uint16_t groups[8] = {};
    int count = 0, gap = -1;
    size_t i = 0;
    if (n >= 2 && p[0] == ':' && p[1] == ':') {
        gap = 0;
        i = 2;
    } else if (n >= 1 && p[0] == ':') {
        return false;
    }
    while (i < n) {
        size_t end = i;
        while (end < n && p[end] != ':') ++end;
        if (std::memchr(p + i, '.', end - i)) {
            // A dotted IPv4 tail: the last two groups.
            uint8_t v4[4];
            if (end != n || count > 6 || !ParseIpv4(p + i, end - i, v4)) return false;
            groups[count++] = uint16_t(v4[0] << 8 | v4[1]);
            groups[count++] = uint16_t(v4[2] << 8 | v4[3]);
            i = n;
            break;
        }
        if (end == i || end - i > 4 || count == 8) return false;
        unsigned v = 0;
        for (size_t k = i; k < end; ++k) {
            const int h = HexValue(p[k]);
            if (h < 0) return false;
            v = v * 16 + unsigned(h);
        }
        groups[count++] = uint16_t(v);
        i = end;
        if (i == n) break;
        ++i;   // the ':'
        if (i == n) return false;   // a lone ':' at the end
        if (p[i] == ':') {
            if (gap >= 0) return false;
            gap = count;
            ++i;
        }
    }
    // "::" stands for at least one group of zeros.
    if (gap < 0 ? count != 8 : count > 7) return false;
    std::memset(out, 0, 16);
    const int tail = gap < 0 ? 0 : count - gap;
    for (int g = 0; g < count; ++g) {
        const int at = gap >= 0 && g >= gap ? 8 - tail + (g - gap) : g;
        out[2 * at] = uint8_t(groups[g] >> 8);
        out[2 * at + 1] = uint8_t(groups[g]);
    }
    return true;
}

bool IsV4Mapped(const uint8_t b[16]) {
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(b, kPrefix, sizeof kPrefix) == 0;
}

// An entry meant as an address: any ':', or dotted digits before a '/'.
bool LooksLikeAddress(const char* p, size_t n) {
    if (std::memchr(p, ':', n)) return true;
    size_t head = 0;
    bool dot = false;
    for (; head < n && p[head] != '/'; ++head) {
        if (p[head] == '.') dot = true;
        else if (!IsDigit(p[head]) && p[head] != '*') return false;
    }
    return dot;
}

BanLineResult Bad(const char** why, const char* text) {
    *why = text;
    return BanLineBad;
}

BanLineResult ParseNetwork(const char* p, size_t n, BanEntry* out, const char** why) {
    const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
    const size_t addressLength = slash ? size_t(slash - p) : n;
    NetAddress a;
    if (!ParseIpAddress(p, addressLength, &a)) return Bad(why, "not an IPv4 or IPv6 address");
    const bool mapped = a.family == NetIpv4 && std::memchr(p, ':', addressLength) != nullptr;
    const unsigned full = a.family == NetIpv4 ? 32 : 128;
    unsigned bits = full;
    if (slash) {
        const unsigned max = mapped ? 128 : full;
        if (!ParseSmall(slash + 1, n - addressLength - 1, max, &bits)) return Bad(why, "not a prefix length after the /");
        if (mapped) {
            if (bits < 96) return Bad(why, "an IPv4-mapped network needs a prefix of at least /96");
            bits -= 96;
        }
    }
    out->kind = BanNetwork;
    out->net = a;
    out->bits = uint8_t(bits);
    return BanLineEntry;
}

void LogUnreadable(int error) {
    char msg[160];
    FormatToField(msg, sizeof msg, "QAXLine : Can't read QAXLINE.BAN (%s), no one is banned", HostFileErrorText(error));
    HostLog(HostLogError, msg);
}

struct ReadState {
    BanList* list;
    BanReport report;
    void* context;
};

void TakeLine(const ReadState& r, int number, const char* line, size_t length) {
    BanEntry e;
    const char* why = nullptr;
    const BanLineResult result = ParseBanLine(line, length, &e, &why);
    if (result == BanLineEntry) {
        e.line = number;
        r.list->entries.push_back(e);
    } else if (result == BanLineBad && r.report) {
        char text[64];
        CopyBounded(text, sizeof text, line, length);
        r.report(number, why, text, r.context);
    }
}

}  // namespace

uint64_t Fnv1a64(const void* bytes, size_t size, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void FoldText(const char* src, size_t srcSize, char* out, size_t outSize) {
    if (outSize == 0) return;
    size_t n = 0;
    bool blank = false;
    for (size_t i = 0; i < srcSize && src[i] != '\0'; ++i) {
        uint8_t c = uint8_t(src[i]);
        if (IsFoldBlank(c)) {
            blank = n > 0;
            continue;
        }
        if (blank && n + 1 < outSize) out[n++] = ' ';
        blank = false;
        if (n + 1 >= outSize) break;
        out[n++] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out[n] = '\0';
}

bool ParseIpAddress(const char* text, size_t length, NetAddress* out) {
    NetAddress a;
    if (std::memchr(text, ':', length)) {
        if (!ParseIpv6(text, length, a.bytes)) return false;
        a.family = NetIpv6;
        if (IsV4Mapped(a.bytes)) {
            std::memmove(a.bytes, a.bytes + 12, 4);
            std::memset(a.bytes + 4, 0, 12);
            a.family = NetIpv4;
        }
    } else {
        if (!ParseIpv4(text, length, a.bytes)) return false;
        a.family = NetIpv4;
    }
    *out = a;
    return true;
}

NetAddress CallerNetAddress(const char* text) {
    NetAddress a;
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || ParseIpAddress(text, n, &a)) return a;
    char folded[128];
    FoldText(text, n, folded, sizeof folded);
    const uint64_t h1 = Fnv1a64(folded, std::strlen(folded));
    const uint64_t h2 = Fnv1a64(folded, std::strlen(folded), h1);
    a.family = NetOther;
    for (int i = 0; i < 8; ++i) {
        a.bytes[i] = uint8_t(h1 >> (8 * i));
        a.bytes[8 + i] = uint8_t(h2 >> (8 * i));
    }
    return a;
}

bool SameCaller(const NetAddress& a, const NetAddress& b) {
    if (a.family == NetNone || a.family != b.family) return false;
    const size_t n = a.family == NetIpv4 ? 4 : a.family == NetIpv6 ? 8 : 16;
    return std::memcmp(a.bytes, b.bytes, n) == 0;
}

bool InNetwork(const NetAddress& a, const NetAddress& net, int bits) {
    if ((a.family != NetIpv4 && a.family != NetIpv6) || a.family != net.family) return false;
    const int full = a.family == NetIpv4 ? 32 : 128;
    if (bits > full) bits = full;
    const int whole = bits / 8;
    if (std::memcmp(a.bytes, net.bytes, size_t(whole)) != 0) return false;
    const int rest = bits % 8;
    if (rest == 0) return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (net.bytes[whole] & mask);
}

bool NameMatches(const char* pattern, const char* name) {
    const char* p = pattern;
    const char* s = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p != '\0' && (*p == '?' || *p == *s)) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

BanLineResult ParseBanLine(const char* line, size_t length, BanEntry* out, const char** why) {
    *why = nullptr;
    size_t start = 0, end = length;
    while (start < end && IsLineBlank(line[start])) ++start;
    if (start == end || line[start] == '#') return BanLineNone;
    // A comment may follow an entry after a blank.
    for (size_t i = start + 1; i < end; ++i) {
        if (line[i] == '#' && IsLineBlank(line[i - 1])) {
            end = i;
            break;
        }
    }
    while (end > start && IsLineBlank(line[end - 1])) --end;
    const char* p = line + start;
    const size_t n = end - start;
    if (length > kMaxLine) return Bad(why, "longer than 255 characters");
    *out = BanEntry{};
    if (LooksLikeAddress(p, n)) return ParseNetwork(p, n, out, why);
    for (size_t i = 0; i < n; ++i)
        if ((uint8_t(p[i]) < 0x20 && p[i] != '\t') || p[i] == 0x7F) return Bad(why, "a control byte in the name");
    char folded[kMaxLine + 1];
    FoldText(p, n, folded, sizeof folded);
    if (folded[0] == '\0') return BanLineNone;   // no-break spaces, nothing else
    if (std::strlen(folded) >= FoldedNameSize) return Bad(why, "longer than a name can be (35 characters)");
    out->kind = BanName;
    CopyToField(out->pattern, sizeof out->pattern, folded);
    return BanLineEntry;
}

bool ReadBanList(BanList* out, BanReport report, void* context) {
    out->entries.clear();
    char name[128];
    FormatToField(name, sizeof name, "%sQAXLINE.BAN", HostSystemPath());
    HostFile f(name, HostOpenRead);
    if (!f.IsOpen()) {
        if (f.error != HostErrNotFound) LogUnreadable(f.error);
        return false;
    }
    std::string text;
    for (;;) {
        char chunk[16384];
        const long n = HostFileRead(f.handle, chunk, sizeof chunk);
        if (n < 0) {
            LogUnreadable(HostFileLastError());
            return false;
        }
        if (n == 0 || text.size() > size_t(BanListMaxBytes)) break;
        text.append(chunk, size_t(n));
    }
    const bool tooLong = text.size() > size_t(BanListMaxBytes);
    if (tooLong) text.resize(size_t(BanListMaxBytes));
    const ReadState r{out, report, context};
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // The last line of a file cut at its limit is left out with the rest.
        if (nl == std::string::npos && tooLong) break;
        if (nl == std::string::npos) nl = text.size();
        TakeLine(r, ++number, text.data() + at, nl - at);
        at = nl + 1;
    }
    if (tooLong && report) report(number + 1, "the file is longer than 1 MiB: the rest is left out", "", context);
    return true;
}

Poster PosterOf(const char* name, size_t nameSize, const char* alias, size_t aliasSize, const char* address) {
    Poster p;
    FoldText(name, nameSize, p.name, sizeof p.name);
    FoldText(alias, aliasSize, p.alias, sizeof p.alias);
    char cut[WallWriterSize];
    CopyBounded(cut, sizeof cut, name, nameSize);
    FoldText(cut, sizeof cut, p.wallName, sizeof p.wallName);
    CopyBounded(cut, sizeof cut, alias, aliasSize);
    FoldText(cut, sizeof cut, p.wallAlias, sizeof p.wallAlias);
    p.address = CallerNetAddress(address);
    return p;
}

const BanEntry* FindBan(const BanList& list, const Poster& who) {
    for (const BanEntry& e : list.entries) {
        if (e.kind == BanName) {
            if ((who.name[0] && NameMatches(e.pattern, who.name)) ||
                (who.alias[0] && NameMatches(e.pattern, who.alias)))
                return &e;
        } else if (InNetwork(who.address, e.net, e.bits)) {
            return &e;
        }
    }
    return nullptr;
}
