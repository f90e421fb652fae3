// The line editor on arbitrary key streams and settings. Checks: no crash,
// no read or write outside the 80-byte text and attribute fields, every run
// ends (Enter, Esc, or the caller hanging up when the keys run out), and a
// line handed back never holds more than 79 characters nor more than MaxChar.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "fuzz/support/FuzzHost.h"
#include "input/Keys.h"
#include "store/Stats.h"
#include "store/Wall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::memset(&gSettings, 0, sizeof gSettings);
    Settings& s = gSettings;
    s.NumLines = in.ConsumeIntegralInRange<uint8_t>(0, 30);
    s.MaxChar = in.ConsumeIntegral<uint8_t>();
    s.MinChar = in.ConsumeIntegral<uint8_t>();
    s.DefaultColorMode = in.ConsumeIntegral<uint8_t>();
    s.DefaultFadePalette = in.ConsumeIntegral<uint8_t>();
    s.DefaultAttr = in.ConsumeIntegral<uint8_t>();
    s.NoBlink = in.ConsumeBool();
    s.AllowMacros = in.ConsumeBool();
    s.MacroChar = char(in.ConsumeIntegral<uint8_t>());
    s.AltCharSet = in.ConsumeIntegral<uint8_t>();
    s.CensorMode = in.ConsumeIntegral<uint8_t>();
    s.StripChar = char(in.ConsumeIntegral<uint8_t>());
    s.AliasMode = in.ConsumeBool();
    for (int k = 0; k < 26; ++k) s.AltUpperCase[k] = char(in.ConsumeIntegral<uint8_t>());
    for (int k = 0; k < 26; ++k) s.AltLowerCase[k] = char(in.ConsumeIntegral<uint8_t>());
    for (auto& palette : s.FadeColor)
        for (auto& step : palette) step = in.ConsumeIntegral<uint8_t>();
    for (int i = 0; i < 4; ++i) s.AddMenuPos[i] = in.ConsumeIntegral<uint16_t>();
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> keys = in.ConsumeRemainingBytes<uint8_t>();

    fz::Reset(keys.data(), keys.size());
    fz::WriteFile("QAXLINE.CEN", "bad\naba\n  \n***\nxyz\n");
    ResetStore();
    ResetInput();
    InstallKeyHook();

    // Exactly the record's field sizes, so that any overrun shows.
    auto text = std::make_unique<char[]>(80);
    auto attr = std::make_unique<TextAttr[]>(80);
    std::memset(text.get(), 'Z', 80);
    const bool hungUp = fz::Run([&] { EditLine(text.get(), attr.get(), kind); });

    if (!hungUp) {
        FZ_CHECK(std::memchr(text.get(), '\0', 80) != nullptr);
        const size_t length = std::strlen(text.get());
        FZ_CHECK(length <= 79);
        FZ_CHECK(length <= s.MaxChar);
        if (length > 0) FZ_CHECK(PendingStat.postKind == kind);
    }
    RemoveKeyHook();
    return 0;
}
