// File access for the HTTP file server: every path is opened below a
// document root and never leaves it (no "..", no symlinks out of the root).
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// Opens a directory for use as a root; -1 on failure.
int platformOpenRoot(const std::string& path);

enum : int { SERVE_MISSING = -1, SERVE_NOT_REGULAR = -2 };
// Opens a regular file below the root for reading; sets *size. Returns the
// descriptor, SERVE_MISSING (absent, unreadable or outside the root) or
// SERVE_NOT_REGULAR (a directory, device, pipe, ...).
int platformOpenBeneath(int rootFd, const std::string& relative, uint64_t* size);
// True when a regular file exists below the root.
bool platformRegularBeneath(int rootFd, const std::string& relative);
// Reads exactly size bytes from a descriptor; false when it fails or ends early.
bool platformReadExactly(int fd, std::string& out, uint64_t size);

// Creates a new temporary file (0666 & ~umask) beside `relative` (below the root);
// returns its descriptor and its relative name, or -1.
int platformCreateTempBeside(int rootFd, const std::string& relative, std::string& tempName);
// Opens a regular file below the root for appending (created 0666 & ~umask
// when missing); -1 on failure.
int platformOpenAppendBeneath(int rootFd, const std::string& relative);
// Renames a file below the root over another one below the root.
bool platformRenameBeneath(int rootFd, const std::string& from, const std::string& to);
// Deletes a regular file below the root.
bool platformDeleteBeneath(int rootFd, const std::string& relative);

// A new owner-only file in the private per-user directory, already
// unlinked: it vanishes with its descriptor. -1 on failure.
int platformPrivateTempFile();
bool platformRewind(int fd);
// Rewinds a descriptor and reads it whole (at most cap bytes).
bool platformReadFromStart(int fd, std::string& out, uint64_t cap);
// The directory part of a path below the root, resolved beneath it, as an
// absolute path for a child's working directory; false when it leaves the root.
bool platformDirectoryBeneath(int rootFd, const std::string& rootPath, const std::string& dir, std::string& out);

}  // namespace orv
