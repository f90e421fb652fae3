// The FTN link's receiving: 1 000 new messages of a JAM area read and put on
// the wall; and a session's start when nothing is new, against the same
// start on a board without the link (the link may cost it a tenth at most):
// the start's file work alone, through the command-line host, and the whole
// start of the real program up to its main menu. The sample board's settings.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "host/cli/CliHost.h"
#include "net/Receive.h"
#include "net/Send.h"
#include "store/Wall.h"

namespace {

namespace fs = std::filesystem;

void Put16(std::string* b, uint16_t v) {
    b->push_back(char(v & 0xFF));
    b->push_back(char(v >> 8));
}
void Put32(std::string* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b->push_back(char(v >> (8 * i)));
}

// A JAM area of n oneliners from other boards, as a tosser stores them.
void WriteJam(const std::string& stem, int n) {
    std::string jhr(1024, '\0'), jdt, jdx;
    memcpy(jhr.data(), "JAM", 4);
    jhr[20] = 1;
    for (int i = 1; i <= n; i++) {
        std::string subs;
        const auto sub = [&subs](uint16_t id, const std::string& data) {
            Put16(&subs, id);
            Put16(&subs, 0);
            Put32(&subs, uint32_t(data.size()));
            subs += data;
        };
        const std::string who = "Writer " + std::to_string(i);
        sub(2, who);
        sub(3, "IBBS1LINE");
        sub(6, "InterBBS Oneliner");
        sub(4, "21:1/" + std::to_string(200 + i % 50) + " " + std::to_string(10000 + i));
        sub(0, "21:1/" + std::to_string(200 + i % 50));
        sub(2000, "TZUTC: 0100");
        const std::string text = "Author: " + who + "\rSource: |09Board " + std::to_string(i % 50) +
                                 "\rOneliner: |12line |14number " + std::to_string(i) + "\r--- x\r * Origin: y\r";
        Put32(&jdx, 0xFFFFFFFFu);
        Put32(&jdx, uint32_t(jhr.size()));
        jhr += std::string("JAM\0", 4);
        Put16(&jhr, 1);
        Put16(&jhr, 0);
        Put32(&jhr, uint32_t(subs.size()));
        for (int k = 0; k < 6; k++) Put32(&jhr, 0);
        Put32(&jhr, 1798913406u + uint32_t(i));
        Put32(&jhr, 0);
        Put32(&jhr, 0);
        Put32(&jhr, uint32_t(i));
        Put32(&jhr, 0x01000000);
        Put32(&jhr, 0);
        Put32(&jhr, uint32_t(jdt.size()));
        Put32(&jhr, uint32_t(text.size()));
        Put32(&jhr, 0);
        Put32(&jhr, 0);
        jhr += subs;
        jdt += text;
    }
    std::ofstream(stem + ".jhr", std::ios::binary) << jhr;
    std::ofstream(stem + ".jdt", std::ios::binary) << jdt;
    std::ofstream(stem + ".jdx", std::ios::binary) << jdx;
}

// What a session does with the files before its first screen.
void Start() {
    std::memset(&gSettings, 0, sizeof gSettings);
    ResetStore();
    ResetNet();
    LoadSettings();
    BuildFileNames();
    LoadWall();
    NetAtStart();
}

// A board whose wall holds what the link brought in; with `net` false the
// link is then taken out of its settings, so both starts show one wall.
struct Board {
    std::string dir;
    Board(bool net, int messages) : Board(messages) {
        std::string error;
        CliHostRun([] { Start(); }, &error);
        if (!net) {
            fs::copy_file(std::string(QAX_BOARD_DIR) + "/QAXLINE.INI", dir + "QAXLINE.INI",
                          fs::copy_options::overwrite_existing);
            CliHostRun([] { Start(); }, &error);
        }
    }
    explicit Board(int messages) {
        char tmpl[] = "/tmp/qaxbenchnet.XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        for (const auto& e : fs::directory_iterator(QAX_BOARD_DIR)) fs::copy_file(e.path(), dir + e.path().filename().string());
        {
            std::ofstream(dir + "QAXLINE.INI", std::ios::app)
                << "\nNetArea = FSX_DAT\nNetAddress = 21:1/100\nNetUplink = 21:1/101\nNetBBSName = Bench\n"
                   "NetOutbound = " << dir << "\nNetMessageBase = " << dir << "fsx_dat\n";
            WriteJam(dir + "fsx_dat", messages);
        }
        std::string error;
        if (!CliHostOpen(dir.c_str(), &error)) std::abort();
        CliHostLogTo(-1);
    }
    ~Board() {
        CliHostClose();
        fs::remove_all(dir);
    }
};

void StartOf(benchmark::State& state, bool net) {
    Board board(net, 1000);
    std::string error;
    for (auto _ : state)
        if (!CliHostRun([] { Start(); }, &error)) state.SkipWithError(error.c_str());
}

void BM_StartWithoutTheLink(benchmark::State& state) { StartOf(state, false); }
void BM_StartWithTheLinkNothingNew(benchmark::State& state) { StartOf(state, true); }
BENCHMARK(BM_StartWithoutTheLink);
BENCHMARK(BM_StartWithTheLinkNothingNew);

// The whole session start as a caller meets it: qaxline started on a
// socket until its main menu has come, then the caller hangs up.
void SessionOf(benchmark::State& state, bool net) {
    Board board(net, 1000);
    for (auto _ : state) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        const pid_t pid = fork();
        if (pid == 0) {
            close(sv[0]);
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            execl(QAXLINE_BIN, QAXLINE_BIN, "--system", board.dir.c_str(), "--stdio", "--charset", "cp437", "--name",
                  "Bench Caller", "--log", "/dev/null", (char*)nullptr);
            _exit(127);
        }
        close(sv[1]);
        std::string seen;
        char buf[4096];
        while (seen.find("Add a oneliner") == std::string::npos) {
            pollfd p{sv[0], POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = read(sv[0], buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, size_t(n));
        }
        if (seen.find("Add a oneliner") == std::string::npos) state.SkipWithError("no main menu");
        close(sv[0]);
        int status;
        waitpid(pid, &status, 0);
    }
}

void BM_SessionWithoutTheLink(benchmark::State& state) { SessionOf(state, false); }
void BM_SessionWithTheLinkNothingNew(benchmark::State& state) { SessionOf(state, true); }
BENCHMARK(BM_SessionWithoutTheLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionWithTheLinkNothingNew)->Unit(benchmark::kMillisecond);

// All of an area of 1 000 messages new: read, judged, the newest onto the wall.
void BM_Import1000NewMessages(benchmark::State& state) {
    Board board(true, 1000);
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(board.dir + "QAXLINE.NIM");
        std::memset(&gSettings, 0, sizeof gSettings);
        CliHostRun(
            [] {
                ResetStore();
                ResetNet();
                LoadSettings();
                BuildFileNames();
                LoadWall();
            },
            &error);
        state.ResumeTiming();
        NetImportResult r;
        CliHostRun([&r] { r = NetImport(); }, &error);
        if (r.read != 1000) state.SkipWithError("not all messages were read");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_Import1000NewMessages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
