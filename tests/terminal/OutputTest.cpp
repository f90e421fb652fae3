// What the terminal host sends for the seam's output calls.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "host/terminal/Cp437.h"
#include "host/terminal/TermEncode.h"
#include "host/terminal/TermOutput.h"
#include "tests/terminal/Shown.h"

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

// An erase never reaches cells the plug-in has not drawn (what the BBS left
// on a screen the plug-in did not clear): a row drawn only at its start
// is written, not erased.
TEST(TermOutput, NoEraseWipesWhatThePluginLeftAlone) {
    for (int blanks : {4, 20}) {
        TermOut out;
        OutReset(&out, TermUtf8);
        OutGoto(&out, 1, 5);
        OutSetColor(&out, 0x07);
        const std::string text = "abc" + std::string(size_t(blanks), ' ');
        OutText(&out, text.c_str(), int(text.size()));
        OutUpdate(&out);
        EXPECT_EQ(out.buf.find("\x1b[K"), std::string::npos) << blanks;
        EXPECT_EQ(out.buf.find("\x1b[2J"), std::string::npos) << blanks;
    }
}

std::string Drive(TermCharset cs, void (*fn)(TermOut*)) {
    TermOut out;
    OutReset(&out, cs);
    OutText(&out, "\x07\x0c", 2);
    OutUpdate(&out);
    out.buf.clear();
    fn(&out);
    OutUpdate(&out);
    return out.buf;
}

// After a clear, bytes draw on the terminal what other bytes draw.
void ExpectSameScreen(const std::string& sent, const std::string& drawn) {
    const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
    EXPECT_EQ(shown::Screen(clear + sent), shown::Screen(clear + drawn)) << sent;
}

TEST(TermOutput, SeamControlBytes) {
    TermOut out;
    OutReset(&out, TermCp437);
    OutText(&out, "\x07\x0c", 2);
    OutUpdate(&out);
    EXPECT_EQ(out.buf, "\x1b[0m\x1b[H\x1b[2J");
    // The b written over goes out no more.
    const std::string controls = Drive(TermCp437, [](TermOut* o) { OutText(o, "ab\x08" "c\ndef\x03g\x07h", 12); });
    EXPECT_EQ(controls, "ac\r\ndef\x1b[1;33mg\x1b[0mh");
    ExpectSameScreen(controls, "ab\bc\r\ndef\x1b[1;33mg\x1b[0mh");
    // A final 9 is the host's wait, not text.
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) { OutText(o, "x\t", 2); }), "x");
    EXPECT_EQ(Drive(TermCp437, [](TermOut* o) {
                  OutGoto(o, 5, 3);
                  OutSetColor(o, 0x1F);
                  OutClearToEol(o);
              }),
              "\x1b[3;5H\x1b[44m" + std::string(76, ' ') + "\r\x1b[4C");
    // The blanks a terminal that erases in its colour makes of the erase.
    ExpectSameScreen("\x1b[3;5H\x1b[44m" + std::string(76, ' ') + "\r\x1b[4C", "\x1b[3;5H\x1b[1;44m\x1b[K");
}

// Cells compared as a viewer sees them: a blank over a blank in another
// foreground is sent no more, a blank is written in the colour the terminal
// is in when its background is that one's, and an erase is used where its
// blanks come out the same on every terminal (a coloured one only on a
// terminal known to erase in its colour).
TEST(TermOutput, BlanksAreSentOnlyForWhatAViewerSees) {
    struct Case {
        const char* name;
        bool eraseInColour;
        void (*before)(TermOut*);   // drawn and sent first
        void (*draw)(TermOut*);
        std::string bytes;
    };
    auto nothing = [](TermOut*) {};
    const Case cases[] = {
        {"blanks in another foreground", false, nothing,
         [](TermOut* o) {
             OutGoto(o, 10, 5);
             OutSetColor(o, 0x0E);
             OutText(o, "     ", 5);
             OutSetColor(o, 0x0B);
             OutClearToEol(o);
         },
         "\x1b[5;15H"},
        {"a blank in the terminal's colour", false, nothing,
         [](TermOut* o) {
             OutGoto(o, 10, 5);
             OutSetColor(o, 0x0E);
             OutText(o, "a", 1);
             OutSetColor(o, 0x07);
             OutText(o, " b", 2);
         },
         "\x1b[5;10H\x1b[1;33ma \x1b[0mb"},
        {"the rest of a row on black erased in any foreground", false,
         [](TermOut* o) {
             OutGoto(o, 10, 5);
             OutSetColor(o, 0x0E);
             OutText(o, std::string(70, 'a').c_str(), 70);
         },
         [](TermOut* o) {
             OutGoto(o, 10, 5);
             OutText(o, "b", 1);
             OutSetColor(o, 0x07);
             OutClearToEol(o);
         },
         "\r\x1b[K\x1b[9Cb"},
        {"a blue end erased where blue is erased in", true, nothing,
         [](TermOut* o) {
             OutGoto(o, 5, 3);
             OutSetColor(o, 0x1F);
             OutClearToEol(o);
         },
         "\x1b[3;5H\x1b[44m\x1b[K"},
    };
    for (const Case& c : cases) {
        TermOut out;
        OutReset(&out, TermCp437);
        out.eraseInColour = c.eraseInColour;
        OutText(&out, "\x07\x0c", 2);
        c.before(&out);
        OutUpdate(&out);
        std::string all = out.buf;
        out.buf.clear();
        c.draw(&out);
        OutUpdate(&out);
        all += out.buf;
        const size_t at = all.size() - out.buf.size();
        EXPECT_EQ(out.buf, c.bytes) << c.name;
        // What the terminal shows is what the plug-in drew.
        shown::Vt vt;
        vt.Feed(all);
        for (int r = 1; r <= 24; ++r)
            for (int col = 1; col <= 80; ++col) {
                const TermCell& cell = out.screen[r - 1][col - 1];
                if (r == 24 && col == 80) continue;
                const bool blank = cell.ch == ' ';
                if (!blank) EXPECT_EQ(vt.Char(col, r), cell.ch) << c.name << " " << col << "," << r;
                else EXPECT_TRUE(shown::Blank(vt.Char(col, r))) << c.name << " " << col << "," << r;
                EXPECT_EQ(vt.Attr(col, r) & (blank ? 0xF0 : 0xFF), cell.attr & (blank ? 0xF0 : 0xFF))
                    << c.name << " " << col << "," << r << " " << all.substr(at);
            }
    }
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
        {14, 3, 3, 3, "\x1b[11D"},
        {12, 3, 2, 3, "\r\x1b[C"},
        {5, 3, 6, 3, " "},   // writing the blank over is shorter than the move
        {5, 3, 9, 3, "\x1b[4C"},
        {5, 3, 30, 3, "\x1b[25C"},
        {5, 3, 1, 4, "\r\n"},
        {5, 12, 4, 13, "\n\b"},
        {5, 12, 9, 13, "\n\x1b[4C"},
        {5, 3, 5, 6, "\n\n\n"},
        {5, 3, 5, 7, "\x1b[4B"},
        {5, 3, 1, 5, "\r\n\n"},
        {30, 10, 29, 9, "\x1b[A\b"},
        {5, 10, 5, 3, "\x1b[7A"},
        {5, 3, 1, 1, "\x1b[H"},
        {5, 3, 1, 12, "\x1b[12H"},
        {5, 3, 70, 20, "\x1b[20;70H"},
    };
    for (const MoveCase& c : cases) {
        TermOut out;
        OutReset(&out, TermCp437);
        OutText(&out, "\x07\x0c", 2);
        OutGoto(&out, c.fromCol, c.fromRow);
        OutUpdate(&out);
        const std::string before = out.buf;
        out.buf.clear();
        OutGoto(&out, 40, 10);   // moves that are overtaken cost nothing
        OutGoto(&out, c.col, c.row);
        OutSetColor(&out, 0x07);
        OutGlyph(&out, 'x');
        OutUpdate(&out);
        EXPECT_EQ(out.buf, std::string(c.bytes) + "x") << c.col << "," << c.row;
        // The move lands where the plain one does.
        EXPECT_EQ(shown::Screen(before + out.buf),
                  shown::Screen(before + "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.col) + "Hx"))
            << c.col << "," << c.row;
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
    // The bottom right cell is left alone; what follows moves the screen up
    // a line and starts the last row, and the b written there shows once it
    // has moved up.
    const std::string corner = Drive(TermCp437, [](TermOut* o) {
        OutGoto(o, 79, 24);
        OutGlyph(o, 'a');
        OutGlyph(o, 'b');
        OutGlyph(o, 'c');
    });
    EXPECT_EQ(corner, "\x1b[24H\r\n\x1b[23;79Habc");
    ExpectSameScreen(corner, "\x1b[23;79Hab\x1b[24Hc");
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
    for (TermCharset cs : {TermCp437, TermCp437NoC1, TermUtf8}) {
        SCOPED_TRACE(int(cs));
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
        OutUpdate(&out);
        std::string rest = WithoutSequences(out.buf);
        for (unsigned char c : rest) ASSERT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c);
        // A terminal that may take 0x80-0x9F as C1 controls gets none of them.
        if (cs == TermCp437NoC1) {
            for (unsigned char c : rest) ASSERT_FALSE(c >= 0x80 && c <= 0x9F) << "C1 byte " << int(c);
        }
        if (cs != TermUtf8) continue;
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

// The character a terminal shows for a cell of the model: the glyph's bytes
// in the charset, read back.
uint32_t ShownChar(TermCharset cs, uint8_t c) {
    std::string g;
    AppendGlyph(&g, cs, c);
    if (cs == TermCp437) return Cp437ToUnicode(uint8_t(g[0]));
    const unsigned char b = uint8_t(g[0]);
    if (b < 0x80) return b;
    const int len = (b & 0xE0) == 0xC0 ? 2 : 3;
    uint32_t u = b & (len == 2 ? 0x1F : 0x0F);
    for (int k = 1; k < len; ++k) u = (u << 6) | (uint8_t(g[size_t(k)]) & 0x3F);
    return u;
}

// Drawing of every kind, the screen files' own included, at random, and an
// update now and then: after each, the terminal shows every cell the
// plug-in drew (but the bottom right one), in its colours, and the cursor
// where the plug-in has it.
TEST(TermOutput, TheTerminalShowsWhatWasDrawn) {
    const char* const fileSequences[] = {"\x1b[1;31m", "\x1b[0m", "\x1b[44m", "\x1b[5;37m", "\x1b[3;70H", "\x1b[2A",
                                         "\x1b[B",     "\x1b[5C", "\x1b[D",   "\x1b[K",     "\x1b[1K",  "\x1b[J",
                                         "\x1b[2J",    "\x1b[s",  "\x1b[u",   "\x1b[f",     "\x1b[92m", "\x1b[22m"};
    for (TermCharset cs : {TermCp437, TermUtf8}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed);
            TermOut out;
            OutReset(&out, cs);
            shown::Vt vt(cs == TermUtf8);
            OutText(&out, "\x07\x0c", 2);
            for (int step = 0; step < 300; ++step) {
                const unsigned what = rng() % 100;
                if (what < 8) OutGoto(&out, int(rng() % 82), int(rng() % 26));
                else if (what < 10) OutGoto(&out, int(rng() % 82), 24);   // to scroll the screen
                else if (what < 20) OutSetColor(&out, TextAttr(rng()));
                else if (what < 55) OutGlyph(&out, uint8_t(rng()));
                else if (what < 62) {
                    const char controls[] = {13, 10, 8, 3, 7, 'x', 'y'};
                    OutText(&out, &controls[rng() % sizeof controls], 1);
                } else if (what < 65) OutClearToEol(&out);
                else if (what < 66) OutClearScreen(&out);
                else if (what < 80) {
                    const TextAttr plugin = out.wantAttr;
                    OutFileBegin(&out);
                    for (int k = int(rng() % 6); k > 0; --k) {
                        const unsigned f = rng() % 10;
                        if (f < 4) {
                            const char* q = fileSequences[rng() % std::size(fileSequences)];
                            OutFileSequence(&out, q, std::strlen(q));
                        } else if (f == 4) OutFileCarriageReturn(&out);
                        else if (f == 5) OutFileNewLine(&out, rng() % 2);
                        else OutFileGlyph(&out, uint8_t(rng()));
                    }
                    out.wantAttr = plugin;
                }
                if (what < 90 && step != 299) continue;
                OutUpdate(&out);
                vt.Feed(out.buf);
                out.buf.clear();
                for (int r = 1; r <= 24; ++r)
                    for (int c = 1; c <= 80; ++c) {
                        const TermCell& cell = out.screen[r - 1][c - 1];
                        if (!cell.known || (r == 24 && c == 80)) continue;
                        // A blank as a viewer sees it: its background and blink.
                        const bool blank = shown::Blank(vt.Char(c, r)) && shown::Blank(ShownChar(cs, cell.ch));
                        if (!blank) {
                            ASSERT_EQ(vt.Char(c, r), ShownChar(cs, cell.ch))
                                << "seed " << seed << " step " << step << " at " << c << "," << r;
                        }
                        ASSERT_EQ(int(vt.Attr(c, r)) & (blank ? 0xF0 : 0xFF), int(cell.attr) & (blank ? 0xF0 : 0xFF))
                            << "seed " << seed << " step " << step << " at " << c << "," << r;
                    }
                int col = 0, row = 0;
                vt.Cursor(&col, &row);
                ASSERT_EQ(row, out.want.row) << "seed " << seed << " step " << step;
                ASSERT_EQ(col, out.want.wrap ? 80 : out.want.col) << "seed " << seed << " step " << step;
            }
        }
    }
}

TEST(TermOutput, GlyphsInEachCharset) {
    struct Case {
        uint8_t byte;
        const char* cp437;
        const char* noC1;   // CP437 to a terminal that may take 0x80-0x9F as controls
        const char* utf8;
    };
    const Case cases[] = {
        {'A', "A", "A", "A"},              {0xC9, "\xC9", "\xC9", "\u2554"}, {0xFE, "\xFE", "\xFE", "\u25A0"},
        {0x82, "\x82", "e", "\u00E9"},     {0x01, "o", "o", "\u263A"},       {0x1B, "<", "<", "\u2190"},
        {0x07, "\xF9", "\xF9", "\u2022"},  {0x00, " ", " ", " "},            {0x7F, "^", "^", "\u2302"},
        {0x0C, "o", "o", "\u2640"},        {0x9B, "\x9B", "c", "\u00A2"},     {0x80, "\x80", "C", "\u00C7"},
        {0x8F, "\x8F", "A", "\u00C5"},     {0x9C, "\x9C", "L", "\u00A3"},     {0x9E, "\x9E", "P", "\u20A7"},
        {0x9F, "\x9F", "f", "\u0192"},     {0xA0, "\xA0", "\xA0", "\u00E1"},
    };
    for (const Case& c : cases) {
        for (TermCharset cs : {TermCp437, TermCp437NoC1, TermUtf8}) {
            TermOut out;
            OutReset(&out, cs);
            out.haveAttrKnown = true;
            OutGlyph(&out, c.byte);
            EXPECT_EQ(out.buf, cs == TermCp437 ? c.cp437 : cs == TermCp437NoC1 ? c.noC1 : c.utf8) << int(c.byte);
        }
    }
    // Each of 0x80-0x9F is a letter or a sign drawn as a letter: it keeps a plain form.
    for (int c = 0x80; c <= 0x9F; ++c) {
        std::string g;
        AppendGlyph(&g, TermCp437NoC1, uint8_t(c));
        ASSERT_EQ(g.size(), 1u);
        EXPECT_TRUE(std::isalpha(uint8_t(g[0]))) << c << " as " << g;
    }
    for (int c = 0x20; c < 0x100; ++c) {
        if (c == 0x7F) continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(c))), c);
    }
}

// Text that runs past the bottom row scrolls the screen by a line feed. On a
// terminal not known to fill the new row in its colour (many BBS terminals
// fill it in black), the blue row the plug-in drew there is sent, not taken
// for already shown.
TEST(TermOutput, ARowScrolledInIsDrawnWhereTheTerminalMayFillItInBlack) {
    for (bool inColour : {false, true}) {
        SCOPED_TRACE(inColour ? "fills in its colour" : "fills in black");
        TermOut out;
        OutReset(&out, TermCp437);
        out.eraseInColour = inColour;
        OutText(&out, "\x07\x0c", 2);
        OutUpdate(&out);
        OutSetColor(&out, 0x17);
        OutGoto(&out, 1, 24);
        OutText(&out, std::string(80, 'x').c_str(), 80);   // the last one goes to the next row
        OutText(&out, "y", 1);
        out.buf.clear();
        OutUpdate(&out);
        // Row 24 now holds "xy" and blue blanks: where the terminal filled in
        // black, the blanks must go out too.
        const size_t blanks = size_t(std::count(out.buf.begin(), out.buf.end(), ' '));
        if (inColour) EXPECT_LT(blanks, 10u) << out.buf;
        else EXPECT_GE(blanks, 70u) << out.buf;
        for (int col = 3; col < 80; ++col) EXPECT_EQ(out.shown[23][col - 1].attr & 0x70, 0x10) << col;
    }
}

}  // namespace
