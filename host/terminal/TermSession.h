// A session as the terminal host sets it up and the log tells it: the node
// number the run holds, the connection it makes itself to a BBS that waits
// for its door (--connect), where the caller came from, and how and after
// how long his session ended.
#pragma once

#include <cstdint>
#include <string>

#include "host/terminal/Terminal.h"

// --- node numbers (TermNode.cpp) ---

// Node n is taken while a process holds an flock on QAXNODE.<n> in the system
// directory: the lock, not the file, says so, and it dies with the process.
// The files stay; removing one while a node runs would let two runs share
// its number.
constexpr const char* TerminalNodeFilePrefix = "QAXNODE.";
constexpr int TerminalNodeMax = 999;   // the highest number auto looks at

// Locks node's file in dir (with its final '/'), making it when it is not
// there (mode 0666 less the umask). The descriptor holding the lock, or -1:
// with *error 0 when another process holds it or what is at the name is no
// regular file, with *error an errno when the file can't be made.
int TermNodeTryLock(const std::string& dir, int node, int* error);

// Takes the lowest free node number from 1 to maxNode: its number, with *fd
// holding its lock; 0 with a message when none is free or the directory
// can't take the file.
int TermNodeTakeLowest(const std::string& dir, int maxNode, int* fd, std::string* error);

// The node as the log's lines name it: its number, or "local".
std::string TermNodeField(int node);

// --- a connection to a BBS that waits for the door (TermConnect.cpp) ---

// How long the connection may take to be made.
constexpr int TerminalConnectWaitMs = 10000;

// Reads --connect's value: PORT, HOST:PORT or [IPv6]:PORT. The host is ""
// for the loopback. False with a message when it is none of them.
bool TermConnectTarget(const std::string& value, std::string* host, std::string* port, std::string* error);

// Connects to host (a name or an address, "" for the loopback) and port,
// trying each of its addresses within waitMs in all. The connected socket
// (blocking, close-on-exec), or -1 with a message.
int TermConnect(const std::string& host, const std::string& port, int waitMs, std::string* error);

// --- the session's log lines (TermSession.cpp) ---

// Where the caller on descriptor fd came from, as the log says it: the peer
// of an internet socket ("192.0.2.7 port 4242", "2001:db8::1 port 23");
// else what a launcher put in the environment (socat's SOCAT_PEERADDR and
// SOCAT_PEERPORT, REMOTE_ADDR and REMOTE_PORT, REMOTE_HOST, tcpserver's
// TCPREMOTEIP and TCPREMOTEPORT); else "a local socket" (its path if it has
// one); "" when nothing is known. *bare, when given, gets the address alone,
// without the port ("" for a local socket).
std::string TermCallerAddress(int fd, std::string* bare = nullptr);

// An address a launcher wrote, in the one form the plug-in compares: without
// brackets, read by inet_pton and written back ("2001:db8::7"), an
// IPv4-mapped one as the IPv4 address; a text that is no address (a host
// name) as it is.
std::string TermCanonicalAddress(const std::string& text);

// The text of the session's first and last log lines. name is the caller's
// (CP437, up to its field); address as TermCallerAddress gives it, the BBS's
// with throughBbs (--connect: the caller is behind it); reason a
// HostEndReason or 0 when the run ended by itself; ms the session's length.
std::string TermSessionStartText(const char* name, bool console, const std::string& address,
                                 bool throughBbs = false);
std::string TermSessionEndText(const char* name, int reason, int64_t ms);

// What a run holds for its session.
struct TermSession {
    int nodeLockFd = -1;
    int64_t startMs = 0;
    std::string address;
    bool throughBbs = false;   // address is the BBS's (--connect)
    std::string charsetLine;   // how the character set was found, logged after the first line
};

// Before the host opens: makes the --connect connection and takes the node
// number (auto: the lowest free one; a number given: its lock too when it
// is free, so that auto runs pass it over). 0, or the exit status with a
// message: 1 when the connection could not be made, 3 when no node number
// could be taken in the system directory.
int TermSessionPrepare(TerminalConfig* config, TermSession* session, std::string* error);

// With the host open: the session's first line (followed by how the
// character set was found, when it was), and its last.
void TermSessionLogStart(const TermSession& session);
void TermSessionLogEnd(const TermSession& session, int reason);

// Takes the run's node number once the system directory is known to be
// usable: the lowest free one for TerminalNodeAuto (false, with the reason,
// when none can be had), the lock of a number given when it is free.
bool TermSessionTakeNode(TerminalConfig* config, TermSession* session, std::string* error);

// After the host closed: lets go of the node number. The connection
// --connect made stays open for the process's exit to close, the very last
// thing: a BBS that sees its door's connection end takes the door for hung
// and signals it, and the door is to have ended by then.
void TermSessionRelease(TerminalConfig* config, TermSession* session);
