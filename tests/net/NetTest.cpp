// Addresses, dates, kludges and the oneliner's body as boards write it.
#include <gtest/gtest.h>

#include <cstring>

#include "net/Net.h"

namespace {

TEST(NetTest, AddressesParseAndFormat) {
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    };
    const Case cases[] = {
        {"21:1/100", true, "21:1/100"},
        {"21:1/100.0", true, "21:1/100"},
        {"21:1/100.7", true, "21:1/100.7"},
        {"21:1/100@fsxnet", true, "21:1/100"},
        {" 2:5020/1 ", true, "2:5020/1"},
        {"21:1", false, ""},
        {"0:1/100", false, ""},
        {"21:1/100.", false, ""},
        {"21:1/65536", false, ""},
        {"21:1/100x", false, ""},
        {"-1:1/1", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        FtnAddress a;
        ASSERT_EQ(ParseFtnAddress(c.in, &a), c.ok) << c.in;
        if (!c.ok) continue;
        char out[32];
        FormatFtnAddress(a, out, sizeof out);
        EXPECT_STREQ(out, c.out);
    }
}

TEST(NetTest, DatesOfBothFormsAndNoOther) {
    struct Case {
        const char* in;
        bool ok;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {"02 Jan 27  18:10:06", true, 2027, 1, 2, 18, 10, 6},
        {"31 Dec 99  23:59:59", true, 1999, 12, 31, 23, 59, 59},
        {"Sat  2 Jan 27 18:10", true, 2027, 1, 2, 18, 10, 0},
        {"02 Foo 27  18:10:06", false, 0, 0, 0, 0, 0, 0},
        {"32 Jan 27  18:10:06", false, 0, 0, 0, 0, 0, 0},
        {"02 Jan 27  24:10:06", false, 0, 0, 0, 0, 0, 0},
        {"02 Jan 27", false, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        NetMessage m;
        ASSERT_EQ(ParseFtnDate(c.in, strlen(c.in), &m), c.ok) << c.in;
        if (!c.ok) continue;
        EXPECT_EQ(m.year, c.year);
        EXPECT_EQ(m.month, c.month);
        EXPECT_EQ(m.day, c.day);
        EXPECT_EQ(m.hour, c.hour);
        EXPECT_EQ(m.minute, c.minute);
        EXPECT_EQ(m.second, c.second);
    }
    NetMessage m;
    SetNetDate(1798913406u, &m);   // 2027-01-02 18:10:06
    EXPECT_EQ(m.year, 2027);
    EXPECT_EQ(m.month, 1);
    EXPECT_EQ(m.day, 2);
    EXPECT_EQ(m.hour, 18);
    EXPECT_EQ(m.minute, 10);
    EXPECT_EQ(m.second, 6);
}

TEST(NetTest, KludgesGiveTheMsgIdAndTheZone) {
    NetMessage m;
    m.body = "AREA:FSX_DAT\r\x01MSGID: 21:1/101 89415029\r\x01TZUTC: -0130\rAuthor: x\r";
    ReadKludges(&m);
    EXPECT_STREQ(m.msgId, "21:1/101 89415029");
    EXPECT_TRUE(m.hasZone);
    EXPECT_EQ(m.zoneMinutes, -90);
    char address[32];
    MsgIdAddress(m.msgId, address, sizeof address);
    EXPECT_STREQ(address, "21:1/101");

    NetMessage bad;
    bad.body = "\x01TZUTC: 12345\r\x01TZUTC: +0060\r";
    ReadKludges(&bad);
    EXPECT_FALSE(bad.hasZone);
    EXPECT_STREQ(bad.msgId, "");
}

TEST(NetTest, TheOnelinerIsReadFromItsLines) {
    Oneliner o;
    ASSERT_TRUE(ParseOneliner("\x01MSGID: 1:2/3 4\rAuthor:  Bob Bar \rSource: |12Test BBS\r"
                              "Oneliner: hello\r\noneliner:there \r--- x\r * Origin: y (1:2/3)\r",
                              &o));
    EXPECT_STREQ(o.author, "Bob Bar");
    EXPECT_STREQ(o.source, "|12Test BBS");
    EXPECT_STREQ(o.text, "hello there");

    EXPECT_FALSE(ParseOneliner("Source: x\rOneliner: no author\r", &o));
    EXPECT_FALSE(ParseOneliner("Author: x\rOneliner:   \r", &o));
    EXPECT_FALSE(ParseOneliner("Author:\rOneliner: x\r", &o));

    std::string longText = "Author: a\r";
    for (int i = 0; i < 200; i++) longText += "Oneliner: " + std::string(50, 'x') + "\r";
    ASSERT_TRUE(ParseOneliner(longText, &o));
    EXPECT_EQ(strlen(o.text), sizeof o.text - 1);
}

TEST(NetTest, TheBodyIsThreeLinesEndedByCr) {
    EXPECT_EQ(OnelinerBody("Sam", "|12Test BBS", "hi\r\nthere"),
              "Author: Sam\rSource: |12Test BBS\rOneliner: hithere\r");
}

}  // namespace

namespace {

TEST(NetTest, CivilSecondsIsTheDateOfSetNetDate) {
    EXPECT_EQ(CivilSeconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(CivilSeconds(2027, 1, 2, 18, 10, 6), 1798913406);
    EXPECT_EQ(CivilSeconds(2000, 2, 29, 12, 0, 0), 951825600);
}

}  // namespace
