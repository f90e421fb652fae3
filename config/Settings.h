// The settings block: one field per key of QAXLINE.INI, and byte for byte the
// content of the compiled cache QAXLINE.BCF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/Host.h"

// A 16-bit number stored low byte first, whatever the machine.
// A 64-bit number at p, low byte first, whatever the machine.
inline void PutLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint64_t GetLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct Le16 {
    uint8_t lo, hi;
    operator uint16_t() const { return uint16_t(lo | (hi << 8)); }
    Le16& operator=(uint16_t v) {
        lo = uint8_t(v);
        hi = uint8_t(v >> 8);
        return *this;
    }
};
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);

// OFFSET SIZE FIELD (numbers 8-bit unless Le16; texts NUL-terminated)
struct Settings {
    uint8_t CacheMark;            //    0  0x16 when compiled
    Le16 IniDate;                 //    1  DOS date of the INI
    Le16 IniTime;                 //    3  DOS time of the INI
    uint8_t NumLines;             //    5  required
    uint8_t MaxChar;              //    6
    uint8_t MinChar;              //    7
    uint8_t StartX;               //    8
    uint8_t StartY;               //    9
    uint8_t ShowMode;             //   10
    Le16 MinFadeSpeed;            //   11
    Le16 LDelay;                  //   13
    Le16 RewardTime;              //   15
    char AnonStr[26];             //   17
    Le16 Level2Add;               //   43
    Le16 LevelXtra;               //   45
    uint8_t DefaultColorMode;     //   47
    uint8_t DefaultFadePalette;   //   48
    uint8_t DefaultAttr;          //   49
    uint8_t AllowMacros;          //   50  flag
    uint8_t StripDigits;          //   51  flag
    uint8_t CensorMode;           //   52
    char StripChar;               //   53  character
    uint8_t StatsAfterAdd;        //   54  flag
    uint8_t NoBlink;              //   55  flag
    uint8_t AliasMode;            //   56  flag
    char AltUpperCase[26];        //   57  table of 26, no terminator
    char AltLowerCase[26];        //   83  table of 26, no terminator
    uint8_t AltCharSet;           //  109
    Le16 MenuPos[4];              //  110  No, Add, Writers, Stats
    char MenuNorm[4][80];         //  118
    char MenuHigh[4][80];         //  438
    char PromptText[80];          //  758
    uint8_t PromptPos;            //  838
    uint8_t CursorPos;            //  839
    uint8_t DefaultSel;           //  840
    Le16 AddMenuPos[4];           //  841  Real, Alias, Anon, Exit
    char AddMenuNorm[4][80];      //  849
    char AddMenuHigh[4][80];      // 1169
    char AddPromptText[80];       // 1489
    uint8_t AddPromptPos;         // 1569
    uint8_t AddCursorPos;         // 1570
    uint8_t AddDefaultSel;        // 1571
    uint8_t MaxDigits;            // 1572
    uint8_t AllowRealName;        // 1573  flag
    uint8_t AllowAlias;           // 1574  flag
    uint8_t AllowAnonymous;       // 1575  flag
    uint8_t FadeColor[8][4];      // 1576  required, [palette][step]
    char ArrowString[26];         // 1608
    uint8_t OperatingSystem;      // 1634  digit (208 when empty)
    uint8_t StatsDateColor;       // 1635
    uint8_t StatsNumberColor;     // 1636
    uint8_t StatsPercentDigitsColor;  // 1637
    uint8_t StatsPercentOtherColor;   // 1638
    char GraphChar;               // 1639  character
    uint8_t GraphEmptyColor;      // 1640
    uint8_t GraphFullColor;       // 1641
    uint8_t GraphNameColor;       // 1642
    uint8_t GraphNumberColor;     // 1643
    uint8_t GraphPercentDigitsColor;  // 1644
    uint8_t GraphPercentOtherColor;   // 1645
    uint8_t GraphTextColor;       // 1646
    char EnterPrompt[128];        // 1647
    char WriterLine[128];         // 1775
    uint8_t WriterDateColor;      // 1903
    uint8_t WriterTimeColor;      // 1904
    uint8_t WriterNameColor;      // 1905
    char DeletedString[128];      // 1906
    uint8_t DeletedReasonColor;   // 2034
    char MacroChar;               // 2035  character
};

constexpr size_t SettingsSize = 2036;
constexpr uint8_t SettingsCacheMark = 0x16;
static_assert(sizeof(Settings) == SettingsSize);
static_assert(offsetof(Settings, CacheMark) == 0);
static_assert(offsetof(Settings, IniDate) == 1);
static_assert(offsetof(Settings, IniTime) == 3);
static_assert(offsetof(Settings, NumLines) == 5);
static_assert(offsetof(Settings, MaxChar) == 6);
static_assert(offsetof(Settings, MinChar) == 7);
static_assert(offsetof(Settings, StartX) == 8);
static_assert(offsetof(Settings, StartY) == 9);
static_assert(offsetof(Settings, ShowMode) == 10);
static_assert(offsetof(Settings, MinFadeSpeed) == 11);
static_assert(offsetof(Settings, LDelay) == 13);
static_assert(offsetof(Settings, RewardTime) == 15);
static_assert(offsetof(Settings, AnonStr) == 17);
static_assert(offsetof(Settings, Level2Add) == 43);
static_assert(offsetof(Settings, LevelXtra) == 45);
static_assert(offsetof(Settings, DefaultColorMode) == 47);
static_assert(offsetof(Settings, DefaultFadePalette) == 48);
static_assert(offsetof(Settings, DefaultAttr) == 49);
static_assert(offsetof(Settings, AllowMacros) == 50);
static_assert(offsetof(Settings, StripDigits) == 51);
static_assert(offsetof(Settings, CensorMode) == 52);
static_assert(offsetof(Settings, StripChar) == 53);
static_assert(offsetof(Settings, StatsAfterAdd) == 54);
static_assert(offsetof(Settings, NoBlink) == 55);
static_assert(offsetof(Settings, AliasMode) == 56);
static_assert(offsetof(Settings, AltUpperCase) == 57);
static_assert(offsetof(Settings, AltLowerCase) == 83);
static_assert(offsetof(Settings, AltCharSet) == 109);
static_assert(offsetof(Settings, MenuPos) == 110);
static_assert(offsetof(Settings, MenuNorm) == 118);
static_assert(offsetof(Settings, MenuHigh) == 438);
static_assert(offsetof(Settings, PromptText) == 758);
static_assert(offsetof(Settings, PromptPos) == 838);
static_assert(offsetof(Settings, CursorPos) == 839);
static_assert(offsetof(Settings, DefaultSel) == 840);
static_assert(offsetof(Settings, AddMenuPos) == 841);
static_assert(offsetof(Settings, AddMenuNorm) == 849);
static_assert(offsetof(Settings, AddMenuHigh) == 1169);
static_assert(offsetof(Settings, AddPromptText) == 1489);
static_assert(offsetof(Settings, AddPromptPos) == 1569);
static_assert(offsetof(Settings, AddCursorPos) == 1570);
static_assert(offsetof(Settings, AddDefaultSel) == 1571);
static_assert(offsetof(Settings, MaxDigits) == 1572);
static_assert(offsetof(Settings, AllowRealName) == 1573);
static_assert(offsetof(Settings, AllowAlias) == 1574);
static_assert(offsetof(Settings, AllowAnonymous) == 1575);
static_assert(offsetof(Settings, FadeColor) == 1576);
static_assert(offsetof(Settings, ArrowString) == 1608);
static_assert(offsetof(Settings, OperatingSystem) == 1634);
static_assert(offsetof(Settings, StatsDateColor) == 1635);
static_assert(offsetof(Settings, StatsNumberColor) == 1636);
static_assert(offsetof(Settings, StatsPercentDigitsColor) == 1637);
static_assert(offsetof(Settings, StatsPercentOtherColor) == 1638);
static_assert(offsetof(Settings, GraphChar) == 1639);
static_assert(offsetof(Settings, GraphEmptyColor) == 1640);
static_assert(offsetof(Settings, GraphFullColor) == 1641);
static_assert(offsetof(Settings, GraphNameColor) == 1642);
static_assert(offsetof(Settings, GraphNumberColor) == 1643);
static_assert(offsetof(Settings, GraphPercentDigitsColor) == 1644);
static_assert(offsetof(Settings, GraphPercentOtherColor) == 1645);
static_assert(offsetof(Settings, GraphTextColor) == 1646);
static_assert(offsetof(Settings, EnterPrompt) == 1647);
static_assert(offsetof(Settings, WriterLine) == 1775);
static_assert(offsetof(Settings, WriterDateColor) == 1903);
static_assert(offsetof(Settings, WriterTimeColor) == 1904);
static_assert(offsetof(Settings, WriterNameColor) == 1905);
static_assert(offsetof(Settings, DeletedString) == 1906);
static_assert(offsetof(Settings, DeletedReasonColor) == 2034);
static_assert(offsetof(Settings, MacroChar) == 2035);

// The run's settings, valid once LoadSettings has returned (gConfig.settings).
extern Settings& gSettings;

// Reads every key of QAXLINE.INI into gSettings (which must be zero-filled).
// False when NumLines or a FadeColor key is missing; the log names the key
// (or says the file can't be read).
bool ReadSettings();

// How ReadSettings turns a key's value into its field.
enum class SettingKind : uint8_t {
    Num8,     // decimal number, low 8 bits kept
    Num16,    // decimal number, low 16 bits kept, stored low byte first
    Flag,     // 1 when the key is present, whatever its value
    Char,     // first character of the value
    Digit,    // first character minus '0', in 8 bits (208 for an empty value)
    Text,     // looked up straight into its field
    Table26,  // first 26 bytes of the value, no terminator
};

struct SettingKey {
    const char* name;
    SettingKind kind;
    uint16_t offset;   // in Settings
    uint8_t size;      // handed to the lookup
};

// The keys ReadSettings looks up, in the order it looks them up; the 32
// keys of FadeColorKeys follow.
std::span<const SettingKey> SettingKeys();
// FadeColor[i][j] (i 0-7, j 0-3, in that order; 8-bit numbers looked up
// with 10 bytes), all required.
std::span<const SettingKey> FadeColorKeys();

// Looks key up in the INI file iniName into buffer (key.size bytes) as
// ReadSettings does: true when it is there; the text always ends inside the
// lookup size, and a missing key leaves it empty.
bool LookupSettingValue(const char* iniName, const SettingKey& key, char* buffer);

// Stores a key's looked-up value into its field of *settings, converted by
// its kind: found says whether the key was there (all a flag looks at). A
// text is copied unless value is its field itself.
void StoreSettingValue(const SettingKey& key, bool found, const char* value, Settings* settings);
// The same into any block of fields that key.offset points into.
void StoreSettingValue(const SettingKey& key, bool found, const char* value, uint8_t* block);

// Looks key up in the INI file iniName and stores its value, converted by
// its kind, at key.offset in block (a text straight into its field). A key
// that is missing reads as an empty value. True when the key was there.
bool LookUpSetting(const char* iniName, const SettingKey& key, uint8_t* block);

// --- the flood limits ----------------------------------------------------------

// Settings of their own, read from QAXLINE.INI itself when a caller picks Add
// (never kept in QAXLINE.BCF, whose layout stays as it is). A missing number
// is 0 and turns its limit off; a missing text is the built-in one.
// OFFSET SIZE FIELD (in memory only)
struct GuardSettings {
    Le16 PostInterval;              //   0  minutes between two posts of one caller (at most a day)
    Le16 PostsPerDay;               //   2  posts of one caller in 24 hours
    Le16 WallShare;                 //   4  lines of the wall one caller may hold
    uint8_t NoDuplicates;           //   6  flag: no line whose text is on the wall already
    uint8_t LimitSysop;             //   7  flag: the limits and the ban list hold the sysop too
    char PostIntervalText[128];     //   8  told when PostInterval refuses; %t the wait
    char PostsPerDayText[128];      // 136  %n the posts, %t the wait
    char WallShareText[128];        // 264  %n the lines he holds
    char NoDuplicatesText[128];     // 392
    char BannedText[128];           // 520
    uint8_t LiveWall;               // 648  flag: the main menu shows lines other nodes save
    uint8_t reserved[7];            // 649
};
static_assert(sizeof(GuardSettings) == 656);
static_assert(offsetof(GuardSettings, PostIntervalText) == 8);
static_assert(offsetof(GuardSettings, BannedText) == 520);

// Records of posts are kept this long, so no interval is longer.
constexpr int64_t GuardDaySeconds = 86400;
constexpr uint16_t GuardMaxIntervalMinutes = 1440;

// The run's limits, valid once ReadGuardSettings has run (gConfig.guard).
extern GuardSettings& gGuard;

// The settings' run state: the block and the limits.
struct ConfigState {
    Settings settings;
    GuardSettings guard;
};
extern ConfigState gConfig;

// Zero-fills the settings and the limits (start of a run: LoadSettings and
// ReadGuardSettings fill them).
void ResetConfig();

// The keys beyond the compiled block, in the order ReadGuardSettings looks
// them up; their offsets are in GuardSettings. A settings checker knows a
// key when it is in SettingKeys() or here.
std::span<const SettingKey> ExtendedSettingKeys();

// Reads the keys of ExtendedSettingKeys() from QAXLINE.INI into gGuard; the
// texts left empty get the built-in ones.
void ReadGuardSettings();

// PostInterval in seconds, a day at most.
int64_t GuardIntervalSeconds(const GuardSettings& g);
// Whether any limit is on (the ban list aside).
bool GuardLimitsOn(const GuardSettings& g);
// Whether a limit needs the records of who posted when (all but NoDuplicates).
bool GuardNeedsRecords(const GuardSettings& g);

// Settings that work against each other or can't do what they say:
// each(key, text) once for each, in a few words, with the key it is about.
void GuardConflicts(const Settings& s, const GuardSettings& g,
                    void (*each)(const char* key, const char* text, void* context), void* context);

// A switch of QAXLINE.INI that is not in the settings block (whose layout is
// the compiled cache's and stays): on when the key is there at all. LiveWall
// is one.
bool ReadIniSwitch(const char* key);
// The live wall's switch, one of the extended keys.
constexpr const char* LiveWallKey = "LiveWall";

// Fills gSettings from the cache or the INI file; ends the run through
// HostReturn with a message when the INI is missing or unusable.
void LoadSettings();

// Reads the compiled copy at name into *block as a run does: a file that is
// not exactly one block, or holds a text without its end, leaves it marked
// invalid (CacheMark 0); one that can't be opened leaves it zero-filled, with
// the reason in *error (HostErrNotFound when there is none; HostErrNone when
// it opened).
void ReadSettingsCache(const char* name, Settings* block, int* error);

// True when a run compiles the INI of these stamps again rather than use the
// block: the INI is newer than the block's stamps, or the block is invalid.
bool SettingsCacheStale(const Settings& block, uint16_t iniDate, uint16_t iniTime);

// The INI file's modification time as DOS date and time stamps (local time,
// seconds halved). Never smaller for a later mtime: daylight saving time is
// left out (the local standard time is stamped), and times outside what the
// stamps can hold (1980 to 2107) are clamped to the first or last stamp.
void DosStamps(int64_t mtime, uint16_t* date, uint16_t* time);

// Seconds since the epoch of a date and time in the host's local time,
// taken with the zone's offset at the moment near (a wall line's stamp).
int64_t EpochOfLocal(int year, int month, int day, int hour, int minute, int64_t near);

// True when every text field of s ends (NUL) inside its field, as in any
// block ReadSettings filled.
bool SettingsTextsTerminated(const Settings& s);

// A number setting as it is read: leading blanks skipped, an optional sign,
// then digits up to the first other character (none gives 0); the low 16 bits
// of the value.
uint16_t ParseSettingNumber(const char* text);
