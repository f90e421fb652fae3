// A minimal in-process host for libFuzzer targets.
//
// Every fuzz target links it (library qax_fuzzsupport). It fills a complete
// HostServices table and a HostData block so that any plug-in operation can
// run headless and fast:
//
//   - screen output (HostPutChar, HostPrintf, colours, cursor, screen files)
//     is discarded; only its byte count is kept (Count().outputBytes);
//   - the caller's keys come from an optional byte string given to Reset:
//     each byte is a character for HostPollKey, except 0xE0 followed by a
//     byte b, which is the extended key b * 256 handed to the installed key
//     hook (kind 6), as a PC keyboard sends it. HostAskYesNo takes bytes until
//     'y'/'Y' (yes), 'n'/'N' (no) or 13 (the default); HostInputLine takes
//     bytes up to 13, ignoring other control bytes and cutting at the maximum.
//     When the keys run out the caller hangs up: after a few empty polls (or at
//     once for the host's own inputs) the run-ending hook (kind 7) is called
//     with HostEndHangUp if one is installed, and the run ends through
//     HostReturn; a run that still asks for keys after that ends at once;
//   - HostReturn throws fz::Returned, which Run() catches; nothing else in the
//     host throws;
//   - the clock starts at 2026-12-22 10:30:00 and only HostSleepMs moves it;
//     local time is UTC; random numbers come from a fixed generator that
//     HostSeedRandom reseeds;
//   - files are real, in one system directory per process (under $TMPDIR or
//     /tmp, removed at exit) that Reset empties; HostReadIniKey is the real
//     INI lookup (host/posix/IniFile.h) on those files;
//   - log lines, minutes added and idle interrupts are only counted.
//
// A target typically does:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//       fz::Reset();
//       fz::WriteFile("QAXLINE.WXY", data, size);
//       fz::Run([] { SomeOperation(); });
//       return 0;
//   }
//
// A whole run is fz::Run([] { PluginMain(0, nullptr); }), with the settings
// file written first (the run ends at once without QAXLINE.INI).
//
// To split one input into several parts (a file and keys, say), use libFuzzer's
// own <fuzzer/FuzzedDataProvider.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/Host.h"
#include "host/HostData.h"

namespace fz {

// Thrown by the fuzz host's HostReturn.
struct Returned {};

struct Counters {
    long outputBytes = 0;   // bytes shown to the caller, all kinds
    long polls = 0;
    long iniLookups = 0;
    long logs = 0;
    long runFailures = 0;
    long hooksInstalled = 0;
    long hooksRemoved = 0;
    long minutesAdded = 0;
    long interrupts = 0;
    uint64_t sleptMs = 0;
};

// A fresh run: empty system directory, default caller ("Fuzz Caller", no
// alias, level 10, flags 0x0002, 100 users, dates day first, local caller),
// clock and random numbers reset, no hooks, zero counters, the INI lookup's
// parsed files forgotten, the services and data installed. `keys` (copied)
// are the caller's keystrokes as described above.
void Reset(const uint8_t* keys = nullptr, size_t size = 0);

// Runs fn and tells whether it ended through HostReturn.
template <typename Fn>
bool Run(Fn&& fn) {
    try {
        fn();
        return false;
    } catch (const Returned&) {
        return true;
    }
}

// The counters of the current run.
Counters& Count();

// What HostItemText gives for the first name and the last caller (by default
// "Fuzz" and "Previous Caller"), until the next Reset.
void SetItemTexts(const std::string& firstName, const std::string& lastCaller);
// What HostItemText gives for the caller's address ("" by default), until the
// next Reset.
void SetCallerAddress(const std::string& address);

// The host data of the current run; change it after Reset as needed.
HostData& Data();

// Files in the system directory (the directory ends in '/').
const std::string& Dir();
std::string Path(const std::string& name);
void WriteFile(const std::string& name, const void* bytes, size_t size);
void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);   // empty when missing
void SetMtime(const std::string& name, int64_t mtime);

// Sets the clock (seconds since the epoch).
void SetTime(int64_t seconds);

// Stops the process through __builtin_trap when a target's own check fails,
// so that libFuzzer records the input (asserts vanish under NDEBUG).
#define FZ_CHECK(cond)                  \
    do {                                \
        if (!(cond)) __builtin_trap();  \
    } while (0)

}  // namespace fz
