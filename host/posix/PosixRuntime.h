// The runtime services a host on a POSIX system gives the plug-in: the
// clock, local time, the C runtime's pseudo-random numbers, the process id.
#pragma once

#include <cstdint>
#include <ctime>

int64_t HostPosixTimeNow();
void HostPosixLocalTime(int64_t when, std::tm* out);
// The runtime library's generator (seed 1 until seeded), so that a seed gives
// the same numbers in every host.
void HostPosixSeedRandom(unsigned seed);
int HostPosixNextRandom();   // 0 to 32767
int64_t HostPosixProcessId();
// Milliseconds of the monotonic clock, for a host's own time limits.
int64_t HostPosixMonotonicMs();
