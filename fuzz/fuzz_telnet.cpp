// The telnet input path on arbitrary bytes: never a crash, at most one data
// byte per input byte, and the same data, the same keys and the same answers
// to the peer however the bytes are cut into reads: in one read, byte by
// byte, or in reads of 1 to 16 bytes (so an Enter split over two reads folds
// as one in a single read does), and the same account of the client's
// terminal when it was asked about it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/telnet/Telnet.h"
#include "host/terminal/TermKeys.h"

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

// The keys the host's decoder makes of the data, as it takes each read.
std::deque<KeyCode> Keys(const std::vector<std::vector<uint8_t>>& reads, bool utf8) {
    KeyDecoder d;
    KeyDecoderReset(&d, utf8);
    std::deque<KeyCode> keys;
    for (const auto& r : reads)
        for (uint8_t b : r) KeyFeed(&d, b, &keys);
    KeyTimeout(&d, &keys);
    return keys;
}

// Feeds data in reads picked by split (1 to 16 bytes, 0: all at once, 1:
// byte by byte), with an out of the given capacity; returns the data bytes
// and, in *reads, what each read gave, in *sent, what went to the peer
// while they came in, in *told, what the client said of its terminal.
std::vector<uint8_t> Run(const uint8_t* data, size_t size, uint8_t split, bool smallOut, bool askTermType,
                         bool askTerminal, std::string* sent, std::vector<std::vector<uint8_t>>* reads,
                         TelnetTerminal* told) {
    TelnetConn conn;
    Check(TelnetInit(&conn, Capture, sent));
    TelnetStart(&conn, askTermType);
    if (askTerminal) TelnetAskTerminal(&conn);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(size + 1);
    size_t pos = 0, step = 0;
    while (pos < size) {
        size_t chunk = split == 0 ? size - pos : split == 1 ? 1 : 1 + ((split + step++) & 0x0F);
        if (chunk > size - pos) chunk = size - pos;
        size_t cap = smallOut ? (chunk + 1) / 2 : chunk;
        size_t consumed = 0;
        size_t n = TelnetReceive(&conn, data + pos, chunk, buf.data(), cap, &consumed);
        Check(consumed > 0 && consumed <= chunk && consumed <= cap && n <= consumed);
        out.insert(out.end(), buf.begin(), buf.begin() + long(n));
        reads->emplace_back(buf.begin(), buf.begin() + long(n));
        pos += consumed;
    }
    // Whatever came in goes back out escaped (and is no answer).
    size_t answered = sent->size();
    TelnetSend(&conn, out.data(), out.size());
    sent->resize(answered);
    *told = conn.terminal;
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
    std::string sentWhole, sentCut, sentBytes;
    std::vector<std::vector<uint8_t>> readsWhole, readsCut, readsBytes;
    TelnetTerminal toldWhole{}, toldBytes{}, toldCut{};
    std::vector<uint8_t> whole =
        Run(data, size, 0, false, askTermType, askTerminal, &sentWhole, &readsWhole, &toldWhole);
    std::vector<uint8_t> bytes =
        Run(data, size, 1, false, askTermType, askTerminal, &sentBytes, &readsBytes, &toldBytes);
    std::vector<uint8_t> cut = Run(data, size, uint8_t(split | 0x10), (split & 0x40) != 0, askTermType, askTerminal,
                                   &sentCut, &readsCut, &toldCut);
    CheckTerminal(toldWhole);
    Check(std::memcmp(&toldWhole, &toldBytes, sizeof toldWhole) == 0);
    Check(std::memcmp(&toldWhole, &toldCut, sizeof toldWhole) == 0);
    Check(whole.size() <= size);
    Check(bytes == whole && cut == whole);
    Check(sentBytes == sentWhole && sentCut == sentWhole);
    for (bool utf8 : {false, true}) {
        std::deque<KeyCode> keys = Keys(readsWhole, utf8);
        Check(Keys(readsBytes, utf8) == keys && Keys(readsCut, utf8) == keys);
    }
    return 0;
}
