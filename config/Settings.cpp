// Reading QAXLINE.INI into the settings block, key by key.
#include "config/Settings.h"

#include <cstring>

#include "host/HostData.h"

ConfigState gConfig;
Settings& gSettings = gConfig.settings;
GuardSettings& gGuard = gConfig.guard;

void ResetConfig() {
    std::memset(&gConfig.settings, 0, sizeof gConfig.settings);
    std::memset(&gConfig.guard, 0, sizeof gConfig.guard);
}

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

#define AT(field) uint16_t(offsetof(GuardSettings, field))

// The flood limits' keys, after the block's own.
const SettingKey kExtendedKeys[] = {
    {"PostInterval", Kind::Num16, AT(PostInterval), 10},
    {"PostsPerDay", Kind::Num16, AT(PostsPerDay), 10},
    {"WallShare", Kind::Num16, AT(WallShare), 10},
    {"NoDuplicates", Kind::Flag, AT(NoDuplicates), 5},
    {"LimitSysop", Kind::Flag, AT(LimitSysop), 5},
    {"PostIntervalText", Kind::Text, AT(PostIntervalText), 127},
    {"PostsPerDayText", Kind::Text, AT(PostsPerDayText), 127},
    {"WallShareText", Kind::Text, AT(WallShareText), 127},
    {"NoDuplicatesText", Kind::Text, AT(NoDuplicatesText), 127},
    {"BannedText", Kind::Text, AT(BannedText), 127},
    {LiveWallKey, Kind::Flag, AT(LiveWall), 5},
};

#undef AT

// What a refused caller is told when the sysop set no text of his own.
const struct {
    char (GuardSettings::*field)[128];
    const char* text;
} kGuardTexts[] = {
    {&GuardSettings::PostIntervalText, "@X0CYou may post again in @X0F%t@X0C."},
    {&GuardSettings::PostsPerDayText, "@X0CThat's @X0F%n@X0C today; try again in @X0F%t@X0C."},
    {&GuardSettings::WallShareText, "@X0CYou hold @X0F%n@X0C of the wall; give others a turn."},
    {&GuardSettings::NoDuplicatesText, "@X0CThat line is on the wall already."},
    {&GuardSettings::BannedText, "@X0CSorry, you may not post on this wall."},
};

constexpr int kFadeLookupSize = 10;

// The 32 palette keys' names, "FadeColor[i][j]", palette by palette.
struct FadeNames {
    char name[8][4][16];
};
constexpr FadeNames MakeFadeNames() {
    FadeNames n{};
    constexpr char kStem[] = "FadeColor[";
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) {
            char* p = n.name[i][j];
            for (const char* c = kStem; *c; ++c) *p++ = *c;
            *p++ = char('0' + i);
            *p++ = ']';
            *p++ = '[';
            *p++ = char('0' + j);
            *p++ = ']';
        }
    return n;
}
constexpr FadeNames kFadeNames = MakeFadeNames();

struct FadeKeys {
    SettingKey key[32];
};
constexpr FadeKeys MakeFadeKeys() {
    FadeKeys k{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            k.key[4 * i + j] = SettingKey{kFadeNames.name[i][j], Kind::Num8,
                                          uint16_t(offsetof(Settings, FadeColor) + 4 * i + j), kFadeLookupSize};
    return k;
}
constexpr FadeKeys kFadeKeys = MakeFadeKeys();

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}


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
std::span<const SettingKey> FadeColorKeys() { return kFadeKeys.key; }
std::span<const SettingKey> ExtendedSettingKeys() { return kExtendedKeys; }

void ReadGuardSettings() {
    char iniName[128];
    FormatToField(iniName, sizeof iniName, "%sQAXLINE.INI", HostSystemPath());
    std::memset(&gGuard, 0, sizeof gGuard);
    for (const SettingKey& key : kExtendedKeys) LookUpSetting(iniName, key, reinterpret_cast<uint8_t*>(&gGuard));
    for (const auto& t : kGuardTexts)
        if ((gGuard.*t.field)[0] == '\0') CopyToField(gGuard.*t.field, sizeof(gGuard.*t.field), t.text);
}

int64_t GuardIntervalSeconds(const GuardSettings& g) {
    const uint16_t minutes = g.PostInterval;
    return int64_t(minutes > GuardMaxIntervalMinutes ? GuardMaxIntervalMinutes : minutes) * 60;
}

bool GuardNeedsRecords(const GuardSettings& g) { return g.PostInterval != 0 || g.PostsPerDay != 0 || g.WallShare != 0; }
bool GuardLimitsOn(const GuardSettings& g) { return GuardNeedsRecords(g) || g.NoDuplicates != 0; }

void GuardConflicts(const Settings& s, const GuardSettings& g,
                    void (*each)(const char* key, const char* text, void* context), void* context) {
    char text[160];
    const unsigned interval = g.PostInterval, perDay = g.PostsPerDay, share = g.WallShare;
    if (interval > GuardMaxIntervalMinutes) {
        FormatToField(text, sizeof text, "PostInterval %u is more than a day: taken as %u minutes", interval,
                      unsigned(GuardMaxIntervalMinutes));
        each("PostInterval", text, context);
    }
    if (interval != 0 && perDay != 0) {
        // Posts at 0, PostInterval, 2 PostInterval ... within one day.
        const unsigned minutes = interval > GuardMaxIntervalMinutes ? GuardMaxIntervalMinutes : interval;
        const unsigned most = (GuardMaxIntervalMinutes - 1) / minutes + 1;
        if (perDay >= most) {
            FormatToField(text, sizeof text, "PostsPerDay %u is never reached: PostInterval %u lets a caller post %u times a day",
                          perDay, interval, most);
            each("PostsPerDay", text, context);
        }
    }
    const unsigned lines = s.NumLines > 24 ? 24u : unsigned(s.NumLines);
    if (share != 0 && share >= lines) {
        FormatToField(text, sizeof text, "WallShare %u is never reached on a wall of %u lines", share, lines);
        each("WallShare", text, context);
    }
    if (GuardLimitsOn(g) && !g.LimitSysop && s.LevelXtra == 0) {
        each("LevelXtra", "LevelXtra 0 makes every caller a sysop, whom the limits do not hold (set LimitSysop or LevelXtra)",
             context);
    }
}

bool LookUpSetting(const char* iniName, const SettingKey& key, uint8_t* block) {
    char value[128];
    std::memset(value, 0, sizeof value);
    char* target = key.kind == Kind::Text ? reinterpret_cast<char*>(block + key.offset) : value;
    const bool found = LookupSettingValue(iniName, key, target);
    StoreSettingValue(key, found, target, block);
    return found;
}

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

bool LookupSettingValue(const char* iniName, const SettingKey& key, char* buffer) {
    bool found = HostReadIniKey(iniName, key.name, buffer, key.size) != 0;
    // Whatever the host left there, the text ends inside the lookup size,
    // and a missing key reads as an empty value.
    if (!found) buffer[0] = '\0';
    buffer[key.size - 1] = '\0';
    return found;
}

void StoreSettingValue(const SettingKey& key, bool found, const char* value, Settings* settings) {
    StoreSettingValue(key, found, value, reinterpret_cast<uint8_t*>(settings));
}

void StoreSettingValue(const SettingKey& key, bool found, const char* value, uint8_t* block) {
    uint8_t* field = block + key.offset;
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
        case Kind::Text:
            // Looked up straight into the field, as a run does, there is
            // nothing to copy.
            if (value != reinterpret_cast<const char*>(field))
                std::memcpy(field, value, strnlen(value, size_t(key.size) - 1) + 1);
            break;
        case Kind::Table26: {
            size_t n = std::strlen(value);
            std::memcpy(field, value, n < 26 ? n : 26);
            break;
        }
    }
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
        char* target = key.kind == Kind::Text ? reinterpret_cast<char*>(&gSettings) + key.offset : value;
        bool found = LookupSettingValue(iniName, key, target);
        if (!found && key.offset == offsetof(Settings, NumLines)) return FailMissing(iniName, key.name);
        StoreSettingValue(key, found, target, &gSettings);
    }

    for (const SettingKey& key : kFadeKeys.key) {
        std::memset(value, 0, sizeof value);
        if (!LookupSettingValue(iniName, key, value)) return FailMissing(iniName, key.name);
        StoreSettingValue(key, true, value, &gSettings);
    }
    return true;
}
