// The packet this board sends: its header and message byte for byte, and
// read back as a tosser would read it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/Packet.h"

namespace {

OutgoingEcho Sample() {
    OutgoingEcho m;
    ParseFtnAddress("21:1/100", &m.from);
    ParseFtnAddress("21:1/101", &m.to);
    m.password = "pktAB1";
    m.area = "FSX_DAT";
    m.fromName = "Sam Smith";
    m.toName = "IBBS1LINE";
    m.subject = "InterBBS Oneliner";
    m.local.tm_year = 127;
    m.local.tm_mon = 0;
    m.local.tm_mday = 2;
    m.local.tm_hour = 18;
    m.local.tm_min = 10;
    m.local.tm_sec = 6;
    m.zoneMinutes = 60;
    m.serial = 0x1234abcd;
    m.tear = "QAXLine 2.2.0";
    m.origin = "Test BBS A";
    m.body = OnelinerBody("Sam Smith", "Test BBS A", "|12hello");
    return m;
}

uint16_t At16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(PacketTest, TheHeaderAndTheMessageAreWhereTheFormatPutsThem) {
    const std::vector<uint8_t> b = WriteEchoPacket(Sample());
    struct Field {
        size_t at;
        uint16_t value;
    };
    const Field fields[] = {
        {0, 100}, {2, 101}, {4, 2027}, {6, 0}, {8, 2}, {10, 18}, {12, 10}, {14, 6}, {16, 0}, {18, 2},
        {20, 1}, {22, 1}, {34, 21}, {36, 21}, {38, 0}, {40, 0x0100}, {44, 0x0001}, {46, 21}, {48, 21},
        {50, 0}, {52, 0},
        // the packed message
        {58, 2}, {60, 100}, {62, 101}, {64, 1}, {66, 1}, {68, 0}, {70, 0},
    };
    ASSERT_GT(b.size(), 92u);
    for (const Field& f : fields) EXPECT_EQ(At16(b, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[26]), 8), std::string("pktAB1\0\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[72]), 20), std::string("02 Jan 27  18:10:06\0", 20));
    const std::string rest(reinterpret_cast<const char*>(&b[92]), b.size() - 92);
    const std::string want = std::string("IBBS1LINE\0Sam Smith\0InterBBS Oneliner\0", 38) +
                             "AREA:FSX_DAT\r"
                             "\x01MSGID: 21:1/100 1234abcd\r"
                             "\x01TZUTC: 0100\r"
                             "\x01" "CHRS: CP437 2\r"
                             "Author: Sam Smith\rSource: Test BBS A\rOneliner: |12hello\r"
                             "--- QAXLine 2.2.0\r"
                             " * Origin: Test BBS A (21:1/100)\r" +
                             std::string("\0\0\0", 3);
    EXPECT_EQ(rest, want);
}

TEST(PacketTest, APointWritesItsNetWhereTheFormatSaysAndAWestZoneItsSign) {
    OutgoingEcho m = Sample();
    ParseFtnAddress("21:3/100.7", &m.from);
    m.zoneMinutes = -300;
    const std::vector<uint8_t> b = WriteEchoPacket(m);
    EXPECT_EQ(At16(b, 20), 0xFFFF);
    EXPECT_EQ(At16(b, 38), 3);
    EXPECT_EQ(At16(b, 50), 7);
    EXPECT_EQ(At16(b, 64), 3);
    const std::string text(b.begin(), b.end());
    EXPECT_NE(text.find("\x01MSGID: 21:3/100.7 1234abcd\r"), std::string::npos);
    EXPECT_NE(text.find("\x01TZUTC: -0500\r"), std::string::npos);
}

// Names too long for their fields are cut, the origin line keeps to 79
// characters, and nothing in a name can end its field early.
TEST(PacketTest, LongFieldsAreCutAndTheOriginLineKeepsItsAddress) {
    OutgoingEcho m = Sample();
    const std::string longName(100, 'n');
    const std::string longOrigin(200, 'o');
    m.fromName = longName.c_str();
    m.origin = longOrigin.c_str();
    m.subject = "a\rb";
    const std::vector<uint8_t> b = WriteEchoPacket(m);
    std::vector<NetMessage> got;
    ASSERT_TRUE(ReadPacket(b.data(), b.size(),
                           [](const NetMessage& msg, void* c) {
                               static_cast<std::vector<NetMessage>*>(c)->push_back(msg);
                               return true;
                           },
                           &got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::string(got[0].fromName), std::string(35, 'n'));
    EXPECT_STREQ(got[0].subject, "ab");
    const std::string& body = got[0].body;
    const size_t at = body.find(" * Origin: ");
    ASSERT_NE(at, std::string::npos);
    const std::string origin = body.substr(at, body.size() - at - 1);
    EXPECT_EQ(origin.size(), 79u);
    EXPECT_EQ(origin.substr(origin.size() - 11), " (21:1/100)");
}

TEST(PacketTest, ReadBackItIsTheMessageThatWasWritten) {
    const std::vector<uint8_t> b = WriteEchoPacket(Sample());
    std::vector<NetMessage> got;
    const auto keep = [](const NetMessage& msg, void* c) {
        static_cast<std::vector<NetMessage>*>(c)->push_back(msg);
        return true;
    };
    ASSERT_TRUE(ReadPacket(b.data(), b.size(), keep, &got));
    ASSERT_EQ(got.size(), 1u);
    const NetMessage& m = got[0];
    EXPECT_STREQ(m.toName, "IBBS1LINE");
    EXPECT_STREQ(m.subject, "InterBBS Oneliner");
    EXPECT_STREQ(m.msgId, "21:1/100 1234abcd");
    EXPECT_STREQ(m.origin, "21:1/100");
    EXPECT_TRUE(m.hasZone);
    EXPECT_EQ(m.zoneMinutes, 60);
    EXPECT_EQ(m.year, 2027);
    EXPECT_EQ(m.minute, 10);
    Oneliner o;
    ASSERT_TRUE(ParseOneliner(m.body, &o));
    EXPECT_STREQ(o.text, "|12hello");

    // Cut anywhere, a packet gives no message it does not hold whole.
    for (size_t n = 0; n + 2 < b.size(); n++) {
        got.clear();
        EXPECT_FALSE(ReadPacket(b.data(), n, keep, &got)) << n;
        EXPECT_TRUE(got.empty()) << n;
    }
}

}  // namespace
