// The telnet side of one connection (server role), over libtelnet.
//
// The connection does no I/O itself: bytes to send go through the send
// function given to TelnetInit; bytes read from the peer are handed to
// TelnetReceive, which gives back the data bytes only. Enter arrives from
// clients as CR NUL or CR LF (even split across two reads): both come out as
// one CR. A lone CR comes out as CR; a lone LF as LF.
//
// The input is read as the protocol has it, the same whatever the reads it
// comes in: a subnegotiation reaches libtelnet only whole and well formed.
// One broken by IAC and a byte other than SE or IAC is dropped there, and
// that byte is read as the command after IAC; one longer than
// TelnetSubnegotiationMax is dropped at that length and what follows is data.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_t;   // libtelnet's state

// How far an answer about the client's terminal has come.
enum TelnetAnswer : uint8_t {
    TelnetUnasked = 0,   // not asked (TelnetAskTerminal was not called)
    TelnetWaiting,       // asked; nothing back yet
    TelnetRefused,       // the client won't tell, or said nothing of use
    TelnetAnswered,      // what it said is in TelnetTerminal
};

constexpr size_t TelnetNameMax = 40;      // what is kept of a name or value the client sends
constexpr int TelnetTermTypesMax = 4;     // the terminal type names asked for, at most

// The character sets the CHARSET option speaks of here (TelnetCharsetKind).
enum TelnetCharset : uint8_t { TelnetCharsetOther = 0, TelnetCharsetUtf8 = 1, TelnetCharsetCp437 = 2 };

// What the client told of its terminal. Names and values are kept as
// printable ASCII (anything else as '?'), cut to TelnetNameMax.
struct TelnetTerminal {
    uint8_t charset;                        // the CHARSET option (RFC 2066)
    char charsetName[TelnetNameMax + 1];    // the character set agreed
    uint8_t environ;                        // NEW-ENVIRON (RFC 1572)
    char lcAll[TelnetNameMax + 1], lcCtype[TelnetNameMax + 1], lang[TelnetNameMax + 1];   // "" when not sent
    uint8_t termType;                       // TTYPE: answered once the names went round
    uint8_t termTypeCount;
    char termTypes[TelnetTermTypesMax][TelnetNameMax + 1];
};

// The longest subnegotiation taken (its content, a doubled 0xFF counting
// two); the clients' reports (window size, terminal type, character set,
// environment) are far shorter.
constexpr size_t TelnetSubnegotiationMax = 1024;

// Writes all n bytes to the peer; returns false when the write failed.
using TelnetSendFn = bool (*)(void* context, const uint8_t* bytes, size_t n);

struct TelnetConn {
    telnet_t* telnet;         // owned; freed by TelnetFree
    TelnetSendFn send;
    void* context;
    bool sendFailed;          // a write to the peer failed: treat as hung up
    bool pendingCR;           // last data byte was CR: a following NUL or LF is dropped
    uint8_t scan;             // where the input stands in the protocol (see Telnet.cpp)
    uint8_t command;          // the WILL, WONT, DO or DONT waiting for its option
    size_t subLength;         // bytes of the subnegotiation held in sub
    uint8_t sub[TelnetSubnegotiationMax + 5];   // IAC SB option ... IAC SE
    // The character sets a CHARSET request may agree on (TelnetCharset bits);
    // TelnetInit allows both.
    uint8_t charsetsTaken;
    bool asking;              // TelnetAskTerminal was called
    bool charsetRequested;    // our CHARSET REQUEST went out
    uint8_t termTypesAsked;   // TTYPE SENDs that went out
    uint8_t termTypesHeard;   // the TTYPE IS that came in answer
    TelnetTerminal terminal;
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
// terminal type to be asked for; what they report is read and dropped
// (unless TelnetAskTerminal asked about the terminal).
void TelnetStart(TelnetConn* conn, bool askTermType);

// Asks the client about its terminal: DO TTYPE (the names are then asked
// for in turn until one comes again, at most TelnetTermTypesMax), DO
// NEW-ENVIRON (then LC_ALL, LC_CTYPE and LANG, as VAR and as USERVAR) and
// DO CHARSET (then a REQUEST for UTF-8 or IBM437, of those charsetsTaken
// allows). The answers arrive in conn->terminal as the input comes.
void TelnetAskTerminal(TelnetConn* conn);

// What a character set's name (as CHARSET or a locale's codeset gives it)
// is: UTF-8 ("UTF-8", "utf8"), CP437 ("IBM437", "CP437", "437", ...), or
// another, compared without regard to case.
TelnetCharset TelnetCharsetKind(const char* name, size_t length);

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
