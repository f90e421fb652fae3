// A guarded post beside a records file QAXLINE.PST of the given size (junk
// past what a save ever writes): the check when the caller picks Add, and the
// save under the busy lock, for which every other node waits.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/NullHost.h"
#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "store/Posts.h"
#include "store/Wall.h"

namespace {

HostData gData{};
std::string gDir;

void Setup() {
    static HostServices services = nullhost::Services();
    HostInstallServices(&services);
    HostInstallData(&gData);
    char tmpl[] = "/tmp/qaxbench.XXXXXX";
    gDir = std::string(mkdtemp(tmpl)) + "/";
    CopyToField(gData.systemPath, sizeof gData.systemPath, gDir.c_str());
}

// A fresh board: no wall, and the records file of that many bytes.
void Fill(long long bytes) {
    std::filesystem::remove(gDir + "QAXLINE.Q22");
    std::ofstream out(gDir + "QAXLINE.PST", std::ios::binary);
    const std::string chunk(1 << 20, 'Z');
    for (long long left = bytes; left > 0; left -= (long long)chunk.size())
        out.write(chunk.data(), std::streamsize(left < (long long)chunk.size() ? left : (long long)chunk.size()));
    out.close();
    ::sync();   // the save's own syncs then wait for no one else's writes
}

void BM_GuardedPost(benchmark::State& state) {
    Setup();
    Fill(state.range(0) << 20);
    for (auto _ : state) {
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.NumLines = WallCapacity;
        std::memset(&gGuard, 0, sizeof gGuard);
        gGuard.PostsPerDay = 5;
        BuildFileNames();
        ResetStore();
        LoadWall();
        const Poster who = PosterOf("Bench Caller", 12, "", 0, "192.0.2.7");
        benchmark::DoNotOptimize(PrecheckPoster(who));
        OnelinerRecord line{};
        CopyToField(line.text, sizeof line.text, "bench line");
        PostGuardedLine(line, who);
        benchmark::DoNotOptimize(CommitWall());
        state.PauseTiming();
        Fill(state.range(0) << 20);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(gDir);
}
BENCHMARK(BM_GuardedPost)->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
