// What the benchmarks that start a caller's run share: a fresh copy of the
// sample board, and qaxline's terminal host run in a child as its command
// line would.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/terminal/TermOptions.h"
#include "host/terminal/Terminal.h"

namespace bench {

// A copy of the sample board in a new directory; its path ends in '/'.
inline std::string CopyBoard() {
    char tmpl[] = "/tmp/qaxbench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::string dir = std::string(tmpl) + "/";
    for (const auto& e : std::filesystem::directory_iterator(QAX_BOARD_DIR))
        std::filesystem::copy_file(e.path(), dir + e.path().filename().string());
    return dir;
}

// In a forked child: the terminal host with args as its command line (args[0]
// the program's name); ends the child with the run's exit status.
[[noreturn]] inline void RunTerminal(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    TermOptions options;
    TerminalConfig config;
    std::string error;
    int status = 2;
    if (!ParseOptions(int(argv.size()), argv.data(), &options, &error) ||
        !ConfigFromOptions(options, &config, &error, &status))
        _exit(status);
    _exit(TerminalRun(config));
}

}  // namespace bench
