// The *.MSG reader.
#include "net/StoredMsg.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

bool ReadStoredMessage(const uint8_t* bytes, size_t size, NetMessage* m) {
    if (size < sizeof(StoredMessageHeader)) return false;
    StoredMessageHeader h;
    memcpy(&h, bytes, sizeof h);
    *m = NetMessage{};
    CopyBounded(m->fromName, sizeof m->fromName, h.fromName, sizeof h.fromName);
    CopyBounded(m->toName, sizeof m->toName, h.toName, sizeof h.toName);
    CopyBounded(m->subject, sizeof m->subject, h.subject, sizeof h.subject);
    ParseFtnDate(h.date, sizeof h.date, m);
    const char* text = reinterpret_cast<const char*>(bytes + sizeof h);
    size_t n = 0;
    const size_t left = size - sizeof h;
    while (n < left && n < NetMaxBody && text[n] != 0) n++;
    m->body.assign(text, n);
    if (h.origNet != 0 || h.origNode != 0) {
        if (h.origZone != 0)
            snprintf(m->origin, sizeof m->origin, "%u:%u/%u", unsigned(h.origZone), unsigned(h.origNet),
                     unsigned(h.origNode));
        else
            snprintf(m->origin, sizeof m->origin, "%u/%u", unsigned(h.origNet), unsigned(h.origNode));
    }
    ReadKludges(m);
    return true;
}

uint32_t StoredMessageNumber(const char* name) {
    uint64_t v = 0;
    const char* p = name;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        if (v > 0xFFFFFFFFu) return 0;
        p++;
    }
    if (p == name || strcasecmp(p, ".msg") != 0) return 0;
    return uint32_t(v);
}
