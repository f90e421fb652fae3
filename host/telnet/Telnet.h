// The telnet side of one connection (server role), over libtelnet.
//
// The connection does no I/O itself: bytes to send go through the send
// function given to TelnetInit; bytes read from the peer are handed to
// TelnetReceive, which gives back the data bytes only. Enter arrives from
// clients as CR NUL or CR LF (even split across two reads): both come out as
// one CR. A lone CR comes out as CR; a lone LF as LF.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_t;   // libtelnet's state

// Writes all n bytes to the peer; returns false when the write failed.
using TelnetSendFn = bool (*)(void* context, const uint8_t* bytes, size_t n);

struct TelnetConn {
    telnet_t* telnet;         // owned; freed by TelnetFree
    TelnetSendFn send;
    void* context;
    bool sendFailed;          // a write to the peer failed: treat as hung up
    bool pendingCR;           // last data byte was CR: a following NUL or LF is dropped
    uint8_t scan;             // where the input stands in the protocol (see Telnet.cpp)
    // Where TelnetReceive is putting data (only valid during the call).
    uint8_t* out;
    size_t outLen, outCap;
};

// Sets up *conn (which must not move until TelnetFree). Sends nothing.
// Returns false when libtelnet could not be set up.
bool TelnetInit(TelnetConn* conn, TelnetSendFn send, void* context);

// Starts the negotiation: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY,
// DO SGA, DO NAWS, and DO TTYPE when askTermType is set (the name is then
// asked for once the client agrees). Clients expect the window size and the
// terminal type to be asked for; what they report is read and dropped.
void TelnetStart(TelnetConn* conn, bool askTermType);

// Takes n bytes read from the peer and writes the data bytes among them to
// out. Each input byte gives at most one data byte, so outCap >= n always
// suffices; with a smaller out only the first outCap input bytes are taken,
// and *consumed (when given) says how many were. Returns the data bytes.
size_t TelnetReceive(TelnetConn* conn, const uint8_t* in, size_t n, uint8_t* out, size_t outCap,
                     size_t* consumed = nullptr);

// Sends data bytes (0xFF goes out as FF FF). Returns false when the
// connection's writes have failed.
bool TelnetSend(TelnetConn* conn, const uint8_t* bytes, size_t n);

// Frees libtelnet's state; *conn can be set up again.
void TelnetFree(TelnetConn* conn);
