// The sysop's commands: the wall loaded through the command-line host, then
// listed, exported, changed or counted.
#include "app/Tools.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/Export.h"
#include "app/ToolNet.h"
#include "app/ToolRun.h"
#include "app/ToolStats.h"
#include "app/ToolWall.h"
#include "config/Settings.h"
#include "host/cli/CliHost.h"
#include "screen/ColorText.h"
#include "screen/MenuRow.h"
#include "store/Wall.h"
#include "sysop/Xtra.h"
#include "viewers/Statistics.h"
#include "viewers/WallView.h"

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


int Emit(int out, const std::string& bytes, ToolReport* report) {
    if (WriteAll(out, bytes)) return ToolOk;
    report->error = std::string("can't write the output (") + std::strerror(errno) + ")";
    return ToolUnusable;
}

std::string WithSlash(const std::string& dir) { return dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

// The change --delete, --replace or --writer asks for; false when none.
bool ChangeAsked(const TermOptions& o, LineChange* change) {
    if (o.deleteLine >= 0) *change = LineChange{DeleteLine, int(o.deleteLine), o.reason};
    else if (o.replaceLine >= 0) *change = LineChange{ReplaceLine, int(o.replaceLine), o.replaceText};
    else if (o.writerLine >= 0) *change = LineChange{ChangeWriter, int(o.writerLine), o.writerName};
    else return false;
    return true;
}

// The statistics log's figures; a log that is there but can't be read is
// an error (a missing one has no lines, as on the screen).
int Stats(const TermOptions& o, int out, ToolReport* report) {
    CliHostData()->userCount = uint16_t(o.userCount >= 0 ? o.userCount : 100);
    StatisticsFigures figures;
    const size_t before = report->warnings.size();
    ToolRun([&] { figures = TallyStatistics(); }, report);
    if (report->warnings.size() > before) {
        report->error = report->warnings.back();
        report->warnings.pop_back();
        return ToolUnusable;
    }
    const uint16_t users = CliHostData()->userCount;
    return Emit(out, o.json ? StatsJson(figures, users) : StatsText(figures, users), report);
}

// A web page's title: --title, else the system directory's name, else
// (for /) the program's; as CP437 shows it, as every text given is.
std::string PageTitle(const TermOptions& o, const std::string& dir) {
    if (o.haveTitle) return Utf8Of(ArgToCp437(o.title));
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(dir, error).lexically_normal();
    if (!path.empty() && !path.has_filename()) path = path.parent_path();
    const std::string name = error ? std::string() : path.filename().string();
    return name.empty() ? "QAXLine" : Utf8Of(ArgToCp437(name));
}

// The export in its format, on its way to standard output or the file.
int Export(const TermOptions& o, const std::string& dir, int out, ToolReport* report) {
    std::string bytes;
    if (o.exportFormat == ExportHtml) {
        TermOut screen;
        OutReset(&screen, TermCp437);
        DrawWall(&screen, o.screens.empty() ? dir : o.screens, report);
        ToolWall wall;
        ToolRun([&] { wall = TakeWall(true); }, report);
        bytes = ScreenHtml(wall, screen.screen, PageTitle(o, dir));
    } else if (o.exportFormat == ExportAnsi) {
        std::tm date{};
        ToolRun([&] { HostLocalTime(HostTimeNow(), &date); }, report);
        TermOut screen;
        OutReset(&screen, TermCp437);
        screen.fileMoves = true;
        DrawWall(&screen, o.screens.empty() ? dir : o.screens, report);
        OutUpdate(&screen);
        OutPlainColors(&screen);
        bytes = AnsiFile(screen.buf, date);
    } else {
        ToolWall wall;
        ToolRun([&] { wall = TakeWall(true); }, report);
        bytes = o.exportFormat == ExportJson   ? WallJson(wall)
                : o.exportFormat == ExportHtmlList ? WallHtml(wall, PageTitle(o, dir))
                                               : WallText(wall);
    }
    if (o.output.empty()) return Emit(out, bytes, report);
    return WriteWhole(o.output, bytes, &report->error) ? ToolOk : ToolUnusable;
}

// The wall on this terminal, in the character set it takes; the cursor is
// left on the bottom row, which the main menu's row would take.
int Show(const TermOptions& o, const std::string& dir, int out, ToolReport* report) {
    TermOut screen;
    OutReset(&screen, o.charset >= 0 ? TermCharset(o.charset) : TerminalConsoleCharset());
    DrawWall(&screen, o.screens.empty() ? dir : o.screens, report);
    OutGoto(&screen, 1, MenuRow);
    OutUpdate(&screen);
    OutPlainColors(&screen);
    return Emit(out, screen.buf, report);
}

int Dispatch(const TermOptions& o, int out, ToolReport* report) {
    const std::string dir = o.system.empty() ? "." : o.system;
    if (o.netSend || o.netImport) return NetTool(o, dir, report);
    if (o.stats) {
        const int opened = OpenSystem(dir, report);
        return opened == ToolOk ? Stats(o, out, report) : opened;
    }
    int status = OpenWall(dir, report);
    if (status != ToolOk) return status;
    LineChange change;
    if (ChangeAsked(o, &change)) {
        // A change is logged as the Xtra menu's are, in the system log.
        CliHostLogToFile(o.log.empty() ? WithSlash(dir) + "QAXLINE.LOG" : o.log, o.node >= 0 ? int(o.node) : 0);
        status = MakeChange(change, report);
        return status == ToolOk ? SaveChange(change, report) : status;
    }
    if (o.exportFormat >= 0) return Export(o, dir, out, report);
    if (o.show) return Show(o, dir, out, report);
    if (o.list) {
        ToolWall wall;
        ToolRun([&] { wall = TakeWall(false); }, report);
        return Emit(out, o.json ? WallJson(wall) : WallText(wall), report);
    }
    report->error = "no command given";
    return ToolBadArguments;
}

}  // namespace

void DrawWall(TermOut* out, const std::string& screensDir, ToolReport* report) {
    CliHostDrawTo(out, screensDir);
    ToolRun([] { ShowWall(0); }, report);
    CliHostDrawTo(nullptr, "");
}

int MakeChange(const LineChange& change, ToolReport* report) {
    const int lines = WallLines();
    if (change.number < 1 || change.number > lines) {
        report->error = lines == 0 ? std::string("the wall has no lines")
                                   : "there is no line " + std::to_string(change.number) +
                                         ": the wall has lines 1 to " + std::to_string(lines);
        return ToolBadArguments;
    }
    const int index = change.number - 1;
    const std::string value = ArgToCp437(change.value);
    OnelinerRecord line = Wall[index];
    int status = ToolOk;
    ToolRun([&] {
        if (change.kind == DeleteLine) {
            const int room = DeleteReasonRoom();
            if (room <= 0 && !value.empty())
                report->warnings.push_back("DeletedString leaves no room for a reason: the marker stands alone");
            else if (room > 0 && value.size() > size_t(room))
                report->warnings.push_back("the reason is cut to " + std::to_string(room) +
                                           " characters, the room MaxChar leaves beside DeletedString");
            MarkDeleted(line, value.c_str());
        } else if (change.kind == ReplaceLine) {
            const int most = gSettings.MaxChar < 79 ? gSettings.MaxChar : 79;
            if (VisibleLength(value.c_str()) > most)
                report->warnings.push_back("the text is cut to " + std::to_string(most) + " characters (MaxChar)");
            const ReplaceResult replaced = ReplaceText(line, value.c_str());
            if (replaced == ReplaceTooShort)
                report->error = "the text is shorter than a line may be (MinChar " +
                                std::to_string(gSettings.MinChar) + ", and never empty)";
            else if (replaced == ReplaceCensored)
                report->error = "the censor leaves nothing of the text";
            if (replaced != Replaced) status = ToolBadArguments;
        } else {
            if (value.size() > sizeof line.writer - 1)
                report->warnings.push_back("the writer is cut to " + std::to_string(sizeof line.writer - 1) +
                                           " characters");
            SetWriter(line, value.c_str());
        }
    }, report);
    if (status == ToolOk) ChangeLine(index, line);
    return status;
}

int SaveChange(const LineChange& change, ToolReport* report) {
    SaveResult saved = SaveFailed;
    const size_t before = report->warnings.size();
    ToolRun([&] { saved = CommitWall(); }, report);
    if (saved != SaveDone) {
        // The store said why in the log, and so does the last warning.
        if (report->warnings.size() > before) {
            report->error = "the change is not saved: " + report->warnings.back();
            report->warnings.pop_back();
        } else {
            report->error = "the change is not saved";
        }
        return ToolUnusable;
    }
    const std::string number = std::to_string(change.number);
    if (ChangesDroppedBySave() > 0) {
        report->warnings.resize(before);
        report->error = "line " + number + " left the wall before the change was saved (newer lines pushed it " +
                        "off): nothing is changed";
        return ToolBadArguments;
    }
    LogLineChange(change.kind, change.number, ArgToCp437(change.value).c_str(), "the shell");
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
