// qaxline's command line and the caller it describes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostData.h"
#include "host/terminal/TermOptions.h"
#include "tests/support/Loopback.h"

namespace {

bool Parse(std::vector<std::string> args, TermOptions* o, std::string* error) {
    std::vector<char*> argv;
    static std::string prog = "qaxline";
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    return ParseOptions(int(argv.size()), argv.data(), o, error);
}

TEST(TermOptions, BadCommandLines) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--node"},
        {"--node", "x"},
        {"--level", "65536"},
        {"--level=-1"},
        {"--charset", "latin1"},
        {"--date-order", "ymd"},
        {"--stdio", "--socket", "3"},
        {"--dropfile", "d", "--name", "n"},
        {"--alias", "a"},
        {"--stdio=1"},
        {"--time-left", "99999"},
        {"--node", "automatic"},
        {"--connect", "2300", "--stdio"},
        {"--socket", "3", "--connect", "2300"},
    };
    for (const auto& args : bad) {
        TermOptions o;
        std::string error;
        EXPECT_FALSE(Parse(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    // An option given again, in any of its spellings, is refused, not
    // taken as its last value.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } twice[] = {
        {{"--system", "/a", "--system=/b"}, "--system is given twice"},
        {{"--stdio", "--stdio"}, "--stdio is given twice"},
        {{"-h", "--help"}, "--help is given twice"},
        {{"--name", "A", "--node", "1", "--name", "A"}, "--name is given twice"},
    };
    for (const auto& t : twice) {
        TermOptions o;
        std::string error;
        EXPECT_FALSE(Parse(t.args, &o, &error)) << t.error;
        EXPECT_EQ(error, t.error);
    }
    TermOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--system=/tmp", "--node", "4", "--charset", "utf8", "--date-order", "mdy", "--telnet",
                       "--stdio", "--name", "Jo", "--alias", "J", "--level", "20", "--idle-timeout", "0"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.system, "/tmp");
    EXPECT_EQ(o.node, 4);
    EXPECT_EQ(o.charset, TermUtf8);
    EXPECT_EQ(o.dateOrder, 0);
    EXPECT_TRUE(o.telnet && o.stdio && o.haveName);
    EXPECT_EQ(o.level, 20);
    EXPECT_EQ(o.idleTimeout, 0);
}

class Config : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qaxopt.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    TerminalConfig Build(std::vector<std::string> args) {
        args.insert(args.begin(), {"--system", dir});
        TermOptions o;
        std::string error;
        TerminalConfig c;
        EXPECT_TRUE(Parse(args, &o, &error)) << error;
        EXPECT_TRUE(ConfigFromOptions(o, &c, &error)) << error;
        return c;
    }
    static uint16_t Level(const TerminalConfig& c) { return GetLe16(c.data.user + HostUserLevelOffset); }
    static std::string Name(const TerminalConfig& c) {
        return reinterpret_cast<const char*>(c.data.user + HostUserNameOffset);
    }
};

TEST_F(Config, LevelsByWhereTheCallerIs) {
    TerminalConfig console = Build({});
    EXPECT_EQ(console.link, TermLinkConsole);
    EXPECT_EQ(Level(console), 65535);
    EXPECT_FALSE(Name(console).empty());
    EXPECT_FALSE(console.askName);
    EXPECT_EQ(GetLe16(console.data.user + HostUserFlagsOffset), 0x0002);
    EXPECT_EQ(std::string(console.data.systemPath), dir + "/");
    EXPECT_EQ(console.logPath, dir + "/QAXLINE.LOG");

    TerminalConfig remote = Build({"--stdio"});
    EXPECT_EQ(Level(remote), 0);
    EXPECT_TRUE(remote.askName);
    EXPECT_EQ(remote.charset, TermCp437);

    TerminalConfig named = Build({"--stdio", "--telnet", "--name", "Jos\xC3\xA9 Q", "--level", "30"});
    EXPECT_EQ(Level(named), 30);
    EXPECT_FALSE(named.askName);
    EXPECT_TRUE(named.telnet);
    EXPECT_EQ(Name(named), "Jos\x82 Q");

    EXPECT_EQ(Level(Build({"--level", "7"})), 7);

    // Telnet is only ever spoken to a remote caller: on standard input/output
    // unless a socket is given, never with the console's sysop rights.
    TerminalConfig telnet = Build({"--telnet"});
    EXPECT_EQ(telnet.link, TermLinkStdio);
    EXPECT_TRUE(telnet.telnet);
    EXPECT_EQ(Level(telnet), 0);
    EXPECT_TRUE(telnet.askName);
    EXPECT_EQ(telnet.charset, TermCp437);
}

// The character set is found as the session starts for telnet and for a
// remote caller without a drop file; a drop file's caller gets CP437 (his
// BBS translates); one given is taken as it is.
TEST_F(Config, CharacterSetFoundOrGiven) {
    std::ofstream(dir + "/door32.sys") << "2\r\n-1\r\n38400\r\nSome BBS\r\n12\r\nAnn Other\r\nAnnie\r\n"
                                          "50\r\n42\r\n1\r\n5\r\n";
    const std::string drop = dir + "/door32.sys";
    const struct {
        std::vector<std::string> args;
        bool found;
        TermCharset charset;   // used until it is found
    } cases[] = {
        {{"--stdio"}, true, TermCp437},
        {{"--telnet"}, true, TermCp437},
        {{"--connect", "2300"}, true, TermCp437},
        {{"--dropfile", drop}, false, TermCp437},
        {{"--dropfile", drop, "--telnet"}, true, TermCp437},
        {{"--stdio", "--charset", "utf8"}, false, TermUtf8},
        {{"--telnet", "--charset", "cp437"}, false, TermCp437},
        {{"--dropfile", drop, "--charset", "auto"}, true, TermCp437},
        {{"--charset", "auto"}, true, TermCp437},   // the local console asked to find it too
        {{"--charset", "utf8"}, false, TermUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        TerminalConfig config = Build(c.args);
        EXPECT_EQ(config.charsetAuto, c.found);
        EXPECT_EQ(config.charset, c.charset);
    }
    EXPECT_FALSE(Build({}).charsetAuto);   // the local console goes by its locale
}

// The local console in a locale that is not UTF-8 gets the bytes 0x80-0x9F
// as they are only when $TERM names a BBS terminal program; a --charset
// cp437 given is taken as it is.
TEST_F(Config, ConsoleCp437GoesByItsTerminalsName) {
    const std::string saved[] = {getenv("LC_ALL") ? getenv("LC_ALL") : "", getenv("TERM") ? getenv("TERM") : ""};
    setenv("LC_ALL", "C", 1);
    const struct {
        const char* term;
        std::vector<std::string> args;
        TermCharset charset;
    } cases[] = {
        {"xterm", {}, TermCp437NoC1},        {"linux", {}, TermCp437NoC1},  {"vt100", {}, TermCp437NoC1},
        {"", {}, TermCp437NoC1},             {"ansi", {}, TermCp437},       {"SyncTERM", {}, TermCp437},
        {"xterm", {"--charset", "cp437"}, TermCp437},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        setenv("TERM", c.term, 1);
        EXPECT_EQ(Build(c.args).charset, c.charset);
    }
    for (const char* name : {"LC_ALL", "TERM"}) {
        const std::string& was = saved[std::string(name) == "TERM"];
        if (was.empty()) unsetenv(name);
        else setenv(name, was.c_str(), 1);
    }
    setlocale(LC_CTYPE, "");
}

TEST_F(Config, SocketOnlyWhenTheDescriptorIsOne) {
    int sv[2], pp[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(pipe(pp), 0);
    TerminalConfig sock = Build({"--socket", std::to_string(sv[0])});
    EXPECT_EQ(sock.link, TermLinkSocket);
    EXPECT_EQ(sock.inFd, sv[0]);
    EXPECT_EQ(sock.outFd, sv[0]);
    EXPECT_EQ(Level(sock), 0);
    // A descriptor that is no socket (a pipe, a file the BBS has open) is
    // never read or written as the caller: the caller is on stdio then.
    TerminalConfig notSock = Build({"--socket", std::to_string(pp[1])});
    EXPECT_EQ(notSock.link, TermLinkStdio);
    EXPECT_EQ(notSock.inFd, 0);
    EXPECT_EQ(notSock.outFd, 1);
    EXPECT_EQ(Level(notSock), 0);
    for (int fd : {sv[0], sv[1], pp[0], pp[1]}) close(fd);
}

TEST_F(Config, DropFileGivesTheCaller) {
    // Comm type 2 with a handle that is no socket: the door runs on stdio.
    std::ofstream(dir + "/door32.sys") << "2\r\n-1\r\n38400\r\nSome BBS\r\n12\r\nAnn Other\r\nAnnie\r\n"
                                          "50\r\n42\r\n1\r\n5\r\n";
    TerminalConfig c = Build({"--dropfile", dir + "/DOOR32.SYS"});
    EXPECT_EQ(c.link, TermLinkStdio);
    EXPECT_EQ(Name(c), "Ann Other");
    EXPECT_EQ(Level(c), 50);
    EXPECT_EQ(c.timeLeftMinutes, 42);
    EXPECT_EQ(c.node, 5);
    EXPECT_EQ(c.data.connectSpeed, 38400);
    EXPECT_FALSE(c.askName);
    EXPECT_EQ(c.charset, TermCp437);

    TermOptions o;
    std::string error;
    TerminalConfig bad;
    std::ofstream(dir + "/broken.sys") << "garbage\n";
    ASSERT_TRUE(Parse({"--system", dir, "--dropfile", dir + "/broken.sys"}, &o, &error));
    EXPECT_FALSE(ConfigFromOptions(o, &bad, &error));
    EXPECT_FALSE(error.empty());
}

// Why a configuration can't be had decides the exit status: no connection,
// a bad drop file, or a system directory that can't be used.
TEST_F(Config, EachRefusalHasItsExitStatus) {
    std::ofstream(dir + "/broken.sys") << "garbage\n";
    int listener = -1;
    ASSERT_NE(th::LoopbackSocket(&listener, true), 0);
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--system", dir, "--socket", "99"}, TerminalExitNoConnection},
        {{"--system", dir, "--socket", std::to_string(listener)}, TerminalExitNoConnection},
        {{"--system", dir, "--dropfile", dir + "/broken.sys"}, TerminalExitUsage},
        {{"--system", dir + "/nowhere"}, TerminalExitUnusable},
        {{"--system", dir + "/broken.sys"}, TerminalExitUnusable},
    };
    for (const auto& c : cases) {
        TermOptions o;
        std::string error;
        ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
        TerminalConfig config;
        int status = -1;
        EXPECT_FALSE(ConfigFromOptions(o, &config, &error, &status)) << c.args.back();
        EXPECT_EQ(status, c.status) << c.args.back() << ": " << error;
    }
    close(listener);
}

// QAXLine draws with ANSI whatever the drop file says; it only notes a
// terminal the drop file calls plain ASCII, so the host can log it.
TEST_F(Config, DropFileThatSaysAscii) {
    std::string door32 = "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn\r\nA\r\n10\r\n30\r\n";
    std::string doorSys = "COM0:\r\n0\r\n8\r\n1\r\n\r\n\r\n\r\n\r\n\r\nAnn\r\n";
    for (int i = 11; i <= 19; ++i) doorSys += "\r\n";
    struct Case {
        const char* name;
        std::string file;
        bool ascii;
    };
    const Case cases[] = {
        {"DOOR32 ASCII", door32 + "0\r\n1\r\n", true},
        {"DOOR32 ANSI", door32 + "1\r\n1\r\n", false},
        {"DOOR32 not said", door32, false},
        {"DOOR.SYS NG", doorSys + "NG\r\n", true},
        {"DOOR.SYS GR", doorSys + "GR\r\n", false},
    };
    for (const Case& c : cases) {
        std::ofstream(dir + "/drop.sys", std::ios::binary | std::ios::trunc) << c.file;
        TerminalConfig config = Build({"--dropfile", dir + "/drop.sys"});
        EXPECT_EQ(config.asciiTerminal, c.ascii) << c.name;
    }
    EXPECT_FALSE(Build({}).asciiTerminal);
}

// A node number given wins, then the drop file's; else a remote caller
// takes the lowest free one when the run starts, and the sysop on this
// terminal is the local console.
TEST_F(Config, NodeNumbers) {
    std::ofstream(dir + "/door32.sys") << "2\r\n-1\r\n0\r\nBBS\r\n1\r\nAnn\r\nA\r\n10\r\n30\r\n1\r\n5\r\n";
    std::ofstream(dir + "/nonode.sys") << "2\r\n-1\r\n0\r\nBBS\r\n1\r\nAnn\r\nA\r\n10\r\n30\r\n1\r\n0\r\n";
    std::ofstream(dir + "/local.sys") << "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn\r\nA\r\n10\r\n30\r\n1\r\n0\r\n";
    struct Case {
        std::vector<std::string> args;
        int node;
    } cases[] = {
        {{}, TerminalNodeLocal},
        {{"--stdio"}, TerminalNodeAuto},
        {{"--telnet"}, TerminalNodeAuto},
        {{"--connect", "2300"}, TerminalNodeAuto},
        {{"--node", "auto"}, TerminalNodeAuto},
        {{"--stdio", "--node", "auto"}, TerminalNodeAuto},
        {{"--stdio", "--node", "7"}, 7},
        {{"--node", "0", "--stdio"}, TerminalNodeLocal},
        {{"--dropfile", dir + "/door32.sys"}, 5},
        {{"--dropfile", dir + "/door32.sys", "--node", "9"}, 9},
        {{"--dropfile", dir + "/door32.sys", "--node", "auto"}, TerminalNodeAuto},
        {{"--dropfile", dir + "/nonode.sys"}, TerminalNodeAuto},
        {{"--dropfile", dir + "/local.sys"}, TerminalNodeLocal},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& a : c.args) args += a + " ";
        EXPECT_EQ(Build(c.args).node, c.node) << args;
    }
}

// --connect: a socket link made when the run starts, over what a drop file
// says of the connection; a value that names no port is a bad command line.
TEST_F(Config, ConnectToTheBbs) {
    std::ofstream(dir + "/door32.sys") << "2\r\n-1\r\n0\r\nBBS\r\n1\r\nAnn\r\nA\r\n10\r\n30\r\n1\r\n5\r\n";
    TerminalConfig c = Build({"--dropfile", dir + "/door32.sys", "--connect", "[::1]:2300", "--telnet"});
    EXPECT_EQ(c.link, TermLinkSocket);
    EXPECT_EQ(c.inFd, -1);
    EXPECT_EQ(c.connectHost, "::1");
    EXPECT_EQ(c.connectPort, "2300");
    EXPECT_TRUE(c.telnet);
    EXPECT_EQ(Name(c), "Ann");
    EXPECT_EQ(Level(c), 10);
    TerminalConfig loopback = Build({"--connect", "2300"});
    EXPECT_EQ(loopback.connectHost, "");
    EXPECT_EQ(loopback.connectPort, "2300");
    EXPECT_EQ(Level(loopback), 0);
    EXPECT_TRUE(loopback.askName);
    EXPECT_EQ(Build({"--stdio"}).connectPort, "");

    TermOptions o;
    std::string error;
    TerminalConfig bad;
    ASSERT_TRUE(Parse({"--system", dir, "--connect", "bbs:telnet"}, &o, &error));
    EXPECT_FALSE(ConfigFromOptions(o, &bad, &error));
    EXPECT_EQ(error, "--connect bbs:telnet: the port is not a number from 1 to 65535");
}

// The options as the sysop's guide's table of them writes them ("--charset
// cp437|utf8"), in its order: what is in backquotes in each row's first cell.
std::vector<std::string> GuideOptions() {
    std::ifstream in(QAX_GUIDE);
    EXPECT_TRUE(in) << QAX_GUIDE;
    std::vector<std::string> listed;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Every option";
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::string cell;
        for (size_t i = 2; i < line.size() && line[i] != '|'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') ++i;   // an escaped '|'
            cell += line[i];
        }
        for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
            size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            listed.push_back(cell.substr(open + 1, close - open - 1));
            open = close;
        }
    }
    return listed;
}

TEST(TermOptionsText, ReadmeListsEveryOptionAndNoOther) {
    std::vector<std::string> options;
    for (const TermOption& option : TermOptionTable())
        options.push_back(std::string(option.name) + (*option.argument ? " " : "") + option.argument);
    EXPECT_EQ(GuideOptions(), options);
    // --help is made from the same table.
    for (const std::string& option : options)
        EXPECT_NE(std::string(UsageText()).find("  " + option + " "), std::string::npos) << option;
}

// The words of a roff request line after its macro, as roff splits them:
// at blanks, a double-quoted word keeping its own.
std::vector<std::string> RoffWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) word += line[i];
            ++i;
        } else {
            for (; i < line.size() && line[i] != ' '; ++i) word += line[i];
        }
        words.push_back(word);
    }
    return words;
}

// A tag line of the manual page as it reads: the font requests' words joined
// (.B and .I with blanks, .BI, .BR and the like alternating without), the
// font escapes gone and \- a hyphen.
std::string RoffText(const std::string& line) {
    const std::string macro = line.substr(0, line.find(' '));
    std::string joined;
    for (const std::string& word : RoffWords(line)) {
        if (!joined.empty() && (macro == ".B" || macro == ".I")) joined += ' ';
        joined += word;
    }
    std::string text;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] != '\\' || i + 1 >= joined.size()) {
            text += joined[i];
        } else if (joined[i + 1] == 'f' && i + 2 < joined.size()) {
            i += 2;   // \fB, \fI, \fR, \fP
        } else {
            text += joined[++i];   // \- and the like
        }
    }
    return text;
}

// The options the manual page's OPTIONS section lists, in its order, one
// entry for each spelling of each item's tag ("-h, --help" gives two).
std::vector<std::string> ManPageOptions() {
    std::ifstream in(QAX_MANPAGE);
    EXPECT_TRUE(in) << QAX_MANPAGE;
    std::vector<std::string> listed;
    std::string line;
    bool inSection = false, tagNext = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) inSection = line == ".SH OPTIONS";
        if (!inSection) continue;
        if (tagNext) {
            std::string tag = RoffText(line);
            for (size_t from = 0;;) {
                size_t comma = tag.find(", ", from);
                listed.push_back(tag.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 2;
            }
        }
        tagNext = line == ".TP" || line == ".TQ";
    }
    return listed;
}

std::vector<std::string> ChoiceWords(const std::string& argument) {
    std::vector<std::string> words(1);
    for (char c : argument) {
        if (c == '|') words.emplace_back();
        else words.back() += c;
    }
    return words;
}

// Every option of the table is in the manual page, in the table's order,
// with each word of its value (the page may name a value the table has not).
TEST(TermOptionsText, ManPageListsEveryOption) {
    const std::vector<std::string> listed = ManPageOptions();
    auto from = listed.begin();
    for (const TermOption& option : TermOptionTable()) {
        const std::string name = option.name;
        auto at = std::find_if(from, listed.end(), [&](const std::string& s) { return s.substr(0, s.find(' ')) == name; });
        ASSERT_NE(at, listed.end()) << name << " is not in the manual page after the option before it";
        const size_t blank = at->find(' ');
        const std::string value = blank == std::string::npos ? "" : at->substr(blank + 1);
        EXPECT_EQ(value.empty(), !*option.argument) << *at;
        if (*option.argument) {
            const std::vector<std::string> words = ChoiceWords(value);
            for (const std::string& word : ChoiceWords(option.argument))
                EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << *at << " lacks " << word;
        }
        if (option.shortName) {
            EXPECT_NE(std::find(listed.begin(), listed.end(), option.shortName), listed.end()) << option.shortName;
        }
        from = at + 1;
    }
    // ... and the page lists no option the table lacks.
    for (const std::string& entry : listed) {
        const std::string name = entry.substr(0, entry.find(' '));
        const bool known = std::any_of(TermOptionTable().begin(), TermOptionTable().end(), [&](const TermOption& o) {
            return name == o.name || (o.shortName && name == o.shortName);
        });
        EXPECT_TRUE(known) << name << " is in the manual page but not an option";
    }
}

TEST(TermOptionsText, ArgumentsBecomeCp437) {
    EXPECT_EQ(ArgToCp437("Jos\xC3\xA9"), "Jos\x82");
    EXPECT_EQ(ArgToCp437("a\x1b[2Jb"), "a?[2Jb");
    EXPECT_EQ(ArgToCp437("\xE2\x82\xAC"), "?");    // no euro sign in CP437
    EXPECT_EQ(ArgToCp437("\x82x"), "\x82x");      // not UTF-8: already CP437
}

}  // namespace
