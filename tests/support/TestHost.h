// The test host: every host operation against a virtual 80x24 screen of
// cells, scripted keys, a virtual clock, settable time and random numbers,
// captured log lines and a fresh system directory of real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/HostData.h"

namespace th {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// A copy of the screen taken in the middle of a run (see Snap).
struct Shot {
    Cell screen[24][80];
    int col = 1, row = 1;
    uint8_t color = 0x07;
};

// A key-script entry that is no key: the poll (or host input) that reaches it
// copies the screen into S().shots and finds nothing there.
constexpr uint16_t SnapMarker = 0xFFFE;   // not kPause

// Thrown by the test host's HostReturn; RunPlugin catches it.
struct Returned {};

// A fault to inject into the k-th call (counting from 1) of a file operation
// ("open", "read", "write", "sync", "close", "truncate", "rename", "remove",
// "stat", "lock", "info", "chown", "resolve", "syncdir", "list"). A path
// filter, when set, counts only calls on paths that contain it (open, rename,
// remove, stat, info, resolve, syncdir, list). A write fault may let `partial`
// bytes through before failing; a read fault with `partial` is a short read
// of at most that many bytes instead of a failure. The failed call reports
// `error`.
struct Fault {
    std::string op;
    int nth = 1;
    std::string pathContains;
    long partial = 0;
    int error = HostErrOther;
};

struct State {
    // Screen.
    Cell screen[24][80];
    int col = 1, row = 1;          // 1-based cursor
    bool wrapPending = false;
    uint8_t color = 0x07;

    // Keys: values <= 0xFF are characters (polled), others extended keys
    // handed to the installed key hook when they come up.
    std::deque<uint16_t> keys;
    long emptyPollsBeforeHangUp = 5000;
    long consecutiveEmptyPolls = 0;
    long pausePolls = 0;           // empty polls left of a th::Pause()
    bool hungUp = false;

    // Hooks.
    HostHookFn keyHook = nullptr;
    HostHookFn endHook = nullptr;
    int hooksInstalled = 0, hooksRemoved = 0;

    // Counters.
    long polls = 0;
    long iniLookups = 0;
    long enterWaits = 0;
    long putChars = 0;
    long setColors = 0;
    std::vector<std::pair<int, uint16_t>> interrupts;   // number, AX
    std::vector<HostRegs> interruptRegs;                 // each call's input block
    // Called at each software interrupt after its input was recorded; it may
    // set what the interrupt returns in out.
    std::function<void(int number, HostRegs* out)> onInterrupt;
    std::vector<uint32_t> sleeps;
    std::vector<std::string> watches;   // files a sleep waited to be gone
    // The file HostFileChanged watches, as it was at the last call (its
    // identity, size and stamp; empty when it was not there), and the calls.
    std::string changeWatched, changeSeen;
    long changeChecks = 0;
    std::vector<std::string> logs;
    std::vector<std::string> errorLogs;   // the lines of logs given as errors
    std::vector<int> runFailures;         // each HostRunFailed, in order
    // Each HostRunCommand's words and time limit, in order; onCommand (when
    // set) gives its result and may fill why, else it succeeds.
    std::vector<std::vector<std::string>> commands;
    std::vector<uint32_t> commandTimeouts;
    std::function<int(const std::vector<std::string>& words, std::string* why)> onCommand;
    std::vector<std::string> trace;   // host calls worth ordering
    // When set, the trace also gets "goto C R" and "color N" (decimal).
    bool traceScreen = false;
    // Called at each HostSleepMs, after the clock moved (a view of the
    // screen at each wait of an animation).
    std::function<void()> onSleep;
    // Called at each HostPollKey before it looks at the keys (a view of the
    // screen at each wait for a key; it may queue the next key).
    std::function<void()> onPoll;
    // Called before each open, rename, remove, sync and info of a file, with
    // the op's name (as in Fault) and its path (the target of a rename; empty
    // for a sync): a test makes another node act at that very moment.
    std::function<void(const std::string& op, const std::string& path)> onFileOp;
    // Called when the host begins to wait for Enter (a text ending in 9).
    std::function<void()> onEnter;
    std::vector<std::string> screensShown;
    std::vector<Shot> shots;          // taken at each SnapMarker
    int minutesAdded = 0;

    // Clock and random numbers.
    int64_t baseTime = 0;      // seconds since the epoch, read as local time
    uint64_t virtualMs = 0;    // advanced by HostSleepMs
    std::deque<int> randomQueue;
    uint32_t randomState = 1;
    unsigned lastSeed = 0;
    bool seeded = false;

    // Host data.
    HostData data{};
    std::string firstName = "Test";
    std::string lastCaller = "Previous Caller";
    std::string callerAddress;   // HostCallerAddress: "" (none) unless a test sets one
    std::string dir;           // the system directory, with a final '/'

    // File faults, and how many calls of each op have been made.
    std::vector<Fault> faults;
    std::vector<std::pair<std::string, int>> opCounts;
    int lastError = -1;   // the error of a fault that fired last; -1: the real one
    bool traceFiles = true;
};

State& S();

// A fresh state: a new empty system directory, a blank screen, the default
// caller ("Test User", no alias, level 10, flags 0x0002), the clock at
// 2026-12-22 10:30:00, the services and data installed.
void Reset();
// Removes the system directory.
void Cleanup();

// Runs PluginMain to its HostReturn. Returns false (and fails the test) if the
// run got stuck waiting for keys after its hang-up.
bool RunPlugin();

// Keys.
void Type(const std::string& chars);     // characters, as polled
void Key(uint16_t code);                 // a character or an extended key
void Keys(std::initializer_list<uint16_t> codes);
// A pause in the caller's typing: the next polls (more than an ESC waits for
// the rest of its sequence) find nothing, without counting towards a hang-up.
constexpr uint16_t kPause = 0xFFFF;
void Pause();
// ESC on its own, followed by a pause, so that it is read as the Esc key.
void LoneEsc();
// Queues a SnapMarker: the screen as it is when the run gets that far.
void Snap();

// Caller.
void SetUser(const std::string& name, const std::string& alias, uint16_t level, uint16_t flags);
void SetUserField(size_t offset, size_t size, const std::string& text);

// Files in the system directory.
std::string Path(const std::string& name);
void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);
bool Exists(const std::string& name);
void SetMtime(const std::string& name, int64_t mtime);
int64_t Mtime(const std::string& name);

// A complete settings file (every key), with the given lines put first so
// that they win over the defaults.
std::string BaseIni(const std::string& overrides = "");
void WriteIni(const std::string& overrides = "");

// Screen.
Cell At(int col, int row);
uint8_t AttrAt(int col, int row);
std::string Row(int row);                // the 80 characters of a row
std::string RowText(int row);            // without trailing blanks
std::string Dump();                      // the whole screen, for messages
// The same for a shot taken by Snap (index into S().shots).
Cell ShotAt(size_t shot, int col, int row);
std::string ShotRowText(size_t shot, int row);
std::string ShotDump(size_t shot);
// Writes text at the cursor as the host does (used to test the model).
void Put(uint8_t c);
void Write(const std::string& bytes);

// Time: the clock is baseTime plus the virtual milliseconds slept.
void SetTime(int64_t secondsSinceEpoch);
int64_t Seconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
void QueueRandom(std::initializer_list<int> values);

// Counts of file operations made so far (see Fault for the names).
int OpCount(const std::string& op);

// A test fixture giving each test a fresh test host.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Cleanup(); }
};

}  // namespace th
