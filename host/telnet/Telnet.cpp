// The telnet side of a connection, over libtelnet.
#include "host/telnet/Telnet.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>


#include "host/telnet/TelnetTerminal.h"

namespace {

// What we agree to. ECHO and SGA we do ourselves; BINARY both ways so
// CP437 bytes pass whole; the client's window size we ask for, as clients
// expect, though nothing here uses it; its terminal type, locale and
// character set tell which character set it takes (TelnetTerminal.cpp).
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NEW_ENVIRON, TELNET_WONT, TELNET_DO},
    {42 /* CHARSET */, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void PutData(TelnetConn* c, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        // Enter is CR NUL or CR LF on the wire: keep only the CR.
        if (c->pendingCR && (b == 0 || b == '\n')) {
            c->pendingCR = false;
            continue;
        }
        c->pendingCR = b == '\r';
        if (c->outLen < c->outCap) c->out[c->outLen++] = b;
    }
}

void OnEvent(telnet_t* /*telnet*/, telnet_event_t* ev, void* user) {
    auto* c = static_cast<TelnetConn*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        PutData(c, reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
    case TELNET_EV_SEND:
        if (!c->sendFailed && ev->data.size > 0 &&
            !c->send(c->context, reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size)) {
            c->sendFailed = true;
        }
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_DO:
    case TELNET_EV_SUBNEGOTIATION:
        TelnetTerminalEvent(c, ev);
        break;
    default:
        // Protocol warnings and errors from the peer change nothing here:
        // libtelnet has already dropped the bad sequence.
        break;
    }
}

// The input is scanned here, byte by byte, and libtelnet gets only whole
// commands: a negotiation (IAC WILL, WONT, DO or DONT and its option) or a
// well-formed subnegotiation. Its own error paths, which depend on where a
// read ends, are never taken. Data bytes go straight to PutData. A
// subnegotiation of COMPRESS2 is dropped: libtelnet would start inflating
// the input on it, asked for or not, and we never offer compression. A WONT
// is noted as it is handed on, since libtelnet does not report one that
// answers an option we asked for.
enum Scan : uint8_t { ScanData, ScanIac, ScanOption, ScanSubOption, ScanSub, ScanSubIac };
constexpr uint8_t Iac = 0xFF, Sb = 0xFA, Se = 0xF0, Will = 0xFB, Dont = 0xFE;
constexpr uint8_t Compress2 = 86;

void Hand(TelnetConn* c, const uint8_t* p, size_t n) { telnet_recv(c->telnet, reinterpret_cast<const char*>(p), n); }

void SubAdd(TelnetConn* c, uint8_t b) { c->sub[c->subLength++] = b; }

// The byte after IAC (in data, or one that broke a subnegotiation).
void AfterIac(TelnetConn* c, uint8_t b) {
    if (b == Iac) {
        PutData(c, &b, 1);
        c->scan = ScanData;
    } else if (b >= Will && b <= Dont) {
        c->command = b;
        c->scan = ScanOption;
    } else if (b == Sb) {
        c->scan = ScanSubOption;
    } else {
        c->scan = ScanData;   // NOP, GA, a stray SE, ...: nothing to do
    }
}

void Scan1(TelnetConn* c, uint8_t b) {
    switch (c->scan) {
    case ScanData:
        if (b == Iac) c->scan = ScanIac;
        else PutData(c, &b, 1);
        break;
    case ScanIac: AfterIac(c, b); break;
    case ScanOption: {
        const uint8_t unit[3] = {Iac, c->command, b};
        Hand(c, unit, 3);
        if (c->command == 0xFC) TelnetTerminalRefused(c, b);   // WONT
        c->scan = ScanData;
        break;
    }
    case ScanSubOption:
        c->subLength = 0;
        SubAdd(c, Iac);
        SubAdd(c, Sb);
        SubAdd(c, b);
        c->scan = ScanSub;
        break;
    case ScanSub:
    case ScanSubIac: {
        const bool afterIac = c->scan == ScanSubIac;
        if (afterIac && b == Se) {
            SubAdd(c, Iac);
            SubAdd(c, Se);
            if (c->sub[2] != Compress2) Hand(c, c->sub, c->subLength);
            c->scan = ScanData;
        } else if (afterIac && b != Iac) {
            AfterIac(c, b);   // broken off: dropped, and b is a command
        } else if (!afterIac && b == Iac) {
            c->scan = ScanSubIac;
        } else if (c->subLength - 3 + (b == Iac ? 2 : 1) > TelnetSubnegotiationMax) {
            // Too long to be a report: dropped, and b is data again.
            c->scan = ScanData;
            PutData(c, &b, 1);
        } else {
            if (b == Iac) SubAdd(c, Iac);
            SubAdd(c, b);
            c->scan = ScanSub;
        }
        break;
    }
    }
}

}  // namespace

bool TelnetInit(TelnetConn* conn, TelnetSendFn send, void* context) {
    *conn = TelnetConn{};
    conn->send = send;
    conn->context = context;
    conn->charsetsTaken = TelnetCharsetUtf8 | TelnetCharsetCp437;
    conn->telnet = telnet_init(Options, OnEvent, 0, conn);
    return conn->telnet != nullptr;
}

void TelnetStart(TelnetConn* conn, bool askTermType) {
    if (!conn->telnet) return;
    telnet_negotiate(conn->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(conn->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(conn->telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(conn->telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(conn->telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(conn->telnet, TELNET_DO, TELNET_TELOPT_NAWS);
    if (askTermType) telnet_negotiate(conn->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
}

size_t TelnetReceive(TelnetConn* conn, const uint8_t* in, size_t n, uint8_t* out, size_t outCap,
                     size_t* consumed) {
    size_t take = n < outCap ? n : outCap;
    if (!conn->telnet || !in || !out) take = 0;
    if (consumed) *consumed = take;
    if (take == 0) return 0;
    conn->out = out;
    conn->outLen = 0;
    conn->outCap = outCap;
    for (size_t i = 0; i < take; ++i) Scan1(conn, in[i]);
    size_t got = conn->outLen;
    conn->out = nullptr;
    conn->outLen = conn->outCap = 0;
    return got;
}

bool TelnetSend(TelnetConn* conn, const uint8_t* bytes, size_t n) {
    if (!conn->telnet || conn->sendFailed) return false;
    if (n > 0) telnet_send(conn->telnet, reinterpret_cast<const char*>(bytes), n);
    return !conn->sendFailed;
}

void TelnetFree(TelnetConn* conn) {
    if (conn->telnet) telnet_free(conn->telnet);
    *conn = TelnetConn{};
}
