// Small helpers shared by the settings tests.
#pragma once

#include <string>
#include <vector>

#include "config/Settings.h"
#include "tests/support/TestHost.h"

namespace cfg {

// Runs LoadSettings as a run does; false when it ended the run.
inline bool Load() {
    try {
        LoadSettings();
        return true;
    } catch (const th::Returned&) {
        return false;
    }
}

// The settings block as bytes.
inline std::string Block() { return std::string(reinterpret_cast<const char*>(&gSettings), sizeof gSettings); }
inline uint8_t Byte(size_t offset) { return reinterpret_cast<const uint8_t*>(&gSettings)[offset]; }

// An INI with only the required keys: NumLines and the 32 FadeColor keys
// (entry [i][j] gets 4*i+j+1). `skip` leaves one key out by name.
inline std::string RequiredIni(const std::string& extra = "", const std::string& skip = "") {
    std::string ini = extra;
    if (!ini.empty() && ini.back() != '\n') ini += '\n';
    if (skip != "NumLines") ini += "NumLines = 7\n";
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) {
            std::string key = "FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "]";
            if (key != skip) ini += key + " = " + std::to_string(4 * i + j + 1) + "\n";
        }
    return ini;
}

// Records every key lookup (path, key, size) while forwarding it to the
// installed host.
struct Lookup {
    std::string path, key;
    int size;
};
std::vector<Lookup>& Lookups();
void RecordLookups();

// Replaces the host's local time (the test host's is UTC).
void SetLocalTime(void (*localTime)(int64_t, std::tm*));

}  // namespace cfg
