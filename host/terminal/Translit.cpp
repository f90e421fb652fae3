// The one table of the nearest CP437 characters for those CP437 lacks.
#include "host/terminal/Translit.h"

#include "host/terminal/Cp437.h"

namespace {

// Characters from first on, one byte each in to: the CP437 byte each
// becomes ('?' where none is plain). TranslitToCp437 finds the characters
// CP437 has in it before this table is looked at; TranslitNearest reads
// their places too.
struct Run {
    uint32_t first;
    const char* to;
};

const Run kRuns[] = {
    // Latin-1: symbols, then the letters with their accents taken off.
    {0x00A0, " !cL?Y|?\"?a<--?-o?23'u?.,1o>????AAAAAAACEEEEIIIIDNOOOOOxOUUUUY?saaaaaaaceeeeiiiidnooooo/ouuuuy?y"},
    // Latin Extended-A.
    {0x0100, "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"
             "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"
    },
    // f with hook: the florin sign
    {0x0192, "f"},
    {0x01A0, "Oo"},
    {0x01AF, "Uu"},
    // pinyin tones
    {0x01CD, "AaIiOoUuUuUuUuUu"},
    // Romanian
    {0x0218, "SsTt"},
    // Modifier letters that stand for quotes and accents.
    {0x02B9, "'\"'''''"},
    {0x02C6, "^?'-'`,_"},
    {0x02DC, "~"},
    // beta: where CP437 has the sharp s
    {0x03B2, "\xE1"},
    // mu: the micro sign
    {0x03BC, "\xE6"},
    // Vietnamese.
    {0x1EA0, "AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEeEeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy"},
    // Spaces, dashes, quotes, bullets, dots.
    {0x2000, "           "},
    {0x2010, "------|_'','\"\"\"\"++\xF9>...."},
    {0x202F, " "},
    {0x2030, "%%'\"\"`\"\"^<>?!?-"},
    {0x2043, "-/"},
    {0x205F, " "},
    // the peseta sign
    {0x20A7, "P"},
    {0x2116, "N"},
    // ohm: omega
    {0x2126, "\xEA"},
    // Arrows, and the maths signs CP437 draws alike.
    {0x2190, "<^>v-|"},
    {0x21D0, "<^>v-"},
    // empty set: phi; element of: epsilon
    {0x2205, "\xED??\xEE?\xEE"},
    // sum: sigma
    {0x2211, "\xE4-?\?/\\*"},
    {0x2223, "|"},
    {0x2236, ":"},
    {0x223C, "~"},
    {0x22C5, "\xFA"},
    // Heavy, dashed and rounded box lines: the light ones.
    {0x2501, "\xC4?\xB3\xC4\xC4\xB3\xB3\xC4\xC4\xB3\xB3?\xDA\xDA\xDA?\xBF\xBF\xBF?\xC0\xC0\xC0?\xD9\xD9\xD9?\xC3"
             "\xC3\xC3\xC3\xC3\xC3\xC3?\xB4\xB4\xB4\xB4\xB4\xB4\xB4?\xC2\xC2\xC2\xC2\xC2\xC2\xC2?\xC1\xC1\xC1\xC1"
             "\xC1\xC1\xC1?\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC5\xC4\xC4\xB3\xB3"
    },
    {0x256D, "\xDA\xBF\xD9\xC0/\\X\xC4\xB3\xC4\xB3\xC4\xB3\xC4\xB3\xC4\xB3\xC4\xB3"},
    {0x25AA, "\xFE"},
    // the ideographic space
    {0x3000, " "},
    // Full-width ASCII.
    {0xFF01, "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
};

// Characters that take no place of their own: combining marks, zero-width
// and direction marks, variation selectors, skin tones; and the controls.
const struct {
    uint32_t first, last;
} kNothing[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF},
    {0xE0000, 0xE01EF},
};

size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // namespace

int TranslitToCp437(uint32_t u) {
    const int own = UnicodeToCp437(u);
    if (own >= 0x20 && own != 0x7F) return own;
    return TranslitNearest(u);
}

int TranslitNearest(uint32_t u) {
    for (const auto& r : kNothing)
        if (u >= r.first && u <= r.last) return TranslitNothing;
    for (const Run& r : kRuns)
        if (u >= r.first && u - r.first < Length(r.to)) return uint8_t(r.to[u - r.first]);
    return '?';
}
