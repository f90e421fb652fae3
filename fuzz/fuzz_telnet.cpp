// The telnet input path on arbitrary bytes: never a crash, at most one data
// byte per input byte, and the same data and the same answers to the peer
// however the bytes are cut into reads (so an Enter split over two reads
// folds as one in a single read does), and the same account of the client's
// terminal when it was asked about it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/telnet/Telnet.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Keeps what the connection sends the peer.
bool Capture(void* context, const uint8_t* bytes, size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// What the client told of its terminal stays within its fields.
void CheckTerminal(const TelnetTerminal& t) {
    Check(t.termTypeCount <= TelnetTermTypesMax);
    for (const char* field : {t.charsetName, t.lcAll, t.lcCtype, t.lang}) Check(std::strlen(field) <= TelnetNameMax);
    for (int i = 0; i < t.termTypeCount; ++i) Check(std::strlen(t.termTypes[i]) <= TelnetNameMax);
}

// Feeds data in reads picked by split (1 to 16 bytes, or all at once), with
// an out of the given capacity; returns the data bytes and, in *sent, what
// went to the peer while they came in.
std::vector<uint8_t> Run(const uint8_t* data, size_t size, uint8_t split, bool smallOut, bool askTermType,
                         bool askTerminal, std::string* sent, TelnetTerminal* told) {
    TelnetConn conn;
    Check(TelnetInit(&conn, Capture, sent));
    TelnetStart(&conn, askTermType);
    if (askTerminal) TelnetAskTerminal(&conn);
    std::vector<uint8_t> out;
    uint8_t buf[64];
    size_t pos = 0, step = 0;
    while (pos < size) {
        size_t chunk = (split & 0x0F) == 0 ? size - pos : 1 + ((split + step++) & 0x0F);
        if (chunk > size - pos) chunk = size - pos;
        size_t cap = smallOut ? (chunk + 1) / 2 : sizeof buf;
        if (cap > sizeof buf) cap = sizeof buf;
        size_t consumed = 0;
        size_t n = TelnetReceive(&conn, data + pos, chunk, buf, cap, &consumed);
        Check(consumed > 0 && consumed <= chunk && consumed <= cap && n <= consumed);
        out.insert(out.end(), buf, buf + n);
        pos += consumed;
    }
    *told = conn.terminal;
    // Whatever came in goes back out escaped (and is no answer).
    size_t answered = sent->size();
    TelnetSend(&conn, out.data(), out.size());
    sent->resize(answered);
    TelnetFree(&conn);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t split = data[0];
    ++data;
    --size;
    bool askTermType = (split & 0x80) != 0;
    bool askTerminal = (split & 0x20) != 0;
    std::vector<uint8_t> whole;
    whole.reserve(size);
    std::string sentWhole, sentCut;
    TelnetTerminal toldWhole{}, toldCut{};
    {
        TelnetConn conn;
        Check(TelnetInit(&conn, Capture, &sentWhole));
        TelnetStart(&conn, askTermType);
        if (askTerminal) TelnetAskTerminal(&conn);
        whole.resize(size);
        whole.resize(TelnetReceive(&conn, data, size, whole.data(), size));
        toldWhole = conn.terminal;
        TelnetFree(&conn);
    }
    std::vector<uint8_t> cut = Run(data, size, split, (split & 0x40) != 0, askTermType, askTerminal, &sentCut, &toldCut);
    Check(whole.size() <= size);
    Check(cut == whole);
    Check(sentCut == sentWhole);
    CheckTerminal(toldWhole);
    Check(std::memcmp(&toldWhole, &toldCut, sizeof toldWhole) == 0);
    return 0;
}
