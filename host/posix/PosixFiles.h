// The host runtime's files on a POSIX system, for the hosts that run on one.
#pragma once

#include <cstdint>

#include "host/Host.h"

// The POSIX file operations. Every open is made without blocking and gives a
// handle only to a regular file; a directory, FIFO or device fails with its
// own HostFileError.
const HostFileOps* HostPosixFileOps();

// Waits up to ms for path to be gone, through the run's one inotify instance
// watching what is at path (a plain sleep where there is none). 1 when it is
// gone or was replaced (renamed over: the caller looks again), 0 when the
// time ran out, -1 when a signal came first. Nothing else in its directory
// wakes the wait.
int HostPosixWaitGone(const char* path, uint32_t ms);

// Waits up to ms for the exclusive advisory lock (flock) on fd: 1 once it
// is held, 0 when the time ran out, -1 when a signal came first, -2 when it
// can't be had here (errno says why). Processes blocked on one lock are
// woken one at a time as it passes, not all at once.
int HostPosixLockWithin(int fd, uint32_t ms);

// open(2) for every file a host opens. With O_CREAT a file that is not
// there is made exclusively, with mode 0666 less the umask, never through a
// symlink (a symlink to nothing fails with ELOOP), and a process running as
// root gives it to the owner and group of its directory (a service's own
// user then keeps using it); what is there is opened as it is. A symlink at
// the name is followed, but not with O_NOFOLLOW or O_TRUNC,
// and a root process in a directory another user owns follows it only to a
// regular file of that user's in that same directory (else ELOOP, which
// HostPosixErrorKind tells as HostErrUnsafeLink). The fd, or -1 with errno set.
int HostPosixOpenFile(const char* path, int flags);
// The HostFileError of an errno that HostPosixOpenFile or another call here
// left.
int HostPosixErrorKind(int e);

// Whether this process can make files in dir: a file of a name of its own is
// created there exclusively and removed again (root too is refused on a
// read-only file system). A HostFileError, HostErrNone when it can.
int HostPosixProbeDirectory(const char* dir);
