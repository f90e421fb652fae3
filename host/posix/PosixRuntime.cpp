#include "host/posix/PosixRuntime.h"

#include <time.h>
#include <unistd.h>

namespace {
uint32_t gRandom = 1;
}

int64_t HostPosixTimeNow() { return int64_t(time(nullptr)); }

void HostPosixLocalTime(int64_t when, std::tm* out) {
    time_t t = time_t(when);
    localtime_r(&t, out);
}

void HostPosixSeedRandom(unsigned seed) { gRandom = seed; }

int HostPosixNextRandom() {
    gRandom = gRandom * 214013u + 2531011u;
    return int((gRandom >> 16) & 0x7FFF);
}

int64_t HostPosixProcessId() { return int64_t(getpid()); }

int64_t HostPosixMonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
