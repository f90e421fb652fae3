// The JAM reader: the index gives each message's header, the header its
// subfields and its text, each checked against the file it points into.
#include "net/Jam.h"

#include <cstring>

namespace {

enum : uint16_t {
    JamOAddress = 0,
    JamSenderName = 2,
    JamReceiverName = 3,
    JamMsgId = 4,
    JamSubject = 6,
    JamFtsKludge = 2000,
};

// Reads the subfields of one header into m; false when one runs past them.
bool ReadSubfields(const uint8_t* p, size_t size, NetMessage* m, std::string* kludges) {
    size_t at = 0;
    while (at + 8 <= size) {
        const uint16_t id = GetLe16(p + at);
        const uint32_t length = GetLe32(p + at + 4);
        at += 8;
        if (length > size - at) return false;
        const char* data = reinterpret_cast<const char*>(p + at);
        switch (id) {
        case JamOAddress: CopyBounded(m->origin, sizeof m->origin, data, length); break;
        case JamSenderName: CopyBounded(m->fromName, sizeof m->fromName, data, length); break;
        case JamReceiverName: CopyBounded(m->toName, sizeof m->toName, data, length); break;
        case JamMsgId: CopyBounded(m->msgId, sizeof m->msgId, data, length); break;
        case JamSubject: CopyBounded(m->subject, sizeof m->subject, data, length); break;
        case JamFtsKludge:
            // Back into the text as the kludge line it was, for ReadKludges.
            if (kludges->size() + length + 2 <= NetMaxBody) {
                *kludges += '\x01';
                for (uint32_t i = 0; i < length; i++)
                    if (data[i] != '\r' && data[i] != '\n' && data[i] != 0) *kludges += data[i];
                *kludges += '\r';
            }
            break;
        default: break;
        }
        at += length;
    }
    return at == size;
}

}  // namespace

JamScan ReadJam(ByteSpan jhr, ByteSpan jdt, ByteSpan jdx, uint32_t after,
                bool (*each)(const NetMessage& m, void* context), void* context) {
    JamScan scan;
    if (jhr.size < sizeof(JamBaseHeader) || memcmp(jhr.data, "JAM", 4) != 0) return scan;
    scan.valid = true;
    JamBaseHeader base;
    memcpy(&base, jhr.data, sizeof base);
    const uint32_t first = base.baseMsgNum;
    const size_t records = jdx.size / sizeof(JamIndexRecord);
    if (records == 0) return scan;
    // Numbers past 2^32 can't be: an index that long is cut there.
    const uint64_t last = uint64_t(first) + records - 1;
    scan.highest = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(last);
    const auto damaged = [&scan, first](size_t i) {
        if (scan.damaged++ == 0) scan.firstDamaged = uint32_t(first + i);
    };
    size_t start = 0;
    if (after >= first) start = size_t(uint64_t(after) - first + 1);
    for (size_t i = start; i < records && uint64_t(first) + i <= 0xFFFFFFFFu; i++) {
        JamIndexRecord r;
        memcpy(&r, jdx.data + i * sizeof r, sizeof r);
        const uint32_t offset = r.headerOffset;
        if (offset == 0xFFFFFFFFu) continue;
        if (offset < sizeof(JamBaseHeader) || offset > jhr.size || jhr.size - offset < sizeof(JamMessageHeader)) {
            damaged(i);
            continue;
        }
        JamMessageHeader h;
        memcpy(&h, jhr.data + offset, sizeof h);
        const size_t room = jhr.size - offset - sizeof h;
        if (memcmp(h.signature, "JAM", 4) != 0 || h.subfieldLen > room || h.txtOffset > jdt.size ||
            h.txtLen > jdt.size - h.txtOffset) {
            damaged(i);
            continue;
        }
        if (h.attribute & JamDeleted) continue;
        NetMessage m;
        m.number = uint32_t(first + i);
        std::string kludges;
        if (!ReadSubfields(jhr.data + offset + sizeof h, h.subfieldLen, &m, &kludges)) {
            damaged(i);
            continue;
        }
        const size_t text = h.txtLen < NetMaxBody - kludges.size() ? size_t(h.txtLen) : NetMaxBody - kludges.size();
        m.body = kludges;
        m.body.append(reinterpret_cast<const char*>(jdt.data + h.txtOffset), text);
        SetNetDate(h.dateWritten, &m);
        ReadKludges(&m);
        if (!each(m, context)) break;
    }
    return scan;
}
