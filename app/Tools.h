// The sysop's commands of qaxline (--list and the others): they run with no
// caller, on a system directory, through the command-line host, on the same
// store, settings and display code as a session.
#pragma once

#include <string>
#include <vector>

#include "host/terminal/TermOptions.h"
#include "sysop/Xtra.h"

// Exit statuses.
constexpr int ToolOk = 0;
constexpr int ToolBadArguments = 2;
constexpr int ToolUnusable = 3;   // the system directory, its settings or wall, or the output

// Runs the command the options give (ToolCommandGiven): its output to the
// descriptor out, every error or warning as one line to err. Returns the
// exit status.
int RunTool(const TermOptions& options, int out, int err);

// What a step of a command has to say: warnings, and the error that ended it.
struct ToolReport {
    std::vector<std::string> warnings;
    std::string error;
};

// Opens the command-line host on the system directory dir and loads the
// settings into the plug-in, as a session's start does. ToolOk, or the exit
// status with report->error. The host stays open; CliHostClose closes it.
int OpenSystem(const std::string& dir, ToolReport* report);

// Opens the command-line host on the system directory dir and loads the
// settings and the wall into the plug-in, as a session's start does, except
// that a wall file that is missing or can't be read is an error (nothing is
// imported or written). ToolOk, or the exit status with report->error; a
// wall that is not a whole number of records is used up to its last whole
// one, with a warning. The host stays open; CliHostClose closes it.
int OpenWall(const std::string& dir, ToolReport* report);

// Draws the wall on out as a caller sees it at the main menu (the display's
// mode 0, over QLMAIN from screensDir), with the host's reader: out->buf
// gets the bytes the terminal host sends for it.
void DrawWall(TermOut* out, const std::string& screensDir, ToolReport* report);

// One change of a line, as --delete, --replace and --writer give it.
struct LineChange {
    LineChangeKind kind;
    int number;          // from 1, the top line
    std::string value;   // the reason, the text with @X codes, the writer; as given (UTF-8)
};

// Makes the change on the wall OpenWall loaded, building the record as the
// Xtra menu builds it, and notes it for the save. ToolOk, or
// ToolBadArguments with report->error: a number that is no line of the
// wall, a text that leaves no line. A text too long for its field is cut,
// with a warning.
int MakeChange(const LineChange& change, ToolReport* report);

// Saves the change noted under the busy lock, on the line it was made on,
// wherever the lines that other nodes posted meanwhile have moved it, and
// logs it. ToolOk; ToolBadArguments when that line has left the wall
// meanwhile (nothing is changed); ToolUnusable when the wall could not be
// written.
int SaveChange(const LineChange& change, ToolReport* report);
