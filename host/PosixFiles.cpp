// The host runtime's file operations on a POSIX system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/Host.h"

namespace {

int ErrorKind(int e) {
    if (e == ENOENT || e == ENOTDIR) return HostErrNotFound;
    if (e == EEXIST) return HostErrExists;
    return HostErrOther;
}

int PosixOpen(const char* path, int mode, int* error) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case HostOpenRead: flags |= O_RDONLY; break;
        case HostOpenWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case HostOpenAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
        case HostOpenCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
        case HostOpenReadWrite: flags |= O_RDWR; break;
        default: *error = HostErrOther; return -1;
    }
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    *error = fd < 0 ? ErrorKind(errno) : HostErrNone;
    return fd;
}

long PosixRead(int h, void* buf, size_t size) {
    ssize_t n;
    do {
        n = ::read(h, buf, size);
    } while (n < 0 && errno == EINTR);
    return long(n);
}

long PosixWrite(int h, const void* buf, size_t size) {
    ssize_t n;
    do {
        n = ::write(h, buf, size);
    } while (n < 0 && errno == EINTR);
    return long(n);
}

int PosixSync(int h) { return ::fsync(h); }
int PosixClose(int h) { return ::close(h); }

long long PosixSize(int h) {
    struct stat st;
    if (::fstat(h, &st) != 0) return -1;
    return (long long)st.st_size;
}

int PosixTruncate(int h, long long size) { return ::ftruncate(h, off_t(size)); }

int PosixLock(int h) {
    int rc;
    do {
        rc = ::flock(h, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int PosixUnlock(int h) { return ::flock(h, LOCK_UN); }
int PosixRename(const char* from, const char* to) { return std::rename(from, to); }

int PosixRemove(const char* path, int* error) {
    int rc = ::unlink(path);
    *error = rc != 0 ? ErrorKind(errno) : HostErrNone;
    return rc;
}

int PosixStat(const char* path, int64_t* mtime, long long* size, int* error) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        *error = ErrorKind(errno);
        return -1;
    }
    *error = HostErrNone;
    *mtime = int64_t(st.st_mtime);
    *size = (long long)st.st_size;
    return 0;
}

const HostFileOps kPosixOps = {
    PosixOpen, PosixRead, PosixWrite, PosixSync, PosixClose, PosixSize, PosixTruncate,
    PosixLock, PosixUnlock, PosixRename, PosixRemove, PosixStat,
};

}  // namespace

const HostFileOps* HostPosixFileOps() { return &kPosixOps; }
