// What a caller's flood costs a run: qaxline's terminal host in a child
// process on the sample board, a telnet caller who answers nothing, so the
// host spends its whole wait finding his character set and then asks his
// name. Meanwhile he sends a terminal type of half the megabytes given and
// keys for the other half. The figure is the run's peak resident size
// (peak_kB, from /proc/<pid>/status), which is to stay a fixed few MB.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/RunTerminal.h"

namespace {

using bench::CopyBoard;
using bench::RunTerminal;

long PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Reads what the run sent, waiting up to ms; false when nothing came.
bool Drain(int fd, int ms) {
    pollfd pf{fd, POLLIN, 0};
    char buf[8192];
    return poll(&pf, 1, ms) == 1 && read(fd, buf, sizeof buf) > 0;
}

void Send(int fd, const char* bytes, size_t n) {
    for (size_t at = 0; at < n;) {
        const ssize_t w = write(fd, bytes + at, n - at);
        if (w <= 0) std::abort();
        at += size_t(w);
        Drain(fd, 0);
    }
}

// count bytes of c, from a small buffer: the child is forked from this
// process, and what this process holds would count in its resident size.
void SendMany(int fd, char c, size_t count) {
    static char chunk[1 << 16];
    std::memset(chunk, c, sizeof chunk);
    for (size_t left = count; left > 0;) {
        const size_t n = std::min(left, sizeof chunk);
        Send(fd, chunk, n);
        left -= n;
    }
}

// One run flooded with megabytes MB; its peak in kB.
long FloodedRun(size_t megabytes) {
    const std::string dir = CopyBoard();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        RunTerminal({"qaxline", "--system", dir, "--stdio", "--telnet", "--idle-timeout", "0"});
    }
    close(sv[1]);
    const size_t half = (megabytes << 20) / 2;
    Send(sv[0], "\xff\xfa\x18\x00", 4);   // IAC SB TTYPE IS
    SendMany(sv[0], 'x', half);
    Send(sv[0], "\xff\xf0", 2);   // IAC SE
    SendMany(sv[0], 'a', half);
    Send(sv[0], "\r", 1);
    while (Drain(sv[0], 500)) {
    }
    const long peak = PeakKb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(sv[0]);
    std::filesystem::remove_all(dir);
    return peak;
}

void Flood(benchmark::State& state) {
    long peak = 0;
    for (auto _ : state) peak = FloodedRun(size_t(state.range(0)));
    state.counters["peak_kB"] = double(peak);
    state.counters["sent_MB"] = double(state.range(0));
}
BENCHMARK(Flood)->Arg(0)->Arg(16)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
