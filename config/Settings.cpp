// Reading QAXLINE.INI into the settings block, key by key.
#include "config/Settings.h"

#include <cstring>

#include "host/HostData.h"

Settings gSettings;

namespace {

using Kind = SettingKind;

#define AT(field) uint16_t(offsetof(Settings, field))
#define AT4(field, i, width) uint16_t(offsetof(Settings, field) + (i) * (width))

// The lookups in the order they are made. A 16-bit number is looked up with
// room for all its digits: with 5 bytes a level of 65535 would read as 6553.
const SettingKey kKeys[] = {
    {"NumLines", Kind::Num8, AT(NumLines), 5},
    {"MaxChar", Kind::Num8, AT(MaxChar), 5},
    {"MinChar", Kind::Num8, AT(MinChar), 5},
    {"StartX", Kind::Num8, AT(StartX), 5},
    {"StartY", Kind::Num8, AT(StartY), 5},
    {"LDelay", Kind::Num16, AT(LDelay), 10},
    {"RewardTime", Kind::Num16, AT(RewardTime), 10},
    {"AnonStr", Kind::Text, AT(AnonStr), 26},
    {"Level2Add", Kind::Num16, AT(Level2Add), 10},
    {"DefaultAttr", Kind::Num8, AT(DefaultAttr), 5},
    {"MinFadeSpeed", Kind::Num16, AT(MinFadeSpeed), 10},
    {"AltUpperCase", Kind::Table26, AT(AltUpperCase), 40},
    {"AltLowerCase", Kind::Table26, AT(AltLowerCase), 40},
    {"AltCharSet", Kind::Num8, AT(AltCharSet), 5},
    {"DefaultColorMode", Kind::Num8, AT(DefaultColorMode), 5},
    {"DefaultFadePalette", Kind::Num8, AT(DefaultFadePalette), 5},
    {"ShowMode", Kind::Num8, AT(ShowMode), 5},
    {"AllowMacros", Kind::Flag, AT(AllowMacros), 5},
    {"StripDigits", Kind::Flag, AT(StripDigits), 5},
    {"StripChar", Kind::Char, AT(StripChar), 5},
    {"CensorMode", Kind::Num8, AT(CensorMode), 5},
    {"AliasMode", Kind::Flag, AT(AliasMode), 5},
    {"StatsAfterAdd", Kind::Flag, AT(StatsAfterAdd), 5},
    {"NoBlink", Kind::Flag, AT(NoBlink), 5},
    {"LevelXtra", Kind::Num16, AT(LevelXtra), 10},
    {"MenuNormNo", Kind::Text, AT4(MenuNorm, 0, 80), 80},
    {"MenuHighNo", Kind::Text, AT4(MenuHigh, 0, 80), 80},
    {"MenuPosNo", Kind::Num16, AT4(MenuPos, 0, 2), 10},
    {"MenuNormAdd", Kind::Text, AT4(MenuNorm, 1, 80), 80},
    {"MenuHighAdd", Kind::Text, AT4(MenuHigh, 1, 80), 80},
    {"MenuPosAdd", Kind::Num16, AT4(MenuPos, 1, 2), 10},
    {"MenuNormWriters", Kind::Text, AT4(MenuNorm, 2, 80), 80},
    {"MenuHighWriters", Kind::Text, AT4(MenuHigh, 2, 80), 80},
    {"MenuPosWriters", Kind::Num16, AT4(MenuPos, 2, 2), 10},
    {"MenuNormStats", Kind::Text, AT4(MenuNorm, 3, 80), 80},
    {"MenuHighStats", Kind::Text, AT4(MenuHigh, 3, 80), 80},
    {"MenuPosStats", Kind::Num16, AT4(MenuPos, 3, 2), 10},
    {"PromptText", Kind::Text, AT(PromptText), 80},
    {"PromptPos", Kind::Num8, AT(PromptPos), 5},
    {"CursorPos", Kind::Num8, AT(CursorPos), 5},
    {"DefaultSel", Kind::Num8, AT(DefaultSel), 5},
    {"AddMenuNormReal", Kind::Text, AT4(AddMenuNorm, 0, 80), 80},
    {"AddMenuHighReal", Kind::Text, AT4(AddMenuHigh, 0, 80), 80},
    {"AddMenuPosReal", Kind::Num16, AT4(AddMenuPos, 0, 2), 10},
    {"AddMenuNormAlias", Kind::Text, AT4(AddMenuNorm, 1, 80), 80},
    {"AddMenuHighAlias", Kind::Text, AT4(AddMenuHigh, 1, 80), 80},
    {"AddMenuPosAlias", Kind::Num16, AT4(AddMenuPos, 1, 2), 10},
    {"AddMenuNormAnon", Kind::Text, AT4(AddMenuNorm, 2, 80), 80},
    {"AddMenuHighAnon", Kind::Text, AT4(AddMenuHigh, 2, 80), 80},
    {"AddMenuPosAnon", Kind::Num16, AT4(AddMenuPos, 2, 2), 10},
    {"AddMenuNormExit", Kind::Text, AT4(AddMenuNorm, 3, 80), 80},
    {"AddMenuHighExit", Kind::Text, AT4(AddMenuHigh, 3, 80), 80},
    {"AddMenuPosExit", Kind::Num16, AT4(AddMenuPos, 3, 2), 10},
    {"AddPromptText", Kind::Text, AT(AddPromptText), 80},
    {"AddPromptPos", Kind::Num8, AT(AddPromptPos), 5},
    {"AddCursorPos", Kind::Num8, AT(AddCursorPos), 5},
    {"AddDefaultSel", Kind::Num8, AT(AddDefaultSel), 5},
    {"MaxDigits", Kind::Num8, AT(MaxDigits), 10},
    {"AllowRealName", Kind::Flag, AT(AllowRealName), 10},
    {"AllowAlias", Kind::Flag, AT(AllowAlias), 10},
    {"AllowAnonymous", Kind::Flag, AT(AllowAnonymous), 10},
    {"ArrowString", Kind::Text, AT(ArrowString), 25},
    {"OperatingSystem", Kind::Digit, AT(OperatingSystem), 10},
    {"EnterPrompt", Kind::Text, AT(EnterPrompt), 127},
    {"DeletedString", Kind::Text, AT(DeletedString), 127},
    {"DeletedReasonColor", Kind::Num8, AT(DeletedReasonColor), 10},
    {"MacroChar", Kind::Char, AT(MacroChar), 10},
    {"WriterLine", Kind::Text, AT(WriterLine), 127},
    {"WriterDateColor", Kind::Num8, AT(WriterDateColor), 10},
    {"WriterTimeColor", Kind::Num8, AT(WriterTimeColor), 10},
    {"WriterNameColor", Kind::Num8, AT(WriterNameColor), 10},
    {"GraphChar", Kind::Char, AT(GraphChar), 10},
    {"GraphFullColor", Kind::Num8, AT(GraphFullColor), 10},
    {"GraphEmptyColor", Kind::Num8, AT(GraphEmptyColor), 10},
    {"GraphNameColor", Kind::Num8, AT(GraphNameColor), 10},
    {"GraphNumberColor", Kind::Num8, AT(GraphNumberColor), 10},
    {"GraphPercentDigitsColor", Kind::Num8, AT(GraphPercentDigitsColor), 10},
    {"GraphPercentOtherColor", Kind::Num8, AT(GraphPercentOtherColor), 10},
    {"GraphTextColor", Kind::Num8, AT(GraphTextColor), 10},
    {"StatsDateColor", Kind::Num8, AT(StatsDateColor), 10},
    {"StatsNumberColor", Kind::Num8, AT(StatsNumberColor), 10},
    {"StatsPercentDigitsColor", Kind::Num8, AT(StatsPercentDigitsColor), 10},
    {"StatsPercentOtherColor", Kind::Num8, AT(StatsPercentOtherColor), 10},
};
static_assert(sizeof kKeys / sizeof kKeys[0] == 83);

#undef AT
#undef AT4

constexpr int kFadeLookupSize = 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(&gSettings); }

// Says why the settings can't be read: the file itself can't be, or it lacks
// the required key.
bool FailMissing(const char* iniName, const char* key) {
    char msg[160];
    HostFile in(iniName, HostOpenRead);
    if (!in.IsOpen())
        FormatToField(msg, sizeof msg, "QAXLine : Configuration error (QAXLINE.INI): can't read it (%s)",
                      HostFileErrorText(in.error));
    else
        FormatToField(msg, sizeof msg, "QAXLine : Configuration error (QAXLINE.INI): the required key %s is missing",
                      key);
    HostLog(HostLogError, msg);
    return false;
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return kKeys; }

uint16_t ParseSettingNumber(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Only the low 16 bits are ever kept, so the sum may wrap as it likes.
    uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = uint16_t(value * 10u + unsigned(*p - '0'));
    return negative ? uint16_t(0u - value) : value;
}

bool ReadIniSwitch(const char* key) {
    char iniName[128];
    FormatToField(iniName, sizeof iniName, "%sQAXLINE.INI", HostSystemPath());
    char value[8] = {};
    return HostReadIniKey(iniName, key, value, sizeof value) != 0;
}

bool ReadSettings() {
    char iniName[128];
    FormatToField(iniName, sizeof iniName, "%sQAXLINE.INI", HostSystemPath());

    char value[128];
    for (const SettingKey& key : kKeys) {
        std::memset(value, 0, sizeof value);
        uint8_t* field = Bytes() + key.offset;
        char* target = key.kind == Kind::Text ? reinterpret_cast<char*>(field) : value;
        bool found = HostReadIniKey(iniName, key.name, target, key.size) != 0;
        // Whatever the host left there, the text ends inside the lookup size,
        // and a missing key reads as an empty value.
        if (!found) target[0] = '\0';
        target[key.size - 1] = '\0';
        if (!found && key.offset == offsetof(Settings, NumLines)) return FailMissing(iniName, key.name);

        switch (key.kind) {
            case Kind::Num8: *field = uint8_t(ParseSettingNumber(value)); break;
            case Kind::Num16: {
                uint16_t n = ParseSettingNumber(value);
                field[0] = uint8_t(n);
                field[1] = uint8_t(n >> 8);
                break;
            }
            case Kind::Flag: *field = found ? 1 : 0; break;
            case Kind::Char: *field = uint8_t(value[0]); break;
            case Kind::Digit: *field = uint8_t(uint8_t(value[0]) - '0'); break;
            case Kind::Text: break;
            case Kind::Table26: {
                size_t n = std::strlen(value);
                std::memcpy(field, value, n < 26 ? n : 26);
                break;
            }
        }
    }

    char keyName[80];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            FormatToField(keyName, sizeof keyName, "FadeColor[%d][%d]", i, j);
            std::memset(value, 0, sizeof value);
            if (HostReadIniKey(iniName, keyName, value, kFadeLookupSize) == 0) return FailMissing(iniName, keyName);
            value[kFadeLookupSize - 1] = '\0';
            gSettings.FadeColor[i][j] = uint8_t(ParseSettingNumber(value));
        }
    }
    return true;
}
