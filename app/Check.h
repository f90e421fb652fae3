// qaxline --check: a system directory's QAXLINE.INI, and the files that go
// with it, looked over without a session and without writing any file. The
// settings are read by the run's own reader through the command-line host;
// what a finding says the run does is what the run's code does.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CheckFinding {
    std::string file;     // "QAXLINE.INI", "QAXLINE.CEN", a screen file, the directory
    int line = 0;         // in that file; 0 when it has none (a missing key)
    bool error = false;   // an error, else a warning
    std::string text;
};

struct CheckReport {
    // The INI's findings by line (those without one after them), then those
    // of the other files.
    std::vector<CheckFinding> findings;
    // No INI to look at (none there, not readable, no system directory):
    // findings holds the one line that says so.
    bool unusable = false;
};

// Looks over the settings in systemDir, the screen files in screensDir
// ("": the system directory).
CheckReport CheckSystem(const std::string& systemDir, const std::string& screensDir);

// "FILE:LINE: error|warning: text", or "FILE: ..." without a line.
std::string CheckFindingLine(const CheckFinding& finding);
// The report as printed: a line per finding and a summary line, or the one
// line of an unusable directory.
std::vector<std::string> CheckReportLines(const CheckReport& report);
// 0 nothing to say, 1 warnings only, 3 errors (also an unusable directory).
int CheckExitStatus(const CheckReport& report);

// The whole of --check: prints the report to out and returns its status.
int RunCheck(const std::string& systemDir, const std::string& screensDir, std::FILE* out);
