// The system log as the hosts write it: one line per entry, with the date,
// time and node, in UTF-8.
#pragma once

#include <string>

struct TermLog {
    std::string path;
    int node = 1;
    bool syslogOpen = false;    // the file failed: lines go to syslog
    bool stderrApart = false;   // standard error is not the caller's connection
};

// Appends text (CP437) as one line: "YYYY-MM-DD HH:MM:SS node N  text",
// control bytes as '.'. Only a regular file is written, never blocking. When
// the file can't take it (full disk, read-only, not a regular file) the line
// goes to the system's log through syslog(3), after one line saying why. An
// error (level HostLogError) goes to standard error too when stderrApart,
// and with alsoSyslog to the system's log as well.
void TermLogWrite(TermLog* log, int level, const char* text, bool alsoSyslog = false);
// "<N>" for syslog priority N when standard error is the journal's stream
// (the service's StandardError=journal: $JOURNAL_STREAM names its device and
// inode), so the journal files a line that starts with it at that priority;
// "" anywhere else, where it would only be noise.
std::string TermJournalPrefix(int priority);
