// Arbitrary bytes as a JAM base's three files and a mark: the reader never
// reads outside them, gives only messages numbered above the mark, in
// order, with every field inside its size, and the oneliner read from each
// stays inside its fields too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "fuzz/support/FuzzHost.h"
#include "net/Jam.h"

namespace {

struct Seen {
    uint32_t after = 0;
    uint32_t last = 0;
};

void CheckFields(const NetMessage& m) {
    FZ_CHECK(strlen(m.fromName) < sizeof m.fromName);
    FZ_CHECK(strlen(m.subject) < sizeof m.subject);
    FZ_CHECK(strlen(m.msgId) < sizeof m.msgId);
    FZ_CHECK(strlen(m.origin) < sizeof m.origin);
    FZ_CHECK(m.body.size() <= NetMaxBody);
    Oneliner o;
    if (ParseOneliner(m.body, &o)) {
        FZ_CHECK(o.author[0] != 0 && o.text[0] != 0);
        FZ_CHECK(strlen(o.text) < sizeof o.text);
    }
}

bool Each(const NetMessage& m, void* context) {
    auto& s = *static_cast<Seen*>(context);
    FZ_CHECK(m.number > s.after && m.number > s.last);
    s.last = m.number;
    CheckFields(m);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Seen seen;
    seen.after = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    // A base header in front, so that most inputs reach the messages.
    std::string jhr(1024, '\0');
    memcpy(jhr.data(), "JAM", 4);
    jhr[20] = char(in.ConsumeIntegralInRange<uint8_t>(0, 3));
    jhr += in.ConsumeRandomLengthString(4096);
    const std::string jdx = in.ConsumeRandomLengthString(256);
    const std::string jdt = in.ConsumeRemainingBytesAsString();
    const auto span = [](const std::string& s) {
        return ByteSpan{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    };
    const JamScan scan = ReadJam(span(jhr), span(jdt), span(jdx), seen.after, Each, &seen);
    FZ_CHECK(scan.valid);
    FZ_CHECK(seen.last <= scan.highest);
    return 0;
}
