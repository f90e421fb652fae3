// The symlink rules of the host's opens, shared by its file operations.
#pragma once

#include <sys/stat.h>

#include <cstddef>

// Set when the last open refused a symlink for a root run (ELOOP then).
extern thread_local bool gPosixUnsafeLink;

// The directory part of path ("." when it has none).
void PosixDirectoryOf(const char* path, char* out, size_t size);

// Whether this is root at work in a directory another user owns, or one a
// group or anyone may write to (*dir its stat). A symlink there is another
// user's pointer: followed by root, it would let him read or write what only
// root may.
bool PosixRootInUntrustedDirectory(const char* path, struct stat* dir);

// The resolved path of the symlink at path when root may use it in a
// directory another user owns: a regular file of that user's, in that very
// directory; with forReading also a file anyone may read, wherever it is.
// False with errno set (ELOOP, gPosixUnsafeLink, when it is refused).
bool PosixSafeLinkTarget(const char* path, const struct stat& dir, char* out, size_t size, bool forReading = false);
