// The sysop's commands: the wall loaded through the command-line host, then
// listed, exported, changed or counted.
#include "app/Tools.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "app/ToolWall.h"
#include "config/Settings.h"
#include "host/cli/CliHost.h"
#include "store/Wall.h"

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

void Say(int fd, const std::string& line) { WriteAll(fd, "qaxline: " + line + "\n"); }

// A message of the plug-in as the shell shows it: without the mark of the
// system log, nor the caller's "Hit [ENTER]".
std::string ShellText(std::string text) {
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
bool Run(Fn&& fn, ToolReport* report) {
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

int Emit(int out, const std::string& bytes, ToolReport* report) {
    if (WriteAll(out, bytes)) return ToolOk;
    report->error = std::string("can't write the output (") + std::strerror(errno) + ")";
    return ToolUnusable;
}

int Dispatch(const TermOptions& o, int out, ToolReport* report) {
    int status = OpenWall(o.system.empty() ? "." : o.system, report);
    if (status != ToolOk) return status;
    if (o.list) {
        ToolWall wall;
        Run([&] { wall = TakeWall(false); }, report);
        return Emit(out, o.json ? WallJson(wall) : WallText(wall), report);
    }
    report->error = "no command given";
    return ToolBadArguments;
}

}  // namespace

int OpenWall(const std::string& dir, ToolReport* report) {
    if (!CliHostOpen(dir.c_str(), &report->error)) return ToolUnusable;
    CliHostLogTo(-1);
    if (!Run([] {
            LoadSettings();
            BuildFileNames();
            ResetWall();
        }, report))
        return ToolUnusable;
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
    if (!Run([] { LoadWall(); }, report)) return ToolUnusable;
    return ToolOk;
}

int RunTool(const TermOptions& options, int out, int err) {
    ToolReport report;
    const int status = Dispatch(options, out, &report);
    for (const std::string& warning : report.warnings) Say(err, "warning: " + warning);
    if (status != ToolOk) Say(err, report.error);
    CliHostClose();
    return status;
}
