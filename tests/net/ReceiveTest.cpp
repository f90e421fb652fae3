// What other boards posted, from the tosser's area onto the wall: each line
// once, in its colours and date, this board's own and what is no oneliner
// left out, hostile bytes made harmless, the ban list and the limits heard,
// and nothing read again when the area has not changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "net/Receive.h"
#include "net/Send.h"
#include "tests/flow/FlowTest.h"
#include "tests/net/NetFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace nettest;

class ReceiveTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        fs::create_directory(th::Path("fsx_dat"));
        Ini("");
        flowtest::WriteWall(3);
    }
    void Ini(const std::string& extra, const std::string& base = "fsx_dat") {
        th::WriteIni(extra + "NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetMode = receive\nNetMessageBase = " +
                     th::Path(base) + "\n");
    }
    // A session's start: settings, wall, then the import.
    NetImportResult Import() {
        ResetNet();
        LoadSettings();
        BuildFileNames();
        LoadWall();
        return NetImport();
    }
    static void Msg(int number, const std::string& bytes) {
        th::WriteFile("fsx_dat/" + std::to_string(number) + ".msg", bytes);
    }
    static std::string Oneliner(const std::string& msgId, const std::string& author, const std::string& source,
                                const std::string& text, const std::string& zone = "0100") {
        std::string body;
        if (!msgId.empty()) body += "\x01MSGID: " + msgId + "\r";
        if (!zone.empty()) body += "\x01TZUTC: " + zone + "\r";
        body += "Author: " + author + "\rSource: " + source + "\rOneliner: " + text + "\r--- x\r * Origin: y\r";
        return body;
    }
    static std::vector<OnelinerRecord> Wall() { return flowtest::ReadWall(); }
    static bool Logged(const std::string& part) {
        for (const std::string& l : th::S().logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ReceiveTest, NewOnelinersComeOnceInTheirColoursAndTheRestIsLeftOut) {
    Msg(1, StoredMessage("CrashMail II", "HighWater mark", "02 Jan 27  10:00:00", 21, 1, 100, ""));
    Msg(2, StoredMessage("Bob", "InterBBS Oneliner", "22 Dec 26  11:30:00", 21, 1, 101,
                         Oneliner("21:1/101 00000001", "Bob", "|09Other |15BBS", "|12Hello |14world")));
    Msg(3, StoredMessage("Sam", "InterBBS Oneliner", "22 Dec 26  10:31:00", 21, 1, 100,
                         Oneliner("21:1/100 5f000000", "Sam", "Test BBS", "my own")));
    Msg(4, StoredMessage("Eve", "InterBBS Oneliner", "22 Dec 26  10:32:00", 21, 1, 102,
                         Oneliner("21:1/102 1", "E\x1b[2Jve", "X", "\x1b[31mred\x07|99|1|" + std::string(10000, 'z'))));
    Msg(5, StoredMessage("Nob", "InterBBS Oneliner", "22 Dec 26  10:33:00", 21, 1, 103,
                         "\x01MSGID: 21:1/103 2\rSource: X\rOneliner: no author\r"));
    Msg(6, StoredMessage("Bob", "InterBBS Oneliner", "22 Dec 26  11:30:00", 21, 1, 101,
                         Oneliner("21:1/101 00000001", "Bob", "Other BBS", "the same again")));
    const std::string statsBefore = th::ReadFile("QAXLINE.STF");

    const NetImportResult r = Import();
    EXPECT_EQ(r.read, 6);
    EXPECT_EQ(r.posted, 2);
    EXPECT_EQ(r.skipped, 4);
    const std::vector<OnelinerRecord> wall = Wall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[0].text, "Line 2");
    const OnelinerRecord& bob = wall[8];
    EXPECT_STREQ(bob.text, "Hello world");
    EXPECT_STREQ(bob.writer, "Bob@Other BBS");
    EXPECT_EQ(bob.attr[0], 0x0C);
    EXPECT_EQ(bob.attr[6], 0x0E);
    // 11:30 at UTC+1 is 10:30 here (the test host's time is UTC).
    EXPECT_EQ(bob.day, 22);
    EXPECT_EQ(bob.month, 12);
    EXPECT_EQ(bob.year, 126);
    EXPECT_EQ(bob.hour, 10);
    EXPECT_EQ(bob.minute, 30);
    const OnelinerRecord& eve = wall[9];
    EXPECT_EQ(std::string(eve.text), "[31mred|1|" + std::string(size_t(gSettings.MaxChar) - 10, 'z'));
    EXPECT_STREQ(eve.writer, "E[2Jve@X");
    for (const OnelinerRecord& l : wall)
        for (const char* p = l.text; *p; p++) EXPECT_GE(static_cast<unsigned char>(*p), 32);
    EXPECT_TRUE(Logged("message 5 of FSX_DAT from Nob (21:1/103 2) is no oneliner (no Author or no text): skipped"));
    EXPECT_TRUE(Logged("6 new messages in FSX_DAT: 2 lines put on the wall, 0 turned away, 4 skipped"));
    EXPECT_EQ(th::ReadFile("QAXLINE.STF"), statsBefore);   // the statistics are this board's callers'

    // Nothing new: the area is not read again.
    EXPECT_FALSE(Import().looked);
    EXPECT_STREQ(Wall().back().text, eve.text);

    // One more: only it.
    Msg(7, StoredMessage("Ann", "InterBBS Oneliner", "22 Dec 26  10:40:00", 21, 1, 104,
                         Oneliner("", "Ann", "Far BBS", "no msgid here", "")));
    const NetImportResult again = Import();
    EXPECT_EQ(again.read, 1);
    EXPECT_EQ(again.posted, 1);
    EXPECT_STREQ(Wall().back().text, "no msgid here");
    EXPECT_EQ(Wall().back().hour, 10);   // no zone: the writer's time as it stands
    EXPECT_EQ(Wall().back().minute, 40);
}

// The same message tossed into the area twice, and an area made again from
// its first number: each line still once.
TEST_F(ReceiveTest, AMessageTossedTwiceOrAnAreaMadeAgainGivesOneLine) {
    const std::string m = StoredMessage("Bob", "InterBBS Oneliner", "22 Dec 26  11:30:00", 21, 1, 101,
                                        Oneliner("21:1/101 00000009", "Bob", "B", "once"));
    Msg(2, m);
    Msg(3, m);
    EXPECT_EQ(Import().posted, 1);
    fs::remove_all(th::Path("fsx_dat"));
    fs::create_directory(th::Path("fsx_dat"));
    Msg(2, m);
    th::SetTime(th::S().baseTime + 5);
    EXPECT_EQ(Import().posted, 0);
    int count = 0;
    for (const OnelinerRecord& l : Wall()) count += std::string(l.text) == "once";
    EXPECT_EQ(count, 1);
}

TEST_F(ReceiveTest, TheBanListAndTheLimitsHoldForReceivedLines) {
    th::WriteFile("QAXLINE.BAN", "Spammer\n*@Evil BBS\n");
    Ini("NoDuplicates = 1\nWallShare = 1\nPostInterval = 60\n");
    Msg(2, StoredMessage("S", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 101,
                         Oneliner("21:1/101 1", "Spammer", "Good BBS", "buy now")));
    Msg(3, StoredMessage("G", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 102,
                         Oneliner("21:1/102 1", "Guy", "|12Evil BBS", "hello")));
    Msg(4, StoredMessage("D", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 103,
                         Oneliner("21:1/103 1", "Dan", "Good BBS", "Line 1")));   // on the wall already
    Msg(5, StoredMessage("A", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 104,
                         Oneliner("21:1/104 1", "Ann", "Good BBS", "first")));
    Msg(6, StoredMessage("A", "InterBBS Oneliner", "22 Dec 26  10:01:00", 21, 1, 104,
                         Oneliner("21:1/104 2", "Ann", "Good BBS", "second")));   // WallShare 1
    const NetImportResult r = Import();
    EXPECT_EQ(r.posted, 1);
    EXPECT_EQ(r.refused, 4);
    EXPECT_STREQ(Wall().back().text, "first");
    EXPECT_TRUE(Logged("a line from Spammer@Good BBS turned away: QAXLINE.BAN line 1"));
    EXPECT_TRUE(Logged("a line from Guy@Evil BBS turned away: QAXLINE.BAN line 2"));
}

TEST_F(ReceiveTest, AJamAreaIsReadInItsOrder) {
    Ini("", "jam/fsx_dat");
    fs::create_directory(th::Path("jam"));
    Base b;
    b.Add(1, {{2, "Bob"}, {6, "InterBBS Oneliner"}, {4, "21:1/101 1"}, {0, "21:1/101"}},
          "Author: Bob\rSource: B\rOneliner: |10one\r", 0x01000000, uint32_t(th::S().baseTime));
    b.Add(2, {{2, "Sam"}, {6, "InterBBS Oneliner"}, {4, "21:1/100 7"}, {0, "21:1/100"}},
          "Author: Sam\rSource: A\rOneliner: mine\r");
    b.Add(3, {{2, "Ann"}, {6, "InterBBS Oneliner"}, {4, "21:1/102 1"}, {2000, "TZUTC: -0200"}},
          "Author: Ann\rSource: C\rOneliner: three\r", 0x01000000, uint32_t(th::S().baseTime));
    b.Save(th::Path("jam/fsx_dat"));
    const NetImportResult r = Import();
    EXPECT_EQ(r.posted, 2);
    const std::vector<OnelinerRecord> wall = Wall();
    ASSERT_EQ(wall.size(), 10u);
    EXPECT_STREQ(wall[8].text, "one");
    EXPECT_EQ(wall[8].attr[0], 0x0A);
    EXPECT_STREQ(wall[9].text, "three");
    EXPECT_EQ(wall[9].hour, 12);   // 10:30 at UTC-2
    EXPECT_FALSE(Import().looked);
}

TEST_F(ReceiveTest, WithoutTheLinkOrInSendModeNothingIsRead) {
    Msg(2, StoredMessage("Bob", "InterBBS Oneliner", "22 Dec 26  11:30:00", 21, 1, 101,
                         Oneliner("21:1/101 1", "Bob", "B", "x")));
    for (const std::string& ini : {std::string("NetMessageBase = ") + th::Path("fsx_dat") + "\n",
                                  "NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetMode = send\nNetUplink = 21:1/1\n"
                                  "NetOutbound = /tmp\nNetMessageBase = " + th::Path("fsx_dat") + "\n"}) {
        th::WriteIni(ini);
        EXPECT_FALSE(Import().looked);
        EXPECT_EQ(Wall().size(), 3u);   // never saved
        EXPECT_FALSE(th::Exists("QAXLINE.NIM"));
    }
}

}  // namespace

namespace {

// A message the tosser is still writing (its index record there, its
// header not yet): left for later, read at the next start, and the one
// after it only once.
TEST_F(ReceiveTest, AMessageNotYetWholeIsReadAtTheNextStart) {
    Ini("", "fsx_dat");
    Base b;
    b.Add(1, {{2, "Bob"}, {6, "InterBBS Oneliner"}, {4, "21:1/101 1"}}, "Author: Bob\rSource: B\rOneliner: one\r");
    const size_t second = b.Add(2, {{2, "Ann"}, {6, "InterBBS Oneliner"}, {4, "21:1/102 1"}},
                                "Author: Ann\rSource: C\rOneliner: two\r");
    b.Add(3, {{2, "Cy"}, {6, "InterBBS Oneliner"}, {4, "21:1/103 1"}}, "Author: Cy\rSource: D\rOneliner: three\r");
    Base cut = b;
    cut.jhr[second] = 0;   // its header not yet there
    cut.Save(th::Path("fsx_dat"));
    NetImportResult r = Import();
    EXPECT_EQ(r.posted, 2);
    b.Save(th::Path("fsx_dat"));
    // The index is the same file: only what was left is read again.
    r = Import();
    EXPECT_TRUE(r.looked);
    EXPECT_EQ(r.posted, 1);
    std::vector<std::string> texts;
    for (const OnelinerRecord& l : Wall()) texts.push_back(l.text);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "three"), 1);
    EXPECT_EQ(texts.back(), "two");
    EXPECT_FALSE(Import().looked);
}

// A received line's writer always shows where it came from: a long name is
// cut, not the "@" and the start of the source, and a message that names
// no source gives its address instead.
TEST_F(ReceiveTest, AReceivedLinesWriterAlwaysNamesWhereItCameFrom) {
    struct Case {
        const char* author;
        const char* source;
        const char* origin;
        const char* msgId;
        const char* writer;
    };
    const Case cases[] = {
        {"Bob", "Other BBS", "", "", "Bob@Other BBS"},
        {"Sysop", "", "21:1/101", "", "Sysop@21:1/101"},
        {"Sysop", "", "", "21:1/102 1234abcd", "Sysop@21:1/102"},
        {"Sysop", "", "", "", "Sysop@?"},
        {"A Very Long Name Of Thirty Ch", "Board A", "", "", "A Very Long Name @Board A"},
        {"A Very Long Name Of Thirty Ch", "", "21:1/101", "", "A Very Long Name @21:1/10"},
        {"Ann", "A Board With A Very Long Name", "", "", "Ann@A Board With A Very L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.author + std::string("/") + c.source);
        NetMessage m;
        CopyToField(m.origin, sizeof m.origin, c.origin);
        CopyToField(m.msgId, sizeof m.msgId, c.msgId);
        m.body = std::string("Author: ") + c.author + "\r" + (c.source[0] ? std::string("Source: ") + c.source + "\r" : "") +
                 "Oneliner: hi\r";
        OnelinerRecord line;
        ::Oneliner parsed;
        ASSERT_TRUE(OnelinerLine(m, 60, &line, &parsed));
        EXPECT_STREQ(line.writer, c.writer);
    }
}

// A backlog of stored messages larger than one look takes comes in parts:
// each look takes some, the next the rest, each message once.
TEST_F(ReceiveTest, ALargeBacklogComesInParts) {
    const std::string filler = "\r" + std::string(60000, 'x');
    const int count = int(NetMaxLookBytes / 60000) + 20;
    for (int k = 1; k <= count; ++k) {
        const std::string id = "21:1/101 " + std::to_string(10000000 + k);
        Msg(k, StoredMessage("Ann", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 101,
                             Oneliner(id, "Ann", "C", "line " + std::to_string(k)) + filler));
    }
    const NetImportResult first = Import();
    EXPECT_GT(first.read, 0);
    EXPECT_LT(first.read, count);
    EXPECT_TRUE(Logged("the messages of NetMessageBase after these are read at the next look"));
    th::SetTime(th::S().baseTime + 5);
    const NetImportResult second = Import();
    EXPECT_EQ(first.read + second.read, count);
    EXPECT_STREQ(Wall().back().text, ("line " + std::to_string(count)).c_str());
}

// A stored message is read under the name the directory gives it, in any
// case and with leading zeros.
TEST_F(ReceiveTest, StoredMessagesAreReadUnderTheirOwnNames) {
    int k = 0;
    for (const char* name : {"2.Msg", "003.msg", "4.MSG"}) {
        ++k;
        const std::string id = "21:1/10" + std::to_string(k) + " 0000000" + std::to_string(k);
        th::WriteFile(std::string("fsx_dat/") + name,
                      StoredMessage("Ann", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 101 + k,
                                    Oneliner(id, "Ann", "C", "line " + std::to_string(k))));
    }
    EXPECT_EQ(Import().posted, 3);
    std::vector<std::string> texts;
    for (const OnelinerRecord& l : Wall()) texts.push_back(l.text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    EXPECT_FALSE(Logged("left for later"));
}

// A message that can't be read and whose files have not changed for
// NetUnfinishedSeconds is damaged for good: skipped and logged once, and
// those after it come, in a JAM base and in a *.MSG area alike.
class ReceiveDamageTest : public ReceiveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReceiveDamageTest, AMessageDamagedForGoodIsSkippedOnce) {
    const bool jam = GetParam();
    const int64_t old = HostTimeNow() - NetUnfinishedSeconds - 1;
    if (jam) {
        Ini("", "jam/fsx_dat");
        fs::create_directories(th::Path("jam"));
        Base b;
        b.Add(1, {{2, "Bob"}, {6, "InterBBS Oneliner"}, {4, "21:1/101 1"}}, "Author: Bob\rSource: B\rOneliner: one\r");
        const size_t second = b.Add(2, {{2, "Ann"}, {6, "InterBBS Oneliner"}, {4, "21:1/102 1"}},
                                    "Author: Ann\rSource: C\rOneliner: two\r");
        b.Add(3, {{2, "Cy"}, {6, "InterBBS Oneliner"}, {4, "21:1/103 1"}}, "Author: Cy\rSource: D\rOneliner: three\r");
        b.jhr[second] = 0;
        b.Save(th::Path("jam/fsx_dat"));
        for (const char* ext : {".jhr", ".jdt", ".jdx"}) th::SetMtime(std::string("jam/fsx_dat") + ext, old);
    } else {
        const std::string two = StoredMessage("Ann", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 102,
                                              Oneliner("21:1/102 00000002", "Ann", "C", "two"));
        Msg(1, StoredMessage("Bob", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 101,
                             Oneliner("21:1/101 00000001", "Bob", "B", "one")));
        Msg(2, two.substr(0, 100));
        Msg(3, StoredMessage("Cy", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 103,
                             Oneliner("21:1/103 00000003", "Cy", "D", "three")));
        th::SetMtime("fsx_dat/2.msg", old);
    }
    EXPECT_EQ(Import().posted, 2);
    EXPECT_STREQ(Wall().back().text, "three");
    EXPECT_TRUE(Logged(jam ? "1 messages of the JAM base can't be read (the first is 2): skipped"
                           : "2.msg of NetMessageBase can't be read (it is cut short): skipped"));
    th::S().logs.clear();
    th::SetTime(HostTimeNow() + 5);
    EXPECT_EQ(Import().posted, 0);
    EXPECT_FALSE(Logged("can't be read")) << "logged again";
}

INSTANTIATE_TEST_SUITE_P(Base, ReceiveDamageTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Jam" : "Msg"; });

// A stored message the tosser has made but not yet filled is read at the
// next look, and so is every one after it; one that is whole but no stored
// message is skipped and logged.
TEST_F(ReceiveTest, AStoredMessageNotYetWholeIsReadAtTheNextLook) {
    const std::string two = StoredMessage("Ann", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 102,
                                          Oneliner("21:1/102 00000002", "Ann", "C", "two"));
    Msg(1, StoredMessage("Bob", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 101,
                         Oneliner("21:1/101 00000001", "Bob", "B", "one")));
    Msg(2, two.substr(0, 100));
    Msg(3, StoredMessage("Cy", "InterBBS Oneliner", "22 Dec 26  10:00:00", 21, 1, 103,
                         Oneliner("21:1/103 00000003", "Cy", "D", "three")));
    EXPECT_EQ(Import().posted, 1);
    EXPECT_STREQ(Wall().back().text, "one");
    EXPECT_TRUE(Logged("2.msg of NetMessageBase can't be read yet (it is cut short): left for later"));
    Msg(2, two);
    th::SetTime(th::S().baseTime + 5);
    EXPECT_EQ(Import().posted, 2);
    std::vector<std::string> texts;
    for (const OnelinerRecord& l : Wall()) texts.push_back(l.text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 3], "one");
    EXPECT_EQ(texts[texts.size() - 2], "two");
    EXPECT_EQ(texts.back(), "three");
}

}  // namespace
