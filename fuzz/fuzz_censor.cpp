// The word censor on arbitrary lines, word files, modes and StripChars.
// Checks: no crash, no read or write outside the line, every call ends, the
// line never grows, the attributes are never touched, a line cut short by a
// NUL StripChar holds nothing behind its end, and only a NUL StripChar can
// shorten it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "editor/Censor.h"
#include "fuzz/support/FuzzHost.h"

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
    return 0;
}
