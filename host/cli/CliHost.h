// The command-line host: the plug-in's store and settings code with no
// caller and no terminal, for the sysop's shell tools (list, export,
// moderate the wall).
//
// It gives the real files of a system directory, the INI lookup, the clock
// and local time, random numbers, the process id and real sleeps; its log
// goes to standard error unless told otherwise. Output for a caller is
// dropped unless it is to be drawn (CliHostDrawTo); what was printed is kept
// to say why a call ended. A key poll finds nothing, a yes/no question takes
// its default and an input line is empty. HostReturn ends only the call it
// happened in (CliHostCall).
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "host/HostData.h"
#include "host/terminal/TermOutput.h"

// Installs the services and the data of the system directory systemDir (a
// final '/' is added when it has none). False, with the reason in *error,
// when it is no directory or its path is too long.
bool CliHostOpen(const char* systemDir, std::string* error);
// Uninstalls both; nothing stays of the open host.
void CliHostClose();

// Runs fn(context) with the host open. False when the plug-in ended the run
// on the way (HostReturn) or reported that it failed (a change it could not
// save): *error then says why, in the last line it logged during the call or
// else in what it printed for the caller.
bool CliHostCall(void (*fn)(void* context), void* context, std::string* error);

// The same for any callable: CliHostRun([] { LoadSettings(); }, &error).
template <typename Fn>
bool CliHostRun(Fn&& fn, std::string* error) {
    using F = std::remove_reference_t<Fn>;
    return CliHostCall([](void* context) { (*static_cast<F*>(context))(); }, &fn, error);
}

// The lines logged since the host was opened, oldest first.
const std::vector<std::string>& CliHostLogLines();

// Where log lines go besides CliHostLogLines: the descriptor fd (standard
// error when the host is opened), or nowhere with -1; or the system log at
// path, each line with its date, time and node, as the terminal host writes it.
void CliHostLogTo(int fd);
void CliHostLogToFile(const std::string& path, int node);

// Draws what the plug-in shows a caller on out, as the terminal host draws
// it (the screen files from screensDir); with null, the default, it is
// dropped.
void CliHostDrawTo(TermOut* out, const std::string& screensDir);

// The host's data (the caller's record stays empty), for what a tool knows
// that the plug-in asks the host: the number of users, the date order.
HostData* CliHostData();
