// Opening a system directory for the sysop's commands: the command-line
// host, the settings, and the wall as a session's start loads them.
#include <string>

#include "app/ToolRun.h"
#include "app/Tools.h"
#include "config/Settings.h"
#include "host/cli/CliHost.h"
#include "store/Wall.h"

int OpenSystem(const std::string& dir, ToolReport* report) {
    if (!CliHostOpen(dir.c_str(), &report->error)) return ToolUnusable;
    CliHostLogTo(-1);
    if (!ToolRun([] {
            LoadSettings();
            BuildFileNames();
            ResetStore();
        }, report))
        return ToolUnusable;
    return ToolOk;
}

int OpenWall(const std::string& dir, ToolReport* report) {
    const int opened = OpenSystem(dir, report);
    if (opened != ToolOk) return opened;
    if (WallFileName[0] == '\0') {
        report->error = "the system directory's path is too long";
        return ToolUnusable;
    }
    // Read through once here: LoadWall takes what it can and goes on, and
    // imports an old wall when there is none, which a tool must not.
    const std::string name = WallFileName;
    HostFile file(WallFileName, HostOpenRead);
    long long size = 0;
    int error = file.error;
    while (file.IsOpen()) {
        char buffer[4096];
        const long n = file.ReadUpTo(buffer, sizeof buffer);
        if (n < 0) error = HostFileLastError() != HostErrNone ? HostFileLastError() : HostErrIo;
        if (n <= 0) break;
        size += n;
    }
    if (!file.IsOpen() || error != HostErrNone) {
        report->error = "can't read the wall " + name + " (" + HostFileErrorText(error) + ")";
        return ToolUnusable;
    }
    const long long extra = size % (long long)sizeof(OnelinerRecord);
    if (extra != 0)
        report->warnings.push_back(name + " ends in " + std::to_string(extra) +
                                   " bytes that are no whole record; the " +
                                   std::to_string(size / (long long)sizeof(OnelinerRecord)) +
                                   " whole records before them are used");
    if (!ToolRun([] { LoadWall(); }, report)) return ToolUnusable;
    return ToolOk;
}
