// Whether a thread sleeps, and how often this one did: for the tests that
// count the wakes a wait costs.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace th {

// Whether thread tid (of this process) is asleep in a blocking call.
inline bool Asleep(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// The times the calling thread gave up the CPU to wait.
inline long VoluntarySwitches() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

}  // namespace th
