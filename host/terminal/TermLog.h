// The system log as the hosts write it: one line per entry, with the date,
// time and node, in UTF-8.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// A line kept back while the log is held.
struct TermLogHeld {
    time_t when;
    int level;
    std::string text;
    bool alsoSyslog;
};

// How many lines a held log keeps; more go to syslog at once.
constexpr size_t TermLogHeldMax = 64;

struct TermLog {
    std::string path;
    int node = 1;
    bool syslogOpen = false;    // the file failed: lines go to syslog
    bool stderrApart = false;   // standard error is not the caller's connection
    // Until the session begins the lines wait here, so that a run refused
    // leaves no log file behind (TermLogRelease).
    bool holding = false;
    std::vector<TermLogHeld> held;
    size_t heldOver = 0;   // lines that went to syslog while it was held, the limit reached
    bool noFile = false;        // released to syslog: later lines go there too
};

// Appends text (CP437) as one line: "YYYY-MM-DD HH:MM:SS node N  text",
// control bytes as '.'. Only a regular file is written, never blocking. When
// the file can't take it (full disk, read-only, not a regular file) the line
// goes to the system's log through syslog(3), after one line saying why. An
// error (level HostLogError) goes to standard error too when stderrApart,
// and with alsoSyslog to the system's log as well.
// While the log is held, an error goes to standard error at once and the
// line is kept back.
void TermLogWrite(TermLog* log, int level, const char* text, bool alsoSyslog = false);

// Lets the lines held go, dated when they came, under the node known now:
// into the file as TermLogWrite writes them, or with toFile false to the
// system's log only, where the later lines go too. The log is no longer
// held (one that was not goes on as it was).
void TermLogRelease(TermLog* log, bool toFile);
// "<N>" for syslog priority N when standard error is the journal's stream
// (the service's StandardError=journal: $JOURNAL_STREAM names its device and
// inode), so the journal files a line that starts with it at that priority;
// "" anywhere else, where it would only be noise.
std::string TermJournalPrefix(int priority);

// "qaxline: text" on standard error, as an error (with the journal's
// priority where standard error is the journal): for what ends a run before
// its log is open.
void TermSayError(const std::string& text);
