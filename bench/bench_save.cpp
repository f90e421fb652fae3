// Nodes saving the wall at the same moment: N real processes on one system
// directory, released together, timed until the last save is done. The lock
// wait as it is (the waiting nodes queued, the first woken by the lock
// file's removal) against all of them woken at once, and against the plain
// sleep of the full interval that nodes used before. Each run reports the
// last save's time and the CPU all the nodes spent (their user and system
// time): waiting nodes woken for nothing show as CPU growing faster than N.
// Then the real binary: N runs of the sysop's replace tool at once.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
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
int LockWithin(int handle, uint32_t ms) {
    const int r = HostPosixLockWithin(handle, ms);
    return r == -2 ? -1 : r < 0 ? 0 : r;
}
int64_t ProcessId() { return int64_t(getpid()); }

using GoneFn = void (*)(const char*, uint32_t);
using QueueFn = int (*)(int, uint32_t);

HostData gData{};

void InstallHost(GoneFn gone, QueueFn queue) {
    static HostServices services = nullhost::Services();
    services.log = Log;
    services.sleepMs = SleepFull;
    services.timeNow = TimeNow;
    services.localTime = LocalTime;
    services.processId = ProcessId;
    services.sleepUntilGone = gone;
    services.lockWithin = queue;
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

// What a node reports: the moment its save was done, and the CPU it spent
// from its release to then (the fork before and the exit after are no part
// of a save).
struct Report {
    int64_t end = 0, cpuNs = 0;
};

int64_t ProcessCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One node's run: started as a session starts (the wait while another node
// saves, the wall loaded) and its line posted, it waits at the barrier like
// a caller about to press Enter; released by the barrier's end of file, it
// saves and reports on its save. A node apart has a system directory of its
// own.
[[noreturn]] void RunNode(int node, int barrier, int done, const std::string* apart) {
    gLogged = 0;
    if (apart) {
        CopyToField(gData.systemPath, sizeof gData.systemPath, apart->c_str());
        BuildFileNames();
    }
    ResetStore();
    WaitWhileLocked(1000);
    LoadWall();
    PostLine(NodeLine(node));
    char c;
    while (read(barrier, &c, 1) > 0) {
    }
    const int64_t cpuStart = ProcessCpuNs();
    const SaveResult saved = CommitWall();
    const Report report{MonotonicNs(), ProcessCpuNs() - cpuStart};
    const bool ok = saved == SaveDone && gLogged == 0 &&
                    write(done, &report, sizeof report) == long(sizeof report);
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

// Whether the wall file holds a full wall with each node's line exactly once
// (with more nodes than the wall has lines: the newest ones, each once), of
// the nodes from first on.
bool WallHoldsAll(const std::string& dir, int nodes, int first = 0) {
    std::ifstream in(dir + "QAXLINE.Q22", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != size_t(WallCapacity) * sizeof(OnelinerRecord)) return false;
    std::vector<int> seen(size_t(nodes), 0);
    for (int i = 0; i < WallCapacity; ++i) {
        OnelinerRecord r;
        std::memcpy(&r, bytes.data() + size_t(i) * sizeof r, sizeof r);
        r.text[sizeof r.text - 1] = '\0';
        for (int k = 0; k < nodes; ++k)
            if (NodeText(first + k) == r.text) ++seen[size_t(k)];
    }
    int held = 0;
    for (int count : seen) {
        if (count > 1) return false;
        held += count;
    }
    return held == (nodes < WallCapacity ? nodes : WallCapacity);
}

double ChildrenCpuMs() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// How the N nodes save: at once on one directory, at once each on a
// directory of its own, or on one directory each in turn (one starts when
// the one before has ended: N saves that never meet).
enum Way { Together, Apart, InTurn };

// N nodes saving; nanoseconds from the release to the last save done (and
// the CPU milliseconds the nodes spent, in all into *cpuMs, on their saves
// into *saveCpuMs), or a reason it failed.
int64_t SaveTogether(int nodes, Way way, const char** why, double* cpuMs, double* saveCpuMs) {
    const bool apart = way == Apart;
    char tmpl[] = "/tmp/qaxsave.XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "mkdtemp failed";
        return -1;
    }
    const std::string dir = std::string(tmpl) + "/";
    CopyToField(gData.systemPath, sizeof gData.systemPath, dir.c_str());
    BuildFileNames();
    std::vector<std::string> dirs;
    for (int k = 0; apart && k < nodes; ++k) {
        dirs.push_back(dir + "n" + std::to_string(k) + "/");
        mkdir(dirs.back().c_str(), 0700);
    }

    int barrier[2], done[2];
    if (pipe(barrier) != 0 || pipe(done) != 0) std::abort();
    std::fflush(nullptr);
    const double cpuBefore = ChildrenCpuMs();
    std::vector<pid_t> children;
    bool childrenOk = true;
    auto ended = [&](pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            childrenOk = false;
    };
    // Nodes in turn are released at once, the barrier already open.
    if (way == InTurn) close(barrier[1]);
    const int64_t turnsStart = MonotonicNs();
    for (int k = 0; k < nodes; ++k) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            if (way != InTurn) close(barrier[1]);
            close(done[0]);
            RunNode(k, barrier[0], done[1], apart ? &dirs[size_t(k)] : nullptr);
        }
        if (way == InTurn) ended(pid);
        else children.push_back(pid);
    }
    close(barrier[0]);
    close(done[1]);
    const int64_t start = way == InTurn ? turnsStart : MonotonicNs();
    if (way != InTurn) close(barrier[1]);

    int64_t last = start, saveCpuNs = 0;
    int reports = 0;
    Report report;
    while (read(done[0], &report, sizeof report) == long(sizeof report)) {
        ++reports;
        if (report.end > last) last = report.end;
        saveCpuNs += report.cpuNs;
    }
    close(done[0]);
    for (pid_t pid : children) ended(pid);
    *cpuMs = ChildrenCpuMs() - cpuBefore;
    *saveCpuMs = double(saveCpuNs) / 1e6;
    *why = nullptr;
    if (!childrenOk || reports != nodes) *why = "a node's save failed or logged";
    for (int k = 0; !*why && k < nodes; ++k)
        if (apart ? !WallHoldsAll(dirs[size_t(k)], 1, k) : k == 0 && !WallHoldsAll(dir, nodes))
            *why = "the wall does not hold every posted line exactly once";
    for (const std::string& d : dirs) RemoveEntry(d);
    RemoveEntry(dir);
    return *why ? -1 : last - start;
}

// Saves' time and CPU (the processes' in all, and the saves' own where it
// is known): one save's alone, which the run with N = 1 measures, or N in
// turn.
struct Lone {
    double ms = 0, cpuMs = 0, saveCpuMs = 0;
};

// The last save and the CPU spent against a base: suffix _per_lone for N
// lone saves, _per_turns for the same N saves in turn.
void CountAgainst(benchmark::State& state, const Lone& now, const Lone& base, double times, const char* suffix) {
    if (base.ms <= 0) return;
    const std::string s = suffix;
    state.counters["last" + s] = now.ms / (times * base.ms);
    state.counters["cpu" + s] = now.cpuMs / (times * base.cpuMs);
    if (base.saveCpuMs > 0) state.counters["save_cpu" + s] = now.saveCpuMs / (times * base.saveCpuMs);
}

// Averages over the iterations, and against N lone saves.
Lone CountAgainstLone(benchmark::State& state, int nodes, const Lone& total, Lone* lone) {
    const double iterations = double(state.iterations());
    if (iterations <= 0) return Lone{};
    const Lone each{total.ms / iterations, total.cpuMs / iterations, total.saveCpuMs / iterations};
    if (nodes == 1) *lone = each;
    CountAgainst(state, each, *lone, nodes, "_per_lone");
    return each;
}

// The same N nodes' saves each in turn, by N: what they cost when none
// waits for another.
std::map<int, Lone> gInTurn;

void RunSaves(benchmark::State& state, GoneFn gone, QueueFn queue, Way way = Together) {
    InstallHost(gone, queue);
    const int nodes = int(state.range(0));
    Lone total;
    for (auto _ : state) {
        const char* why = nullptr;
        double cpu = 0, saveCpu = 0;
        const int64_t ns = SaveTogether(nodes, way, &why, &cpu, &saveCpu);
        total.cpuMs += cpu;
        total.saveCpuMs += saveCpu;
        if (ns < 0) {
            state.SkipWithError(why);
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
        total.ms += double(ns) / 1e6;
    }
    state.counters["last_save_ms"] = benchmark::Counter(total.ms, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(total.cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["save_cpu_ms"] = benchmark::Counter(total.saveCpuMs, benchmark::Counter::kAvgIterations);
    static Lone lone;
    const Lone each = CountAgainstLone(state, nodes, total, &lone);
    if (way == InTurn) gInTurn[nodes] = each;
    else if (gInTurn.count(nodes) != 0) CountAgainst(state, each, gInTurn[nodes], 1, "_per_turns");
}

// N saves on one directory, each in turn: N times one save's cost on the
// wall the N nodes fill, which the runs below are held against.
void BM_SaveInTurn(benchmark::State& state) { RunSaves(state, WaitGone, LockWithin, InTurn); }

// The lock wait as it is: the waiting nodes queue, and the first of them is
// woken when the lock file goes.
void BM_SaveWakeOnGone(benchmark::State& state) { RunSaves(state, WaitGone, LockWithin); }

// Without the queue: every waiting node is woken when the lock goes, and all
// but one find it taken again.
void BM_SaveWakeAll(benchmark::State& state) { RunSaves(state, WaitGone, nullptr); }

// As many nodes saving at once, each on a directory of its own: what N
// processes at once cost with no lock to share.
void BM_SaveApart(benchmark::State& state) { RunSaves(state, WaitGone, LockWithin, Apart); }

// Each look at a held lock followed by the full interval's sleep.
void BM_SaveSleepFull(benchmark::State& state) { RunSaves(state, SleepGone, nullptr); }

// --- the real binary: N sysop tools changing a line at once ---------------

// N runs of qaxline --replace on a copy of the sample board (of 12 lines),
// released together: milliseconds to the last one's end, and the CPU they
// spent, into *cpuMs; -1 when one failed. Two runs that replace the same
// line meet under the lock, and the later one is refused (status 2: the
// line it meant is no longer there), which is a save's work all the same.
double ToolsTogether(int nodes, double* cpuMs) {
    char tmpl[] = "/tmp/qaxtools.XXXXXX";
    if (!mkdtemp(tmpl)) return -1;
    const std::string dir = std::string(tmpl) + "/";
    for (const char* f : {"QAXLINE.INI", "QAXLINE.CEN", "QAXLINE.Q22"}) {
        std::ifstream in(std::string(QAX_BOARD_DIR) + "/" + f, std::ios::binary);
        std::ofstream(dir + f, std::ios::binary) << in.rdbuf();
    }
    int barrier[2];
    if (pipe(barrier) != 0) std::abort();
    std::fflush(nullptr);
    const double cpuBefore = ChildrenCpuMs();
    std::vector<pid_t> children;
    for (int k = 0; k < nodes; ++k) {
        const pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            close(barrier[1]);
            char c;
            while (read(barrier[0], &c, 1) > 0) {
            }
            const std::string line = std::to_string(1 + k % 12), text = "tool " + std::to_string(k);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(QAX_BINARY, "qaxline", "--system", dir.c_str(), "--replace", line.c_str(), text.c_str(), nullptr);
            _exit(127);
        }
        children.push_back(pid);
    }
    close(barrier[0]);
    const int64_t start = MonotonicNs();
    close(barrier[1]);
    bool ok = int(children.size()) == nodes;
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) ok = false;
    }
    const int64_t end = MonotonicNs();
    *cpuMs = ChildrenCpuMs() - cpuBefore;
    RemoveEntry(dir);
    return ok ? double(end - start) / 1e6 : -1;
}

// Against N lone runs, as RunSaves does.
void BM_ToolSaves(benchmark::State& state) {
    const int nodes = int(state.range(0));
    double totalMs = 0, cpuMs = 0;
    for (auto _ : state) {
        double cpu = 0;
        const double ms = ToolsTogether(nodes, &cpu);
        if (ms < 0) {
            state.SkipWithError("a run of qaxline --replace failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        totalMs += ms;
        cpuMs += cpu;
    }
    state.counters["last_ms"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    static Lone lone;
    CountAgainstLone(state, nodes, Lone{totalMs, cpuMs, 0}, &lone);
}

BENCHMARK(BM_SaveInTurn)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWakeOnGone)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWakeAll)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveApart)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSleepFull)->Arg(1)->Arg(5)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolSaves)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
