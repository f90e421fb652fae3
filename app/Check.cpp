// qaxline --check: the directory looked over (the INI, the flood limits and
// the ban list, the screen, the files), and the report of what was found.
#include "app/Check.h"

#include <algorithm>

#include "app/CheckState.h"
#include "config/BanList.h"
#include "config/Settings.h"
#include "host/cli/CliHost.h"

namespace {

std::string Num(long long n) { return std::to_string(n); }

// Flood limits that can't work as set, and lines of the ban list a run skips.
void CheckLimits(CheckState& c) {
    GuardConflicts(
        c.block, c.guard,
        [](const char* key, const char* text, void* context) {
            CheckState& c = *static_cast<CheckState*>(context);
            // A key left out (LevelXtra 0) is told where the limits are set.
            int line = LineOf(c, key);
            for (const SettingKey& k : ExtendedSettingKeys())
                if (line == 0) line = LineOf(c, k.name);
            IniFinding(c, line, false, text);
        },
        &c);
    std::string ignored;
    CliHostRun(
        [&] {
            BanList list;
            ReadBanList(
                &list,
                [](int line, const char* why, const char* text, void* context) {
                    FileFinding(*static_cast<CheckState*>(context), "QAXLINE.BAN", line, false,
                                std::string(why) + ": " + Shown(text) + ", skipped");
                },
                &c);
        },
        &ignored);
}

}  // namespace

CheckReport CheckSystem(const std::string& systemDir, const std::string& screensDir) {
    CheckReport report;
    CheckState c;
    const std::string given = systemDir.empty() ? "." : systemDir;
    c.dir = given.back() == '/' ? given : given + '/';
    c.screens = screensDir.empty() ? c.dir : screensDir;

    std::string error;
    if (!CliHostOpen(c.dir.c_str(), &error)) {
        report.unusable = true;
        report.findings.push_back(CheckFinding{CheckIniName, 0, true, error});
        return report;
    }
    CheckFinding fatal;
    if (!ReadIni(c, &fatal)) {
        CliHostClose();
        report.unusable = true;
        report.findings.push_back(fatal);
        return report;
    }
    CheckIni(c);
    CheckLimits(c);
    CheckNet(c);
    gSettings = c.block;
    CheckLayout(c);
    CheckFiles(c);
    CliHostClose();

    std::stable_sort(c.ini.begin(), c.ini.end(), [](const CheckFinding& a, const CheckFinding& b) {
        return (a.line == 0 ? 1 << 30 : a.line) < (b.line == 0 ? 1 << 30 : b.line);
    });
    report.findings = c.ini;
    report.findings.insert(report.findings.end(), c.files.begin(), c.files.end());
    return report;
}

std::string CheckFindingLine(const CheckFinding& f) {
    std::string line = f.file;
    if (f.line > 0) line += ":" + Num(f.line);
    line += f.error ? ": error: " : ": warning: ";
    return line + f.text;
}

std::vector<std::string> CheckReportLines(const CheckReport& report) {
    std::vector<std::string> lines;
    size_t errors = 0, warnings = 0;
    for (const CheckFinding& f : report.findings) {
        lines.push_back(CheckFindingLine(f));
        ++(f.error ? errors : warnings);
    }
    if (report.unusable) return lines;
    auto count = [](size_t n, const char* what) { return Num(long(n)) + " " + what + (n == 1 ? "" : "s"); };
    std::string summary;
    if (errors) summary = count(errors, "error");
    if (warnings) summary += (summary.empty() ? "" : ", ") + count(warnings, "warning");
    lines.push_back(std::string(CheckIniName) + ": " + (summary.empty() ? "no problems found" : summary));
    return lines;
}

int CheckExitStatus(const CheckReport& report) {
    if (report.unusable) return 3;
    bool warned = false;
    for (const CheckFinding& f : report.findings) {
        if (f.error) return 3;
        warned = true;
    }
    return warned ? 1 : 0;
}

int RunCheck(const std::string& systemDir, const std::string& screensDir, std::FILE* out) {
    const CheckReport report = CheckSystem(systemDir, screensDir);
    for (const std::string& line : CheckReportLines(report)) std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
    return CheckExitStatus(report);
}
