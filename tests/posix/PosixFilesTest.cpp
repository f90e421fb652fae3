// What the POSIX file operations do with a symlink at a file's name: nothing
// is made or emptied through one, and root, in a directory another user
// owns, follows one only to that user's own file beside it (or, to read, to
// a file anyone may read). The wait for a lock to go, and for a turn at one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/posix/PosixFiles.h"
#include "tests/support/Sleepers.h"
#include "tests/support/WholeFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

using th::ReadAll;
using th::WriteAll;

std::string TempDir() {
    char tmpl[] = "/tmp/qaxposix.XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
}

// The error an open through the host's table gives, HostErrNone when it
// opened (and then what it read, into *read).
int OpenError(const std::string& path, int mode, std::string* read = nullptr) {
    const HostFileOps& ops = *HostPosixFileOps();
    int error = HostErrNone;
    const int h = ops.open(path.c_str(), mode, &error);
    if (h < 0) return error;
    if (read) {
        char buf[256];
        const long n = ops.read(h, buf, sizeof buf);
        read->assign(buf, n > 0 ? size_t(n) : 0);
    }
    ops.close(h);
    return HostErrNone;
}

TEST(PosixFiles, NothingIsMadeOrEmptiedThroughASymlink) {
    const std::string dir = TempDir();
    fs::create_directory(dir + "elsewhere");
    WriteAll(dir + "target", "kept");
    fs::create_symlink("elsewhere/new", dir + "dangling");
    fs::create_symlink("target", dir + "link");

    // A symlink to nothing: no open that makes a file makes it through the link.
    for (int mode : {HostOpenWrite, HostOpenAppend, HostOpenCreateNew}) {
        SCOPED_TRACE(mode);
        EXPECT_NE(OpenError(dir + "dangling", mode), HostErrNone);
        EXPECT_FALSE(fs::exists(dir + "elsewhere/new"));
    }
    errno = 0;
    EXPECT_LT(HostPosixOpenFile((dir + "dangling").c_str(), O_RDONLY | O_CREAT), 0);
    EXPECT_EQ(HostPosixErrorKind(errno), HostErrSymlink);
    EXPECT_FALSE(fs::exists(dir + "elsewhere/new"));

    // A file is emptied for a rewrite only at its own name.
    EXPECT_EQ(OpenError(dir + "link", HostOpenWrite), HostErrSymlink);
    EXPECT_EQ(ReadAll(dir + "target"), "kept");
    // Read or added to, a symlink is followed (the directory is this user's own).
    std::string read;
    EXPECT_EQ(OpenError(dir + "link", HostOpenRead, &read), HostErrNone);
    EXPECT_EQ(read, "kept");
    EXPECT_EQ(OpenError(dir + "link", HostOpenAppend), HostErrNone);
    fs::remove_all(dir);
}

TEST(PosixFiles, RootInAnotherUsersDirectoryFollowsOnlyHisLinksBesideThem) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is led by another user's symlink";
    const std::string dir = TempDir(), outside = TempDir();
    ASSERT_EQ(chmod(outside.c_str(), 0700), 0);
    WriteAll(outside + "secret", "root only");
    ASSERT_EQ(chmod((outside + "secret").c_str(), 0600), 0);
    fs::create_directory(dir + "sub");
    WriteAll(dir + "his", "his own");
    WriteAll(dir + "sub/his", "his own, one down");
    WriteAll(dir + "roots", "root's, in his directory");
    for (const char* name : {"", "his", "sub", "sub/his"}) ASSERT_EQ(lchown((dir + name).c_str(), kNobody, kNobody), 0);
    struct Case {
        const char* name;
        std::string to;
        int error;   // of a read, an append and a resolve; HostErrNone: followed
    } cases[] = {
        {"to his file beside it", "his", HostErrNone},
        {"out of the directory", outside + "secret", HostErrUnsafeLink},
        {"out and back in", outside + "../" + dir.substr(5) + "his", HostErrNone},
        {"to root's file beside it", "roots", HostErrUnsafeLink},
        {"into a directory below", "sub/his", HostErrUnsafeLink},
        {"to a link of his that leads out", "chained", HostErrUnsafeLink},
    };
    fs::create_symlink(outside + "secret", dir + "chained");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir + "QAXLINE.STF";
        fs::remove(link);
        fs::create_symlink(c.to, link);
        lchown(link.c_str(), kNobody, kNobody);
        std::string read;
        EXPECT_EQ(OpenError(link, HostOpenRead, &read), c.error);
        if (c.error == HostErrNone) {
            EXPECT_EQ(read, "his own");
        }
        EXPECT_EQ(OpenError(link, HostOpenAppend), c.error);
        char resolved[PATH_MAX];
        const int rc = HostPosixFileOps()->resolve(link.c_str(), resolved, sizeof resolved);
        EXPECT_EQ(rc == 0 ? HostErrNone : HostPosixFileOps()->lastError(), c.error);
        errno = 0;
        const int fd = HostPosixOpenFile(link.c_str(), O_WRONLY | O_CREAT | O_APPEND);
        EXPECT_EQ(fd < 0 ? HostPosixErrorKind(errno) : HostErrNone, c.error);
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(ReadAll(outside + "secret"), "root only");
    EXPECT_EQ(ReadAll(dir + "roots"), "root's, in his directory");
    struct stat st;
    ASSERT_EQ(stat((outside + "secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    fs::remove_all(dir);
    fs::remove_all(outside);
}

// Root's own directory that a group or anyone may write to is no safer than
// another user's: a member's link out of it is not followed. Closed to
// them, it is root's alone and its links are followed.
TEST(PosixFiles, RootInItsOwnDirectoryOthersMayWriteFollowsNoLinkOut) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is led by another user's symlink";
    const std::string dir = TempDir(), outside = TempDir();
    WriteAll(outside + "secret", "root only");
    const std::string link = dir + "QAXLINE.Q22";
    fs::create_symlink(outside + "secret", link);
    lchown(link.c_str(), kNobody, kNobody);
    for (mode_t mode : {mode_t(0775), mode_t(0757), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
        const int error = mode == 0755 ? HostErrNone : HostErrUnsafeLink;
        EXPECT_EQ(OpenError(link, HostOpenAppend), error);
        char resolved[PATH_MAX];
        const int rc = HostPosixFileOps()->resolve(link.c_str(), resolved, sizeof resolved);
        EXPECT_EQ(rc == 0 ? HostErrNone : HostPosixFileOps()->lastError(), error);
    }
    EXPECT_EQ(ReadAll(outside + "secret"), "root only");
    fs::remove_all(dir);
    fs::remove_all(outside);
}

// A file anyone may read (settings a package keeps in /etc, linked into the
// service's directory) is read through root's link too: that shows the
// directory's owner nothing he could not read himself. It is never written
// through, and one under a directory closed to others is not read.
TEST(PosixFiles, RootReadsThroughALinkOnlyWhatAnyoneMayRead) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is led by another user's symlink";
    const std::string dir = TempDir(), etc = TempDir();
    ASSERT_EQ(chmod(etc.c_str(), 0755), 0);
    fs::create_directory(etc + "closed");
    ASSERT_EQ(chmod((etc + "closed").c_str(), 0700), 0);
    WriteAll(etc + "QAXLINE.INI", "NumLines = 10");
    WriteAll(etc + "closed/QAXLINE.INI", "NumLines = 10");
    WriteAll(etc + "private.INI", "NumLines = 10");
    ASSERT_EQ(chmod((etc + "QAXLINE.INI").c_str(), 0644), 0);
    ASSERT_EQ(chmod((etc + "closed/QAXLINE.INI").c_str(), 0644), 0);
    ASSERT_EQ(chmod((etc + "private.INI").c_str(), 0640), 0);
    ASSERT_EQ(lchown(dir.c_str(), kNobody, kNobody), 0);
    struct Case {
        const char* name;
        std::string to;
        int read;   // the error of a read; append and resolve are refused
    } cases[] = {
        {"open to anyone", etc + "QAXLINE.INI", HostErrNone},
        {"under a directory closed to others", etc + "closed/QAXLINE.INI", HostErrUnsafeLink},
        {"not readable by others", etc + "private.INI", HostErrUnsafeLink},
        // Its modes say anyone, but the kernel shows root more than others.
        {"a kernel file", "/proc/kallsyms", HostErrUnsafeLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir + "QAXLINE.INI";
        fs::remove(link);
        fs::create_symlink(c.to, link);
        lchown(link.c_str(), kNobody, kNobody);
        std::string read;
        EXPECT_EQ(OpenError(link, HostOpenRead, &read), c.read);
        if (c.read == HostErrNone) {
            EXPECT_EQ(read, "NumLines = 10");
        }
        EXPECT_EQ(OpenError(link, HostOpenAppend), HostErrUnsafeLink);
        char resolved[PATH_MAX];
        EXPECT_NE(HostPosixFileOps()->resolve(link.c_str(), resolved, sizeof resolved), 0);
    }
    EXPECT_EQ(ReadAll(etc + "QAXLINE.INI"), "NumLines = 10");
    fs::remove_all(dir);
    fs::remove_all(etc);
}

// The inotify instances this process holds.
int InotifyInstances() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() == "anon_inode:inotify") ++n;
    }
    return n;
}

// The wait ends when the lock is removed, renamed over or moved away (a
// dangling symlink is a lock too), and is not woken by the other files of
// its directory coming and going (as another node's save makes them): each
// wakes every waiting node for nothing. One inotify instance serves every
// wait of the run.
TEST(PosixFiles, TheWaitForALockWakesOnlyWhenItGoes) {
    const std::string dir = TempDir(), lock = dir + "QAXLINE.BSY";
    const pid_t waiter = pid_t(syscall(SYS_gettid));
    const int before = InotifyInstances();
    struct Case {
        const char* name;
        void (*make)(const std::string& lock);
        void (*end)(const std::string& dir, const std::string& lock);
    };
    const Case cases[] = {
        {"removed", [](const std::string& l) { WriteAll(l, "QAX"); },
         [](const std::string&, const std::string& l) { unlink(l.c_str()); }},
        {"renamed over", [](const std::string& l) { WriteAll(l, "QAX"); },
         [](const std::string& d, const std::string& l) {
             WriteAll(d + "next", "QAX");
             rename((d + "next").c_str(), l.c_str());
         }},
        {"moved aside", [](const std::string& l) { WriteAll(l, "QAX"); },
         [](const std::string& d, const std::string& l) { rename(l.c_str(), (d + "aside").c_str()); }},
        {"a dangling symlink removed", [](const std::string& l) { ASSERT_EQ(symlink("nowhere", l.c_str()), 0); },
         [](const std::string&, const std::string& l) { unlink(l.c_str()); }},
    };
    for (const Case& c : cases) {
        c.make(lock);
        std::thread other([&] {
            // Each step once the waiter sleeps again (or still does).
            auto settle = [&] {
                while (!th::Asleep(waiter)) sched_yield();
            };
            settle();
            for (int i = 0; i < 20; ++i) {
                WriteAll(dir + "QAXLINE.TMP", "wall");
                rename((dir + "QAXLINE.TMP").c_str(), (dir + "QAXLINE.Q22").c_str());
                settle();
                unlink((dir + "QAXLINE.Q22").c_str());
                settle();
            }
            c.end(dir, lock);
        });
        const long switches = th::VoluntarySwitches();
        EXPECT_EQ(HostPosixWaitGone(lock.c_str(), 60000), 1) << c.name;
        // Asleep once, woken once by the lock: a few more for the scheduler.
        EXPECT_LE(th::VoluntarySwitches() - switches, 5) << c.name;
        other.join();
        unlink(lock.c_str());
        unlink((dir + "aside").c_str());
    }
    EXPECT_EQ(HostPosixWaitGone(lock.c_str(), 60000), 1);   // nothing there: at once
    EXPECT_EQ(InotifyInstances() - before, 1);
    fs::remove_all(dir);
}

// A turn at an advisory lock: at once when it is free. Waiters blocked on
// one lock each sleep until the turns before theirs have passed and are
// woken for little more than their own (not once for every turn before it,
// as waiters all woken together would be). The wait ends when its time is up
// or a signal comes, and leaves no tick of its timer behind.
TEST(PosixFiles, TheTurnAtALockComesToOneWaiterAtATime) {
    const std::string dir = TempDir(), path = dir + "QAXLINE.BSQ";
    auto open = [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); };
    const int holder = open();
    ASSERT_GE(holder, 0);
    EXPECT_EQ(HostPosixLockWithin(holder, 0), 1);

    // The tick blocked here, as the wait finds it: one left behind (or a
    // timer left ticking) stays pending and is seen.
    sigset_t tick, mask;
    sigemptyset(&tick);
    sigaddset(&tick, SIGRTMIN);
    pthread_sigmask(SIG_BLOCK, &tick, &mask);
    auto noTickLeft = [&] {
        const timespec awhile{0, 20 * 1000000L};
        return sigtimedwait(&tick, nullptr, &awhile) < 0 && errno == EAGAIN;
    };
    const int late = open();
    EXPECT_EQ(HostPosixLockWithin(late, 0), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HostPosixLockWithin(late, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_TRUE(noTickLeft());

    // A signal of the caller's (one that restarts nothing) ends the wait.
    struct sigaction sa {}, old{};
    sa.sa_handler = [](int) {};
    sigaction(SIGUSR1, &sa, &old);
    const pid_t self = pid_t(syscall(SYS_gettid));
    const pthread_t selfThread = pthread_self();
    std::thread signaller([&] {
        while (!th::Asleep(self)) sched_yield();
        pthread_kill(selfThread, SIGUSR1);
    });
    EXPECT_EQ(HostPosixLockWithin(late, 60000), -1);
    signaller.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(noTickLeft());
    close(late);

    constexpr int kWaiters = 8;
    std::vector<std::atomic<pid_t>> tids(kWaiters);
    std::vector<long> wakes(kWaiters, -1);
    std::vector<int> got(kWaiters, 0);
    std::atomic<int> order{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // One at a time, so they queue in this order.
        waiters.emplace_back([&, i] {
            const int fd = open();
            tids[size_t(i)] = pid_t(syscall(SYS_gettid));
            const long before = th::VoluntarySwitches();
            got[size_t(i)] = HostPosixLockWithin(fd, 60000) == 1 ? ++order : -1;
            wakes[size_t(i)] = th::VoluntarySwitches() - before;
            close(fd);   // the next one's turn
        });
        while (tids[size_t(i)] == 0 || !th::Asleep(tids[size_t(i)])) sched_yield();
    }
    close(holder);
    for (std::thread& t : waiters) t.join();
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_GT(got[size_t(i)], 0) << "waiter " << i;
        EXPECT_LE(wakes[size_t(i)], 4) << "waiter " << i;
    }
    EXPECT_EQ(HostPosixLockWithin(-1, 0), -2);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    fs::remove_all(dir);
}

}  // namespace
