// Typed UTF-8 characters CP437 lacks: what is stored for each, and what the
// caller then sees, one character for each he typed.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "host/terminal/Cp437.h"
#include "host/terminal/TermKeys.h"
#include "host/terminal/TermOptions.h"
#include "host/terminal/Translit.h"

namespace {

// The CP437 bytes the keys of a UTF-8 terminal give.
std::string Typed(const std::string& utf8) {
    KeyDecoder d;
    KeyDecoderReset(&d, true);
    std::deque<KeyCode> keys;
    for (char c : utf8) KeyFeed(&d, uint8_t(c), &keys);
    std::string bytes;
    for (KeyCode k : keys) bytes += char(k);
    return bytes;
}

// What a UTF-8 terminal shows of CP437 bytes.
std::string Seen(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        char u[4];
        out.append(u, Cp437ToUtf8(uint8_t(c), u));
    }
    return out;
}

TEST(Translit, TypedCharactersAsStoredAndSeen) {
    const struct {
        const char* typed;
        const char* stored;
        const char* seen;
    } cases[] = {
        {"naïve café ☺ 日本", "na\x8bve caf\x82 ? ??", "naïve café ? ??"},
        {"Ærøskøbing", "\x92roskobing", "Æroskobing"},
        {"Łódź Şişli Ţară", "L\xA2" "dz Sisli Tara", "Lódz Sisli Tara"},
        {"Straße, Ça, Ñoño", "Stra\xE1" "e, \x80" "a, \xA5o\xA4o", "Straße, Ça, Ñoño"},
        {"Việt Nam, Nguyễn", "Viet Nam, Nguyen", "Viet Nam, Nguyen"},
        {"“quoted” — ‘dash’ – wait…", "\"quoted\" - 'dash' - wait.", "\"quoted\" - 'dash' - wait."},
        {"« »‹›", "\xAE \xAF<>", "« »<>"},
        {"e\xCC\x81 a\xE2\x80\x8B" "b", "e ab", "e ab"},   // a combining accent, a zero-width space
        {"❤️ 👍🏽", "? ?", "? ?"},                           // a variation selector, a skin tone
        {"ｆｕｌｌ　ｗｉｄｔｈ", "full width", "full width"},
        {"→ ← ↑ ↓ •", "> < ^ v \xF9", "> < ^ v ∙"},
        {"┏━┓┃╰╯", "\xDA\xC4\xBF\xB3\xC0\xD9", "┌─┐│└┘"},
        {"Ω Ω µ μ β ß", "\xEA \xEA \xE6 \xE6 \xE1 \xE1", "Ω Ω µ µ ß ß"},
        {"¼ € © ¶ Привет", "\xAC ? ? ? ??????", "¼ ? ? ? ??????"},
        {"░▒▓█ ½", "\xB0\xB1\xB2\xDB \xAB", "░▒▓█ ½"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Typed(c.typed), c.stored);
        EXPECT_EQ(Seen(c.stored), c.seen);
        // A command line's text (--name "...") is made the same way.
        EXPECT_EQ(ArgToCp437(c.typed), c.stored);
    }
}

// Every character becomes a printable CP437 byte or nothing, and each one
// CP437 has becomes its own byte.
TEST(Translit, EveryCharacterIsPrintableOrNothing) {
    auto printableOrNothing = [](uint32_t u) {
        const int c = TranslitToCp437(u);
        return c == TranslitNothing || (c >= 0x20 && c <= 0xFF && c != 0x7F);
    };
    for (uint32_t u = 0; u < 0x10000; ++u) ASSERT_TRUE(printableOrNothing(u)) << std::hex << u;
    for (uint32_t u : {0x1F600u, 0x1F3FDu, 0x20000u, 0xE0100u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu})
        EXPECT_TRUE(printableOrNothing(u)) << std::hex << u;
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(TranslitToCp437(Cp437ToUnicode(uint8_t(b))), b) << b;
    }
    EXPECT_EQ(TranslitToCp437(0x263A), '?');   // ☺: CP437 has it only at a control byte's place
    EXPECT_EQ(TranslitToCp437(0x0301), TranslitNothing);
    EXPECT_EQ(TranslitToCp437(0x0085), TranslitNothing);
}

}  // namespace
