// Reading QAXLINE.INI key by key into the settings block.
#include <cctype>
#include <cstring>
#include <string>

#include "tests/config/ConfigTestUtil.h"

namespace {

using cfg::Byte;

class ReadSettingsTest : public th::HostTest {};

bool ReadFresh() {
    std::memset(&gSettings, 0, sizeof gSettings);
    return ReadSettings();
}

std::string At(size_t offset, size_t size) { return cfg::Block().substr(offset, size); }

TEST_F(ReadSettingsTest, LooksUpEveryKeyInOrderWithItsSize) {
    const auto expected = SettingKeys();
    ASSERT_EQ(expected.size(), 83u);
    th::WriteIni();
    cfg::RecordLookups();
    ASSERT_TRUE(ReadFresh());
    const auto& got = cfg::Lookups();
    ASSERT_EQ(got.size(), 83u + 32u);
    for (size_t i = 0; i < 83; ++i) {
        EXPECT_EQ(got[i].key, expected[i].name) << "lookup " << i;
        EXPECT_EQ(got[i].size, expected[i].size) << expected[i].name;
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) {
            const cfg::Lookup& l = got[83 + size_t(4 * i + j)];
            EXPECT_EQ(l.key, "FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "]");
            EXPECT_EQ(l.size, 10);
        }
    for (const cfg::Lookup& l : got) EXPECT_EQ(l.path, th::Path("QAXLINE.INI"));
}

// The table's keys name distinct fields (key names compare without regard to
// case), no lookup reaches past its field into the next one, and a 16-bit
// number is looked up with room for all five of its digits.
TEST_F(ReadSettingsTest, EveryKeyHasAFieldOfItsOwn) {
    const auto keys = SettingKeys();
    auto lower = [](std::string t) {
        for (char& c : t) c = char(std::tolower(uint8_t(c)));
        return t;
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        const SettingKey& k = keys[i];
        SCOPED_TRACE(k.name);
        size_t next = offsetof(Settings, FadeColor) > k.offset ? offsetof(Settings, FadeColor) : SettingsSize;
        for (const SettingKey& other : keys) {
            if (&other != &k) {
                EXPECT_NE(lower(other.name), lower(k.name));
            }
            if (other.offset > k.offset && other.offset < next) next = other.offset;
        }
        EXPECT_GE(k.offset, offsetof(Settings, NumLines));
        size_t width = k.kind == SettingKind::Text      ? k.size
                       : k.kind == SettingKind::Num16   ? 2
                       : k.kind == SettingKind::Table26 ? 26
                                                        : 1;
        EXPECT_LE(k.offset + width, next);
        if (k.kind == SettingKind::Num16) {
            EXPECT_GE(k.size, 6);
        }
    }
}

TEST_F(ReadSettingsTest, OnlyTheRequiredKeysReadAsEmptyValues) {
    th::WriteFile("QAXLINE.INI", cfg::RequiredIni());
    std::memset(&gSettings, 0, sizeof gSettings);
    // The stamps and the mark are not the reader's business.
    for (int i = 0; i < 5; ++i) reinterpret_cast<uint8_t*>(&gSettings)[i] = uint8_t(0xA0 + i);
    ASSERT_TRUE(ReadSettings());
    for (size_t i = 0; i < sizeof gSettings; ++i) {
        uint8_t want = 0;
        if (i < 5) want = uint8_t(0xA0 + i);
        else if (i == offsetof(Settings, NumLines)) want = 7;
        else if (i >= 1576 && i < 1608) want = uint8_t(i - 1576 + 1);
        else if (i == offsetof(Settings, OperatingSystem)) want = 208;
        EXPECT_EQ(Byte(i), want) << "offset " << i;
    }
}

struct KindCase {
    std::string line;       // put first in the sample INI, so it wins
    size_t offset;
    std::string bytes;      // what lands at the offset
};

std::string Chars(size_t n, char c) { return std::string(n, c); }
std::string Nul(size_t n = 1) { return std::string(n, '\0'); }

TEST_F(ReadSettingsTest, EveryKindOfValue) {
    const KindCase cases[] = {
        // numbers: the leading digits, cut to the field's width
        {"NumLines = 12abc", 5, "\x0c"},
        {"NumLines = abc", 5, Nul()},
        {"NumLines = 300", 5, "\x2c"},
        {"NumLines = -1", 5, "\xff"},
        {"NumLines = 1234567", 5, "\xd2"},             // the lookup keeps "1234"
        {"MinFadeSpeed = 70000", 11, "\x70\x11"},      // 4464: the low 16 bits
        {"LDelay = 70000", 13, "\x70\x11"},            // 4464: the low 16 bits
        {"Level2Add = 65535", 43, "\xff\xff"},         // all five digits count
        {"AddMenuPosExit = 12345", 847, "\x39\x30"},
        {"LevelXtra = -1", 45, "\xff\xff"},
        {"LevelXtra = 99999999", 45, "\xff\xe0"},      // 99999999 mod 65536 = 57599
        {"Level2Add = +20", 43, "\x14" + Nul()},
        {"LevelXtra = \"  \t 3x\"", 45, "\x03" + Nul()},
        {"Level2Add = - 5", 43, Nul(2)},
        {"MenuPosStats = 513", 116, "\x01\x02"},
        {"FadeColor[2][1] = 300", 1576 + 9, "\x2c"},
        // flags: present is on, whatever the value
        {"AllowMacros = No", 50, "\x01"},
        {"NoBlink = 0", 55, "\x01"},
        {"AliasMode =", 56, "\x01"},
        // characters and the digit
        {"StripChar = *xyz", 53, "*"},
        {"StripChar =", 53, Nul()},
        {"GraphChar = \xdb", 1639, "\xdb"},
        {"OperatingSystem = 2", 1634, "\x02"},
        {"OperatingSystem = 42", 1634, "\x04"},
        {"OperatingSystem = x", 1634, "\x48"},
        {"OperatingSystem =", 1634, "\xd0"},
        // texts, cut to the lookup size - 1
        {"MenuNormNo = " + Chars(100, 'm'), 118, Chars(79, 'm') + Nul()},
        {"AnonStr = " + Chars(40, 'a'), 17, Chars(25, 'a') + Nul()},
        {"ArrowString = " + Chars(30, '>'), 1608, Chars(24, '>') + Nul(2)},
        {"EnterPrompt = " + Chars(200, 'e'), 1647, Chars(126, 'e') + Nul(2)},
        {"AddMenuHighExit = \"@X1F Exit \"", 1169 + 240, "@X1F Exit " + Nul()},
        // tables of 26: the first 26 bytes, no terminator
        {"AltUpperCase = " + Chars(30, 'U'), 57, Chars(26, 'U') + "abcdef"},
        {"AltUpperCase = ABC", 57, "ABC" + Nul(23) + "abc"},
    };
    for (const KindCase& c : cases) {
        th::Reset();
        th::WriteIni(c.line);
        ASSERT_TRUE(ReadFresh()) << c.line;
        EXPECT_EQ(At(c.offset, c.bytes.size()), c.bytes) << c.line;
    }
}

TEST_F(ReadSettingsTest, AbsentFlagsAreOff) {
    const size_t flags[] = {50, 51, 54, 55, 56, 1573, 1574, 1575};
    th::WriteFile("QAXLINE.INI", cfg::RequiredIni("AllowAlias = No\nStripDigits = off"));
    ASSERT_TRUE(ReadFresh());
    for (size_t f : flags) EXPECT_EQ(Byte(f), f == 1574 || f == 51 ? 1 : 0) << "offset " << f;
}

TEST_F(ReadSettingsTest, MissingRequiredKeys) {
    struct Case {
        std::string skip;
        size_t lookups;
        size_t fadeStored;   // palette entries read before the failure
    };
    const Case cases[] = {
        {"NumLines", 1, 0},
        {"FadeColor[0][0]", 84, 0},
        {"FadeColor[3][2]", 83 + 15, 14},
        {"FadeColor[7][3]", 83 + 32, 31},
    };
    for (const Case& c : cases) {
        th::Reset();
        th::WriteFile("QAXLINE.INI", cfg::RequiredIni("MaxChar = 60", c.skip));
        cfg::RecordLookups();
        EXPECT_FALSE(ReadFresh()) << c.skip;
        EXPECT_EQ(cfg::Lookups().size(), c.lookups) << c.skip;
        EXPECT_EQ(Byte(offsetof(Settings, MaxChar)), c.skip == "NumLines" ? 0 : 60) << c.skip;
        for (size_t k = 0; k < 32; ++k)
            EXPECT_EQ(size_t(Byte(1576 + k)), k < c.fadeStored ? k + 1 : 0) << c.skip << " entry " << k;
    }
}

TEST_F(ReadSettingsTest, NumberRule) {
    const std::pair<const char*, uint16_t> cases[] = {
        {"", 0}, {"0", 0}, {"  42", 42}, {"\t\r\n\v\f7", 7}, {"-0", 0}, {"+", 0},
        {"--1", 0}, {"12 34", 12}, {"65536", 0}, {"65537", 1}, {"-65535", 1},
        {"99999999999999999999", 65535}, {"0x1F", 0}, {"007", 7},
    };
    for (auto [text, want] : cases) EXPECT_EQ(ParseSettingNumber(text), want) << "'" << text << "'";
}

}  // namespace
