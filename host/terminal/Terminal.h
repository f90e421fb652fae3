// The terminal host: one caller on a local console, on standard input and
// output, or on an inherited socket (raw or telnet), in CP437 or UTF-8.
//
// TerminalRun fills the host's services and data, runs the plug-in once and
// puts the terminal back. The pieces below it are open for tests, which
// drive the host's operations on a pipe or a pseudo-terminal.
#pragma once

#include <cstdint>
#include <string>

#include "host/Host.h"
#include "host/HostData.h"
#include "host/terminal/TermOutput.h"

enum TermLink : uint8_t {
    TermLinkConsole = 0,   // this terminal
    TermLinkStdio = 1,     // standard input and output, a remote caller
    TermLinkSocket = 2,    // an inherited socket, a remote caller
};

// How long output may wait for the caller to take a byte of it; a caller
// who takes none for so long (his socket's or terminal's buffer stays full)
// is gone.
constexpr int TerminalWriteStallMs = 60000;

// Once the run has to end, how long a write may wait for the caller to take
// a byte: the shut-down is not held up by a caller who reads nothing.
constexpr int TerminalEndWriteMs = 500;

// How long before the idle time-out the caller hears the terminal's bell
// (half the time-out when that is shorter).
constexpr int TerminalIdleWarnMs = 30000;

// The node numbers of a configuration that are no number of their own: the
// local console's (the log says "local"), and the lowest one free, taken
// when the run starts (host/terminal/TermSession.h).
constexpr int TerminalNodeLocal = 0;
constexpr int TerminalNodeAuto = -2;

struct TerminalConfig {
    std::string systemDir;    // with its final '/'
    std::string screensDir;   // where QLMAIN and QLSTATS are looked for
    std::string logPath;
    int node = 1;             // TerminalNodeLocal, TerminalNodeAuto or a number
    TermLink link = TermLinkConsole;
    int inFd = 0, outFd = 1;
    bool telnet = false;
    TermCharset charset = TermCp437;
    // Find the caller's character set as the session starts
    // (host/terminal/TermCharset.h); charset is used until then.
    bool charsetAuto = false;
    HostData data{};          // the caller's record, system path, counters
    int timeLeftMinutes = 60;
    int idleTimeoutSeconds = 300;   // 0: no time-out
    bool askName = false;           // ask the caller for his name first
    int writeStallMs = TerminalWriteStallMs;   // see TerminalWriteStallMs
    bool asciiTerminal = false;     // the drop file says the terminal takes no ANSI
    // --connect: the BBS to connect to when the run starts (host "" for the
    // loopback); the connection becomes the socket link's descriptors.
    std::string connectHost, connectPort;
    // What HostCallerAddress gives: the caller's address alone, "" when none
    // is known (the session sets it, host/terminal/TermSession.h).
    std::string callerAddress;
};

// qaxline's exit statuses.
constexpr int TerminalExitSession = 0;        // a session ran (also when the caller left early)
constexpr int TerminalExitNoConnection = 1;   // the connection to the caller could not be set up
constexpr int TerminalExitUsage = 2;          // a bad command line or drop file
constexpr int TerminalExitUnusable = 3;       // the system directory or its settings can't be used

// What a caller is told when the system directory can't be written.
constexpr const char* TerminalUnusableText = "Sorry, the oneliner wall can't be used right now.";

// Runs the plug-in once for the caller and returns the process's exit status:
// TerminalExitUnusable when the system directory can't be written (the
// caller gets TerminalUnusableText, standard error and the system's log the
// reason) or the plug-in reported a failure, else TerminalExitSession.
int TerminalRun(const TerminalConfig& config);

// Sets the host up on the configured descriptors (raw mode when the input is
// a terminal, telnet negotiation when asked) and installs its services and
// data. Returns false with a message when it can't.
bool TerminalOpen(const TerminalConfig& config, std::string* error);

// Sends what is left, restores the terminal, writes the last-caller file.
void TerminalClose();

// Whether the open host's system directory takes new files; when it does
// not, the reason is logged as an error and the caller told
// TerminalUnusableText.
bool TerminalSystemDirUsable();
// Ends a run before its session: why to the log (and, when they are not the
// caller's, standard error and syslog), the caller told the wall can't be used.
void TerminalRefuse(const std::string& why);

// Asks for the caller's name (telnet callers without a drop file). Returns
// false when none was given.
bool TerminalAskName();

// Why the run ended from the outside, 0 while it has not.
int TerminalEndReason();

// Runs fn as the plug-in's call would run: the host's return (and a run
// ended from the outside) come back here. True when it ended by HostReturn.
bool TerminalCall(void (*fn)());

// The output state, for tests that look at what was sent.
TermOut* TerminalOutput();

// How long the rest of a sequence may take to arrive after a lone ESC (or
// ESC O; host/terminal/TermKeys.h). A wait for a key
// blocks until one arrives, a signal comes or a timer is due (the idle
// warning and time-out, the caller's time, this one): nothing wakes the
// host up at a prompt otherwise.
constexpr int TerminalEscWaitMs = 50;

// The keys typed ahead that wait for the plug-in, at most: more than any of
// its screens takes (a line is 80 characters); the rest of a flood is dropped.
constexpr size_t TerminalTypeAheadMax = 1024;

// The file in the system directory where the host keeps the last caller's name.
constexpr const char* TerminalLastCallerFile = "QAXHOST.LST";

// Whether the locale of this process asks for UTF-8.
bool TerminalLocaleIsUtf8();
// The set this process's own terminal is drawn in when none is given:
// UTF-8 by the locale, else CP437, with the bytes 0x80-0x9F as they are only
// where $TERM names a BBS terminal program (host/terminal/TermCharset.h).
TermCharset TerminalConsoleCharset();
