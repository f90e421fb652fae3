// What the terminal host sends for the seam's output calls.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/terminal/Cp437.h"
#include "host/terminal/TermOutput.h"

namespace {

struct SgrCase {
    bool known;
    TextAttr from, to;
    const char* bytes;
};

TEST(TermOutput, SgrIsTheShortestForEachChange) {
    const SgrCase cases[] = {
        {false, 0x00, 0x07, "\x1b[0m"},
        {true, 0x07, 0x07, ""},
        {true, 0x07, 0x01, "\x1b[34m"},          // PC blue is ANSI 4
        {true, 0x07, 0x04, "\x1b[31m"},          // PC red is ANSI 1
        {true, 0x07, 0x06, "\x1b[33m"},
        {true, 0x07, 0x03, "\x1b[36m"},
        {true, 0x07, 0x0E, "\x1b[1;33m"},        // bright foreground as bold
        {true, 0x0E, 0x06, "\x1b[0;33m"},        // bold off only by a reset
        {true, 0x07, 0x87, "\x1b[5m"},           // the blink bit as blink
        {true, 0x87, 0x07, "\x1b[0m"},
        {true, 0x12, 0x07, "\x1b[0m"},           // a reset is shorter than 37;40
        {true, 0x1F, 0x1E, "\x1b[33m"},
        {true, 0x07, 0x1F, "\x1b[1;44m"},
        {false, 0x00, 0x9C, "\x1b[0;1;5;31;44m"},
        {true, 0x0C, 0x4C, "\x1b[41m"},
    };
    for (const SgrCase& c : cases)
        EXPECT_EQ(SgrFor(c.known, c.from, c.to), c.bytes) << std::hex << int(c.from) << "->" << int(c.to);
}

std::string Drive(TermCharset cs, void (*fn)(TermOut*)) {
    TermOut out;
    OutReset(&out, cs);
    OutText(&out, "\x07\x0c", 2);
    out.buf.clear();
    fn(&out);
    OutSyncCursor(&out);
    return out.buf;
}

TEST(TermOutput, SeamControlBytes) {
    TermOut out;
    OutReset(&out, TermCp437);
    OutText(&out, "\x07\x0c", 2);
    EXPECT_EQ(out.buf, "\x1b[0m\x1b[H\x1b[2J");
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) { OutText(o, "ab\x08" "c\ndef\x03g\x07h", 12); }),
              "ab\bc\r\ndef\x1b[1;33mg\x1b[0mh");
    // A final 9 is the host's wait, not text.
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) { OutText(o, "x\t", 2); }), "x");
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) {
                  OutGoto(o, 5, 3);
                  OutSetColor(o, 0x1F);
                  OutClearToEol(o);
              }),
              "\x1b[3;5H\x1b[1;44m\x1b[K");
}

struct MoveCase {
    int fromCol, fromRow, col, row;
    const char* bytes;
};

TEST(TermOutput, MovesAreSentOnlyWhenNeededAndShortest) {
    const MoveCase cases[] = {
        {5, 3, 5, 3, ""},
        {5, 3, 1, 3, "\r"},
        {5, 3, 4, 3, "\b"},
        {5, 3, 2, 3, "\b\b\b"},
        {12, 3, 2, 3, "\x1b[10D"},
        {5, 3, 6, 3, "\x1b[C"},
        {5, 3, 30, 3, "\x1b[25C"},
        {5, 3, 1, 4, "\r\n"},
        {5, 3, 1, 1, "\x1b[H"},
        {5, 3, 1, 12, "\x1b[12H"},
        {5, 3, 70, 20, "\x1b[20;70H"},
    };
    for (const MoveCase& c : cases) {
        TermOut out;
        OutReset(&out, TermCp437);
        OutText(&out, "\x07\x0c", 2);
        OutGoto(&out, c.fromCol, c.fromRow);
        OutSyncCursor(&out);
        out.buf.clear();
        OutGoto(&out, 40, 10);   // moves that are overtaken cost nothing
        OutGoto(&out, c.col, c.row);
        OutSetColor(&out, 0x07);
        OutGlyph(&out, 'x');
        EXPECT_EQ(out.buf, std::string(c.bytes) + "x") << c.col << "," << c.row;
    }
}

TEST(TermOutput, ColourAndPlaceRepeatedCostNothing) {
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) {
                  OutSetColor(o, 0x0E);
                  OutGlyph(o, 'a');
                  OutSetColor(o, 0x0E);
                  OutSetColor(o, 0x0E);
                  OutGoto(o, 2, 1);
                  OutGlyph(o, 'b');
                  OutSetColor(o, 0x0F);
                  OutSetColor(o, 0x0E);
                  OutGlyph(o, 'c');
              }),
              "\x1b[1;33mabc");
}

TEST(TermOutput, LastColumnWrapsLikeTheScreenAndTheCornerIsNotWritten) {
    // Column 80 of row 1, then a glyph: it goes to row 2 by the terminal's own wrap.
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) {
                  OutGoto(o, 80, 1);
                  OutGlyph(o, 'a');
                  OutGlyph(o, 'b');
                  OutGoto(o, 2, 2);
              }),
              "\x1b[79Cab");
    // The bottom right cell is left alone; what follows starts a new line.
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) {
                  OutGoto(o, 79, 24);
                  OutGlyph(o, 'a');
                  OutGlyph(o, 'b');
                  OutGlyph(o, 'c');
              }),
              "\x1b[24;79Ha\r\nc");
}

// Takes the host's own escape sequences out; what is left must hold no
// control byte at all.
std::string WithoutSequences(const std::string& s) {
    std::string rest;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t j = i + 2;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
            i = j;
            continue;
        }
        if (s[i] == '\r' || s[i] == '\n' || s[i] == '\b') continue;
        rest += s[i];
    }
    return rest;
}

TEST(TermOutput, NoControlByteFromDataReachesTheTerminal) {
    for (TermCharset cs : {TermCp437, TermUtf8}) {
        TermOut out;
        OutReset(&out, cs);
        std::string all;
        for (int c = 0; c < 256; ++c) all += char(c);
        for (int c = 0; c < 256; ++c) OutGlyph(&out, uint8_t(c));
        OutText(&out, all.data(), all.size());
        for (int c = 0; c < 256; ++c) OutPutChar(&out, uint8_t(c));
        std::mt19937 rng(7);
        for (int i = 0; i < 5000; ++i) {
            OutGoto(&out, int(rng() % 82), int(rng() % 26));
            OutSetColor(&out, TextAttr(rng()));
            uint8_t c = uint8_t(rng());
            OutPutChar(&out, c);
            OutText(&out, reinterpret_cast<const char*>(&c), 1);
        }
        std::string rest = WithoutSequences(out.buf);
        for (unsigned char c : rest) ASSERT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c);
        if (cs == TermCp437) continue;
        // UTF-8 throughout, and no C1 control among the characters.
        for (size_t i = 0; i < rest.size();) {
            unsigned char c = rest[i];
            int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
            ASSERT_NE(len, 0) << "bad UTF-8 lead " << int(c);
            uint32_t u = len == 1 ? c : c & (0x7F >> len);
            for (int k = 1; k < len; ++k) {
                ASSERT_LT(i + size_t(k), rest.size());
                ASSERT_EQ(rest[i + size_t(k)] & 0xC0, 0x80);
                u = (u << 6) | (rest[i + size_t(k)] & 0x3F);
            }
            ASSERT_FALSE(u >= 0x80 && u <= 0x9F) << "C1 control " << u;
            i += size_t(len);
        }
    }
}

TEST(TermOutput, GlyphsInEachCharset) {
    struct Case {
        uint8_t byte;
        const char* cp437;
        const char* utf8;
    };
    const Case cases[] = {
        {'A', "A", "A"},          {0xC9, "\xC9", "\u2554"}, {0xFE, "\xFE", "\u25A0"},
        {0x82, "\x82", "\u00E9"}, {0x01, "o", "\u263A"},    {0x1B, "<", "\u2190"},
        {0x07, "\xF9", "\u2022"}, {0x00, " ", " "},         {0x7F, "^", "\u2302"},
        {0x0C, "o", "\u2640"},    {0x9B, "\x9B", "\u00A2"},
    };
    for (const Case& c : cases) {
        for (TermCharset cs : {TermCp437, TermUtf8}) {
            TermOut out;
            OutReset(&out, cs);
            out.haveAttrKnown = true;
            OutGlyph(&out, c.byte);
            EXPECT_EQ(out.buf, cs == TermCp437 ? c.cp437 : c.utf8) << int(c.byte);
        }
    }
    for (int c = 0x20; c < 0x100; ++c) {
        if (c == 0x7F) continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(c))), c);
    }
}

}  // namespace
