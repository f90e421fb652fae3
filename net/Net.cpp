// Addresses, dates, kludges and the oneliner's body.
#include "net/Net.h"

#include <cstdio>
#include <cstring>

bool operator==(const FtnAddress& a, const FtnAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

namespace {

// A decimal number of at most five digits that fits 16 bits; p moves past it.
bool TakeNumber(const char*& p, uint16_t* out) {
    uint32_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 5) return false;
        v = v * 10 + uint32_t(*p++ - '0');
    }
    if (digits == 0 || v > 0xFFFF) return false;
    *out = uint16_t(v);
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lines of a body: CR ends one, and so does LF (a CR LF pair is one end).
template <typename Each>
void ForEachLine(const std::string& body, Each each) {
    size_t at = 0;
    while (at < body.size()) {
        size_t end = at;
        while (end < body.size() && body[end] != '\r' && body[end] != '\n') end++;
        each(body.data() + at, end - at);
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') end++;
        at = end + 1;
    }
}

// The text after prefix (matched without regard to case) with blanks
// trimmed, or false when the line doesn't start with it.
bool AfterPrefix(const char* line, size_t size, const char* prefix, const char** text, size_t* length) {
    const size_t n = strlen(prefix);
    if (size < n || strncasecmp(line, prefix, n) != 0) return false;
    const char* b = line + n;
    const char* e = line + size;
    while (b < e && IsBlank(*b)) b++;
    while (e > b && IsBlank(e[-1])) e--;
    *text = b;
    *length = size_t(e - b);
    return true;
}

constexpr const char* MonthNames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

bool ParseFtnAddress(const char* text, FtnAddress* out) {
    FtnAddress a;
    const char* p = text;
    while (IsBlank(*p)) p++;
    if (!TakeNumber(p, &a.zone) || *p++ != ':') return false;
    if (!TakeNumber(p, &a.net) || *p++ != '/') return false;
    if (!TakeNumber(p, &a.node)) return false;
    if (*p == '.') {
        p++;
        if (!TakeNumber(p, &a.point)) return false;
    }
    if (*p == '@') {
        while (*p && !IsBlank(*p)) p++;
    }
    while (IsBlank(*p)) p++;
    if (*p != 0 || a.zone == 0 || a.net == 0) return false;
    *out = a;
    return true;
}

void FormatFtnAddress(const FtnAddress& a, char* out, size_t size) {
    if (a.point != 0)
        snprintf(out, size, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
    else
        snprintf(out, size, "%u:%u/%u", a.zone, a.net, a.node);
}

bool ParseFtnDate(const char* text, size_t size, NetMessage* m) {
    char buf[24];
    CopyBounded(buf, sizeof buf, text, size);
    char* words[6] = {};
    int n = 0;
    for (char* p = buf; *p && n < 6;) {
        while (IsBlank(*p)) *p++ = 0;
        if (!*p) break;
        words[n++] = p;
        while (*p && !IsBlank(*p)) p++;
    }
    int w = 0;
    // A day's name first: the other form.
    if (n == 5 && words[0][0] > '9') w = 1;
    if (n - w != 4) return false;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = -1;
    char extra = 0;
    if (sscanf(words[w], "%2d%c", &day, &extra) != 1 || day < 1 || day > 31) return false;
    for (int i = 0; i < 12; i++)
        if (strlen(words[w + 1]) == 3 && strncasecmp(words[w + 1], MonthNames[i], 3) == 0) month = i;
    if (month < 0) return false;
    if (sscanf(words[w + 2], "%4d%c", &year, &extra) != 1 || year < 0) return false;
    if (year < 100)
        year += year < 80 ? 2000 : 1900;
    if (year < 1900 || year > 2099) return false;
    const int fields = sscanf(words[w + 3], "%2d:%2d:%2d%c", &hour, &minute, &second, &extra);
    if (fields < 2 || fields > 3 || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 ||
        second < 0)
        return false;
    m->hasDate = true;
    m->year = uint16_t(year);
    m->month = uint8_t(month + 1);
    m->day = uint8_t(day);
    m->hour = uint8_t(hour);
    m->minute = uint8_t(minute);
    m->second = uint8_t(second);
    return true;
}

void SetNetDate(uint32_t seconds, NetMessage* m) {
    // Days since 1970 to a civil date (Howard Hinnant's algorithm).
    int64_t z = seconds / 86400 + 719468;
    const uint32_t rest = seconds % 86400;
    const int64_t era = z / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned mo = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = int64_t(yoe) + era * 400 + (mo <= 2);
    if (y < 1900 || y > 2099) return;
    m->hasDate = true;
    m->year = uint16_t(y);
    m->month = uint8_t(mo);
    m->day = uint8_t(d);
    m->hour = uint8_t(rest / 3600);
    m->minute = uint8_t(rest / 60 % 60);
    m->second = uint8_t(rest % 60);
}

int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Howard Hinnant's days from civil.
    int64_t y = year - (month <= 2);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned m = unsigned(month);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + unsigned(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + int64_t(doe) - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void ReadKludges(NetMessage* m) {
    ForEachLine(m->body, [m](const char* line, size_t size) {
        if (size == 0 || line[0] != 1) return;
        const char* text;
        size_t length;
        if (m->msgId[0] == 0 && AfterPrefix(line + 1, size - 1, "MSGID:", &text, &length)) {
            CopyBounded(m->msgId, sizeof m->msgId, text, length);
        } else if (!m->hasZone && AfterPrefix(line + 1, size - 1, "TZUTC:", &text, &length)) {
            const bool west = length > 0 && text[0] == '-';
            if (length > 0 && (text[0] == '-' || text[0] == '+')) text++, length--;
            if (length != 4) return;
            int v = 0;
            for (size_t i = 0; i < 4; i++) {
                if (text[i] < '0' || text[i] > '9') return;
                v = v * 10 + (text[i] - '0');
            }
            const int minutes = v / 100 * 60 + v % 100;
            if (v % 100 > 59 || minutes > 14 * 60) return;
            m->hasZone = true;
            m->zoneMinutes = west ? -minutes : minutes;
        }
    });
}

void MsgIdAddress(const char* msgId, char* out, size_t size) {
    size_t n = 0;
    while (msgId[n] && !IsBlank(msgId[n])) n++;
    CopyBounded(out, size, msgId, n);
}

bool ParseOneliner(const std::string& body, Oneliner* out) {
    Oneliner o;
    bool author = false;
    size_t used = 0;
    ForEachLine(body, [&](const char* line, size_t size) {
        const char* text;
        size_t length;
        if (size > 0 && line[0] == 1) return;
        if (!author && AfterPrefix(line, size, "Author:", &text, &length)) {
            CopyBounded(o.author, sizeof o.author, text, length);
            author = true;
        } else if (o.source[0] == 0 && AfterPrefix(line, size, "Source:", &text, &length)) {
            CopyBounded(o.source, sizeof o.source, text, length);
        } else if (AfterPrefix(line, size, "Oneliner:", &text, &length) && length > 0) {
            if (used > 0 && used + 1 < sizeof o.text) o.text[used++] = ' ';
            const size_t room = sizeof o.text - 1 - used;
            if (length > room) length = room;
            memcpy(o.text + used, text, length);
            used += length;
            o.text[used] = 0;
        }
    });
    if (!author || o.author[0] == 0 || used == 0) return false;
    *out = o;
    return true;
}

std::string OnelinerBody(const char* author, const char* source, const char* text) {
    std::string body;
    const auto line = [&body](const char* prefix, const char* value) {
        body += prefix;
        for (const char* p = value; *p; p++)
            if (*p != '\r' && *p != '\n') body += *p;
        body += '\r';
    };
    line("Author: ", author);
    line("Source: ", source);
    line("Oneliner: ", text);
    return body;
}
