// The telnet side of a connection, over libtelnet.
#include "host/telnet/Telnet.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <cstring>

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

// libtelnet starts inflating the input as soon as the peer sends
// IAC SB COMPRESS2, asked for or not: a client could switch our input into a
// zlib stream (and any error there drops data). We never offer compression,
// so before libtelnet sees the bytes, such a subnegotiation is renamed to an
// option nobody uses, which libtelnet ignores. The scan follows the protocol
// as libtelnet reads it, including its way of ending a broken subnegotiation.
// It also stops after each WONT, which libtelnet does not report when it
// answers an option we asked for, so that the refusal is taken in its place
// in the input.
enum Scan : uint8_t { ScanData, ScanIac, ScanOption, ScanSbOption, ScanSb, ScanSbIac };
constexpr uint8_t Compress2 = 86;
constexpr uint8_t UnusedOption = 143;

void ScanIacByte(TelnetConn* c, uint8_t b) {
    switch (b) {
    case 0xFB: case 0xFC: case 0xFD: case 0xFE: c->scan = ScanOption; c->scanCommand = b; break;   // WILL WONT DO DONT
    case 0xFA: c->scan = ScanSbOption; break;                                   // SB
    default: c->scan = ScanData; break;                                         // IAC IAC, or a command
    }
}

// Scans p up to the end, or up to the option byte of a WONT (then noted in
// c->refusal); returns the bytes scanned.
size_t Defuse(TelnetConn* c, uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        switch (c->scan) {
        case ScanData: if (b == 0xFF) c->scan = ScanIac; break;
        case ScanIac: ScanIacByte(c, b); break;
        case ScanOption:
            c->scan = ScanData;
            if (c->scanCommand == 0xFC) {
                c->refused = true;
                c->refusal = b;
                return i + 1;
            }
            break;
        case ScanSbOption:
            if (b == Compress2) p[i] = UnusedOption;
            c->scan = ScanSb;
            break;
        case ScanSb: if (b == 0xFF) c->scan = ScanSbIac; break;
        case ScanSbIac:
            if (b == 0xF0) c->scan = ScanData;        // SE
            else if (b == 0xFF) c->scan = ScanSb;     // a doubled 0xFF inside
            else ScanIacByte(c, b);                   // libtelnet ends the SB and reads b as a command
            break;
        }
    }
    return n;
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
    uint8_t chunk[512];
    for (size_t done = 0; done < take;) {
        size_t k = take - done < sizeof chunk ? take - done : sizeof chunk;
        memcpy(chunk, in + done, k);
        k = Defuse(conn, chunk, k);
        telnet_recv(conn->telnet, reinterpret_cast<const char*>(chunk), k);
        if (conn->refused) TelnetTerminalRefused(conn, conn->refusal);
        conn->refused = false;
        done += k;
    }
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
