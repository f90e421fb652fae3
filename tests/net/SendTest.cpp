// A line saved on the wall goes into the echo: its packet in the outbound
// (read back here as a tosser reads it), the toss command run as words, and
// QAXLINE.NET keeping a line whose packet could not be written for later.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "net/Packet.h"
#include "net/Receive.h"
#include "net/Send.h"
#include "tests/support/TestHost.h"

namespace {

namespace fs = std::filesystem;

class SendTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        ResetNet();
        fs::create_directory(th::Path("out"));
        Ini("");
    }
    void Ini(const std::string& extra) {
        th::WriteIni(extra + "NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\n"
                             "NetBBSName = @X0CTest @X0FBBS\nNetOutbound = " +
                     th::Path("out") + "\nNetTossCommand = crashmail SETTINGS \"/etc/c m.prefs\" TOSSDIR x NOSECURITY\n");
        ResetNet();
    }
    static OnelinerRecord Line(const char* text, TextAttr attr, const char* writer) {
        OnelinerRecord r{};
        CopyToField(r.text, sizeof r.text, text);
        for (size_t i = 0; i < sizeof r.attr; i++) r.attr[i] = attr;
        r.attr[0] = 0x0E;
        CopyToField(r.writer, sizeof r.writer, writer);
        return r;
    }
    static std::vector<std::string> Packets() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(th::Path("out"))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<NetMessage> Read(const std::string& name) {
        const std::string bytes = th::ReadFile("out/" + name);
        std::vector<NetMessage> got;
        EXPECT_TRUE(ReadPacket(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               [](const NetMessage& m, void* c) {
                                   static_cast<std::vector<NetMessage>*>(c)->push_back(m);
                                   return true;
                               },
                               &got));
        return got;
    }
    static bool Logged(const std::string& part) {
        for (const std::string& l : th::S().logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(SendTest, ALineBecomesOnePacketAndTheTossCommandRuns) {
    NetSendLine(Line("Hello there", 0x0C, "Sam Smith"));
    const uint32_t serial = uint32_t(uint64_t(th::S().baseTime) * 16);
    char name[16];
    snprintf(name, sizeof name, "%08x.pkt", unsigned(serial));
    ASSERT_EQ(Packets(), std::vector<std::string>{name});
    const std::vector<NetMessage> got = Read(name);
    ASSERT_EQ(got.size(), 1u);
    const NetMessage& m = got[0];
    EXPECT_STREQ(m.fromName, "Sam Smith");
    EXPECT_STREQ(m.toName, "IBBS1LINE");
    EXPECT_STREQ(m.subject, "InterBBS Oneliner");
    char msgId[40];
    snprintf(msgId, sizeof msgId, "21:1/100 %08x", unsigned(serial));
    EXPECT_STREQ(m.msgId, msgId);
    EXPECT_EQ(m.body.substr(0, 13), "AREA:FSX_DAT\r");
    EXPECT_NE(m.body.find("\rAuthor: Sam Smith\rSource: |12Test |15BBS\rOneliner: |14H|12ello there\r"),
              std::string::npos)
        << m.body;
    EXPECT_NE(m.body.find("\r * Origin: Test BBS (21:1/100)\r"), std::string::npos);

    ASSERT_EQ(th::S().commands.size(), 1u);
    EXPECT_EQ(th::S().commands[0],
              (std::vector<std::string>{"crashmail", "SETTINGS", "/etc/c m.prefs", "TOSSDIR", "x", "NOSECURITY"}));
    EXPECT_EQ(th::S().commandTimeouts[0], NetTossTimeoutMs);
    EXPECT_EQ(th::ReadFile("QAXLINE.NET").size(), 2 * sizeof(NetSentRecord));
    EXPECT_TRUE(Logged(std::string("written into NetOutbound as ") + name));

    // Nothing is left to send; within the same second the record stays,
    // a second later it is emptied, and the next serial is still a new one.
    int sent = -1;
    EXPECT_EQ(NetSendWaiting(&sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(th::S().commands.size(), 1u);
    EXPECT_EQ(th::ReadFile("QAXLINE.NET").size(), 2 * sizeof(NetSentRecord));
    th::SetTime(th::S().baseTime + 1);
    EXPECT_EQ(NetSendWaiting(&sent), 0);
    EXPECT_EQ(th::ReadFile("QAXLINE.NET").size(), 0u);
    NetSendLine(Line("next", 0x07, "Sam"));
    EXPECT_EQ(Packets().size(), 2u);
}

TEST_F(SendTest, LinesInOneSecondHaveTheirOwnSerialsAndPackets) {
    NetSendLine(Line("one", 0x07, "A"));
    NetSendLine(Line("two", 0x07, "B"));
    NetSendLine(Line("three", 0x07, "C"));
    EXPECT_EQ(Packets().size(), 3u);
    std::vector<std::string> ids;
    for (const std::string& p : Packets()) ids.push_back(Read(p).at(0).msgId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// An outbound that can't be written keeps the line waiting, logged; the
// next run's retry sends it once and runs the toss.
TEST_F(SendTest, ALineWhoseOutboundCantBeWrittenIsSentLater) {
    fs::remove(th::Path("out"));
    NetSendLine(Line("later", 0x07, "Sam"));
    EXPECT_TRUE(th::S().commands.empty());
    ASSERT_FALSE(th::S().errorLogs.empty());
    EXPECT_NE(th::S().errorLogs.back().find("can't write the packet of line"), std::string::npos)
        << th::S().errorLogs.back();
    EXPECT_NE(th::S().errorLogs.back().find("it is sent later"), std::string::npos);
    EXPECT_EQ(th::ReadFile("QAXLINE.NET").size(), sizeof(NetSentRecord));

    fs::create_directory(th::Path("out"));
    ResetNet();
    int sent = 0;
    EXPECT_EQ(NetSendWaiting(&sent), 0);
    EXPECT_EQ(sent, 1);
    ASSERT_EQ(Packets().size(), 1u);
    EXPECT_NE(Read(Packets()[0]).at(0).body.find("Oneliner: |14l|07ater\r"), std::string::npos);
    EXPECT_EQ(th::S().commands.size(), 1u);
    EXPECT_EQ(NetSendWaiting(&sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(Packets().size(), 1u);
}

// A QAXLINE.NET longer than the records read of it is never emptied: a
// line past them may still wait. Damaged records are passed over, logged.
TEST_F(SendTest, ARecordFileLongerThanItsReadIsNotEmptied) {
    NetSendLine(Line("sent", 0x07, "Sam"));
    const std::string pair = th::ReadFile("QAXLINE.NET");   // to send, written
    ASSERT_EQ(pair.size(), 2 * sizeof(NetSentRecord));
    fs::remove_all(th::Path("out"));
    NetSendLine(Line("waits", 0x07, "Sam"));
    const std::string waiting = th::ReadFile("QAXLINE.NET").substr(pair.size());
    ASSERT_EQ(waiting.size(), sizeof(NetSentRecord));
    fs::create_directory(th::Path("out"));
    std::string full;
    for (size_t i = 0; i < MaxNetSentRecords / 2; i++) full += pair;
    th::WriteFile("QAXLINE.NET", full + waiting);
    th::SetTime(th::S().baseTime + 60);
    ResetNet();
    int sent = 0;
    EXPECT_EQ(NetSendWaiting(&sent), 0);
    EXPECT_TRUE(th::ReadFile("QAXLINE.NET") == full + waiting) << "the file was emptied";
    EXPECT_TRUE(Logged("holds more than 8192 records"));

    std::string damaged = pair;
    damaged[5] ^= 1;   // its check
    th::WriteFile("QAXLINE.NET", damaged + waiting);
    ResetNet();
    EXPECT_EQ(NetSendWaiting(&sent), 0);
    EXPECT_EQ(sent, 1);   // the waiting line, read past the damaged record
    EXPECT_TRUE(Logged("QAXLINE.NET holds 1 damaged records: they are passed over"));
}

TEST_F(SendTest, AFailedTossIsLoggedWithItsReasonAndThePacketStays) {
    th::S().onCommand = [](const std::vector<std::string>&, std::string* why) {
        *why = "crashmail exited with status 10: Failed to open config";
        return -1;
    };
    NetSendLine(Line("x", 0x07, "Sam"));
    EXPECT_EQ(Packets().size(), 1u);
    ASSERT_FALSE(th::S().errorLogs.empty());
    EXPECT_NE(th::S().errorLogs.back().find(
                  "NetTossCommand failed: crashmail exited with status 10: Failed to open config; the packets wait"),
              std::string::npos)
        << th::S().errorLogs.back();

    // A session's start leaves the packet for the toss that follows the next
    // line; the sysop's --net-send runs the toss for it and hears it fail.
    th::S().commands.clear();
    int sent = 0;
    bool failed = false;
    EXPECT_EQ(NetSendWaiting(&sent, false, &failed), 0);
    EXPECT_TRUE(th::S().commands.empty());
    EXPECT_FALSE(failed);
    EXPECT_EQ(NetSendWaiting(&sent, true, &failed), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(th::S().commands.size(), 1u);
    EXPECT_TRUE(failed);
    th::S().onCommand = nullptr;
    EXPECT_EQ(NetSendWaiting(&sent, true, &failed), 0);
    EXPECT_EQ(th::S().commands.size(), 2u);
    EXPECT_FALSE(failed);
}

TEST_F(SendTest, WithoutTheLinkOrInReceiveModeNothingIsWritten) {
    for (const char* ini : {"", "NetMode = receive\nNetMessageBase = x\n"}) {
        SCOPED_TRACE(ini);
        th::WriteIni(ini[0] ? std::string("NetArea = FSX_DAT\nNetAddress = 21:1/100\n") + ini
                            : std::string("NetOutbound = ") + th::Path("out") + "\n");
        ResetNet();
        NetSendLine(Line("x", 0x07, "Sam"));
        NetAtStart();
        EXPECT_FALSE(th::Exists("QAXLINE.NET"));
        EXPECT_TRUE(Packets().empty());
        EXPECT_TRUE(th::S().commands.empty());
    }
}

}  // namespace
