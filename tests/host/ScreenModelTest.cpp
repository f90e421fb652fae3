// The test host's screen model, so that every other test can trust it.
#include <gtest/gtest.h>

#include "tests/support/TestHost.h"

namespace {

using th::HostTest;

TEST_F(HostTest, GlyphsTakeTheCurrentColourAndAdvance) {
    HostGotoXY(10, 3);
    HostSetColor(0x1E);
    HostPutChar('A');
    HostPutChar(0xF0);
    EXPECT_EQ(th::At(10, 3).ch, 'A');
    EXPECT_EQ(th::AttrAt(10, 3), 0x1E);
    EXPECT_EQ(th::At(11, 3).ch, 0xF0);
    EXPECT_EQ(th::S().col, 12);
}

TEST_F(HostTest, PrintfControlBytes) {
    HostGotoXY(5, 5);
    HostPutChar('x');
    HostSetColor(0x4F);
    HostPrintf("\x07\x0c");   // light grey, clear and home
    EXPECT_EQ(th::RowText(5), "");
    EXPECT_EQ(th::S().col, 1);
    EXPECT_EQ(th::S().row, 1);
    EXPECT_EQ(th::S().color, 0x07);

    HostPrintf("ab\x08" "c");  // 8 is one column back
    EXPECT_EQ(th::RowText(1), "ac");
    HostPrintf("\x03z");       // 3 is the input colour
    EXPECT_EQ(th::AttrAt(3, 1), HostInputColor);
    HostPrintf("\nnext");      // 10 ends the line
    EXPECT_EQ(th::RowText(2), "next");
}

TEST_F(HostTest, PutCharShowsControlBytesOtherThanLineEndsAsGlyphs) {
    HostPutChar(12);
    HostPutChar(7);
    HostPutChar(27);
    EXPECT_EQ(th::At(1, 1).ch, 12);
    EXPECT_EQ(th::At(2, 1).ch, 7);
    EXPECT_EQ(th::At(3, 1).ch, 27);
    HostPutChar(13);
    HostPutChar(10);
    EXPECT_EQ(th::S().col, 1);
    EXPECT_EQ(th::S().row, 2);
}

TEST_F(HostTest, FinalTabWaitsForEnter) {
    th::Type("ab\r");
    HostPrintf("Hit [ENTER]\t");
    EXPECT_EQ(th::S().enterWaits, 1);
    EXPECT_TRUE(th::S().keys.empty());
    EXPECT_EQ(th::RowText(1), "Hit [ENTER]");
}

TEST_F(HostTest, ClearToEolUsesCurrentColour) {
    HostPrintf("abcdef");
    HostGotoXY(3, 1);
    HostSetColor(0x10);
    HostClearToEol();
    EXPECT_EQ(th::RowText(1), "ab");
    EXPECT_EQ(th::AttrAt(3, 1), 0x10);
    EXPECT_EQ(th::AttrAt(80, 1), 0x10);
    EXPECT_EQ(th::AttrAt(2, 1), 0x07);
}

TEST_F(HostTest, LastColumnWrapsOnlyWhenTheNextCharacterComes) {
    HostGotoXY(80, 24);
    HostPutChar('e');
    EXPECT_EQ(th::At(80, 24).ch, 'e');
    EXPECT_EQ(th::S().row, 24);
    HostGotoXY(80, 1);
    HostPrintf("xy");
    EXPECT_EQ(th::At(80, 1).ch, 'x');
    EXPECT_EQ(th::At(1, 2).ch, 'y');
}

TEST_F(HostTest, NewLineOnTheLastRowScrolls) {
    HostGotoXY(1, 2);
    HostPrintf("second");
    HostGotoXY(1, 24);
    HostPrintf("bottom\n");
    EXPECT_EQ(th::RowText(1), "second");
    EXPECT_EQ(th::RowText(23), "bottom");
    EXPECT_EQ(th::RowText(24), "");
}

TEST_F(HostTest, ExtendedKeysGoToTheHookAndCharactersArePolled) {
    static uint16_t seen = 0;
    HostInstallHook(HostHookKeys, [](uint16_t k) -> uint16_t { seen = k; return 1; }, nullptr);
    th::Keys({'a', 0x4800});
    EXPECT_EQ(HostPollKey(), 'a');
    EXPECT_EQ(HostPollKey(), 0);
    EXPECT_EQ(seen, 0x4800);
    EXPECT_EQ(th::S().polls, 2);
}

TEST_F(HostTest, InputLineEchoesAndKeepsToItsMaximum) {
    th::Type("abcd\x08" "ef\r");
    char buf[4];
    HostInputLine(buf, 3, 0);
    EXPECT_STREQ(buf, "abe");   // d past the maximum is ignored
    th::Type("ab\x08" "c\r");
    char buf2[10];
    HostInputLine(buf2, 9, 0);
    EXPECT_STREQ(buf2, "ac");
}

TEST_F(HostTest, SleepAdvancesTheVirtualClock) {
    int64_t t0 = HostTimeNow();
    HostSleepMs(2500);
    EXPECT_EQ(HostTimeNow(), t0 + 2);
    EXPECT_EQ(th::S().sleeps, std::vector<uint32_t>{2500});
}

TEST_F(HostTest, FaultsFireOnTheNthCall) {
    th::S().faults.push_back({"write", 2, "", 0});
    HostFile f(th::Path("X").c_str(), HostOpenWrite);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(HostFileWrite(f.handle, "ab", 2), 2);
    EXPECT_EQ(HostFileWrite(f.handle, "cd", 2), -1);
    EXPECT_EQ(HostFileWrite(f.handle, "ef", 2), 2);
}

}  // namespace
