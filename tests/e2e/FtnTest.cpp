// The wall across two boards through Debian's FTN programs on loopback:
// each board has its node (binkd as mailer, crashmail as tosser) and a
// qaxline with the FTN link on. Skipped when binkd or crashmail is not
// installed.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>

#include "net/Packet.h"
#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;
constexpr int kBottomRow = 17;   // the sample board's wall: rows 6 to 17

bool Installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"})
        if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
    return false;
}

int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// Runs a program to its end (output into log); its exit status.
int RunProgram(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// One FTN node: its mailer's and tosser's files under base/N.
struct Node {
    std::string root, name, address, peer;
    int port = 0, peerPort = 0;
    pid_t server = -1;

    std::string P(const std::string& s) const { return root + s; }
    std::string Prefs() const { return P("etc/crashmail.prefs"); }
    std::string Base() const { return P("msgbase/fsx_dat"); }

    void Lay() {
        for (const char* d : {"etc", "secure", "inbound", "outbound", "tmp/binkd", "tmp/cm", "tmp/pkt", "tmp/toss",
                              "tmp/write", "msgbase", "data", "log", "run"})
            fs::create_directories(P(d));
        WriteAll(P("etc/binkd.cfg"),
                 "domain fsxnet " + P("outbound") + " 21\naddress " + address + "@fsxnet\nsysname \"Node " + name +
                     "\"\nlocation \"loopback\"\nsysop \"Sysop " + name + "\"\nnodeinfo 115200,TCP,BINKP\nlog " +
                     P("log/binkd.log") + "\nloglevel 4\nlisten 127.0.0.1:" + std::to_string(port) + "\ninbound " +
                     P("secure") + "\ninbound-nonsecure " + P("inbound") + "\ntemp-inbound " + P("tmp/binkd") +
                     "\npid-file " + P("run/binkd.pid") +
                     "\nsend-if-pwd\nrescan-delay 5\ncall-delay 5\ntry 10\nhold 30s\nremove-try-files\n"
                     "kill-old-bsy 10m\nexec \"/usr/bin/crashmail SETTINGS " +
                     Prefs() + " TOSS\" *.pkt *.PKT\nnode " + peer + "@fsxnet 127.0.0.1:" + std::to_string(peerPort) +
                     " sesAB1\n");
        // No dupe check of the tosser's own: the wall's is what is tested.
        WriteAll(Prefs(), "SYSOP \"Sysop " + name + "\"\nLOGFILE \"" + P("log/crashmail.log") +
                              "\"\nLOGLEVEL 3\nDUPEFILE \"" + P("data/dupes.dat") +
                              "\" 10000\nDUPEMODE IGNORE\nLOOPMODE LOG+BAD\nMAXPKTSIZE 50\nMAXBUNDLESIZE 100\n"
                              "DEFAULTZONE 21\nINBOUND \"" +
                              P("secure") + "\"\nOUTBOUND \"" + P("outbound") + "\"\nTEMPDIR \"" + P("tmp/cm") +
                              "\"\nCREATEPKTDIR \"" + P("tmp/pkt") + "\"\nPACKETDIR \"" + P("outbound") +
                              "\"\nSTATSFILE \"" + P("data/crashmail.stats") +
                              "\"\nCHECKSEENBY\nIMPORTSEENBY\nADDTID\nJAM_HIGHWATER\nJAM_MAXOPEN 5\nAKA " + address +
                              "\nDOMAIN \"fsxnet\"\nNODE " + peer + " \"\" \"pktAB1\"\nNETMAIL \"NETMAIL\" " + address +
                              " JAM \"" + P("msgbase/netmail") + "\"\nAREA \"BAD\" " + address + " JAM \"" +
                              P("msgbase/bad") + "\"\nAREA \"FSX_DAT\" " + address + " JAM \"" + Base() +
                              "\"\nEXPORT " + peer + "\nDESCRIPTION \"InterBBS data\"\n");
    }
    void Start() {
        server = fork();
        if (server == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("binkd", "binkd", "-s", "-q", P("etc/binkd.cfg").c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    void Stop() {
        if (server <= 0) return;
        kill(server, SIGTERM);
        int status;
        waitpid(server, &status, 0);
        server = -1;
    }
    // A call to the peer: what waits for it goes, and it ends.
    int Poll() const {
        return RunProgram({"binkd", "-p", "-q", "-P", peer + "@fsxnet", P("etc/binkd.cfg")}, P("log/poll.log"));
    }
    int Toss(const std::string& dir) const {
        return RunProgram({"crashmail", "SETTINGS", Prefs(), "TOSSDIR", dir, "NOSECURITY"}, P("log/toss.log"));
    }
    long long IndexSize() const {
        std::error_code ec;
        const auto n = fs::file_size(Base() + ".jdx", ec);
        return ec ? 0 : (long long)n;
    }
    // The link's keys for the qaxline of this node's board.
    std::string NetKeys(const std::string& bbs) const {
        return "\nNetArea = FSX_DAT\nNetAddress = " + address + "\nNetUplink = " + peer + "\nNetBBSName = " + bbs +
               "\nNetOutbound = " + P("tmp/toss") + "\nNetTossCommand = crashmail SETTINGS " + Prefs() + " TOSSDIR " +
               P("tmp/toss") + " NOSECURITY\nNetMessageBase = " + Base() + "\nNetPacketPassword = pktAB1\n";
    }
};

struct Net {
    std::string base;
    Node a, b;
    Net() {
        char tmpl[] = "/tmp/qaxftn.XXXXXX";
        base = mkdtemp(tmpl);
        a = {base + "/A/", "A", "21:1/100", "21:1/101", FreePort(), 0};
        b = {base + "/B/", "B", "21:1/101", "21:1/100", FreePort(), 0};
        a.peerPort = b.port;
        b.peerPort = a.port;
        a.Lay();
        b.Lay();
    }
    ~Net() {
        a.Stop();
        b.Stop();
        fs::remove_all(base);
    }
};

bool WaitIndex(const Node& n, long long bigger, int ms = 15000) {
    const int64_t end = NowMs() + ms;
    while (NowMs() < end) {
        if (n.IndexSize() > bigger) return true;
        usleep(50000);
    }
    return false;
}

struct WallLine {
    std::string text, attr, writer;
};
std::vector<WallLine> Lines(const std::string& dir) {
    const std::string wall = ReadAll(dir + "QAXLINE.Q22");
    std::vector<WallLine> out;
    for (size_t at = 0; at + kRec <= wall.size(); at += kRec) {
        WallLine l;
        l.text = wall.substr(at, 80).c_str();
        l.attr = wall.substr(at + 80, l.text.size());
        l.writer = wall.substr(at + 160, 26).c_str();
        out.push_back(l);
    }
    return out;
}

// The text on the wall's bottom row, centred, in its colours (a blank's
// foreground is not seen, and not sent).
void ExpectBottomRow(const Terminal& t, const std::string& text, const std::string& attr) {
    const int col = 2 + 39 - int(text.size()) / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        const Cell c = t.At(col + int(i), kBottomRow);
        const int seen = text[i] == ' ' ? 0x70 : 0xFF;
        EXPECT_EQ(c.ch, uint8_t(text[i])) << "char " << i << "\n" << t.Dump();
        EXPECT_EQ(int(c.attr) & seen, int(uint8_t(attr[i])) & seen) << "colour of char " << i;
    }
}

bool RowHas(const Terminal& t, int row, const std::string& s) { return t.Row(row).find(s) != std::string::npos; }

// A caller on the board posts text in light red on blue, then light blue
// on black, as the editor's arrow keys choose them.
void PostColoured(Session& run, const std::string& first, const std::string& second) {
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\x1b[C\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "Post as"); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 20, "Current attribute"); })) << run.term.Dump();
    // Column 32 is the box's C: the blank before it shows no foreground.
    run.Send("\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[A");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.At(32, 20).attr == 0x1C; })) << run.term.Dump();
    run.Send(first);
    if (!second.empty()) {
        run.Send("\x1b[D\x1b[D\x1b[D\x1b[B");
        ASSERT_TRUE(run.WaitFor([&] { return run.term.At(32, 20).attr == 0x09; })) << run.term.Dump();
        run.Send(second);
    }
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(22).rfind(first + second, 0) == 0; })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitFor([&] { return RowHas(run.term, 24, "[ENTER]"); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(15000));
}

// A session that only looks: the wall as it stands once the start has
// received what is new.
void Look(Session& run, const std::string& name) {
    run.StartPty({"--charset", "cp437", "--name", name});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); }, 20000)) << run.term.Dump();
}

#define SKIP_WITHOUT_FTN()                                                              \
    if (!Installed("binkd") || !Installed("crashmail") || !Installed("crashwrite"))     \
    GTEST_SKIP() << "binkd and crashmail are not installed"

TEST(E2eFtn, ALinePostedOnOneBoardArrivesOnTheOtherInItsColoursAndBack) {
    SKIP_WITHOUT_FTN();
    Net net;
    net.a.Start();
    net.b.Start();
    Session boardA(true), boardB(true);
    WriteAll(boardA.dir + "QAXLINE.INI", ReadAll(boardA.dir + "QAXLINE.INI") + net.a.NetKeys("@X0CBoard @X0FA"));
    WriteAll(boardB.dir + "QAXLINE.INI", ReadAll(boardB.dir + "QAXLINE.INI") + net.b.NetKeys("Board B"));

    // A to B.
    const long long indexB = net.b.IndexSize();
    boardA.StartPty({"--charset", "cp437", "--name", "Pat Poster"});
    PostColoured(boardA, "Hello", " world");
    const std::string logA = ReadAll(boardA.dir + "QAXLINE.LOG");
    EXPECT_NE(logA.find("written into NetOutbound as"), std::string::npos) << logA;
    EXPECT_EQ(logA.find("NetTossCommand failed"), std::string::npos) << logA;
    EXPECT_EQ(net.a.Poll(), 0) << ReadAll(net.a.P("log/poll.log"));
    ASSERT_TRUE(WaitIndex(net.b, indexB)) << ReadAll(net.b.P("log/crashmail.log"));
    {
        Session reader(true, boardB);
        Look(reader, "Reader B");
        const std::string attrs = std::string(5, char(0x1C)) + std::string(6, char(0x09));
        ExpectBottomRow(reader.term, "Hello world", attrs);
        reader.Send("\r");
        reader.WaitExit(5000);
    }
    const std::vector<WallLine> wallB = Lines(boardB.dir);
    ASSERT_FALSE(wallB.empty());
    EXPECT_EQ(wallB.back().text, "Hello world");
    EXPECT_EQ(wallB.back().writer, "Pat Poster@Board A");
    // A's own copy came back into A's area; A's wall has the line once.
    {
        Session again(true, boardA);
        Look(again, "Reader A");
        again.Send("\r");
        again.WaitExit(5000);
    }
    int onA = 0;
    for (const WallLine& l : Lines(boardA.dir)) onA += l.text == "Hello world";
    EXPECT_EQ(onA, 1);

    // B to A.
    const long long indexA = net.a.IndexSize();
    Session poster(true, boardB);
    poster.StartPty({"--charset", "cp437", "--name", "Bea Back"});
    PostColoured(poster, "Back at you", "");
    EXPECT_EQ(net.b.Poll(), 0) << ReadAll(net.b.P("log/poll.log"));
    ASSERT_TRUE(WaitIndex(net.a, indexA)) << ReadAll(net.a.P("log/crashmail.log"));
    Session reader(true, boardA);
    Look(reader, "Reader A");
    ExpectBottomRow(reader.term, "Back at you", std::string(11, char(0x1C)));
    reader.Send("\r");
    reader.WaitExit(5000);
    EXPECT_EQ(Lines(boardA.dir).back().writer, "Bea Back@Board B");
}

// Another board's message as crashwrite makes it, with pipe colours; the
// same packet tossed twice; a hostile one: through A's tosser, then
// --net-import.
TEST(E2eFtn, OtherBoardsMessagesArriveOnceInTheirColoursAndAHostileOneSafely) {
    SKIP_WITHOUT_FTN();
    Net net;
    Session boardA(true);
    WriteAll(boardA.dir + "QAXLINE.INI", ReadAll(boardA.dir + "QAXLINE.INI") + net.a.NetKeys("Board A"));
    const std::string write = net.base + "/third";
    fs::create_directories(write);
    WriteAll(net.base + "/body.txt", "Author: Cat Caller\nSource: |09Third |15BBS\nOneliner: |12red |10green |17|14on blue\n");
    ASSERT_EQ(RunProgram({"crashwrite", "DIR", write, "FROMNAME", "Cat Caller", "FROMADDR", "21:1/102", "TONAME",
                          "IBBS1LINE", "SUBJECT", "InterBBS Oneliner", "AREA", "FSX_DAT", "ORIGIN", "Third BBS",
                          "TEXT", net.base + "/body.txt"},
                         net.base + "/write.log"),
              0)
        << ReadAll(net.base + "/write.log");
    // The same packet twice.
    std::string packet;
    for (const auto& e : fs::directory_iterator(write)) packet = e.path().string();
    ASSERT_FALSE(packet.empty());
    const std::string bytes = ReadAll(packet);
    ASSERT_EQ(net.a.Toss(write), 0);
    WriteAll(write + "/00000001.pkt", bytes);
    ASSERT_EQ(net.a.Toss(write), 0);

    // A hostile one from a fourth board: escapes, a 10 kB line, bad codes;
    // and one without an Author.
    OutgoingEcho e;
    ParseFtnAddress("21:1/103", &e.from);
    ParseFtnAddress("21:1/100", &e.to);
    e.area = "FSX_DAT";
    e.fromName = "Mal";
    e.toName = "IBBS1LINE";
    e.subject = "InterBBS Oneliner";
    e.local.tm_year = 126;
    e.local.tm_mday = 1;
    e.serial = 0x77;
    e.tear = "x";
    e.origin = "Bad BBS";
    e.body = "Author: M\x1b[2Jal\rSource: Bad\x07 BBS\rOneliner: \x1b[5mblink|99|3|" + std::string(10000, 'x') + "\r";
    std::vector<uint8_t> hostile = WriteEchoPacket(e);
    e.serial = 0x78;
    e.body = "Source: Bad BBS\rOneliner: nobody wrote this\r";
    std::vector<uint8_t> anonymous = WriteEchoPacket(e);
    WriteAll(write + "/00000002.pkt", std::string(hostile.begin(), hostile.end()));
    WriteAll(write + "/00000003.pkt", std::string(anonymous.begin(), anonymous.end()));
    ASSERT_EQ(net.a.Toss(write), 0) << ReadAll(net.a.P("log/crashmail.log"));

    ASSERT_EQ(RunProgram({QAXLINE_BIN, "--system", boardA.dir, "--net-import"}, net.base + "/import.log"), 0)
        << ReadAll(net.base + "/import.log");
    const std::vector<WallLine> wall = Lines(boardA.dir);
    int cats = 0;
    for (const WallLine& l : wall) cats += l.text == "red green on blue";
    EXPECT_EQ(cats, 1);
    const WallLine& cat = wall[wall.size() - 2];
    EXPECT_EQ(cat.text, "red green on blue");
    EXPECT_EQ(cat.writer, "Cat Caller@Third BBS");
    EXPECT_EQ(cat.attr, std::string(4, char(0x0C)) + std::string(6, char(0x0A)) + std::string(7, char(0x1E)));
    const WallLine& mal = wall.back();
    EXPECT_EQ(mal.text, "[5mblink|3|" + std::string(78 - 11, 'x'));
    EXPECT_EQ(mal.writer, "M[2Jal@Bad BBS");
    const std::string log = ReadAll(boardA.dir + "QAXLINE.LOG");
    EXPECT_NE(log.find("is no oneliner (no Author or no text): skipped"), std::string::npos) << log;

    // On the screen: the colours, and nothing the escapes would do.
    Session reader(true, boardA);
    Look(reader, "Reader A");
    ExpectBottomRow(reader.term, mal.text, std::string(mal.text.size(), char(0x07)));
    const std::string catAttrs = cat.attr;
    const int col = 2 + 39 - int(cat.text.size()) / 2;
    for (size_t i = 0; i < cat.text.size(); i++)
        EXPECT_EQ(int(reader.term.At(col + int(i), kBottomRow - 1).attr), int(uint8_t(catAttrs[i]))) << i;
    reader.Send("\r");
    reader.WaitExit(5000);
}

// The link that can't send keeps the caller's line and says why.
TEST(E2eFtn, AnOutboundThatCantBeWrittenOrAFailingTossKeepsTheLine) {
    SKIP_WITHOUT_FTN();
    Net net;
    struct Case {
        const char* what;
        std::string keys;
        const char* logged;
    } cases[] = {
        {"no outbound", "\nNetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\nNetBBSName = A\n"
                        "NetOutbound = " + net.base + "/missing\nNetMode = send\n",
         "can't write the packet of line"},
        {"a failing toss", "\nNetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\nNetBBSName = A\n"
                           "NetOutbound = " + net.a.P("tmp/toss") + "\nNetTossCommand = crashmail SETTINGS " +
                           net.base + "/none.prefs TOSSDIR " + net.a.P("tmp/toss") + " NOSECURITY\nNetMode = send\n",
         "NetTossCommand failed: crashmail exited with status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session board(true);
        WriteAll(board.dir + "QAXLINE.INI", ReadAll(board.dir + "QAXLINE.INI") + c.keys);
        board.StartPty({"--charset", "cp437", "--name", "Kit Keeper"});
        PostColoured(board, "Still here", "");
        EXPECT_EQ(Lines(board.dir).back().text, "Still here");
        const std::string log = ReadAll(board.dir + "QAXLINE.LOG");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

}  // namespace
