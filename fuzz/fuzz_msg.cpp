// Arbitrary bytes as a stored *.MSG message, and as a packet: each field
// stays inside its size, a packet gives its messages in order, and the
// oneliner read from either stays inside its fields.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "fuzz/support/FuzzHost.h"
#include "net/Packet.h"
#include "net/StoredMsg.h"

namespace {

void CheckFields(const NetMessage& m) {
    FZ_CHECK(strlen(m.fromName) < sizeof m.fromName);
    FZ_CHECK(strlen(m.toName) < sizeof m.toName);
    FZ_CHECK(strlen(m.subject) < sizeof m.subject);
    FZ_CHECK(strlen(m.msgId) < sizeof m.msgId);
    FZ_CHECK(strlen(m.origin) < sizeof m.origin);
    FZ_CHECK(m.body.size() <= NetMaxBody);
    FZ_CHECK(!m.hasDate || (m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= 31 && m.hour < 24));
    Oneliner o;
    if (ParseOneliner(m.body, &o)) FZ_CHECK(strlen(o.text) < sizeof o.text && strlen(o.author) < sizeof o.author);
}

bool Each(const NetMessage& m, void* context) {
    auto& last = *static_cast<uint32_t*>(context);
    FZ_CHECK(m.number == last + 1);
    last = m.number;
    CheckFields(m);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NetMessage m;
    if (ReadStoredMessage(data, size, &m)) CheckFields(m);
    else FZ_CHECK(size < sizeof(StoredMessageHeader));
    uint32_t last = 0;
    ReadPacket(data, size, Each, &last);
    return 0;
}
