// A caller for the bytes benchmark: qaxline's terminal host in a child
// process on the sample board, the caller on the other end of a socket, his
// screen kept by libvterm.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/LeastBytes.h"
#include "bench/RunTerminal.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/TermOptions.h"
#include "host/terminal/Terminal.h"

namespace bench {

inline int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// qaxline's terminal host on the sample board in a child process, raw on a
// socket in CP437; this end is the caller's terminal.
struct Caller {
    std::string dir;
    pid_t pid = -1;
    int fd = -1;
    VTerm* vt = nullptr;
    VTermScreen* vts = nullptr;
    size_t received = 0;   // every byte the run sent
    std::string raw;       // and the bytes themselves

    Caller() {
        dir = CopyBoard();
        vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        vts = vterm_obtain_screen(vt);
        vterm_screen_reset(vts, 1);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            close(sv[0]);
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            RunTerminal({"qaxline", "--system", dir, "--stdio", "--name", "Bench Caller", "--node", "1",
                         "--idle-timeout", "0", "--charset", "cp437"});
        }
        close(sv[1]);
        fd = sv[0];
    }
    ~Caller() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
        vterm_free(vt);
        std::filesystem::remove_all(dir);
    }

    // Takes what the run sent within ms; false when nothing came.
    bool Pump(int ms) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, ms) <= 0) return false;
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        // libvterm's 8-bit mode is no CP437: it gets the characters as UTF-8.
        std::string bytes;
        for (ssize_t i = 0; i < n; ++i) {
            char u[4];
            if (uint8_t(buf[i]) < 0x80) bytes += buf[i];
            else bytes.append(u, Cp437ToUtf8(uint8_t(buf[i]), u));
        }
        vterm_input_write(vt, bytes.data(), bytes.size());
        received += size_t(n);
        raw.append(buf, size_t(n));
        return true;
    }
    // Reads until the run has sent nothing for quietMs (or 10 s went by).
    void Settle(int quietMs = 300) {
        int64_t end = NowMs() + 10000;
        while (NowMs() < end && Pump(quietMs)) {
        }
    }
    void Send(const std::string& keys) {
        if (write(fd, keys.data(), keys.size()) != ssize_t(keys.size())) std::abort();
    }

    std::string Row(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vts, VTermPos{row - 1, c}, &cell);
            s += cell.chars[0] == 0 ? ' ' : cell.chars[0] < 0x80 ? char(cell.chars[0]) : '#';
        }
        return s;
    }

    Screen Shot() const { return ScreenOf(vt, vts); }
};

}  // namespace bench
