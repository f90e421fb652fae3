// The type 2+ packet: written for the outbound, read back by the tests.
#include "net/Packet.h"

#include <cstdio>
#include <cstring>

namespace {

// No product code of its own: the one for a program without one.
constexpr uint8_t ProductCode = 0xFE;
constexpr const char* MonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// text with no NUL, CR or LF, cut to at most max bytes.
std::string FieldText(const char* text, size_t max) {
    std::string out;
    for (const char* p = text; *p && out.size() < max; p++)
        if (*p != '\r' && *p != '\n') out += *p;
    return out;
}

void AddZ(std::vector<uint8_t>* out, const std::string& s) {
    out->insert(out->end(), s.begin(), s.end());
    out->push_back(0);
}

void AddLine(std::string* text, const std::string& line) {
    *text += line;
    *text += '\r';
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

std::vector<uint8_t> WriteEchoPacket(const OutgoingEcho& m) {
    const std::tm& t = m.local;
    PacketHeader h{};
    h.origNode = m.from.node;
    h.destNode = m.to.node;
    h.year = uint16_t(Clamp(t.tm_year + 1900, 1900, 2099));
    h.month = uint16_t(Clamp(t.tm_mon, 0, 11));
    h.day = uint16_t(Clamp(t.tm_mday, 1, 31));
    h.hour = uint16_t(Clamp(t.tm_hour, 0, 23));
    h.minute = uint16_t(Clamp(t.tm_min, 0, 59));
    h.second = uint16_t(Clamp(t.tm_sec, 0, 59));
    h.type = 2;
    h.origNet = m.from.point != 0 ? 0xFFFF : m.from.net;
    h.auxNet = m.from.point != 0 ? m.from.net : 0;
    h.destNet = m.to.net;
    h.productLow = ProductCode;
    h.versionMajor = 2;
    // NUL-padded, and all 8 bytes may be the password's.
    memcpy(h.password, m.password, strnlen(m.password, sizeof h.password));
    h.origZoneOld = m.from.zone;
    h.destZoneOld = m.to.zone;
    h.capabilitySwapped = 0x0100;
    h.capability = 0x0001;
    h.origZone = m.from.zone;
    h.destZone = m.to.zone;
    h.origPoint = m.from.point;
    h.destPoint = m.to.point;

    PackedMessageHeader p{};
    p.type = 2;
    p.origNode = m.from.node;
    p.destNode = m.to.node;
    p.origNet = m.from.net;
    p.destNet = m.to.net;
    snprintf(p.date, sizeof p.date, "%02d %s %02d  %02d:%02d:%02d", Clamp(t.tm_mday, 1, 31),
             MonthAbbrev[Clamp(t.tm_mon, 0, 11)], Clamp(t.tm_year, 0, 199) % 100, Clamp(t.tm_hour, 0, 23),
             Clamp(t.tm_min, 0, 59), Clamp(t.tm_sec, 0, 59));

    char address[32];
    FormatFtnAddress(m.from, address, sizeof address);
    std::string text;
    AddLine(&text, "AREA:" + FieldText(m.area, 60));
    char kludge[80];
    snprintf(kludge, sizeof kludge, "\x01MSGID: %s %08x", address, unsigned(m.serial));
    AddLine(&text, kludge);
    const int zone = Clamp(m.zoneMinutes, -14 * 60, 14 * 60);
    const int absZone = zone < 0 ? -zone : zone;
    snprintf(kludge, sizeof kludge, "\x01TZUTC: %s%02d%02d", zone < 0 ? "-" : "", absZone / 60, absZone % 60);
    AddLine(&text, kludge);
    AddLine(&text, "\x01" "CHRS: CP437 2");
    for (char c : m.body)
        if (c != 0) text += c;
    if (!text.empty() && text.back() != '\r') text += '\r';
    AddLine(&text, "--- " + FieldText(m.tear, 30));
    // The origin line keeps to 79 characters, its address whole.
    const std::string tail = std::string(" (") + address + ")";
    const std::string head = " * Origin: ";
    AddLine(&text, head + FieldText(m.origin, 79 - head.size() - tail.size()) + tail);

    std::vector<uint8_t> out(sizeof h + sizeof p);
    memcpy(out.data(), &h, sizeof h);
    memcpy(out.data() + sizeof h, &p, sizeof p);
    AddZ(&out, FieldText(m.toName, NetNameSize - 1));
    AddZ(&out, FieldText(m.fromName, NetNameSize - 1));
    AddZ(&out, FieldText(m.subject, NetSubjectSize - 1));
    AddZ(&out, text);
    out.push_back(0);
    out.push_back(0);
    return out;
}

namespace {

// A NUL-terminated string of at most max bytes (its NUL included) at *at;
// false when there is no NUL within them.
bool TakeZ(const uint8_t* bytes, size_t size, size_t* at, size_t max, char* field, size_t fieldSize) {
    size_t n = 0;
    while (*at + n < size && n < max && bytes[*at + n] != 0) n++;
    if (*at + n >= size || n >= max) return false;
    CopyBounded(field, fieldSize, reinterpret_cast<const char*>(bytes + *at), n);
    *at += n + 1;
    return true;
}

}  // namespace

bool ReadPacket(const uint8_t* bytes, size_t size, bool (*each)(const NetMessage& m, void* context),
                void* context) {
    if (size < sizeof(PacketHeader)) return false;
    PacketHeader h;
    memcpy(&h, bytes, sizeof h);
    if (h.type != 2) return false;
    const uint16_t zone = h.capability == 0x0001 && h.origZone != 0 ? uint16_t(h.origZone) : uint16_t(h.origZoneOld);
    size_t at = sizeof h;
    for (uint32_t number = 1;; number++) {
        if (at + 2 > size) return false;
        const uint16_t type = GetLe16(bytes + at);
        if (type == 0) return true;
        if (type != 2 || at + sizeof(PackedMessageHeader) > size) return false;
        PackedMessageHeader p;
        memcpy(&p, bytes + at, sizeof p);
        at += sizeof p;
        NetMessage m;
        m.number = number;
        if (!TakeZ(bytes, size, &at, NetNameSize, m.toName, sizeof m.toName) ||
            !TakeZ(bytes, size, &at, NetNameSize, m.fromName, sizeof m.fromName) ||
            !TakeZ(bytes, size, &at, NetSubjectSize, m.subject, sizeof m.subject))
            return false;
        size_t n = 0;
        while (at + n < size && bytes[at + n] != 0) n++;
        if (at + n >= size) return false;
        m.body.assign(reinterpret_cast<const char*>(bytes + at), n < NetMaxBody ? n : NetMaxBody);
        at += n + 1;
        ParseFtnDate(p.date, sizeof p.date, &m);
        snprintf(m.origin, sizeof m.origin, "%u:%u/%u", zone, unsigned(p.origNet), unsigned(p.origNode));
        ReadKludges(&m);
        if (!each(m, context)) return true;
    }
}
