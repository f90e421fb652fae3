// Arbitrary names, texts and colours written as this board's packet and read
// back: it is always one whole message, its fields are what was written
// (cut to their sizes), and the oneliner's text comes back in the colours
// it had.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzHost.h"
#include "net/Packet.h"
#include "net/Pipe.h"

namespace {

std::string Clean(std::string s, size_t max) {
    std::string out;
    for (char c : s)
        if (c != 0 && c != '\r' && c != '\n' && out.size() < max) out += c;
    return out;
}

struct Got {
    int count = 0;
    NetMessage m;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // As C strings: a name ends at its NUL.
    const std::string author = in.ConsumeRandomLengthString(60).c_str();
    const std::string subject = in.ConsumeRandomLengthString(100).c_str();
    const std::string origin = in.ConsumeRandomLengthString(100).c_str();
    std::string text = in.ConsumeRandomLengthString(79);
    std::vector<TextAttr> attr(text.size());
    for (auto& a : attr) a = in.ConsumeIntegral<uint8_t>();
    // The wall's lines hold printable characters only.
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';

    OutgoingEcho e;
    e.from = {21, in.ConsumeIntegralInRange<uint16_t>(1, 65535), in.ConsumeIntegral<uint16_t>(),
              in.ConsumeIntegral<uint16_t>()};
    e.to = {21, 1, 100, 0};
    e.area = "FSX_DAT";
    e.fromName = author.c_str();
    e.toName = OnelinerToName;
    e.subject = subject.c_str();
    e.local.tm_year = in.ConsumeIntegralInRange<int>(-100, 300);
    e.local.tm_mon = in.ConsumeIntegralInRange<int>(-3, 14);
    e.local.tm_mday = in.ConsumeIntegralInRange<int>(-3, 40);
    e.zoneMinutes = in.ConsumeIntegralInRange<int>(-2000, 2000);
    e.serial = in.ConsumeIntegral<uint32_t>();
    e.tear = "QAXLine";
    e.origin = origin.c_str();
    const std::string pipes = AttrsToPipes(text.data(), attr.data(), text.size());
    e.body = OnelinerBody(author.c_str(), origin.c_str(), pipes.c_str());
    const std::vector<uint8_t> bytes = WriteEchoPacket(e);

    Got got;
    FZ_CHECK(ReadPacket(bytes.data(), bytes.size(),
                        [](const NetMessage& m, void* c) {
                            auto& g = *static_cast<Got*>(c);
                            g.count++;
                            g.m = m;
                            return true;
                        },
                        &got));
    FZ_CHECK(got.count == 1);
    FZ_CHECK(Clean(author, 35) == got.m.fromName);
    FZ_CHECK(Clean(subject, 71) == got.m.subject);
    FZ_CHECK(got.m.hasDate);
    FZ_CHECK(got.m.msgId[0] != 0);
    Oneliner o;
    const auto blank = [](const std::string& t) { return t.find_first_not_of(" \t") == std::string::npos; };
    if (!ParseOneliner(got.m.body, &o)) {
        // Only an author or a text of nothing but blanks reads as no oneliner.
        FZ_CHECK(blank(Clean(author, 1000)) || blank(text));
        return 0;
    }
    char back[81];
    TextAttr backAttr[80];
    const int n = PipesToAttrs(o.text, strlen(o.text), back, backAttr, 79);
    FZ_CHECK(n <= int(text.size()));
    // A reader trims blanks at the ends; a text without them comes back as
    // it looked (blink and the foreground of a blank aside).
    if (text.front() != ' ' && text.back() != ' ') {
        FZ_CHECK(n == int(text.size()));
        for (int i = 0; i < n; i++) {
            FZ_CHECK(back[i] == text[size_t(i)]);
            const TextAttr mask = text[size_t(i)] == ' ' ? 0x70 : 0x7F;
            FZ_CHECK((backAttr[i] & mask) == (attr[size_t(i)] & mask));
        }
    }
    return 0;
}
