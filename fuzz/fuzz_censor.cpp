// The word censor on arbitrary lines, word files, modes and StripChars.
// Checks: no crash, no read or write outside the line, every call ends, the
// line never grows, the attributes are never touched, a line cut short by a
// NUL StripChar holds nothing behind its end, and only a NUL StripChar can
// shorten it. Where the rule taken literally (search from the start after
// every censoring) ends, the result and the number of log lines are the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "editor/Censor.h"
#include "fuzz/support/FuzzHost.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
bool Vowel(char c) { return c != '\0' && std::strchr("aeiouAEIOU", c); }

// The word list: pieces of at most 19 bytes (a piece ends after LF), each cut
// at CR, LF or NUL, the empty ones skipped, the first 50 lowered.
std::vector<std::string> Words(const std::string& file) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < file.size() && out.size() < 50) {
        size_t n = 0;
        while (n < 19 && i + n < file.size() && file[i + n] != '\n') ++n;
        if (n < 19 && i + n < file.size()) ++n;   // the LF belongs to the piece
        std::string w = file.substr(i, n);
        i += n;
        w = w.substr(0, w.find_first_of(std::string("\r\n\0", 3)));
        for (char& c : w) c = Lower(c);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

// The rule as written: each word is searched from the start of the line
// until it no longer occurs. False when it would never end: a censoring left
// the line, as the search sees it, as it was (or, as a backstop, after very
// many censorings).
bool Literal(std::string& line, const std::vector<std::string>& words, int mode, char strip, long* logs) {
    long limit = 200000;
    for (const std::string& w : words) {
        const size_t L = w.size();
        for (;;) {
            std::string low = line;
            for (char& c : low) c = Lower(c);
            const size_t p = low.find(w);
            if (p == std::string::npos) break;
            if (--limit < 0) return false;
            const bool hasVowel = std::any_of(w.begin(), w.end(), Vowel);
            for (size_t k = 0; k < line.size(); ++k) {
                const bool in = k >= p && k < p + L;
                char& c = line[k];
                if (mode == 1 && in) c = strip;
                if (mode == 2 && in && (!hasVowel || Vowel(c))) c = strip;
                if (mode == 3 && in) {
                    const char r = w[L - 1 - (k - p)];
                    c = (c >= 'a' && c <= 'z' && r >= 'a' && r <= 'z') ? char(r - 32) : r;
                }
                if (mode == 4) c = strip;
                if (mode == 5 && (Vowel(c) || (in && !hasVowel))) c = strip;
            }
            line = line.substr(0, std::strlen(line.c_str()));
            ++*logs;
            std::string after = line;
            for (char& c : after) c = Lower(c);
            if (after == low) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fz::Reset();
    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.CensorMode = in.ConsumeIntegral<uint8_t>();
    gSettings.StripChar = char(in.ConsumeIntegral<uint8_t>());
    const bool withFile = in.ConsumeBool();
    // The editor hands over at most 79 characters in an 80-byte field; the
    // buffer here is exactly as long as the line, so any overrun shows.
    std::string text = in.ConsumeRandomLengthString(79);
    text = text.substr(0, std::strlen(text.c_str()));
    const std::string words = in.ConsumeRemainingBytesAsString();
    if (withFile) fz::WriteFile("QAXLINE.CEN", words);

    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    std::vector<TextAttr> attr(line.size());
    for (size_t i = 0; i < attr.size(); ++i) attr[i] = TextAttr(i * 7);

    fz::Run([&] { CensorLine(line.data(), attr.data()); });

    const size_t length = std::strlen(line.data());
    FZ_CHECK(length <= text.size());
    if (gSettings.StripChar != '\0') FZ_CHECK(length == text.size());
    for (size_t i = length; i < line.size(); ++i) FZ_CHECK(line[i] == '\0');
    for (size_t i = 0; i < attr.size(); ++i) FZ_CHECK(attr[i] == TextAttr(i * 7));
    if (!withFile) FZ_CHECK(std::string(line.data()) == text && fz::Count().logs == 0);

    const int mode = gSettings.CensorMode;
    if (mode != 8 && mode != 9) {
        std::string expected = text;
        long logs = 0;
        if (Literal(expected, withFile ? Words(words) : std::vector<std::string>{}, mode, gSettings.StripChar, &logs)) {
            FZ_CHECK(std::string(line.data()) == expected);
            FZ_CHECK(fz::Count().logs == logs);
        }
    }
    return 0;
}
