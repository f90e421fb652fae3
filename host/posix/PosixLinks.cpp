// Where the host's opens may follow a symlink, and how a file is made: never
// through a symlink, and for root in a directory another user owns only to
// what that user could reach himself.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/posix/PosixFiles.h"
#include "host/posix/PosixLinks.h"

thread_local bool gPosixUnsafeLink = false;

// The directory part of path ("." when it has none).
void PosixDirectoryOf(const char* path, char* out, size_t size) {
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

namespace {

// A file root has just made goes to the owner and group of its directory,
// so that the user the directory belongs to (a service's own) can go on
// writing it in later runs. Where that can't be done the file stays as made.
// Only for a file this process has just made: nothing else is given away.
void GiveToDirectoryOwner(const char* path, int fd) {
    if (::geteuid() != 0) return;
    char dir[PATH_MAX];
    PosixDirectoryOf(path, dir, sizeof dir);
    struct stat d, f;
    if (::stat(dir, &d) != 0 || ::fstat(fd, &f) != 0) return;
    if (d.st_uid == f.st_uid && d.st_gid == f.st_gid) return;
    (void)::fchown(fd, d.st_uid, d.st_gid);
}

}  // namespace

bool PosixRootInUntrustedDirectory(const char* path, struct stat* dir) {
    if (::geteuid() != 0) return false;
    char name[PATH_MAX];
    PosixDirectoryOf(path, name, sizeof name);
    return ::stat(name, dir) == 0 && (dir->st_uid != ::geteuid() || (dir->st_mode & (S_IWGRP | S_IWOTH)) != 0);
}

namespace {

// Whether anyone may read the regular file at the resolved path real (it
// and every directory above it open to others): reading it for the owner of
// a directory shows him nothing he could not read himself. The settings a
// package keeps in /etc and links into the service's directory are so.
bool ReadableByAnyone(const char* real, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH)) return false;
    char dir[PATH_MAX];
    PosixDirectoryOf(real, dir, sizeof dir);
    for (;;) {
        struct stat d;
        if (::stat(dir, &d) != 0 || !(d.st_mode & S_IXOTH)) return false;
        if (std::strcmp(dir, "/") == 0) return true;
        char up[PATH_MAX];
        PosixDirectoryOf(dir, up, sizeof up);
        if (std::strcmp(up, dir) == 0) return true;
        std::memcpy(dir, up, std::strlen(up) + 1);
    }
}

}  // namespace

namespace {

// ReadableByAnyone for the file open at fd, by where it really is (a
// directory swapped for a symlink since the path was resolved gains nothing).
// Files of the kernel's own file systems are refused whatever their modes
// say: procfs and sysfs show root more than their bits promise others.
bool OpenedReadableByAnyone(int fd, const struct stat& st) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case SECURITYFS_MAGIC:
        case TRACEFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
            return false;
        default: break;
    }
    char proc[64], real[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(proc, real, sizeof real - 1);
    if (n <= 0) return false;
    real[n] = '\0';
    return ReadableByAnyone(real, st);
}

}  // namespace

// The resolved path of the symlink at path when root may use it in a
// directory another user owns: a regular file of that user's, in that very
// directory; with forReading also a file anyone may read, wherever it is.
// False with errno set (ELOOP, gPosixUnsafeLink, when it is refused).
bool PosixSafeLinkTarget(const char* path, const struct stat& dir, char* out, size_t size, bool forReading) {
    char* real = ::realpath(path, nullptr);
    if (!real) return false;   // a symlink to nothing: ENOENT
    char name[PATH_MAX];
    PosixDirectoryOf(path, name, sizeof name);
    char* realDir = ::realpath(name, nullptr);
    char targetDir[PATH_MAX];
    PosixDirectoryOf(real, targetDir, sizeof targetDir);
    struct stat st;
    const bool found = ::lstat(real, &st) == 0;
    const bool ok = found && std::strlen(real) < size &&
                    ((realDir && std::strcmp(realDir, targetDir) == 0 && S_ISREG(st.st_mode) && st.st_uid == dir.st_uid) ||
                     (forReading && ReadableByAnyone(real, st)));
    if (ok) std::memcpy(out, real, std::strlen(real) + 1);
    std::free(realDir);
    std::free(real);
    if (!ok) {
        gPosixUnsafeLink = true;
        errno = ELOOP;
    }
    return ok;
}

namespace {

// Opens what is at path (flags without O_CREAT). A symlink at its last name
// is followed as open(2) does, except with O_NOFOLLOW in flags, and for root
// in a directory another user owns only to a file PosixSafeLinkTarget allows (to
// read, also one anyone may read; checked again on what was opened, so a
// swap meanwhile gains nothing).
int OpenExisting(const char* path, int flags) {
    int fd = ::open(path, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) return fd;
    if (flags & O_NOFOLLOW) return -1;
    struct stat dir;
    if (!PosixRootInUntrustedDirectory(path, &dir)) return ::open(path, flags);
    char target[PATH_MAX];
    const bool reading = (flags & O_ACCMODE) == O_RDONLY;
    if (!PosixSafeLinkTarget(path, dir, target, sizeof target, reading)) return -1;
    fd = ::open(target, flags | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    (st.st_uid != dir.st_uid && !(reading && OpenedReadableByAnyone(fd, st))))) {
        ::close(fd);
        gPosixUnsafeLink = true;
        errno = ELOOP;
        return -1;
    }
    return fd;
}

}  // namespace

int HostPosixOpenFile(const char* path, int flags) {
    gPosixUnsafeLink = false;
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
