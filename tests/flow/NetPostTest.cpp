// A caller's line with the FTN link on: on the wall first, then into the
// echo; a link that can't send never costs the wall its line, and the next
// session sends what was left.
#include <filesystem>

#include "config/Settings.h"
#include "flow/Flow.h"
#include "tests/flow/FlowTest.h"

using namespace flowtest;

namespace {

namespace fs = std::filesystem;

class NetPostTest : public th::HostTest {
  protected:
    void Ini() {
        th::WriteIni("NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\nNetBBSName = Test BBS\n"
                     "NetOutbound = " +
                     th::Path("out") + "\nNetTossCommand = crashmail TOSSDIR out\nNetMode = send\n");
    }
    static size_t Packets() {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(th::Path("out"))) n += e.path().extension() == ".pkt";
        return n;
    }
};

TEST_F(NetPostTest, ThePostedLineIsOnTheWallAndInAPacket) {
    Ini();
    fs::create_directory(th::Path("out"));
    WriteWall(3);
    std::vector<std::string> trace;
    th::S().onCommand = [&](const std::vector<std::string>& words, std::string*) {
        // The toss runs once the wall has the line.
        trace.push_back(ReadWall().back().text);
        EXPECT_EQ(words, (std::vector<std::string>{"crashmail", "TOSSDIR", "out"}));
        return 0;
    };
    PostKeys(0, "Hello net");
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(trace, std::vector<std::string>{"Hello net"});
    EXPECT_EQ(Packets(), 1u);
}

TEST_F(NetPostTest, AnOutboundThatCantBeWrittenKeepsTheLineAndTheNextSessionSendsIt) {
    Ini();
    WriteWall(3);
    PostKeys(0, "Kept anyway");
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_STREQ(ReadWall().back().text, "Kept anyway");
    EXPECT_TRUE(th::S().commands.empty());
    bool logged = false;
    for (const std::string& l : th::S().errorLogs) logged |= l.find("can't write the packet of line") != std::string::npos;
    EXPECT_TRUE(logged);

    // The next caller's session: the outbound is back.
    th::S().keys.clear();
    fs::create_directory(th::Path("out"));
    th::Type("\r");
    ASSERT_TRUE(th::RunPlugin());
    EXPECT_EQ(Packets(), 1u);
    EXPECT_EQ(th::S().commands.size(), 1u);
}

}  // namespace
