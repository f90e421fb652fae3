// The FTN link's commands of qaxline (--net-send, --net-import): a session's sending and
// receiving, run from the shell, a tosser's hook or a timer.
#pragma once

#include <string>

#include "app/Tools.h"

// Runs the link's command the options give on the system directory dir.
// Its log lines go to the system log and to the report. ToolOk when it did
// all it had to; ToolUnusable when lines still wait, the area can't be read
// or the wall can't be saved.
int NetTool(const TermOptions& o, const std::string& dir, ToolReport* report);
