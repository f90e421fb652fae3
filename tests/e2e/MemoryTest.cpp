// What a caller's flood costs the run: while the character set is found and
// his name asked, a terminal type answer of many megabytes and a flood of
// keys behind it leave the run's peak resident size at a few megabytes.
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

// The peak resident size of a live process, in kB (-1 when not to be read).
long PeakKb(pid_t pid) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Writes all of bytes, reading what the run sends meanwhile so that it
// never waits on its own output.
bool WriteAllOf(Session& run, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        pollfd pf{run.fd, POLLOUT, 0};
        if (poll(&pf, 1, 10000) != 1) return false;
        const ssize_t n = write(run.fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 1 << 16));
        if (n <= 0) return false;
        at += size_t(n);
        pollfd in{run.fd, POLLIN, 0};
        if (poll(&in, 1, 0) == 1) run.Pump(0);
    }
    return true;
}

TEST(E2eMemory, AFloodWhileTheNameIsAskedCostsAFewMegabytes) {
    constexpr size_t kTermTypeBytes = 24u << 20, kKeyBytes = 40u << 20;
    constexpr long kPeakBoundKb = 48 << 10;   // the run itself, under the sanitizers, takes about 20 MB
    // The sanitizers' quarantine of freed memory is none the run holds: kept
    // small, the peak is the run's own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=1").c_str(), 1);
    Session run(true);
    // A client that answers nothing: the search for its character set takes
    // its whole time, and the flood comes meanwhile.
    run.client.silent = true;
    run.answers = false;
    run.StartTelnet({"--stdio", "--telnet", "--idle-timeout", "60"}, kTellingClientOptions);
    if (asan) setenv("ASAN_OPTIONS", asan, 1);
    else unsetenv("ASAN_OPTIONS");
    ASSERT_GE(run.fd, 0);

    // A terminal type far beyond any name, unasked, then keys; no Enter.
    const std::string termType = std::string("\xff\xfa\x18\x00", 4) + std::string(kTermTypeBytes, 'x') + "\xff\xf0";
    ASSERT_TRUE(WriteAllOf(run, termType));
    ASSERT_TRUE(WriteAllOf(run, std::string(kKeyBytes, 'a')));
    const long peak = PeakKb(run.pid);
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, kPeakBoundKb) << (kTermTypeBytes + kKeyBytes) / 1024 << " kB sent";
    // The run is still his: an Enter once it has room for keys again ends
    // the name. One sent while the flood still fills the keys waiting is
    // dropped with it, so he presses it again, as a caller would.
    bool shown = false;
    for (int tries = 0; tries < 60 && !shown; ++tries) {
        run.Send("\r");
        shown = run.WaitFor([&] { return run.MenuShown(); }, 1000);
    }
    ASSERT_TRUE(shown) << run.term.Dump();

    close(run.fd);
    run.fd = -1;
    ASSERT_TRUE(run.WaitExit(10000));
    const std::string log = ReadAll(run.dir + "QAXLINE.LOG");
    const std::regex dropped("QAXLine : the caller typed more than 1024 keys ahead, the rest was dropped\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), dropped), std::sregex_iterator()), 1) << log;
}

}  // namespace
