// The server side of a telnet connection, against byte streams and against
// a libtelnet client.
#include <gtest/gtest.h>

#include <stddef.h>
#include <libtelnet.h>

#include <string>
#include <vector>

#include "host/telnet/Telnet.h"

namespace {

constexpr char IAC = '\xff', WILL = '\xfb', DO = '\xfd', SB = '\xfa', SE = '\xf0', NOP = '\xf1';
constexpr char ECHO_ = 1, SGA = 3, BINARY = 0, NAWS = 31, TTYPE = 24;

struct Wire {
    std::string sent;
    bool fail = false;
};

bool Capture(void* context, const uint8_t* bytes, size_t n) {
    auto* w = static_cast<Wire*>(context);
    if (w->fail) return false;
    w->sent.append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

struct Server {
    Wire wire;
    TelnetConn conn;
    Server() { EXPECT_TRUE(TelnetInit(&conn, Capture, &wire)); }
    ~Server() { TelnetFree(&conn); }
    std::string Receive(const std::string& in) {
        std::vector<uint8_t> out(in.size() + 1);
        size_t n = TelnetReceive(&conn, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(), out.size());
        return std::string(out.begin(), out.begin() + long(n));
    }
};

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

TEST(Telnet, StartOffersEchoSgaBinaryAndAsksForTheWindowSize) {
    Server s;
    EXPECT_EQ(s.wire.sent, "");   // nothing before the start
    TelnetStart(&s.conn, false);
    EXPECT_EQ(s.wire.sent, S({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY,
                              IAC, DO, SGA, IAC, DO, NAWS}));
    Server t;
    TelnetStart(&t.conn, true);
    EXPECT_EQ(t.wire.sent.substr(18), S({IAC, DO, TTYPE}));
}

TEST(Telnet, EnterAsCrNulOrCrLfComesOutAsOneCr) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string data;
    };
    const Case cases[] = {
        {"CR NUL", {std::string("ab\r\0cd", 6)}, "ab\rcd"},
        {"CR LF", {"ab\r\ncd"}, "ab\rcd"},
        {"lone CR", {"ab\rcd"}, "ab\rcd"},
        {"lone LF", {"ab\ncd"}, "ab\ncd"},
        {"CR, then NUL in the next read", {"ab\r", std::string("\0cd", 3)}, "ab\rcd"},
        {"CR, then LF in the next read", {"ab\r", "\ncd"}, "ab\rcd"},
        {"CR, then another key in the next read", {"ab\r", "x"}, "ab\rx"},
        {"two Enters", {std::string("\r\0\r\n", 4)}, "\r\r"},
        {"CR LF LF", {"\r\n\n"}, "\r\n"},
        {"CR CR NUL", {std::string("\r\r\0", 3)}, "\r\r"},
        {"NUL not after CR stays", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
        {"IAC IAC is one 0xFF", {S({'a', IAC, IAC, 'b'})}, "a\xff" "b"},
        {"IAC IAC split over reads", {S({'a', IAC}), S({IAC, 'b'})}, "a\xff" "b"},
        {"NUL after 0xFF data stays", {S({IAC, IAC, '\0'})}, S({IAC, '\0'})},
        {"command between CR and NUL", {S({'\r', IAC, NOP, '\0', 'z'})}, "\rz"},
        {"negotiation inside data is not data", {S({'a', IAC, WILL, NAWS, 'b'})}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server s;
        std::string got;
        for (const auto& r : c.reads) got += s.Receive(r);
        EXPECT_EQ(got, c.data);
    }
}

TEST(Telnet, AnUnaskedCompressionStartLeavesTheInputPlain) {
    constexpr char COMPRESS2 = 86;
    const std::vector<std::string> cases[] = {
        {S({IAC, SB, COMPRESS2, IAC, SE}) + "ab\r\n"},
        {S({IAC, SB}), S({COMPRESS2, IAC, SE, 'a'}), "b\r\n"},
        // libtelnet ends a broken subnegotiation at IAC SB and starts another.
        {S({IAC, SB, 1, 'x', IAC, SB, COMPRESS2, IAC, SE}) + "ab\r\n"},
        {S({IAC, SB, 1, IAC, IAC, IAC, SB, COMPRESS2, IAC, SE}) + "ab\r\n"},
    };
    for (const auto& reads : cases) {
        SCOPED_TRACE(reads.size());
        Server s;
        TelnetStart(&s.conn, false);
        std::string got;
        for (const auto& r : reads) got += s.Receive(r);
        EXPECT_EQ(got, "ab\r");
    }
}

// The same bytes give the same data whatever reads they come in: a
// subnegotiation broken by IAC and another byte is dropped there and that
// byte read as a command; one that never ends is dropped at its limit and
// what follows is data.
TEST(Telnet, BrokenSubnegotiationsGiveTheSameDataWhateverTheReads) {
    const std::string tooLong(TelnetSubnegotiationMax, 'x');
    struct Case {
        const char* what;
        std::string in, data;
    };
    const Case cases[] = {
        // NEW-ENVIRON broken by IAC NUL; FA 56 is data then, IAC 23 a command,
        // and the last IAC takes the B for its command.
        {"a caller's name with a broken NEW-ENVIRON",
         "Ann" + S({IAC, SB, 39, 1, IAC, 0, SB, 86, IAC, 0x23, '\x81', SB, IAC}) + "Bob\r",
         "Ann\xfa\x56\x81\xfa" "ob\r"},
        {"broken by a negotiation", S({'a', IAC, SB, NAWS, 0, IAC, WILL, SGA, 'b'}), "ab"},
        {"broken by IAC SB: the second one counts", S({IAC, SB, 1, 'x', IAC, SB, TTYPE, 0, 'y', IAC, SE, 'z'}), "z"},
        {"as long as it may be", S({IAC, SB, TTYPE}) + tooLong + S({IAC, SE, 'z'}), "z"},
        {"longer: dropped at the limit", S({IAC, SB, TTYPE}) + tooLong + "ab" + S({IAC, SE}) + "c", "abc"},
        {"a doubled 0xFF counts two", S({IAC, SB, TTYPE}) + tooLong.substr(1) + S({IAC, IAC, 'a'}), S({IAC, 'a'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server whole;
        EXPECT_EQ(whole.Receive(c.in), c.data);
        Server bytes;
        std::string got;
        for (char b : c.in) got += bytes.Receive(std::string(1, b));
        EXPECT_EQ(got, c.data);
        EXPECT_EQ(bytes.wire.sent, whole.wire.sent);
    }
}

// The window size the client reports (asked for at the start, as clients
// expect) is taken off the input, whole or split over reads, and gets no answer.
TEST(Telnet, WindowSizeReportsAreNoDataAndGetNoAnswer) {
    Server s;
    TelnetStart(&s.conn, false);
    s.wire.sent.clear();
    EXPECT_EQ(s.Receive(S({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE})), "");
    // 255 is sent doubled inside the subnegotiation; split over reads.
    std::string got = s.Receive(S({'x', IAC, SB, NAWS, 1, IAC}));
    got += s.Receive(S({IAC, 0, 50, IAC, SE, 'y'}));
    EXPECT_EQ(got, "xy");
    // A report of the wrong length likewise.
    EXPECT_EQ(s.Receive(S({IAC, SB, NAWS, 0, 90, 0, IAC, SE}) + "z"), "z");
    EXPECT_EQ(s.wire.sent, "");
}

TEST(Telnet, SendDoublesIacAndReportsAFailedWrite) {
    Server s;
    const uint8_t data[] = {'a', 0xFF, 'b', 0xFF, 0xFF, '\r', '\n'};
    EXPECT_TRUE(TelnetSend(&s.conn, data, sizeof data));
    EXPECT_EQ(s.wire.sent, S({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC, '\r', '\n'}));
    s.wire.fail = true;
    EXPECT_FALSE(TelnetSend(&s.conn, data, 1));
    EXPECT_TRUE(s.conn.sendFailed);
    s.wire.fail = false;
    EXPECT_FALSE(TelnetSend(&s.conn, data, 1));   // a hung-up connection stays hung up
    EXPECT_EQ(s.wire.sent.size(), 10u);
}

TEST(Telnet, ASmallOutTakesOnlyWhatFits) {
    Server s;
    const std::string in = "hello";
    uint8_t out[3];
    size_t consumed = 99;
    size_t n = TelnetReceive(&s.conn, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out, sizeof out, &consumed);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "hel");
    EXPECT_EQ(s.Receive(in.substr(consumed)), "lo");
}

// A libtelnet client on the other end: it agrees to everything the server
// offers, reports 132x43 and terminal type "ANSI-BBS" when asked.
struct Client {
    telnet_t* t;
    Server* server;
    std::string data;   // data the client received
    std::string pending;   // bytes on their way to the server
    bool askedSize = false, askedType = false;
    static void Event(telnet_t* t, telnet_event_t* ev, void* user) {
        auto* c = static_cast<Client*>(user);
        switch (ev->type) {
        case TELNET_EV_SEND: c->pending.append(ev->data.buffer, ev->data.size); break;
        case TELNET_EV_DATA: c->data.append(ev->data.buffer, ev->data.size); break;
        case TELNET_EV_DO:
            if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
                c->askedSize = true;
                const unsigned char size[] = {0, 132, 0, 43};
                telnet_subnegotiation(t, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), 4);
            }
            break;
        case TELNET_EV_TTYPE:
            if (ev->ttype.cmd == TELNET_TTYPE_SEND) {
                c->askedType = true;
                telnet_ttype_is(t, "ANSI-BBS");
            }
            break;
        default: break;
        }
    }
    explicit Client(Server* s) : server(s) {
        static const telnet_telopt_t opts[] = {
            {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
        };
        t = telnet_init(opts, Event, 0, this);
    }
    ~Client() { telnet_free(t); }
    // Moves bytes both ways until neither side has more to say; returns the
    // data the server got.
    std::string Pump() {
        std::string got;
        for (int round = 0; round < 20; ++round) {
            std::string toServer;
            toServer.swap(pending);
            std::string toClient;
            toClient.swap(server->wire.sent);
            if (toServer.empty() && toClient.empty()) break;
            if (!toClient.empty()) telnet_recv(t, toClient.data(), toClient.size());
            if (!toServer.empty()) got += server->Receive(toServer);
        }
        return got;
    }
};

TEST(Telnet, NegotiatesWithARealClient) {
    Server s;
    Client c(&s);
    TelnetStart(&s.conn, true);
    EXPECT_EQ(c.Pump(), "");   // no negotiation byte leaks into the data
    EXPECT_TRUE(c.askedSize);
    EXPECT_TRUE(c.askedType);   // once it agreed to tell its terminal type
    EXPECT_EQ(c.data, "");

    // The client types a line ending in CR LF (its own NVT Enter) and one in CR NUL.
    telnet_send(c.t, "hi\r\n", 4);
    telnet_send(c.t, "yo\r\0", 4);
    telnet_send(c.t, "\xff", 1);
    EXPECT_EQ(c.Pump(), "hi\ryo\r\xff");

    // Every byte the server sends arrives as data, 0xFF and CP437 included.
    std::string screen = "\x1b[1;33m\xc9\xcd\xbb\xff\r\n";
    EXPECT_TRUE(TelnetSend(&s.conn, reinterpret_cast<const uint8_t*>(screen.data()), screen.size()));
    c.Pump();
    EXPECT_EQ(c.data, screen);
}

// A terminal type report, even one with control bytes or of any length, is
// taken off the input and gets no answer.
TEST(Telnet, TerminalTypeReportsAreNoDataAndGetNoAnswer) {
    Server s;
    TelnetStart(&s.conn, true);
    s.wire.sent.clear();
    std::string name = std::string("VT\x1b[2J") + std::string(60, 'x');
    std::string sb = S({IAC, SB, TTYPE, 0}) + name + S({IAC, SE});
    EXPECT_EQ(s.Receive("a" + sb + "b"), "ab");
    EXPECT_EQ(s.wire.sent, "");
}

}  // namespace
