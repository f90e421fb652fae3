// Nodes saving the wall at the same moment: N real processes on one system
// directory, released together, timed until the last save is done. The lock
// wait woken by the lock file's removal against the plain sleep of the full
// interval that nodes used before.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/NullHost.h"
#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "store/Wall.h"

namespace {

// --- a host with real files, clock and sleeps; no screen -------------------

// A save that logs anything went wrong: the child counts, and shows, them.
int gLogged = 0;
void Log(int, const char* text) {
    ++gLogged;
    std::fprintf(stderr, "node %d: %s\n", int(getpid()), text);
}

void SleepFull(uint32_t ms) {
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int64_t TimeNow() { return int64_t(time(nullptr)); }
void LocalTime(int64_t t, std::tm* out) {
    time_t tt = time_t(t);
    localtime_r(&tt, out);
}
void WaitGone(const char* path, uint32_t ms) { HostPosixWaitGone(path, ms); }
void SleepGone(const char*, uint32_t ms) { SleepFull(ms); }
int64_t ProcessId() { return int64_t(getpid()); }

using GoneFn = void (*)(const char*, uint32_t);

HostData gData{};

void InstallHost(GoneFn gone) {
    static HostServices services = nullhost::Services();
    services.log = Log;
    services.sleepMs = SleepFull;
    services.timeNow = TimeNow;
    services.localTime = LocalTime;
    services.processId = ProcessId;
    services.sleepUntilGone = gone;
    HostInstallServices(&services);
    HostInstallData(&gData);
    gSettings.NumLines = WallCapacity;
}

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string NodeText(int node) { return "bench node " + std::to_string(node); }

OnelinerRecord NodeLine(int node) {
    OnelinerRecord r{};
    CopyToField(r.text, sizeof r.text, NodeText(node).c_str());
    std::memset(r.attr, 0x07, sizeof r.attr);
    CopyToField(r.writer, sizeof r.writer, ("Bench " + std::to_string(node)).c_str());
    r.day = 14;
    r.month = 12;
    r.year = 126;
    r.hour = 10;
    r.minute = 30;
    return r;
}

// One node's run: released by the barrier's end of file, it posts its line
// as a node does and reports the moment its save was done.
[[noreturn]] void RunNode(int node, int barrier, int done) {
    gLogged = 0;
    char c;
    while (read(barrier, &c, 1) > 0) {
    }
    ResetStore();
    WaitWhileLocked(1000);
    LoadWall();
    PostLine(NodeLine(node));
    const SaveResult saved = CommitWall();
    const int64_t end = MonotonicNs();
    const bool ok = saved == SaveDone && gLogged == 0 &&
                    write(done, &end, sizeof end) == long(sizeof end);
    _exit(ok ? 0 : 1);
}

void RemoveEntry(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                std::remove((dir + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Whether the wall file holds a full wall with each node's line exactly once.
bool WallHoldsAll(const std::string& dir, int nodes) {
    std::ifstream in(dir + "QAXLINE.Q22", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != size_t(WallCapacity) * sizeof(OnelinerRecord)) return false;
    std::vector<int> seen(size_t(nodes), 0);
    for (int i = 0; i < WallCapacity; ++i) {
        OnelinerRecord r;
        std::memcpy(&r, bytes.data() + size_t(i) * sizeof r, sizeof r);
        r.text[sizeof r.text - 1] = '\0';
        for (int k = 0; k < nodes; ++k)
            if (NodeText(k) == r.text) ++seen[size_t(k)];
    }
    for (int count : seen)
        if (count != 1) return false;
    return true;
}

// N nodes saving at once; nanoseconds from the release to the last save
// done, or a reason it failed.
int64_t SaveTogether(int nodes, const char** why) {
    char tmpl[] = "/tmp/qaxsave.XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "mkdtemp failed";
        return -1;
    }
    const std::string dir = std::string(tmpl) + "/";
    CopyToField(gData.systemPath, sizeof gData.systemPath, dir.c_str());
    BuildFileNames();

    int barrier[2], done[2];
    if (pipe(barrier) != 0 || pipe(done) != 0) std::abort();
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int k = 0; k < nodes; ++k) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            close(barrier[1]);
            close(done[0]);
            RunNode(k, barrier[0], done[1]);
        }
        children.push_back(pid);
    }
    close(barrier[0]);
    close(done[1]);
    const int64_t start = MonotonicNs();
    close(barrier[1]);

    int64_t last = start, end = 0;
    int reports = 0;
    while (read(done[0], &end, sizeof end) == long(sizeof end)) {
        ++reports;
        if (end > last) last = end;
    }
    close(done[0]);
    bool childrenOk = int(children.size()) == nodes;
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            childrenOk = false;
    }
    *why = nullptr;
    if (!childrenOk || reports != nodes) *why = "a node's save failed or logged";
    else if (!WallHoldsAll(dir, nodes)) *why = "the wall does not hold every posted line exactly once";
    RemoveEntry(dir);
    return *why ? -1 : last - start;
}

void RunSaves(benchmark::State& state, GoneFn gone) {
    InstallHost(gone);
    const int nodes = int(state.range(0));
    double totalMs = 0;
    for (auto _ : state) {
        const char* why = nullptr;
        const int64_t ns = SaveTogether(nodes, &why);
        if (ns < 0) {
            state.SkipWithError(why);
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
        totalMs += double(ns) / 1e6;
    }
    state.counters["last_save_ms"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
}

// The lock wait as it is: woken when the lock file goes.
void BM_SaveWakeOnGone(benchmark::State& state) { RunSaves(state, WaitGone); }

// Each look at a held lock followed by the full interval's sleep.
void BM_SaveSleepFull(benchmark::State& state) { RunSaves(state, SleepGone); }

BENCHMARK(BM_SaveWakeOnGone)->Arg(1)->Arg(5)->Arg(20)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSleepFull)->Arg(1)->Arg(5)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
