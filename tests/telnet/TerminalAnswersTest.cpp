// What a telnet client tells of its terminal when asked: a scripted peer
// answers TTYPE, NEW-ENVIRON and CHARSET (or refuses, or says nothing), and
// the server's questions and answers are checked byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/telnet/Telnet.h"

namespace {

constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT_ = '\xfe', SB = '\xfa', SE = '\xf0';
constexpr char TTYPE = 24, ENVIRON = 39, CHARSET = 42;
constexpr char IS = 0, SEND = 1, VAR = 0, VALUE = 1, ESC = 2, USERVAR = 3;
constexpr char REQUEST = 1, ACCEPTED = 2, REJECTED = 3;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }
std::string Sb(char option, const std::string& body) { return S({IAC, SB, option}) + body + S({IAC, SE}); }

bool Capture(void* context, const uint8_t* bytes, size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

struct Server {
    std::string sent;
    TelnetConn conn;
    Server() {
        EXPECT_TRUE(TelnetInit(&conn, Capture, &sent));
        TelnetStart(&conn, false);
        sent.clear();
    }
    ~Server() { TelnetFree(&conn); }
    // What the server sent in answer to the peer's bytes (no data comes out of them).
    std::string Answer(const std::string& in) {
        sent.clear();
        std::vector<uint8_t> out(in.size() + 1);
        EXPECT_EQ(TelnetReceive(&conn, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(), out.size()),
                  0u);
        return sent;
    }
};

const std::string kAsk = S({IAC, DO, TTYPE, IAC, DO, ENVIRON, IAC, DO, CHARSET});
const std::string kEnvSend = Sb(ENVIRON, S({SEND, VAR}) + "LC_ALL" + S({VAR}) + "LC_CTYPE" + S({VAR}) + "LANG" +
                                              S({USERVAR}) + "LC_ALL" + S({USERVAR}) + "LC_CTYPE" + S({USERVAR}) + "LANG");
const std::string kCharsetRequest = Sb(CHARSET, S({REQUEST}) + ";UTF-8;IBM437;CP437");
const std::string kTypeSend = Sb(TTYPE, S({SEND}));
const std::string kRefuseAll = S({IAC, WONT, TTYPE, IAC, WONT, ENVIRON, IAC, WONT, CHARSET});

TEST(TelnetTerminal, AskingSendsTheThreeQuestions) {
    Server s;
    s.sent.clear();
    TelnetAskTerminal(&s.conn);
    EXPECT_EQ(s.sent, kAsk);
    const TelnetTerminal& t = s.conn.terminal;
    EXPECT_EQ(t.charset, TelnetWaiting);
    EXPECT_EQ(t.environ, TelnetWaiting);
    EXPECT_EQ(t.termType, TelnetWaiting);
    s.sent.clear();
    TelnetAskTerminal(&s.conn);   // asked once
    EXPECT_EQ(s.sent, "");
}

// Each exchange: what the peer sends, what the server answers.
struct Step {
    std::string peer, server;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    uint8_t charset, environ, termType;
    std::string charsetName = "", lcAll = "", lcCtype = "", lang = "";
    std::vector<std::string> termTypes = {};
};

TEST(TelnetTerminal, ScriptedPeers) {
    const Case cases[] = {
        {"refuses everything", {{kRefuseAll, ""}}, TelnetRefused, TelnetRefused, TelnetRefused},
        {"says nothing", {}, TelnetWaiting, TelnetWaiting, TelnetWaiting},
        {"CHARSET accepted UTF-8",
         {{S({IAC, WONT, TTYPE, IAC, WONT, ENVIRON, IAC, WILL, CHARSET}), kCharsetRequest},
          {Sb(CHARSET, S({ACCEPTED}) + "UTF-8"), ""}},
         TelnetAnswered, TelnetRefused, TelnetRefused, "UTF-8"},
        {"CHARSET accepted IBM437, agreed by DO",
         {{S({IAC, DO, CHARSET}), S({IAC, WILL, CHARSET}) + kCharsetRequest}, {Sb(CHARSET, S({ACCEPTED}) + "IBM437"), ""}},
         TelnetAnswered, TelnetWaiting, TelnetWaiting, "IBM437"},
        {"CHARSET rejected",
         {{S({IAC, WILL, CHARSET}), kCharsetRequest}, {Sb(CHARSET, S({REJECTED})), ""}},
         TelnetRefused, TelnetWaiting, TelnetWaiting},
        {"a late WONT after the request changes nothing",
         {{S({IAC, WILL, CHARSET}), kCharsetRequest}, {S({IAC, WONT, CHARSET}), S({IAC, DONT_, CHARSET})}},
         TelnetWaiting, TelnetWaiting, TelnetWaiting},
        {"the client's own REQUEST: UTF-8 taken before CP437",
         {{S({IAC, WILL, CHARSET}), kCharsetRequest},
          {Sb(CHARSET, S({REQUEST}) + " ISO-8859-1 cp437 utf-8"), Sb(CHARSET, S({ACCEPTED}) + "utf-8")},
          {Sb(CHARSET, S({ACCEPTED}) + "IBM437"), ""}},   // the first answer stands
         TelnetAnswered, TelnetWaiting, TelnetWaiting, "utf-8"},
        {"the client's own REQUEST with a translation table version",
         {{Sb(CHARSET, S({REQUEST}) + "[TTABLE ]\x01;KOI8-R;437"), Sb(CHARSET, S({ACCEPTED}) + "437")}},
         TelnetAnswered, TelnetWaiting, TelnetWaiting, "437"},
        {"the client's own REQUEST of nothing we take",
         {{Sb(CHARSET, S({REQUEST}) + ";KOI8-R;ISO-8859-1"), Sb(CHARSET, S({REJECTED}))}},
         TelnetRefused, TelnetWaiting, TelnetWaiting},
        {"NEW-ENVIRON with LANG",
         {{S({IAC, WILL, ENVIRON}), kEnvSend},
          {Sb(ENVIRON, S({IS, VAR}) + "USER" + S({VALUE}) + "ann" + S({USERVAR}) + "LANG" + S({VALUE}) + "de_DE.UTF-8" +
                           S({USERVAR}) + "LC_ALL" + S({VAR}) + "LC_CTYPE" + S({VALUE})),
           ""}},
         TelnetWaiting, TelnetAnswered, TelnetWaiting, "", "", "", "de_DE.UTF-8"},
        {"NEW-ENVIRON values escaped, control bytes kept as '?'",
         {{S({IAC, WILL, ENVIRON}), kEnvSend},
          {Sb(ENVIRON, S({IS, VAR}) + "LC_" + S({ESC}) + "ALL" + S({VALUE}) + "C." + S({ESC, VALUE}) + "x" +
                           S({VAR}) + "LC_CTYPE" + S({VALUE}) + "UTF-8"),
           ""}},
         TelnetWaiting, TelnetAnswered, TelnetWaiting, "", "C.?x", "UTF-8", ""},
        {"NEW-ENVIRON answered with no variable",
         {{S({IAC, WILL, ENVIRON}), kEnvSend}, {Sb(ENVIRON, S({IS})), ""}},
         TelnetWaiting, TelnetAnswered, TelnetWaiting},
        {"terminal types until one comes again",
         {{S({IAC, WILL, TTYPE}), kTypeSend},
          {Sb(TTYPE, S({IS}) + "SyncTERM"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "ANSI-BBS"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "ansi-bbs"), ""}},
         TelnetWaiting, TelnetWaiting, TelnetAnswered, "", "", "", "", {"SyncTERM", "ANSI-BBS"}},
        {"terminal types, the list started over",
         {{S({IAC, WILL, TTYPE}), kTypeSend},
          {Sb(TTYPE, S({IS}) + "MUDLET"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "XTERM"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "MUDLET"), ""}},
         TelnetWaiting, TelnetWaiting, TelnetAnswered, "", "", "", "", {"MUDLET", "XTERM"}},
        {"terminal types, at most four",
         {{S({IAC, WILL, TTYPE}), kTypeSend},
          {Sb(TTYPE, S({IS}) + "a"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "b"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "c"), kTypeSend},
          {Sb(TTYPE, S({IS}) + "d\x1b[2J"), ""},
          {Sb(TTYPE, S({IS}) + "e"), ""}},
         TelnetWaiting, TelnetWaiting, TelnetAnswered, "", "", "", "", {"a", "b", "c", "d?[2J"}},
        {"a terminal type not asked for is not taken",
         {{Sb(TTYPE, S({IS}) + "VT100"), ""}, {kRefuseAll, ""}},
         TelnetRefused, TelnetRefused, TelnetRefused},
        {"a long name is cut",
         {{S({IAC, WILL, TTYPE}), kTypeSend}, {Sb(TTYPE, S({IS}) + std::string(60, 'x')), kTypeSend},
          {S({IAC, WONT, TTYPE}), S({IAC, DONT_, TTYPE})}},
         TelnetWaiting, TelnetWaiting, TelnetAnswered, "", "", "", "", {std::string(TelnetNameMax, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server s;
        TelnetAskTerminal(&s.conn);
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(s.Answer(c.steps[i].peer), c.steps[i].server) << i;
        const TelnetTerminal& t = s.conn.terminal;
        EXPECT_EQ(t.charset, c.charset);
        EXPECT_EQ(t.environ, c.environ);
        EXPECT_EQ(t.termType, c.termType);
        EXPECT_EQ(std::string(t.charsetName), c.charsetName);
        EXPECT_EQ(std::string(t.lcAll), c.lcAll);
        EXPECT_EQ(std::string(t.lcCtype), c.lcCtype);
        EXPECT_EQ(std::string(t.lang), c.lang);
        std::vector<std::string> names(t.termTypes, t.termTypes + t.termTypeCount);
        EXPECT_EQ(names, c.termTypes);
    }
}

// Without the questions the server asks nothing more than before and takes
// no character set a client's REQUEST offers but one the host allows.
TEST(TelnetTerminal, NotAskingAndAFixedCharacterSet) {
    Server s;
    EXPECT_EQ(s.Answer(S({IAC, WILL, ENVIRON, IAC, WILL, CHARSET})), S({IAC, DO, ENVIRON, IAC, DO, CHARSET}));
    s.conn.charsetsTaken = TelnetCharsetCp437;
    EXPECT_EQ(s.Answer(Sb(CHARSET, S({REQUEST}) + ";UTF-8")), Sb(CHARSET, S({REJECTED})));
    EXPECT_EQ(s.Answer(Sb(CHARSET, S({REQUEST}) + ";UTF-8;CP437")), Sb(CHARSET, S({ACCEPTED}) + "CP437"));
    EXPECT_EQ(s.conn.terminal.charset, TelnetUnasked);
}

TEST(TelnetTerminal, CharsetNames) {
    const struct {
        const char* name;
        TelnetCharset kind;
    } cases[] = {
        {"UTF-8", TelnetCharsetUtf8}, {"utf8", TelnetCharsetUtf8},    {"Utf-8", TelnetCharsetUtf8},
        {"IBM437", TelnetCharsetCp437}, {"cp437", TelnetCharsetCp437}, {"437", TelnetCharsetCp437},
        {"csPC8CodePage437", TelnetCharsetCp437}, {"ISO-8859-1", TelnetCharsetOther}, {"UTF-16", TelnetCharsetOther},
        {"", TelnetCharsetOther}, {"UTF-8x", TelnetCharsetOther},
    };
    for (const auto& c : cases) EXPECT_EQ(TelnetCharsetKind(c.name, std::strlen(c.name)), c.kind) << c.name;
}

}  // namespace
