// A host for benchmarks: real files, everything else does nothing. A
// benchmark sets the services it measures (a real clock, real sleeps).
#pragma once

#include <cstdlib>
#include <ctime>

#include "host/Host.h"
#include "host/posix/PosixFiles.h"

namespace nullhost {

inline void PutChar(uint8_t) {}
inline void Write(const char*, size_t) {}
inline void SetColor(TextAttr) {}
inline void GotoXY(int, int) {}
inline void ClearToEol() {}
inline uint8_t PollKey() { return 13; }
inline int AskYesNo(int d) { return d; }
inline void InputLine(char* b, int, int) { b[0] = '\0'; }
inline int ShowScreen(const char*, const char*) { return 0; }
inline void Log(int, const char*) {}
inline void AddMinutes(int) {}
inline void SleepMs(uint32_t) {}
inline int ReadIniKey(const char*, const char*, char* b, int) {
    b[0] = '\0';
    return 0;
}
inline int Hook(int, HostHookFn, void*) { return 1; }
inline void Return() { std::abort(); }
inline void Interrupt(int, HostRegs*, HostRegs*) {}
inline const char* ItemText(int) { return ""; }   // names and the caller's address: none
inline int64_t TimeNow() { return 1797244200; }   // 2026-12-14 10:30
inline void LocalTime(int64_t t, std::tm* out) {
    time_t tt = time_t(t);
    gmtime_r(&tt, out);
}
inline void Seed(unsigned) {}
inline int Random() { return 0; }
inline void SleepUntilGone(const char*, uint32_t) {}
inline int64_t ProcessId() { return 1; }
inline void RunFailed(int) {}
inline int FileChanged(const char*) { return 0; }

inline HostServices Services() {
    return HostServices{
        .putChar = PutChar,
        .write = Write,
        .setColor = SetColor,
        .gotoXY = GotoXY,
        .clearToEol = ClearToEol,
        .pollKey = PollKey,
        .askYesNo = AskYesNo,
        .inputLine = InputLine,
        .showScreen = ShowScreen,
        .log = Log,
        .addMinutes = AddMinutes,
        .sleepMs = SleepMs,
        .readIniKey = ReadIniKey,
        .installHook = Hook,
        .removeHook = Hook,
        .hostReturn = Return,
        .softwareInterrupt = Interrupt,
        .itemText = ItemText,
        .timeNow = TimeNow,
        .localTime = LocalTime,
        .seedRandom = Seed,
        .nextRandom = Random,
        .files = HostPosixFileOps(),
        .sleepUntilGone = SleepUntilGone,
        .processId = ProcessId,
        .runFailed = RunFailed,
        .fileChanged = FileChanged,
        .settingsLoaded = nullptr,
        .runCommand = nullptr,
        .lockWithin = nullptr,   // no queue: every waiter watches the lock
    };
}

}  // namespace nullhost
