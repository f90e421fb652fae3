// The host runtime's files on a POSIX system, for the hosts that run on one.
#pragma once

#include <cstdint>

#include "host/Host.h"

// The POSIX file operations. Every open is made without blocking and gives a
// handle only to a regular file; a directory, FIFO or device fails with its
// own HostFileError.
const HostFileOps* HostPosixFileOps();

// Waits up to ms for path to be gone, through inotify on its directory where
// there is one (a plain sleep elsewhere). 1 when it is gone, 0 when the time
// ran out, -1 when a signal came first.
int HostPosixWaitGone(const char* path, uint32_t ms);
