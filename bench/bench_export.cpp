// Exporting a full wall of 24 lines, each 78 characters in many colours with
// macro codes and digits to mask: each format made from the wall in memory,
// and the whole command as qaxline runs it (the settings and the wall read,
// the file written under a temporary name, synced and renamed into place).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Export.h"
#include "app/ToolWall.h"
#include "app/Tools.h"
#include "host/cli/CliHost.h"
#include "store/Wall.h"

namespace {

std::string gDir;

// The sample board with every place of the wall taken.
const std::string& Board() {
    if (!gDir.empty()) return gDir;
    char tmpl[] = "/tmp/qaxbench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    gDir = std::string(tmpl) + "/";
    for (const char* name : {"QAXLINE.INI", "QLMAIN.ANS"})
        std::filesystem::copy_file(std::string(QAX_BOARD_DIR) + "/" + name, gDir + name);
    std::stringstream ini;
    ini << std::ifstream(gDir + "QAXLINE.INI").rdbuf();
    std::ofstream(gDir + "QAXLINE.INI", std::ios::trunc)
        << "NumLines = 24\nAllowMacros = Yes\nStripDigits = Yes\nMaxDigits = 4\n" << ini.str();
    std::string wall;
    for (int i = 0; i < WallCapacity; ++i) {
        OnelinerRecord r{};
        std::string text = "Line " + std::to_string(i) + " |n from 555-" + std::to_string(1000 + i) + " <b>&amp; ";
        while (text.size() < 78) text += char(0xB0 + text.size() % 40);
        std::memcpy(r.text, text.data(), 78);
        for (int k = 0; k < 78; ++k) r.attr[k] = TextAttr(1 + (k / 3 + i) % 15 + (k % 7 == 0 ? 0x80 : 0));
        CopyToField(r.writer, sizeof r.writer, ("Writer number " + std::to_string(i)).c_str());
        r.day = 22;
        r.month = 12;
        r.year = 126;
        r.hour = 10;
        r.minute = 30;
        wall.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    std::ofstream(gDir + "QAXLINE.Q22", std::ios::binary) << wall;
    return gDir;
}

void Open(benchmark::State& state) {
    ToolReport report;
    if (OpenWall(Board(), &report) != ToolOk) state.SkipWithError(report.error.c_str());
}

void BM_ExportText(benchmark::State& state) {
    Open(state);
    for (auto _ : state) benchmark::DoNotOptimize(WallText(TakeWall(true)));
    CliHostClose();
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMicrosecond);

void BM_ExportJson(benchmark::State& state) {
    Open(state);
    for (auto _ : state) benchmark::DoNotOptimize(WallJson(TakeWall(true)));
    CliHostClose();
}
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMicrosecond);

void BM_ExportHtml(benchmark::State& state) {
    Open(state);
    ToolReport report;
    for (auto _ : state) {
        TermOut screen;
        OutReset(&screen, TermCp437);
        DrawWall(&screen, Board(), &report);
        benchmark::DoNotOptimize(ScreenHtml(TakeWall(true), screen.screen, "The board"));
    }
    CliHostClose();
}
BENCHMARK(BM_ExportHtml)->Unit(benchmark::kMicrosecond);

void BM_ExportHtmlList(benchmark::State& state) {
    Open(state);
    for (auto _ : state) benchmark::DoNotOptimize(WallHtml(TakeWall(true), "The board"));
    CliHostClose();
}
BENCHMARK(BM_ExportHtmlList)->Unit(benchmark::kMicrosecond);

void BM_ExportAnsi(benchmark::State& state) {
    Open(state);
    ToolReport report;
    const std::tm date{};
    for (auto _ : state) {
        TermOut screen;
        OutReset(&screen, TermCp437);
        DrawWall(&screen, Board(), &report);
        benchmark::DoNotOptimize(AnsiFile(screen.buf, date));
    }
    CliHostClose();
}
BENCHMARK(BM_ExportAnsi)->Unit(benchmark::kMicrosecond);

// qaxline --system DIR --export FORMAT --output FILE, start to end but the
// process itself.
void BM_ExportCommand(benchmark::State& state) {
    static const char* const kFormats[] = {"text", "ansi", "html", "html-list", "json"};
    const std::string format = kFormats[state.range(0)];
    std::string system = Board(), output = Board() + "wall." + format;
    std::string args[] = {"qaxline", "--system", system, "--export", format, "--output", output};
    char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    TermOptions options;
    std::string error;
    if (!ParseOptions(int(std::size(args)), argv, &options, &error)) state.SkipWithError(error.c_str());
    for (auto _ : state)
        if (RunTool(options, 1, 2) != ToolOk) state.SkipWithError("the export failed");
    state.SetLabel(format);
}
BENCHMARK(BM_ExportCommand)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
