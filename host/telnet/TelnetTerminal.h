// The part of the telnet connection that asks the client about its
// terminal (TelnetTerminal.cpp), as Telnet.cpp hands it libtelnet's events.
#pragma once

#include <cstdint>

#include "host/telnet/Telnet.h"

union telnet_event_t;

// Takes what libtelnet reports of the client's terminal: its agreement to
// TTYPE, NEW-ENVIRON or CHARSET (then the question goes out) and the
// subnegotiations that answer.
void TelnetTerminalEvent(TelnetConn* conn, telnet_event_t* ev);

// The client said WONT to option (seen in the input, as libtelnet reports
// no refusal of an option it asked for).
void TelnetTerminalRefused(TelnetConn* conn, uint8_t option);
