// Arbitrary key streams through ReadKey, arbitrary texts through the colour
// code writer and the macro expansion, arbitrary walls through the display.
// Checks: no crash, no read or write outside a buffer, ReadKey never 0, the
// visible length is what gets written, the display copy fits MaxChar.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "fuzz/support/FuzzHost.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "input/Keys.h"
#include "store/Wall.h"
#include "viewers/Macros.h"
#include "viewers/WallArrow.h"
#include "viewers/WallView.h"

namespace {

// The keys were given to the host; read them until the caller hangs up.
void FuzzKeys(FuzzedDataProvider& in) {
    ResetInput();
    SelectIdle(in.ConsumeIntegral<uint8_t>());
    InstallKeyHook();
    fz::Run([] {
        for (;;) FZ_CHECK(ReadKey() != 0);
    });
    RemoveKeyHook();
}

void FuzzColorText(const std::string& text) {
    // An exact heap copy, so a read past the NUL is caught.
    auto buf = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf.get(), text.c_str(), text.size() + 1);
    long before = fz::Count().outputBytes;
    PrintColorCoded(buf.get());
    FZ_CHECK(VisibleLength(buf.get()) == fz::Count().outputBytes - before);
}

void FuzzMacros(FuzzedDataProvider& in) {
    std::string src = in.ConsumeRandomLengthString(80);
    // Exactly the size of a line's text field, NUL or no NUL.
    auto text = std::make_unique<char[]>(80);
    auto attr = std::make_unique<TextAttr[]>(80);
    std::memset(text.get(), 0, 80);
    std::memcpy(text.get(), src.data(), src.size());
    for (size_t k = 0; k < 80; ++k) attr[k] = TextAttr(k);
    auto dst = std::make_unique<char[]>(DisplayBufferSize);
    auto dstAttr = std::make_unique<TextAttr[]>(DisplayBufferSize);
    ExpandMacros(text.get(), attr.get(), dst.get(), dstAttr.get());
    FZ_CHECK(std::strlen(dst.get()) <= gSettings.MaxChar);
}

void FuzzWall(FuzzedDataProvider& in) {
    std::memset(Wall, 0, sizeof Wall);
    gSettings.NumLines = in.ConsumeIntegral<uint8_t>();
    for (int i = 0; i < WallCapacity && in.remaining_bytes() > 0; ++i) {
        std::string t = in.ConsumeRandomLengthString(80);
        std::memcpy(Wall[i].text, t.data(), t.size() < 80 ? t.size() : 80);
        std::string a = in.ConsumeRandomLengthString(80);
        std::memcpy(Wall[i].attr, a.data(), a.size() < 80 ? a.size() : 80);
    }
    ShowWall(in.ConsumeIntegral<uint8_t>());
    int w = in.ConsumeIntegralInRange<int>(0, 100);
    RestoreUnderArrow(in.ConsumeIntegralInRange<int>(-1, WallCapacity), w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int what = in.ConsumeIntegralInRange<int>(0, 3);
    // Keys for the key reader: 0xE0 and a byte stand for an extended key.
    std::string keys = what == 0 ? in.ConsumeRandomLengthString(4096) : std::string();
    fz::Reset(reinterpret_cast<const uint8_t*>(keys.data()), keys.size());

    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.MaxChar = in.ConsumeIntegral<uint8_t>();
    gSettings.StartX = in.ConsumeIntegral<uint8_t>();
    gSettings.StartY = in.ConsumeIntegral<uint8_t>();
    gSettings.MacroChar = char(in.ConsumeIntegral<uint8_t>());
    gSettings.AllowMacros = in.ConsumeBool();
    gSettings.StripDigits = in.ConsumeBool();
    gSettings.MaxDigits = in.ConsumeIntegral<uint8_t>();
    gSettings.StripChar = char(in.ConsumeIntegral<uint8_t>());

    // The caller's record, every byte from the input: fields need not end.
    std::string user = in.ConsumeBytesAsString(HostUserSize);
    std::memcpy(fz::Data().user, user.data(), user.size());
    std::string firstName = in.ConsumeRandomLengthString(300);
    fz::SetItemTexts(firstName, in.ConsumeRandomLengthString(300));

    switch (what) {
        case 0: FuzzKeys(in); break;
        case 1: FuzzColorText(in.ConsumeBytesAsString(in.remaining_bytes())); break;
        case 2: FuzzMacros(in); break;
        default: FuzzWall(in); break;
    }
    return 0;
}
