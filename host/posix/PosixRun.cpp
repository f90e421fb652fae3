// Runs a program with a time limit, its output read into the reason.
#include "host/posix/PosixRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/posix/PosixRuntime.h"

extern char** environ;

namespace {

// The first line of what the program wrote, printable bytes only.
void FirstLine(const char* out, size_t size, char* line, size_t lineSize) {
    size_t n = 0;
    for (size_t i = 0; i < size && n + 1 < lineSize; i++) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == '\n' || c == '\r') {
            if (n > 0) break;
            continue;
        }
        line[n++] = c >= 32 && c != 127 ? char(c) : '?';
    }
    line[n] = 0;
}

}  // namespace

int HostPosixRunCommand(const char* const* argv, uint32_t timeoutMs, char* why, size_t whySize) {
    if (!argv || !argv[0]) {
        snprintf(why, whySize, "no program to run");
        return -1;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        snprintf(why, whySize, "can't make a pipe (%s)", strerror(errno));
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // A SIGCHLD ignored (as a forking daemon that started this run may leave
    // it) would have the kernel reap the program unseen: while it runs, the
    // default, so its end is waited for.
    struct sigaction dflt {}, before {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    sigaction(SIGCHLD, &dflt, &before);
    struct ChildAction {
        const struct sigaction& before;
        ~ChildAction() { sigaction(SIGCHLD, &before, nullptr); }
    } restore{before};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        snprintf(why, whySize, "can't start %s (%s)", argv[0], strerror(spawned));
        return -1;
    }

    // Read what it writes until it ends, keeping the start; the group is
    // killed at the deadline, so nothing it started outlasts it.
    char out[512];
    size_t kept = 0;
    bool timedOut = false;
    const int64_t deadline = HostPosixMonotonicMs() + timeoutMs;
    int status = 0;
    int waitError = 0;
    bool pipeOpen = true;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            waitError = errno;
            status = -1;
            break;
        }
        const int64_t left = deadline - HostPosixMonotonicMs();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            timedOut = true;
            break;
        }
        // Short waits: the program may end while a child of its own holds
        // the pipe. Once the pipe is at its end (the program sent its output
        // elsewhere) only the waits remain.
        pollfd p{pipeOpen ? pipeFds[0] : -1, POLLIN, 0};
        if (poll(&p, 1, int(left < 50 ? left : 50)) > 0) {
            char buf[512];
            const ssize_t n = read(pipeFds[0], buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) pipeOpen = false;
            if (n > 0 && kept < sizeof out) {
                const size_t take = size_t(n) < sizeof out - kept ? size_t(n) : sizeof out - kept;
                memcpy(out + kept, buf, take);
                kept += take;
            }
        }
    }
    // What is still in the pipe, without waiting for it.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; kept < sizeof out && (n = read(pipeFds[0], out + kept, sizeof out - kept)) > 0;) kept += size_t(n);
    close(pipeFds[0]);

    char line[160];
    FirstLine(out, kept, line, sizeof line);
    const char* sep = line[0] ? ": " : "";
    if (timedOut) {
        snprintf(why, whySize, "%s did not end within %u s and was killed%s%s", argv[0], unsigned(timeoutMs / 1000),
                 sep, line);
        return -1;
    }
    if (status == -1) {
        snprintf(why, whySize, "%s: its end was not seen (%s)", argv[0], strerror(waitError));
        return -1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        why[0] = 0;
        return 0;
    }
    if (WIFEXITED(status))
        snprintf(why, whySize, "%s exited with status %d%s%s", argv[0], WEXITSTATUS(status), sep, line);
    else
        snprintf(why, whySize, "%s was ended by signal %d%s%s", argv[0], WTERMSIG(status), sep, line);
    return -1;
}
