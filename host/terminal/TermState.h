// The terminal host's own state for one run, shared by its files: the
// services (TermServices.cpp), the output's pacing (TermPacing.cpp), the
// run's signals and waits (TermWaits.cpp), the search for the character set
// (TermCharset.cpp) and the session (Terminal.cpp).
// Neither the plug-in nor the tests include it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "host/Host.h"
#include "host/HostData.h"
#include "host/telnet/Telnet.h"
#include "host/terminal/TermKeys.h"
#include "host/terminal/TermLog.h"
#include "host/terminal/TermOutput.h"
#include "host/terminal/Terminal.h"

struct TermSession;

namespace term {

// Thrown by the host's return; caught where the host called the plug-in.
struct Return {};

// Why a write gave up: the caller took nothing for the stall limit, or it
// reached his idle time-out or the end of his time, or the run's end.
enum Stall : int { StallNone = 0, StallLimit, StallIdle, StallTimeUp, StallEnding };

struct Term {
    TerminalConfig cfg;
    HostData data{};
    TermOut out;
    KeyDecoder keys;
    std::deque<KeyCode> queue;
    TelnetConn telnet{};
    bool telnetOn = false;

    bool rawSet = false;
    termios savedTios{};

    HostHookFn keyHook = nullptr;
    HostHookFn endHook = nullptr;

    bool gone = false;         // the caller hung up: output is dropped
    int stalled = 0;           // why a write waited out its deadline (a Stall)
    int endReason = 0;         // set once the run has to end
    bool closing = false;      // the plug-in's run is over
    long pollsAfterEnd = 0;

    bool idleSeen = false;     // an idle call came since the last poll
    int nonIdlePolls = 0;
    bool quiet = false;        // a waiting poll found no key since the last one came
    int64_t escStartMs = -1;   // when the held start of an ESC sequence came
    bool typedAheadDropped = false;   // keys past TerminalTypeAheadMax were dropped (and logged)

    int64_t lastKeyMs = 0;
    bool idleWarned = false;   // the bell rang since the last key
    int64_t deadlineMs = 0;    // the caller's time runs out here

    int watchFd = -1;          // the inotify watch of the file the plug-in watches
    int watchDirWd = -1, watchFileWd = -1;   // its watches on the directory and on the file
    std::string watchPath, watchName;   // that file as the plug-in names it; the name watched
    std::string watchDir, watchTarget;  // the directory watched; the file (a symlink's target)
    bool watchChanged = false; // it changed since the plug-in last asked
    int runFailure = 0;        // the first HostRunFailure the plug-in reported
    // The session (TerminalRun's, null for a host opened alone), whether it
    // began (the plug-in's settings were usable, a node was taken), and
    // whether the run was refused before (its settings, the directory, no
    // node): such a run writes no file into the system directory.
    TermSession* session = nullptr;
    bool sessionBegun = false;
    bool refused = false;
    TermLog log;
    std::string lastCaller, itemBuf;
};

// The run's state while the host is open, else null.
extern Term* gT;

// --- the services (TermServices.cpp) ---

// The host's table, the same for every run.
const HostServices* Services();
// One line of the system log.
void Log(const char* text);
// An error for the log, also on standard error when that is not the
// caller's, and with alsoSyslog in the system's log even when the log file
// took it.
void LogError(const char* text, bool alsoSyslog = false);
// HostPrintf's output, with its final 9's wait for Enter.
void Write(const char* bytes, size_t length);
// A line typed with echo: Backspace takes the last character back, Enter
// ends it, a character goes in when accept takes it and there is room for
// it (at most max); the run's end ends it too.
void ReadEditedLine(std::string* line, size_t max, bool (*accept)(uint8_t c, const std::string& line));

// --- the session (Terminal.cpp) ---

// The plug-in's settings are usable: takes the node, lets the held log
// lines into the file, asks the caller's name when he has none and logs the
// session's start. Ends the run (as HostReturn does) when no node can be had
// or no name is given.
void BeginSession();

// --- the output's pacing (TermPacing.cpp) ---

// Writes for the telnet connection, whose context is the descriptor.
bool TelnetSendRaw(void* context, const uint8_t* bytes, size_t n);
// Sends the bytes held so far; a failed write is a hang-up, one that waited
// past the idle time-out or the caller's time ends the run for that.
void Send();
// Brings the terminal to the plug-in's screen and sends it, before a wait (with the idle warning when it is due); true when
// bytes went out.
bool FlushForWait();
// Drops the output of a caller who is gone, sends a long run of bytes (the
// lines a long screen file scrolls by) in parts.
void Keep();
// When the bell before the idle time-out is due, and whether it is now.
int64_t IdleWarningAt(const Term& t);
bool IdleWarningDue(const Term& t);

// --- the run's signals and waits (TermWaits.cpp) ---

// The clock, the signals and the end of a run (TermSignals.cpp):
// the monotonic clock in milliseconds.
int64_t NowMs();
// ppoll on fds until untilMs (monotonic; now or before: no wait) with the
// run's signals let through only while it waits, so one that comes just
// before cannot be missed: -1 with EINTR for one, whenever it came.
int WaitUntil(pollfd* fds, int n, int64_t untilMs);
// The signal that came (SIGHUP, SIGTERM, SIGINT), 0 while none did.
extern volatile sig_atomic_t gSignal;
// Catches the signals that end a run, none come yet; puts them back.
void InstallSignals();
void RestoreSignals();
// Notes a key from the caller: his idle time starts again.
void TookKey(Term& t);
// Takes the caller's data bytes into his keys, of which at most
// TerminalTypeAheadMax wait: the newer ones of a flood are dropped.
void TakeKeys(const uint8_t* bytes, size_t n);
// Logs, once in a run, that keys typed ahead were dropped.
void TypedAheadDropped();
// The next key for the host's own inputs (extended keys are passed over);
// false when the run ended and the plug-in goes on shutting down.
bool WaitChar(uint8_t* c);
// Ends the run from the outside for reason (a HostEndReason; TermSignals.cpp).
void EndRun(int reason);
// The services that wait.
uint8_t PollKey();
void SleepMs(uint32_t ms);
void SleepUntilGone(const char* path, uint32_t ms);
// The turn at the advisory lock on handle, waited for like a sleep.
int LockWithin(int handle, uint32_t ms);
void Interrupt(int number, HostRegs* in, HostRegs* out);

// --- the file the plug-in watches (TermWatch.cpp) ---

// The service: whether path changed since the last call (the first starts
// watching it).
int FileChanged(const char* path);
// Takes the watch's events; true when one was about the file (which is
// then marked changed).
bool WatchTake(Term& t);
void WatchStop(Term& t);

}  // namespace term
