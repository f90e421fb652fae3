// A *.MSG area's stored message, from bytes laid out as the format has them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/StoredMsg.h"

namespace {

std::vector<uint8_t> Stored(const std::string& text) {
    std::vector<uint8_t> b(190, 0);
    memcpy(&b[0], "Bob Bar", 7);
    memcpy(&b[36], "IBBS1LINE", 9);
    memcpy(&b[72], "InterBBS Oneliner", 17);
    memcpy(&b[144], "02 Jan 27  18:10:06", 19);
    const auto put = [&b](size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    put(166, 100);   // destination node
    put(168, 101);   // origin node
    put(172, 1);     // origin net
    put(174, 1);     // destination net
    put(178, 21);    // origin zone
    put(186, 0x0100);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(StoredMsgTest, TheHeaderAndTheTextUpToItsNul) {
    const char text[] = "\x01MSGID: 21:1/101 89415029\r\x01TZUTC: 0000\rAuthor: Bob\rOneliner: hi\r\0junk";
    const std::vector<uint8_t> b = Stored(std::string(text, sizeof text - 1));
    NetMessage m;
    ASSERT_TRUE(ReadStoredMessage(b.data(), b.size(), &m));
    EXPECT_STREQ(m.fromName, "Bob Bar");
    EXPECT_STREQ(m.toName, "IBBS1LINE");
    EXPECT_STREQ(m.subject, "InterBBS Oneliner");
    EXPECT_STREQ(m.msgId, "21:1/101 89415029");
    EXPECT_STREQ(m.origin, "21:1/101");
    EXPECT_TRUE(m.hasDate);
    EXPECT_EQ(m.day, 2);
    EXPECT_EQ(m.hasZone, true);
    EXPECT_EQ(m.body.find("junk"), std::string::npos);
    Oneliner o;
    ASSERT_TRUE(ParseOneliner(m.body, &o));
    EXPECT_STREQ(o.text, "hi");
}

TEST(StoredMsgTest, FieldsWithoutNulsAreCutAndShortFilesRefused) {
    std::vector<uint8_t> b = Stored("Author: x\rOneliner: y");   // no NUL at the end
    memset(&b[0], 'F', 36);
    memset(&b[72], 'S', 72);
    memset(&b[144], '9', 20);
    NetMessage m;
    ASSERT_TRUE(ReadStoredMessage(b.data(), b.size(), &m));
    EXPECT_EQ(std::string(m.fromName), std::string(35, 'F'));
    EXPECT_EQ(std::string(m.subject), std::string(71, 'S'));
    EXPECT_FALSE(m.hasDate);
    EXPECT_EQ(m.body, "Author: x\rOneliner: y");
    for (size_t n = 0; n < 190; n++) EXPECT_FALSE(ReadStoredMessage(b.data(), n, &m)) << n;
    EXPECT_TRUE(ReadStoredMessage(b.data(), 190, &m));
    EXPECT_EQ(m.body, "");
}

TEST(StoredMsgTest, OnlyNumberedMsgNamesCount) {
    struct Case {
        const char* name;
        uint32_t number;
    };
    const Case cases[] = {{"2.msg", 2}, {"17.MSG", 17}, {"4294967295.msg", 4294967295u}, {"4294967296.msg", 0},
                          {"1.msg.tmp", 0}, {".msg", 0}, {"-1.msg", 0}, {"a.msg", 0}, {" 2.msg", 0},
                          {"2.msgx", 0}};
    for (const Case& c : cases) EXPECT_EQ(StoredMessageNumber(c.name), c.number) << c.name;
}

}  // namespace
