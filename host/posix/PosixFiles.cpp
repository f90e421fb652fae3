// The host runtime's file operations on a POSIX system.
//
// Nothing here may hang a run: every open is made with O_NONBLOCK (a FIFO
// with no writer, or a device, would otherwise block the open or the first
// read for good) and a handle is given out only for a regular file.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/posix/PosixFiles.h"

namespace {

thread_local int gLastError = HostErrNone;
// Set when the last open refused a symlink for a root run (ELOOP then).
thread_local bool gUnsafeLink = false;

int ErrorKind(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR: return HostErrNotFound;
        case EEXIST: return HostErrExists;
        case EACCES:
        case EPERM: return HostErrDenied;
        case EISDIR: return HostErrDirectory;
        case ENOSPC:
        case EDQUOT: return HostErrNoSpace;
        case EFBIG: return HostErrTooLarge;
        case EROFS: return HostErrReadOnly;
        case EIO: return HostErrIo;
        case ELOOP: return gUnsafeLink ? HostErrUnsafeLink : HostErrSymlink;
        case ENOTEMPTY: return HostErrDirectory;
        default: return HostErrOther;
    }
}

// Remembers errno's kind for lastError and gives it back.
int Failed() {
    gLastError = ErrorKind(errno);
    return gLastError;
}

int TypeOf(mode_t m) {
    if (S_ISREG(m)) return HostTypeRegular;
    if (S_ISDIR(m)) return HostTypeDirectory;
    if (S_ISLNK(m)) return HostTypeSymlink;
    if (S_ISFIFO(m)) return HostTypeFifo;
    if (S_ISSOCK(m)) return HostTypeSocket;
    return HostTypeDevice;
}

// The error of a path that is there but is no regular file.
int NotRegularError(mode_t m) {
    if (S_ISDIR(m)) return HostErrDirectory;
    if (S_ISFIFO(m)) return HostErrFifo;
    return HostErrDevice;
}

void Fill(const struct stat& st, HostFileInfo* out) {
    out->type = TypeOf(st.st_mode);
    out->device = uint64_t(st.st_dev);
    out->inode = uint64_t(st.st_ino);
    out->size = (long long)st.st_size;
    out->mtime = int64_t(st.st_mtim.tv_sec);
    out->mtimeNs = int64_t(st.st_mtim.tv_nsec);
    out->mode = uint32_t(st.st_mode & 07777);
    out->links = uint32_t(st.st_nlink);
    out->uid = int64_t(st.st_uid);
    out->gid = int64_t(st.st_gid);
}

// The directory part of path ("." when it has none).
void DirectoryOf(const char* path, char* out, size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        CopyToField(out, size, ".");
        return;
    }
    size_t n = size_t(slash - path);
    if (n == 0) n = 1;   // the root
    if (n + 1 > size) n = size - 1;
    std::memcpy(out, path, n);
    out[n] = '\0';
}

// A file root has just made goes to the owner and group of its directory,
// so that the user the directory belongs to (a service's own) can go on
// writing it in later runs. Where that can't be done the file stays as made.
// Only for a file this process has just made: nothing else is given away.
void GiveToDirectoryOwner(const char* path, int fd) {
    if (::geteuid() != 0) return;
    char dir[PATH_MAX];
    DirectoryOf(path, dir, sizeof dir);
    struct stat d, f;
    if (::stat(dir, &d) != 0 || ::fstat(fd, &f) != 0) return;
    if (d.st_uid == f.st_uid && d.st_gid == f.st_gid) return;
    (void)::fchown(fd, d.st_uid, d.st_gid);
}

// Whether this is root at work in a directory another user owns (*dir its
// stat). A symlink there is that user's pointer: followed by root, it would
// let him read or write what only root may.
bool RootInOthersDirectory(const char* path, struct stat* dir) {
    if (::geteuid() != 0) return false;
    char name[PATH_MAX];
    DirectoryOf(path, name, sizeof name);
    return ::stat(name, dir) == 0 && dir->st_uid != ::geteuid();
}

// Whether anyone may read the regular file at the resolved path real (it
// and every directory above it open to others): reading it for the owner of
// a directory shows him nothing he could not read himself. The settings a
// package keeps in /etc and links into the service's directory are so.
bool ReadableByAnyone(const char* real, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH)) return false;
    char dir[PATH_MAX];
    DirectoryOf(real, dir, sizeof dir);
    for (;;) {
        struct stat d;
        if (::stat(dir, &d) != 0 || !(d.st_mode & S_IXOTH)) return false;
        if (std::strcmp(dir, "/") == 0) return true;
        char up[PATH_MAX];
        DirectoryOf(dir, up, sizeof up);
        if (std::strcmp(up, dir) == 0) return true;
        std::memcpy(dir, up, std::strlen(up) + 1);
    }
}

// ReadableByAnyone for the file open at fd, by where it really is (a
// directory swapped for a symlink since the path was resolved gains nothing).
bool OpenedReadableByAnyone(int fd, const struct stat& st) {
    char proc[64], real[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(proc, real, sizeof real - 1);
    if (n <= 0) return false;
    real[n] = '\0';
    return ReadableByAnyone(real, st);
}

// The resolved path of the symlink at path when root may use it in a
// directory another user owns: a regular file of that user's, in that very
// directory; with forReading also a file anyone may read, wherever it is.
// False with errno set (ELOOP, gUnsafeLink, when it is refused).
bool SafeLinkTarget(const char* path, const struct stat& dir, char* out, size_t size, bool forReading = false) {
    char* real = ::realpath(path, nullptr);
    if (!real) return false;   // a symlink to nothing: ENOENT
    char name[PATH_MAX];
    DirectoryOf(path, name, sizeof name);
    char* realDir = ::realpath(name, nullptr);
    char targetDir[PATH_MAX];
    DirectoryOf(real, targetDir, sizeof targetDir);
    struct stat st;
    const bool found = ::lstat(real, &st) == 0;
    const bool ok = found && std::strlen(real) < size &&
                    ((realDir && std::strcmp(realDir, targetDir) == 0 && S_ISREG(st.st_mode) && st.st_uid == dir.st_uid) ||
                     (forReading && ReadableByAnyone(real, st)));
    if (ok) std::memcpy(out, real, std::strlen(real) + 1);
    std::free(realDir);
    std::free(real);
    if (!ok) {
        gUnsafeLink = true;
        errno = ELOOP;
    }
    return ok;
}

// Opens what is at path (flags without O_CREAT). A symlink at its last name
// is followed as open(2) does, except with O_NOFOLLOW in flags, and for root
// in a directory another user owns only to a file SafeLinkTarget allows (to
// read, also one anyone may read; checked again on what was opened, so a
// swap meanwhile gains nothing).
int OpenExisting(const char* path, int flags) {
    int fd = ::open(path, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) return fd;
    if (flags & O_NOFOLLOW) return -1;
    struct stat dir;
    if (!RootInOthersDirectory(path, &dir)) return ::open(path, flags);
    char target[PATH_MAX];
    const bool reading = (flags & O_ACCMODE) == O_RDONLY;
    if (!SafeLinkTarget(path, dir, target, sizeof target, reading)) return -1;
    fd = ::open(target, flags | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    (st.st_uid != dir.st_uid && !(reading && OpenedReadableByAnyone(fd, st))))) {
        ::close(fd);
        gUnsafeLink = true;
        errno = ELOOP;
        return -1;
    }
    return fd;
}

}  // namespace

int HostPosixOpenFile(const char* path, int flags) {
    gUnsafeLink = false;
    if (flags & O_TRUNC) flags |= O_NOFOLLOW;   // a file is emptied only at its own name
    if (!(flags & O_CREAT)) return OpenExisting(path, flags);
    // A file is made only by an exclusive create, so that it is known to be
    // this process's new one, and never through a symlink; what is there
    // already is opened as it is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!(flags & O_EXCL)) {
            int fd = OpenExisting(path, flags & ~O_CREAT);
            if (fd >= 0 || errno != ENOENT) return fd;
        }
        int fd = ::open(path, flags | O_EXCL | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            GiveToDirectoryOwner(path, fd);
            return fd;
        }
        if (errno != EEXIST || (flags & O_EXCL)) return -1;
        struct stat st;
        if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
            errno = ELOOP;   // a symlink to nothing: no file is made through it
            return -1;
        }
        // Made by another process between the two opens: open it.
    }
    errno = EEXIST;
    return -1;
}

int HostPosixErrorKind(int e) { return ErrorKind(e); }

namespace {

int PosixOpen(const char* path, int mode, int* error) {
    // Never O_TRUNC at the open: what is there is looked at first, and only
    // a regular file is emptied.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case HostOpenRead: flags |= O_RDONLY; break;
        case HostOpenWrite: flags |= O_WRONLY | O_CREAT | O_NOFOLLOW; break;   // emptied: never through a link
        case HostOpenAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
        case HostOpenCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
        case HostOpenReadWrite: flags |= O_RDWR; break;
        default: *error = gLastError = HostErrOther; return -1;
    }
    int fd = HostPosixOpenFile(path, flags);
    if (fd < 0) {
        int e = errno;
        *error = Failed();
        // A FIFO without a reader refuses a write-only open with ENXIO.
        struct stat st;
        if ((e == ENXIO || e == EISDIR || e == EOPNOTSUPP) && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
            *error = gLastError = NotRegularError(st.st_mode);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = Failed();
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = gLastError = NotRegularError(st.st_mode);
        return -1;
    }
    if (mode == HostOpenWrite && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        *error = Failed();
        ::close(fd);
        return -1;
    }
    *error = HostErrNone;
    return fd;
}

// A read or write on a regular file is not held up by a signal for long,
// so it is finished rather than given up.
long PosixRead(int h, void* buf, size_t size) {
    ssize_t n;
    do {
        n = ::read(h, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Failed();
    return long(n);
}

long PosixWrite(int h, const void* buf, size_t size) {
    ssize_t n;
    do {
        n = ::write(h, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Failed();
    return long(n);
}

int Checked(int rc) {
    if (rc != 0) Failed();
    return rc;
}

int PosixSync(int h) { return Checked(::fsync(h)); }
int PosixClose(int h) { return Checked(::close(h)); }

long long PosixSize(int h) {
    struct stat st;
    if (::fstat(h, &st) != 0) {
        Failed();
        return -1;
    }
    return (long long)st.st_size;
}

int PosixTruncate(int h, long long size) { return Checked(::ftruncate(h, off_t(size))); }

int PosixLock(int h) {
    int rc;
    do {
        rc = ::flock(h, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return Checked(rc);
}

int PosixUnlock(int h) { return Checked(::flock(h, LOCK_UN)); }

int PosixTryLock(int h) {
    if (::flock(h, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EWOULDBLOCK) errno = EEXIST;
    Failed();
    return -1;
}
int PosixRename(const char* from, const char* to) { return Checked(::rename(from, to)); }

// A file, a symlink (never what it leads to), or an empty directory.
int PosixRemove(const char* path, int* error) {
    int rc = ::unlink(path);
    if (rc != 0 && (errno == EISDIR || errno == EPERM)) {
        const int e = errno;
        struct stat st;
        if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) rc = ::rmdir(path);
        else errno = e;
    }
    *error = rc != 0 ? Failed() : HostErrNone;
    return rc;
}

int PosixStat(const char* path, int64_t* mtime, long long* size, int* error) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        *error = Failed();
        return -1;
    }
    *error = HostErrNone;
    *mtime = int64_t(st.st_mtime);
    *size = (long long)st.st_size;
    return 0;
}

int PosixInfo(const char* path, int follow, HostFileInfo* out, int* error) {
    struct stat st;
    if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) {
        *error = Failed();
        return -1;
    }
    *error = HostErrNone;
    Fill(st, out);
    return 0;
}

int PosixHandleInfo(int h, HostFileInfo* out) {
    struct stat st;
    if (::fstat(h, &st) != 0) {
        Failed();
        return -1;
    }
    Fill(st, out);
    return 0;
}

int PosixRenameNoReplace(const char* from, const char* to, int* error) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        *error = HostErrNone;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        *error = Failed();
        return -1;
    }
    // A file system without the flag: a hard link never replaces either.
    if (::link(from, to) != 0) {
        *error = Failed();
        return -1;
    }
    ::unlink(from);
    *error = HostErrNone;
    return 0;
}

int PosixSetOwner(int h, uint32_t mode, int64_t uid, int64_t gid) {
    // Owner first: a change of owner may clear the set-id bits the mode sets.
    if (uid >= 0 || gid >= 0) {
        if (::fchown(h, uid >= 0 ? uid_t(uid) : uid_t(-1), gid >= 0 ? gid_t(gid) : gid_t(-1)) != 0 && gid >= 0)
            (void)::fchown(h, uid_t(-1), gid_t(gid));   // a member of the group may still keep it
    }
    return Checked(::fchmod(h, mode_t(mode & 07777)));
}

int PosixResolve(const char* path, char* out, size_t size) {
    // A symlink root may not follow here is not resolved either: what it
    // leads to would be read and replaced.
    gUnsafeLink = false;
    struct stat link, dir;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && RootInOthersDirectory(path, &dir)) {
        char target[PATH_MAX];
        if (!SafeLinkTarget(path, dir, target, sizeof target)) {
            Failed();
            return -1;
        }
    }
    char* real = ::realpath(path, nullptr);
    if (!real) {
        Failed();
        return -1;
    }
    size_t n = std::strlen(real);
    int rc = 0;
    if (n + 1 > size) {
        gLastError = HostErrOther;
        rc = -1;
    } else {
        std::memcpy(out, real, n + 1);
    }
    std::free(real);
    return rc;
}

int PosixSyncDir(const char* path) {
    char dir[PATH_MAX];
    DirectoryOf(path, dir, sizeof dir);
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Failed();
        return -1;
    }
    int rc = ::fsync(fd);
    // Some file systems can't sync a directory; the rename is made all the same.
    if (rc != 0 && (errno == EINVAL || errno == ENOTSUP)) rc = 0;
    if (rc != 0) Failed();
    ::close(fd);
    return rc;
}

int PosixList(const char* dir, void (*each)(const char* name, void* context), void* context) {
    DIR* d = ::opendir(dir);
    if (!d) {
        Failed();
        return -1;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        each(e->d_name, context);
    }
    ::closedir(d);
    return 0;
}

int PosixLastError() { return gLastError; }

const HostFileOps kPosixOps = {
    .open = PosixOpen,
    .read = PosixRead,
    .write = PosixWrite,
    .sync = PosixSync,
    .close = PosixClose,
    .size = PosixSize,
    .truncate = PosixTruncate,
    .lock = PosixLock,
    .unlock = PosixUnlock,
    .tryLock = PosixTryLock,
    .rename = PosixRename,
    .remove = PosixRemove,
    .stat = PosixStat,
    .info = PosixInfo,
    .handleInfo = PosixHandleInfo,
    .renameNoReplace = PosixRenameNoReplace,
    .setOwner = PosixSetOwner,
    .resolve = PosixResolve,
    .syncDir = PosixSyncDir,
    .list = PosixList,
    .lastError = PosixLastError,
};

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Gone(const char* path) {
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

}  // namespace

const HostFileOps* HostPosixFileOps() { return &kPosixOps; }

namespace {

// The run's one inotify instance for the waits on a lock, and the watch it
// holds on the lock file last waited on. A fork's child makes its own: the
// instance it inherits is its parent's queue.
struct GoneWatch {
    int fd = -1;
    int wd = -1;   // the watch on the lock last waited on, while the kernel keeps it
};
GoneWatch gGoneWatch;

// A fork's child drops its parent's instance.
void ForgetGoneWatch() {
    if (gGoneWatch.fd >= 0) ::close(gGoneWatch.fd);
    gGoneWatch = GoneWatch{};
}

// Takes the queued events: true when one was about the watched lock (or
// events were lost).
bool TakeLockEvents() {
    GoneWatch& w = gGoneWatch;
    alignas(inotify_event) char buf[4096];
    bool hit = false;
    for (;;) {
        const ssize_t n = ::read(w.fd, buf, sizeof buf);
        if (n <= 0) break;
        for (const char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            if ((ev->mask & IN_Q_OVERFLOW) || (w.wd >= 0 && ev->wd == w.wd)) hit = true;
            if ((ev->mask & IN_IGNORED) && ev->wd == w.wd) w.wd = -1;   // the kernel dropped it
            p += sizeof(inotify_event) + ev->len;
        }
    }
    return hit;
}

// Watches what is at path now (a symlink itself, not its target) for the
// events that say it went: its last link removed or renamed over (IN_ATTRIB:
// the link count), it moved away, it was deleted. 1 when nothing is at
// path, 0 watching, -1 when inotify can't be had here.
int WatchLock(const char* path) {
    GoneWatch& w = gGoneWatch;
    if (w.fd < 0) {
        static const bool registered = pthread_atfork(nullptr, nullptr, ForgetGoneWatch) == 0;
        (void)registered;
        w.fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (w.fd < 0) return -1;
    }
    // What an earlier wait left queued says nothing of this one.
    TakeLockEvents();
    const int wd = ::inotify_add_watch(w.fd, path, IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW);
    if (wd < 0 && (errno == ENOENT || errno == ENOTDIR)) return 1;
    if (wd < 0) return -1;
    if (w.wd >= 0 && w.wd != wd) (void)::inotify_rm_watch(w.fd, w.wd);
    w.wd = wd;
    return 0;
}

}  // namespace

int HostPosixWaitGone(const char* path, uint32_t ms) {
    const int64_t until = MonotonicMs() + int64_t(ms);
    // The watch is set on the lock itself before anything else, so its
    // removal just after is still seen, and only its own events wake the
    // wait: nodes waiting together are not woken by each other's files.
    const int watched = WatchLock(path);
    if (watched > 0) return 1;
    for (;;) {
        if (watched < 0 && Gone(path)) return 1;
        const int64_t left = until - MonotonicMs();
        if (left <= 0) return 0;
        int rc;
        if (watched == 0) {
            pollfd pf{gGoneWatch.fd, POLLIN, 0};
            rc = ::poll(&pf, 1, int(left));
            // Its link count changed or it went: the caller looks again
            // (the name may now be another lock's).
            if (rc > 0 && TakeLockEvents()) return 1;
        } else {
            // No inotify (or a file system that gives no events, as a
            // network share, a lock it may not read): a short sleep, then
            // a look.
            const int64_t nap = left < 100 ? left : 100;
            timespec ts{time_t(nap / 1000), long(nap % 1000) * 1000000L};
            rc = ::nanosleep(&ts, nullptr);
        }
        if (rc < 0 && errno == EINTR) return -1;
    }
}

int HostPosixProbeDirectory(const char* dir) {
    const size_t n = std::strlen(dir);
    const char* slash = n > 0 && dir[n - 1] == '/' ? "" : "/";
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    for (int attempt = 0; attempt < 4; ++attempt) {
        char path[PATH_MAX];
        FormatToField(path, sizeof path, "%s%s.qaxline-probe.%ld.%ld.%d", dir, slash, long(::getpid()),
                      long(now.tv_nsec), attempt);
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return ErrorKind(errno);
        ::close(fd);
        return ::unlink(path) == 0 ? HostErrNone : ErrorKind(errno);
    }
    return HostErrExists;
}
