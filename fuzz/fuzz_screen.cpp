// Arbitrary key streams through ReadKey, arbitrary texts through the colour
// code writer and the macro expansion, arbitrary walls through the display.
// Checks: no crash, no read or write outside a buffer, ReadKey never 0, the
// visible length is what gets written, the display copy fits MaxChar.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "editor/Macros.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "screen/Keys.h"
#include "store/Wall.h"
#include "viewers/WallView.h"

namespace {

struct FuzzState {
    std::vector<uint16_t> keys;   // > 0xFF: extended, handed to the hook
    size_t next = 0;
    HostHookFn hook = nullptr;
    long putChars = 0;
    std::string firstName, lastCaller;
    HostData data{};
};
FuzzState* g = nullptr;

void PutChar(uint8_t) { ++g->putChars; }
void Write(const char*, size_t) {}
void SetColor(TextAttr) {}
void GotoXY(int, int) {}
void ClearToEol() {}
// Once the script is used up every poll brings 'q', which ends any wait.
uint8_t PollKey() {
    if (g->next >= g->keys.size()) return 'q';
    uint16_t k = g->keys[g->next++];
    if (k <= 0xFF) return uint8_t(k);
    if (g->hook) g->hook(k);
    return 0;
}
int AskYesNo(int d) { return d; }
void InputLine(char* b, int, int) { b[0] = '\0'; }
int ShowScreen(const char*, const char*) { return 0; }
void Log(int, const char*) {}
void AddMinutes(int) {}
void SleepMs(uint32_t) {}
int ReadIniKey(const char*, const char*, char*, int) { return 0; }
int InstallHook(int kind, HostHookFn fn, void*) {
    if (kind == HostHookKeys) g->hook = fn;
    return 1;
}
int RemoveHook(int kind, HostHookFn, void*) {
    if (kind == HostHookKeys) g->hook = nullptr;
    return 1;
}
void Return() { std::abort(); }
void Interrupt(int, HostRegs* in, HostRegs* out) { *out = *in; }
const char* ItemText(int item) {
    if (item == HostFirstName) return g->firstName.c_str();
    if (item == HostLastCaller) return g->lastCaller.c_str();
    return "";
}
int64_t TimeNow() { return 0; }
void LocalTime(int64_t, std::tm* out) { *out = std::tm{}; }
void Seed(unsigned) {}
int Random() { return 0; }

const HostServices kServices{PutChar, Write, SetColor, GotoXY, ClearToEol, PollKey, AskYesNo,
                             InputLine, ShowScreen, Log, AddMinutes, SleepMs, ReadIniKey,
                             InstallHook, RemoveHook, Return, Interrupt, ItemText, TimeNow,
                             LocalTime, Seed, Random, nullptr};

const uint16_t kExtended[] = {KeyHome, KeyUp, KeyLeft, KeyRight, KeyEnd, KeyDown, KeyInsert, KeyDelete,
                              0x3B00, 0x0100};

void FuzzKeys(FuzzedDataProvider& in) {
    std::string raw = in.ConsumeRandomLengthString(4096);
    for (size_t k = 0; k < raw.size(); ++k) {
        uint8_t b = uint8_t(raw[k]);
        // 0xF6 and a selector stand for an extended key (or an empty poll).
        if (b == 0xF6 && k + 1 < raw.size()) g->keys.push_back(kExtended[uint8_t(raw[++k]) % 10]);
        else g->keys.push_back(b);
    }
    ResetKeys();
    SelectIdle(in.ConsumeIntegral<uint8_t>());
    InstallKeyHook();
    while (g->next < g->keys.size()) {
        if (ReadKey() == 0) std::abort();
    }
    RemoveKeyHook();
}

void FuzzColorText(const std::string& text) {
    // An exact heap copy, so a read past the NUL is caught.
    auto buf = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf.get(), text.c_str(), text.size() + 1);
    g->putChars = 0;
    PrintColorCoded(buf.get());
    if (VisibleLength(buf.get()) != g->putChars) std::abort();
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
    if (std::strlen(dst.get()) > gSettings.MaxChar) std::abort();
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
    FuzzState state;
    g = &state;
    FuzzedDataProvider in(data, size);
    HostInstallServices(&kServices);
    HostInstallData(&state.data);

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
    std::memcpy(state.data.user, user.data(), user.size());
    state.firstName = in.ConsumeRandomLengthString(300);
    state.lastCaller = in.ConsumeRandomLengthString(300);

    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: FuzzKeys(in); break;
        case 1: FuzzColorText(in.ConsumeBytesAsString(in.remaining_bytes())); break;
        case 2: FuzzMacros(in); break;
        default: FuzzWall(in); break;
    }
    g = nullptr;
    return 0;
}
