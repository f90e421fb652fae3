// qaxline --check on the FTN link's keys: known to it, each that can't work
// named with what a run does instead, and the directories they name.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Check.h"

namespace {

namespace fs = std::filesystem;

class CheckNetTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qaxchecknet.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    // What --check prints for an INI of the required keys and these lines
    // (DIR/ in them is the directory), and its status.
    std::vector<std::string> Check(std::string lines, int* status) {
        for (size_t at; (at = lines.find("DIR/")) != std::string::npos;) lines.replace(at, 4, dir);
        std::string ini = lines + "NumLines = 10\nMaxChar = 70\nMinChar = 1\nStartX = 5\nStartY = 5\n";
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                ini += "FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "] = " + std::to_string(i + 8) + "\n";
        std::ofstream(dir + "QAXLINE.INI") << ini;
        for (const char* screen : {"QLMAIN.ANS", "QLSTATS.ANS"}) std::ofstream(dir + screen) << "screen\r\n";
        char* text = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        *status = RunCheck(dir, "", out);
        std::fclose(out);
        std::vector<std::string> got;
        std::istringstream in(std::string(text, size));
        std::free(text);
        for (std::string line; std::getline(in, line);) {
            for (size_t at; (at = line.find(dir)) != std::string::npos;) line.replace(at, dir.size(), "DIR/");
            got.push_back(line);
        }
        return got;
    }
};

TEST_F(CheckNetTest, TheLinksKeys) {
    fs::create_directory(dir + "out");
    fs::create_directory(dir + "fsx_dat");
    struct Case {
        const char* what;
        const char* ini;
        std::vector<std::string> lines;
        int status;
    };
    const Case cases[] = {
        {"a link that works",
         "NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\nNetBBSName = @X0CTest BBS\n"
         "NetOutbound = DIR/out\nNetTossCommand = crashmail SETTINGS \"/etc/crash mail.prefs\" TOSSDIR DIR/out\n"
         "NetMessageBase = DIR/fsx_dat\nNetPacketPassword = pktAB1\nNetMode = both\n",
         {"QAXLINE.INI: no problems found"},
         0},
        {"keys without NetArea", "NetAddress = 21:1/100\n",
         {"QAXLINE.INI:1: warning: NetAddress is set but NetArea is not: the FTN link is off",
          "QAXLINE.INI: 1 warning"},
         1},
        {"no address", "NetArea = FSX_DAT\nNetAddress = 21/100\n",
         {"QAXLINE.INI:2: error: NetAddress is no FTN address (zone:net/node or zone:net/node.point): the link is off",
          "QAXLINE.INI: 1 error"},
         3},
        {"what sending and receiving lack",
         "NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\nNetOutbound = DIR/none\n"
         "NetTossCommand = crashmail \"TOSSDIR\nNetMode = Both\nNetPacketPassword = 123456789\n",
         {"QAXLINE.INI:4: error: NetOutbound DIR/none is not a directory: a line's packet can't be written",
          "QAXLINE.INI:5: error: NetTossCommand can't be run: a quote is not closed; packets wait in NetOutbound",
          "QAXLINE.INI:7: warning: NetPacketPassword is longer than 8 characters: cut to 8",
          "QAXLINE.INI: error: NetMessageBase is missing: nothing is received",
          "QAXLINE.INI: warning: NetBBSName is missing: the lines sent name no board",
          "QAXLINE.INI: 3 errors, 2 warnings"},
         3},
        {"a mode of neither, a base not made yet",
         "NetArea = FSX_DAT\nNetAddress = 21:1/100.5\nNetMode = sometimes\nNetMessageBase = DIR/jam/fsx_dat\n"
         "NetUplink = 21:1/101\nNetOutbound = DIR/out\nNetBBSName = x\n",
         {"QAXLINE.INI:3: warning: NetMode is none of both, send and receive: taken as both",
          "QAXLINE.INI:4: warning: NetMessageBase DIR/jam/fsx_dat is neither a JAM base (.jhr) nor a directory yet: "
          "nothing is received until the tosser makes it",
          "QAXLINE.INI: 2 warnings"},
         1},
        {"receive only needs no uplink", "NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetMode = receive\nNetMessageBase = DIR/fsx_dat\n",
         {"QAXLINE.INI: no problems found"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        EXPECT_EQ(Check(c.ini, &status), c.lines);
        EXPECT_EQ(status, c.status);
    }
}

// A message base a run can't read is an error: as the user who runs the
// check, or, checked as root, as the directory's owner the BBS runs as.
TEST_F(CheckNetTest, AMessageBaseARunCantReadIsAnError) {
    fs::create_directory(dir + "jam");
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) std::ofstream(dir + "jam/fsx" + ext) << "JAM";
    ASSERT_EQ(chmod((dir + "jam/fsx.jdt").c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.c_str(), 65534, gid_t(-1)), 0);
    } else {
        ASSERT_EQ(chmod((dir + "jam/fsx.jdt").c_str(), 0), 0);
    }
    const std::string who = root ? "nobody, the owner of the system directory (by its permissions)"
                                 : std::string(getpwuid(geteuid())->pw_name) + ", who runs this check (permission denied)";
    int status = -1;
    EXPECT_EQ(Check("NetArea = FSX_DAT\nNetAddress = 21:1/100\nNetMode = receive\nNetMessageBase = DIR/jam/fsx\n",
                    &status),
              (std::vector<std::string>{"QAXLINE.INI:4: error: NetMessageBase DIR/jam/fsx.jdt can't be read by " + who +
                                            ": nothing is received",
                                        "QAXLINE.INI: 1 error"}));
    EXPECT_EQ(status, 3);
}

}  // namespace
