// Finding the caller's character set: what the telnet client says and the
// cursor probe, on the host's clock as a test sets it, and on a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/terminal/TermCharset.h"
#include "host/terminal/Terminal.h"

namespace {

TEST(TermCharsetNames, Locales) {
    const struct {
        const char* value;
        int charset;
    } cases[] = {
        {"de_DE.UTF-8", TermUtf8}, {"en_US.utf8", TermUtf8},       {"C.UTF-8", TermUtf8},
        {"sr_RS.UTF-8@latin", TermUtf8}, {"UTF-8", TermUtf8},       // as macOS sets LC_CTYPE
        {"en_US.ISO-8859-1", TermCp437NoC1}, {"ru_RU.KOI8-R", TermCp437NoC1}, {"en_US.IBM437", TermCp437},
        {"C", -1}, {"POSIX", -1}, {"de_DE", -1}, {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(TermCharsetOfLocale(c.value), c.charset) << c.value;
}

TEST(TermCharsetNames, TerminalTypes) {
    const struct {
        const char* name;
        int charset;
    } cases[] = {
        {"ANSI", TermCp437},     {"ansi-bbs", TermCp437},      {"SyncTERM", TermCp437}, {"PC-ANSI", TermCp437},
        {"NetRunner", TermCp437}, {"XTERM", TermUtf8},         {"xterm-256color", TermUtf8},
        {"screen.xterm-256color", TermUtf8}, {"tmux-256color", TermUtf8}, {"rxvt-unicode-256color", TermUtf8},
        {"MTTS 141", TermUtf8},  {"MTTS 137", TermCp437NoC1},      {"MTTS x", -1},          {"VT100", -1},
        {"linux", -1},           {"dumb", -1},                 {"rxvt", -1},            {"ANSI-TRUECOLOR", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(TermCharsetOfTermType(c.name), c.charset) << c.name;
}

// Only a terminal known to erase in its colour is sent a coloured erase.
TEST(TermCharsetNames, TerminalsThatEraseInTheirColour) {
    TelnetTerminal plain{}, screen{};
    screen.termTypeCount = 2;
    std::strcpy(screen.termTypes[0], "SCREEN.xterm-256color");
    std::strcpy(screen.termTypes[1], "xterm");
    const struct {
        TermCharset charset;
        const TelnetTerminal* telnet;
        const char* term;
        bool erases;
    } cases[] = {
        {TermUtf8, &plain, nullptr, true},          {TermUtf8, nullptr, "xterm-256color", true},
        {TermUtf8, nullptr, nullptr, true},         {TermUtf8, &screen, nullptr, false},
        {TermUtf8, nullptr, "screen-256color", false}, {TermCp437, &plain, nullptr, false},
        {TermCp437NoC1, nullptr, "xterm", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TermErasesInColour(c.charset, c.telnet, c.term), c.erases)
            << int(c.charset) << " " << (c.telnet ? "telnet" : "") << " " << (c.term ? c.term : "");
}

// Something that happens during the search: the telnet client's answers
// change, or bytes come from the caller.
struct Event {
    int64_t atMs;
    std::function<void(TelnetTerminal*)> tell;
    std::string input;
};

struct Outcome {
    TermCharsetSearch search;
    std::string sent;
    std::vector<int64_t> wakes;   // when the search was stepped
};

// Runs a search from 0 ms, stepping it at each event and whenever the wait
// it asked for runs out, as the host's loop does.
Outcome Drive(bool telnet, const std::vector<Event>& events) {
    Outcome o;
    TelnetTerminal told{};
    if (telnet) told.charset = told.environ = told.termType = TelnetWaiting;
    TermCharsetStart(&o.search, telnet, 0);
    int64_t now = 0;
    size_t next = 0;
    for (int steps = 0; steps < 100; ++steps) {
        o.wakes.push_back(now);
        const int wait = TermCharsetStep(&o.search, telnet ? &told : nullptr, now, &o.sent);
        if (wait < 0) break;
        EXPECT_GT(wait, 0);
        const int64_t until = now + wait;
        if (next < events.size() && events[next].atMs <= until) {
            now = events[next].atMs;
            if (events[next].tell) events[next].tell(&told);
            TermCharsetInput(&o.search, reinterpret_cast<const uint8_t*>(events[next].input.data()),
                             events[next].input.size());
            ++next;
        } else {
            now = until;
        }
    }
    EXPECT_EQ(o.search.phase, TermCharsetFoundPhase);
    return o;
}

void Refuse(TelnetTerminal* t) { t->charset = t->environ = t->termType = TelnetRefused; }

// A client that refuses CHARSET and tells a LANG (none when "") and one
// terminal type.
std::function<void(TelnetTerminal*)> Tells(const char* lang, const char* termType) {
    return [=](TelnetTerminal* t) {
        Refuse(t);
        if (*lang) {
            t->environ = TelnetAnswered;
            std::strcpy(t->lang, lang);
        }
        t->termType = TelnetAnswered;
        t->termTypeCount = 1;
        std::strcpy(t->termTypes[0], termType);
    };
}

const std::string kProbe = TerminalCharsetProbe;
const std::string kProbeAndClear = kProbe + TerminalCharsetProbeClear;

TEST(TermCharsetSearch, EachWayItEnds) {
    const struct Case {
        const char* what;
        bool telnet;
        std::vector<Event> events;
        TermCharset charset;
        int64_t foundMs;
        std::string how, sent, typed;
    } cases[] = {
        {"a terminal that moved one column", false, {{4, nullptr, "\x1b[1;2R"}}, TermUtf8, 4,
         "the cursor probe moved 1 column", kProbeAndClear, ""},
        {"a terminal that moved two", false, {{6, nullptr, "\x1b[24;3R"}}, TermCp437NoC1, 6,
         "the cursor probe moved 2 columns", kProbeAndClear, ""},
        {"a terminal that drew nothing", false, {{6, nullptr, "\x1b[3;1R"}}, TermCp437NoC1, 6,
         "the cursor probe moved 0 columns", kProbeAndClear, ""},
        {"no answer: CP437 at the limit", false, {}, TermCp437NoC1, TerminalCharsetWaitMs, "no answer to the cursor probe",
         kProbeAndClear, ""},
        {"an answer after the limit comes too late", false, {{TerminalCharsetWaitMs + 1, nullptr, "\x1b[1;2R"}},
         TermCp437NoC1, TerminalCharsetWaitMs, "no answer to the cursor probe", kProbeAndClear, ""},
        {"keys typed around the answer are kept", false,
         {{2, nullptr, "a\x1b"}, {3, nullptr, "x\x1b[1;"}, {5, nullptr, "2Rb\x1b[A"}}, TermUtf8, 5,
         "the cursor probe moved 1 column", kProbeAndClear, "a\x1bxb\x1b[A"},
        {"a report broken off is typed", false, {{2, nullptr, "\x1b[12;q"}, {9, nullptr, "\x1b[2;2R"}}, TermUtf8, 9,
         "the cursor probe moved 1 column", kProbeAndClear, "\x1b[12;q"},
        {"telnet CHARSET", true,
         {{30, [](TelnetTerminal* t) {
               t->charset = TelnetAnswered;
               std::strcpy(t->charsetName, "UTF-8");
           }, ""}},
         TermUtf8, 30, "telnet CHARSET accepted UTF-8", "", ""},
        {"telnet CHARSET trusted over the terminal type", true,
         {{10, [](TelnetTerminal* t) {
               t->termType = TelnetAnswered;
               t->termTypeCount = 1;
               std::strcpy(t->termTypes[0], "xterm");
           }, ""},
          {20, [](TelnetTerminal* t) {
               t->environ = TelnetRefused;
               t->charset = TelnetAnswered;
               std::strcpy(t->charsetName, "IBM437");
           }, ""}},
         TermCp437, 20, "telnet CHARSET accepted IBM437", "", ""},
        {"telnet NEW-ENVIRON: LC_ALL before LANG", true,
         {{15, [](TelnetTerminal* t) {
               t->charset = TelnetRefused;
               t->environ = TelnetAnswered;
               std::strcpy(t->lang, "en_US.ISO-8859-1");
               std::strcpy(t->lcAll, "de_DE.UTF-8");
           }, ""}},
         TermUtf8, 15, "telnet NEW-ENVIRON LC_ALL=de_DE.UTF-8", "", ""},
        {"telnet NEW-ENVIRON names no codeset, the terminal type decides", true,
         {{15, [](TelnetTerminal* t) {
               Refuse(t);
               t->environ = TelnetAnswered;
               std::strcpy(t->lang, "C");
               t->termType = TelnetAnswered;
               t->termTypeCount = 2;
               std::strcpy(t->termTypes[0], "MUDLET");
               std::strcpy(t->termTypes[1], "ANSI-BBS");
           }, ""}},
         TermCp437, 15, "telnet terminal type ANSI-BBS", "", ""},
        // A set that is only "not UTF-8" is drawn with 0x80-0x9F plain, but
        // on a terminal named as a BBS terminal program.
        {"telnet NEW-ENVIRON names Latin-1", true, {{15, Tells("en_US.ISO-8859-1", "XTERM"), ""}}, TermCp437NoC1,
         15, "telnet NEW-ENVIRON LANG=en_US.ISO-8859-1", "", ""},
        {"telnet NEW-ENVIRON names Latin-1 on a BBS terminal program", true,
         {{15, Tells("en_US.ISO-8859-1", "SyncTERM"), ""}}, TermCp437, 15,
         "telnet NEW-ENVIRON LANG=en_US.ISO-8859-1", "", ""},
        {"a MUD client's MTTS without UTF-8", true, {{15, Tells("", "MTTS 137"), ""}}, TermCp437NoC1, 15,
         "telnet terminal type MTTS 137", "", ""},
        {"telnet says nothing of use: the probe", true, {{8, Refuse, ""}, {12, nullptr, "\x1b[1;2R"}}, TermUtf8, 12,
         "the cursor probe moved 1 column", kProbeAndClear, ""},
        {"a telnet client that answers nothing waits no longer than the limit", true, {}, TermCp437NoC1,
         TerminalCharsetWaitMs, "no answer to the cursor probe", kProbeAndClear, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = Drive(c.telnet, c.events);
        EXPECT_EQ(o.search.charset, c.charset);
        EXPECT_EQ(o.search.foundMs, c.foundMs);
        EXPECT_EQ(o.search.how, c.how);
        EXPECT_EQ(o.sent, c.sent);
        EXPECT_EQ(o.search.typed, c.typed);
        for (int64_t at : o.wakes) EXPECT_LE(at, TerminalCharsetWaitMs);
    }
    // The telnet answers are waited for their share of the time, then the probe has the rest.
    Outcome late = Drive(true, {});
    EXPECT_EQ(late.wakes, (std::vector<int64_t>{0, TerminalCharsetTelnetWaitMs, TerminalCharsetWaitMs}));
    EXPECT_EQ(TermCharsetLogText(late.search),
              "QAXLine : Character set CP437 after 1500 ms: no answer to the cursor probe; bytes 0x80-0x9F as plain "
              "characters");
}

// A flood meanwhile: its first bytes are kept, in order, up to the bound;
// the report behind them is found all the same.
TEST(TermCharsetSearch, AFloodKeepsItsFirstBytesAndTheReportBehindIt) {
    std::string flood;
    for (size_t i = 0; flood.size() < TermCharsetTypedMax + 1000; ++i) flood += char('a' + i % 26);
    const Outcome o = Drive(false, {{10, nullptr, flood + "\x1b[3;2Rz"}});
    EXPECT_EQ(o.search.column, 2);
    EXPECT_EQ(o.search.charset, TermUtf8);
    EXPECT_EQ(o.search.typed, flood.substr(0, TermCharsetTypedMax));
    EXPECT_TRUE(o.search.typedDropped);
    const Outcome small = Drive(false, {{10, nullptr, "ab\x1b[3;2Rz"}});
    EXPECT_EQ(small.search.typed, "abz");
    EXPECT_FALSE(small.search.typedDropped);
}

// The host's own search on a pipe: the caller's answers are there before
// the questions go out, as a terminal's would be on a slow line.
class TermCharsetHost : public ::testing::Test {
  protected:
    int toHost[2] = {-1, -1}, fromHost[2] = {-1, -1};
    std::string dir;
    static std::string line;
    static void Find() { line = TerminalFindCharset(); }

    void SetUp() override {
        ASSERT_EQ(pipe(toHost), 0);
        ASSERT_EQ(pipe(fromHost), 0);
        fcntl(fromHost[0], F_SETFL, O_NONBLOCK);
        char tmpl[] = "/tmp/qaxcharset.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        line.clear();
    }
    void TearDown() override {
        TerminalClose();
        for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]})
            if (fd >= 0) close(fd);
        std::filesystem::remove_all(dir);
    }
    void Open(bool telnet, bool find = true) {
        TerminalConfig c;
        c.systemDir = c.screensDir = dir;
        c.logPath = dir + "TEST.LOG";
        c.link = TermLinkStdio;
        c.inFd = toHost[0];
        c.outFd = fromHost[1];
        c.telnet = telnet;
        c.charsetAuto = find;
        std::string error;
        ASSERT_TRUE(TerminalOpen(c, &error)) << error;
        Sent();
    }
    void Send(const std::string& bytes) { ASSERT_EQ(write(toHost[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    std::string Sent() {
        std::string s;
        char buf[4096];
        for (ssize_t n; (n = read(fromHost[0], buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
        return s;
    }
    // The keys the plug-in gets next.
    std::string Keys(int n) {
        std::string keys;
        HostRegs r{};
        for (int polls = 0; polls < 200 + n && int(keys.size()) < n; ++polls) {
            HostSoftwareInterrupt(0x28, &r, &r);
            if (uint8_t c = HostPollKey()) keys += char(c);
        }
        return keys;
    }
};
std::string TermCharsetHost::line;

constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', SB = '\xfa', SE = '\xf0';

TEST_F(TermCharsetHost, AProbeAnsweredAndTheKeysTypedMeanwhile) {
    Open(false);
    Send("n\x1b[7;2R\xC3\xAF");   // n, the report, then ï: read as UTF-8 once UTF-8 is found
    EXPECT_FALSE(TerminalCall(Find));
    EXPECT_EQ(Sent(), kProbeAndClear);
    EXPECT_NE(line.find("QAXLine : Character set UTF-8 after "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms: the cursor probe moved 1 column"), std::string::npos) << line;
    EXPECT_EQ(Keys(2), "n\x8b");
    HostPutChar(0xC9);   // and draws in it
    HostRegs r{};
    HostSoftwareInterrupt(0x28, &r, &r);
    HostPollKey();
    EXPECT_NE(Sent().find("\xE2\x95\x94"), std::string::npos);   // ╔
}

TEST_F(TermCharsetHost, TelnetClientAcceptsUtf8) {
    Open(true);
    std::string peer = {IAC, WONT, 24, IAC, WONT, 39, IAC, WILL, 42};
    peer += std::string{IAC, SB, 42, 2} + "UTF-8" + std::string{IAC, SE} + "hi";
    Send(peer);
    EXPECT_FALSE(TerminalCall(Find));
    const std::string sent = Sent();
    EXPECT_EQ(sent.find("\x1b[6n"), std::string::npos);   // no probe was needed
    EXPECT_NE(sent.find(std::string{IAC, SB, 42, 1} + ";UTF-8;IBM437;CP437"), std::string::npos);
    EXPECT_NE(line.find("UTF-8 after "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms: telnet CHARSET accepted UTF-8"), std::string::npos) << line;
    EXPECT_EQ(Keys(2), "hi");
}

// A character set given is the only one a client's own CHARSET request gets.
TEST_F(TermCharsetHost, AGivenCharacterSetIsTheOneAClientGets) {
    Open(true, false);
    Send(std::string{IAC, SB, 42, 1} + ";UTF-8;IBM437" + std::string{IAC, SE});
    HostRegs r{};
    HostSoftwareInterrupt(0x28, &r, &r);
    HostPollKey();
    const std::string accepted = std::string{IAC, SB, 42, 2} + "IBM437" + std::string{IAC, SE};
    EXPECT_EQ(Sent(), accepted);
}

// Keys typed ahead meanwhile: the first TerminalTypeAheadMax of them reach
// the plug-in, in order; the rest is dropped, and the log says so once.
TEST_F(TermCharsetHost, AFloodMeanwhileLeavesTheFirstKeysInOrder) {
    Open(false);
    std::string flood;
    for (size_t i = 0; flood.size() < 3 * TerminalTypeAheadMax; ++i) flood += char('a' + i % 26);
    Send(flood + "\x1b[7;2R");
    EXPECT_FALSE(TerminalCall(Find));
    EXPECT_EQ(Keys(int(TerminalTypeAheadMax)), flood.substr(0, TerminalTypeAheadMax));
    EXPECT_EQ(HostPollKey(), 0);   // nothing more waits (and no wait for it)
    Send("q");
    EXPECT_EQ(Keys(1), "q");
    std::ifstream in(dir + "TEST.LOG");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("QAXLine : the caller typed more than 1024 keys ahead, the rest was dropped\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(TermCharsetHost, AHangUpMeanwhileEndsTheRun) {
    Open(false);
    close(toHost[1]);
    toHost[1] = -1;
    EXPECT_TRUE(TerminalCall(Find));
    EXPECT_EQ(TerminalEndReason(), HostEndHangUp);
    EXPECT_EQ(line, "");
}

}  // namespace
