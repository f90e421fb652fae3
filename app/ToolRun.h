// Running the plug-in's code for one of the sysop's commands, in the
// command-line host, and what it logged or ended with as the shell says it.
#pragma once

#include <string>
#include <vector>

#include "app/Tools.h"
#include "host/cli/CliHost.h"

// A message of the plug-in as the shell shows it: without the mark of the
// system log, nor the caller's "Hit [ENTER]".
inline std::string ShellText(std::string text) {
    const std::string mark = "QAXLine : ";
    if (text.rfind(mark, 0) == 0) text.erase(0, mark.size());
    const size_t hit = text.find("  -  Hit [ENTER]");
    if (hit != std::string::npos) text.erase(hit);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

// Runs fn in the host. What it logged goes to the report's warnings; when
// the plug-in ended the call, false with the reason as the report's error.
template <typename Fn>
bool ToolRun(Fn&& fn, ToolReport* report) {
    const size_t from = CliHostLogLines().size();
    std::string error;
    const bool ok = CliHostRun(fn, &error);
    const std::vector<std::string>& logs = CliHostLogLines();
    for (size_t i = from; i < logs.size(); ++i) report->warnings.push_back(ShellText(logs[i]));
    if (!ok) {
        report->error = ShellText(error);
        if (!report->warnings.empty() && report->warnings.back() == report->error) report->warnings.pop_back();
    }
    return ok;
}
