// The JAM reader on bases built here byte by byte: the messages in number
// order from a mark, deleted ones left out, an index whose CRCs are wrong
// still read, and damaged or cut bases survived.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/Jam.h"
#include "tests/net/NetFixture.h"

namespace {

using namespace nettest;

std::vector<Sub> Fields(const std::string& from, const std::string& msgId) {
    return {{2, from}, {3, "IBBS1LINE"}, {6, "InterBBS Oneliner"}, {4, msgId}, {0, "21:1/100.0"},
            {2000, "TZUTC: 0100"}, {2000, "CHRS: CP437 2"}, {2001, "1/100 101"}, {2002, "1/100"}};
}

struct Got {
    std::vector<NetMessage> messages;
    size_t stopAfter = 1000;
};
bool Keep(const NetMessage& m, void* c) {
    Got* g = static_cast<Got*>(c);
    g->messages.push_back(m);
    return g->messages.size() < g->stopAfter;
}

JamScan Scan(const Base& b, uint32_t after, Got* got) {
    return ReadJam({b.jhr.data(), b.jhr.size()}, {b.jdt.data(), b.jdt.size()}, {b.jdx.data(), b.jdx.size()},
                   after, Keep, got);
}

Base ThreeMessages() {
    Base b;
    b.Add(1, Fields("Sam Smith", "21:1/100.0 3921a800"), "Author: Sam Smith\rOneliner: one\r");
    b.Add(2, Fields("Old One", "21:1/100.0 3921a801"), "Author: Old\rOneliner: gone\r", 0x81000000);
    b.Add(3, Fields("Bob Bar", "21:1/101 89415029"), "Author: Bob B\x84r\rOneliner: three \xb0\r");
    return b;
}

TEST(JamTest, MessagesAreReadInNumberOrderFromTheMark) {
    const Base b = ThreeMessages();
    Got got;
    const JamScan scan = Scan(b, 0, &got);
    EXPECT_TRUE(scan.valid);
    EXPECT_EQ(scan.highest, 3u);
    EXPECT_EQ(scan.damaged, 0);
    ASSERT_EQ(got.messages.size(), 2u);   // the deleted one left out
    const NetMessage& m = got.messages[0];
    EXPECT_EQ(m.number, 1u);
    EXPECT_STREQ(m.fromName, "Sam Smith");
    EXPECT_STREQ(m.toName, "IBBS1LINE");
    EXPECT_STREQ(m.subject, "InterBBS Oneliner");
    EXPECT_STREQ(m.msgId, "21:1/100.0 3921a800");
    EXPECT_STREQ(m.origin, "21:1/100.0");
    EXPECT_TRUE(m.hasZone);
    EXPECT_EQ(m.zoneMinutes, 60);
    EXPECT_EQ(m.year, 2027);
    EXPECT_EQ(m.hour, 18);
    Oneliner o;
    ASSERT_TRUE(ParseOneliner(got.messages[1].body, &o));
    EXPECT_STREQ(o.author, "Bob B\x84r");
    EXPECT_STREQ(o.text, "three \xb0");
    EXPECT_EQ(got.messages[1].number, 3u);

    Got later;
    Scan(b, 1, &later);
    ASSERT_EQ(later.messages.size(), 1u);
    EXPECT_EQ(later.messages[0].number, 3u);
    Got none;
    EXPECT_EQ(Scan(b, 3, &none).highest, 3u);
    EXPECT_TRUE(none.messages.empty());

    Got first;
    first.stopAfter = 1;
    Scan(b, 0, &first);
    EXPECT_EQ(first.messages.size(), 1u);
}

TEST(JamTest, ABaseNumberedFromLaterCountsFromIt) {
    Base b(500);
    b.Add(500, Fields("a", "1:2/3 1"), "Author: a\rOneliner: x\r");
    b.Add(501, Fields("b", "1:2/3 2"), "Author: b\rOneliner: y\r");
    Got got;
    EXPECT_EQ(Scan(b, 499, &got).highest, 501u);
    EXPECT_EQ(got.messages.size(), 2u);
    Got later;
    Scan(b, 500, &later);
    ASSERT_EQ(later.messages.size(), 1u);
    EXPECT_EQ(later.messages[0].number, 501u);
}

// Headers and texts that point outside their files, subfields longer than
// their header, an empty index place: each such message is left out and
// counted, the others read.
TEST(JamTest, DamagedMessagesAreLeftOutAndCounted) {
    struct Case {
        const char* name;
        void (*spoil)(Base& b, size_t second);
        int damaged;
    };
    const Case cases[] = {
        {"header past the file", [](Base& b, size_t) { b.jdx.Put32(12, 0x7fffffff); }, 1},
        {"header inside the base header", [](Base& b, size_t) { b.jdx.Put32(12, 20); }, 1},
        {"no header there", [](Base& b, size_t second) { b.jdx.Put32(12, uint32_t(second + 3)); }, 1},
        {"empty index place", [](Base& b, size_t) { b.jdx.Put32(12, 0xffffffff); }, 0},
        {"text past the file", [](Base& b, size_t second) { b.jhr.Put32(second + 60, 0xfffffff0); }, 1},
        {"text too long", [](Base& b, size_t second) { b.jhr.Put32(second + 64, 0xffffffff); }, 1},
        {"subfields past the file", [](Base& b, size_t second) { b.jhr.Put32(second + 8, 0xffffffff); }, 1},
        {"a subfield past its header", [](Base& b, size_t second) { b.jhr.Put32(second + 76 + 4, 0x10000); }, 1},
    };
    for (const Case& c : cases) {
        Base b;
        b.Add(1, Fields("a", "1:2/3 1"), "Author: a\rOneliner: x\r");
        const size_t second = b.Add(2, Fields("b", "1:2/3 2"), "Author: b\rOneliner: y\r");
        b.Add(3, Fields("c", "1:2/3 3"), "Author: c\rOneliner: z\r");
        c.spoil(b, second);
        Got got;
        const JamScan scan = Scan(b, 0, &got);
        EXPECT_EQ(scan.damaged, c.damaged) << c.name;
        ASSERT_EQ(got.messages.size(), 2u) << c.name;
        EXPECT_STREQ(got.messages[0].fromName, "a") << c.name;
        EXPECT_STREQ(got.messages[1].fromName, "c") << c.name;
    }
}

TEST(JamTest, ABaseCutAnywhereIsReadAsFarAsItGoes) {
    const Base b = ThreeMessages();
    for (size_t n = 0; n <= b.jhr.size(); n++) {
        Got got;
        const JamScan scan = ReadJam({b.jhr.data(), n}, {b.jdt.data(), b.jdt.size()},
                                     {b.jdx.data(), b.jdx.size()}, 0, Keep, &got);
        EXPECT_EQ(scan.valid, n >= 1024) << n;
        EXPECT_LE(got.messages.size(), 2u);
    }
    for (size_t n = 0; n <= b.jdx.size(); n++) {
        Got got;
        ReadJam({b.jhr.data(), b.jhr.size()}, {b.jdt.data(), b.jdt.size()}, {b.jdx.data(), n}, 0, Keep, &got);
        EXPECT_EQ(got.messages.size(), n >= 24 ? 2u : n >= 8 ? 1u : 0u) << n;
    }
    for (size_t n = 0; n < b.jdt.size(); n++) {
        Got got;
        const JamScan scan = ReadJam({b.jhr.data(), b.jhr.size()}, {b.jdt.data(), n},
                                     {b.jdx.data(), b.jdx.size()}, 0, Keep, &got);
        EXPECT_GE(scan.damaged, 1) << n;
    }
    Bytes notJam = b.jhr;
    notJam[0] = 'X';
    Got got;
    EXPECT_FALSE(ReadJam({notJam.data(), notJam.size()}, {}, {b.jdx.data(), b.jdx.size()}, 0, Keep, &got).valid);
    EXPECT_TRUE(got.messages.empty());
}

}  // namespace
