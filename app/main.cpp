// qaxline: one run of the oneliner wall for one caller, or one of the
// sysop's commands.
#include <cstdio>
#include <string>

#include "QaxVersion.h"
#include "host/terminal/TermInit.h"
#include "host/terminal/TermLog.h"
#include "app/Check.h"
#include "app/Tools.h"
#include "host/terminal/TermOptions.h"
#include "host/terminal/Terminal.h"

int main(int argc, char** argv) {
    TermOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        TermSayError(error);
        std::fputs("(qaxline --help lists the options)\n", stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("qaxline %s\n", QaxVersion);
        return 0;
    }
    if (options.haveInit)
        return InitSystemDir(options.init, SampleBoardDirs(BinaryPath(), QAX_BOARD_INSTALL_DIR), stdout, stderr);
    if (options.check) return RunCheck(options.system, options.screens, stdout);
    if (ToolCommandGiven(options)) return RunTool(options, 1, 2);
    TerminalConfig config;
    int status = 2;
    if (!ConfigFromOptions(options, &config, &error, &status)) {
        TermSayError(error);
        return status;
    }
    return TerminalRun(config);
}
