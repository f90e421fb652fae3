// The statistics screen over long logs: the hashed writer tally against a
// linear search of the table for every record, and against just reading
// the file. Runs on a null host whose output goes nowhere.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/NullHost.h"
#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "viewers/Statistics.h"

namespace {

constexpr int Writers = 5000;

HostData gData{};
std::string gDir;

void InstallNullHost() {
    static HostServices services = nullhost::Services();
    if (!gDir.empty()) return;
    char tmpl[] = "/tmp/qaxbench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    gDir = std::string(tmpl) + "/";
    CopyToField(gData.systemPath, sizeof gData.systemPath, gDir.c_str());
    gData.userCount = 8000;
    PutLe16(gData.config + HostConfigDateOrderOffset, 1);
    HostInstallServices(&services);
    HostInstallData(&gData);
    gSettings.GraphChar = '#';
}

// A log of the given length: every writer once, then writers at random.
const std::string& LogFile(long records) {
    static std::map<long, std::string> made;
    auto found = made.find(records);
    if (found != made.end()) return found->second;
    InstallNullHost();
    static const char* first[] = {"Anna", "Bert", "Carl", "Dora", "Emil", "Fritz", "Gina", "Hans", "Ida",
                                  "Jan"};
    std::vector<std::string> names;
    for (int k = 0; k < Writers; ++k)
        names.push_back(std::string(first[k % 10]) + " Sysop-" + std::to_string(k / 10) + " of Node");
    std::mt19937 gen(1);
    std::string path = gDir + "QAXLINE" + std::to_string(records) + ".STF";
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < records; ++i) {
        StatRecord r{};
        const std::string& name = names[size_t(i < Writers ? i : long(gen() % Writers))];
        CopyToField(r.writer, sizeof r.writer, name.c_str());
        r.day = uint8_t(1 + gen() % 28);
        r.month = uint8_t(1 + gen() % 12);
        r.year = uint8_t(120 + gen() % 7);
        r.altChars = uint8_t(gen() % 2);
        r.postKind = uint8_t(gen() % 3);
        out.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return made[records] = path;
}

void UseLog(long records) {
    CopyToField(StatsFileName, sizeof StatsFileName, LogFile(records).c_str());
}

// --- the linear-search tally, as a log was first read ---------------------

struct LinearCounters {
    uint32_t total = 0, year = 0, month = 0, today = 0, alt = 0, kind[3] = {0, 0, 0};
};

uint32_t LinearTally() {
    std::tm tm{};
    HostLocalTime(HostTimeNow(), &tm);
    LinearCounters c;
    std::vector<WriterTally*> table;
    ReadStatRecords([&](StatRecord rec) {
        rec.writer[25] = '\0';
        c.total++;
        if (rec.altChars) c.alt++;
        if (rec.year == tm.tm_year) {
            c.year++;
            if (rec.month == tm.tm_mon + 1) {
                c.month++;
                if (rec.day == tm.tm_mday) c.today++;
            }
        }
        if (rec.postKind < 3) c.kind[rec.postKind]++;
        for (WriterTally* t : table)
            if (std::strcmp(t->name, rec.writer) == 0) {
                t->count++;
                return;
            }
        auto* t = new WriterTally{};
        CopyToField(t->name, sizeof t->name, rec.writer);
        t->count = 1;
        table.push_back(t);
    });
    SortTallyByCount(table.data(), 0, int32_t(table.size()) - 1);
    uint32_t top = table.empty() ? 0 : table[0]->count;
    for (WriterTally* t : table) delete t;
    return top + c.total + c.year + c.month + c.today + c.alt + c.kind[0];
}

// --- just reading the file -------------------------------------------------

uint64_t ReadOnly() {
    HostFile file(StatsFileName, HostOpenRead);
    std::vector<uint8_t> buffer(1024 * sizeof(StatRecord));
    uint64_t sum = 0;
    for (;;) {
        long n = HostFileRead(file.handle, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (long k = 26; k < n; k += long(sizeof(StatRecord))) sum += buffer[size_t(k)];
    }
    return sum;
}

void PerRecord(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["per_record"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_ShowStatistics(benchmark::State& state) {
    UseLog(state.range(0));
    for (auto _ : state) ShowStatistics();
    PerRecord(state);
}

void BM_LinearTally(benchmark::State& state) {
    UseLog(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(LinearTally());
    PerRecord(state);
}

void BM_ReadFileOnly(benchmark::State& state) {
    UseLog(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnly());
    PerRecord(state);
}

BENCHMARK(BM_ReadFileOnly)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowStatistics)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearTally)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gDir.empty()) {
        for (long n : {10000L, 100000L, 1000000L}) std::remove((gDir + "QAXLINE" + std::to_string(n) + ".STF").c_str());
        rmdir(gDir.c_str());
    }
    return 0;
}
