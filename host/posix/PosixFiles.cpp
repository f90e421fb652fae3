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
#include "host/posix/PosixLinks.h"

namespace {

thread_local int gLastError = HostErrNone;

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
        case ELOOP: return gPosixUnsafeLink ? HostErrUnsafeLink : HostErrSymlink;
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

}  // namespace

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
    gPosixUnsafeLink = false;
    struct stat link, dir;
    if (PosixRootInUntrustedDirectory(path, &dir)) {
        // Root takes the path it checked, never a second lookup that a link
        // swapped meanwhile would lead elsewhere; a name that is no link is
        // replaced as it stands (a link put there since is replaced, not
        // followed).
        const bool there = ::lstat(path, &link) == 0;
        if (!there && errno != ENOENT) {
            Failed();
            return -1;
        }
        char target[PATH_MAX];
        const bool isLink = there && S_ISLNK(link.st_mode);
        if (isLink && !PosixSafeLinkTarget(path, dir, target, sizeof target)) {
            Failed();
            return -1;
        }
        const char* use = isLink ? target : path;
        if (std::strlen(use) + 1 > size) {
            gLastError = HostErrOther;
            return -1;
        }
        std::memcpy(out, use, std::strlen(use) + 1);
        return 0;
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
    PosixDirectoryOf(path, dir, sizeof dir);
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

}  // namespace

const HostFileOps* HostPosixFileOps() { return &kPosixOps; }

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
