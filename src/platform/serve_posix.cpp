/*
 * Provides the Linux file operations for serving from a document root. Every path is resolved
 * relative to a root directory descriptor through openat2 with RESOLVE_BENEATH, so the kernel
 * refuses ".." or a symlink that would climb above the root. Opened files are checked with fstat
 * to be regular and are then switched back to blocking. Rename and delete open each parent
 * directory beneath the root and act on the last name with the *at calls. The private temporary
 * file and the working-directory lookup for child processes follow the same descriptor-based
 * style.
 */
#include "platform/serve.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipc.h"

namespace orv {

namespace {

// openat2 with RESOLVE_BENEATH: ".." or a symlink leaving the root fails.
int openBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
  // Empty, absolute or NUL-containing paths are refused up front as ENOENT; an embedded NUL would
  // make c_str() name a shorter path than the string holds.
  if (relative.empty() || relative[0] == '/' || relative.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  // The struct is zeroed because openat2 rejects unknown nonzero fields, and it rejects a mode
  // given without O_CREAT. O_CLOEXEC keeps the descriptor out of spawned children.
  open_how how;
  memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOCTTY);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // Only EINTR retries. Any other failure returns -1 with errno intact, which
  // platformCreateTempBeside reads to tell an EEXIST clash apart.
  for (;;) {
    long fd = syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR) continue;
    return -1;
  }
}

// Splits "a/b/c" into its directory ("a/b", or "." ) and last name.
void splitLast(const std::string& relative, std::string& dir, std::string& name) {
  // "a/b/c" gives "a/b" and "c"; "/c" gives "." and "c"; "a/" gives "a" and an empty name, which
  // rename and delete then refuse.
  size_t slash = relative.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = relative;
  } else {
    dir = slash == 0 ? "." : relative.substr(0, slash);
    name = relative.substr(slash + 1);
  }
}

}  // namespace

int platformOpenRoot(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int platformOpenBeneath(int rootFd, const std::string& relative, uint64_t* size) {
  // O_NONBLOCK keeps the open from hanging on a FIFO or device before fstat can reject it. It is
  // cleared below so later reads block normally.
  int fd = openBeneath(rootFd, relative, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return SERVE_MISSING;
  struct stat st;
  // A failed fstat is reported as not regular rather than missing.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return SERVE_NOT_REGULAR;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Opens and closes the file, so the existence test uses exactly the resolution and regular-file
// check that serving it would.
bool platformRegularBeneath(int rootFd, const std::string& relative) {
  uint64_t size;
  int fd = platformOpenBeneath(rootFd, relative, &size);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The string is resized first and filled in place. A short read just continues, while a 0 from
// read means the file ended early. Size 0 returns true with an empty string.
bool platformReadExactly(int fd, std::string& out, uint64_t size) {
  out.resize(size);
  uint64_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, out.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<uint64_t>(n);
  }
  return true;
}

int platformCreateTempBeside(int rootFd, const std::string& relative, std::string& tempName) {
  std::string dir, name;
  splitLast(relative, dir, name);
  // Up to 16 attempts, each with a new random suffix, and only EEXIST retries. For
  // "docs/page.html" a candidate looks like "docs/.page.html.<12 characters>.part", a hidden name
  // in the same directory.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = (dir == "." ? std::string() : dir + "/") + "." + name + "." +
                            platformRandomUuid().substr(0, 12) + ".part";
    int fd = openBeneath(rootFd, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      tempName = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int platformOpenAppendBeneath(int rootFd, const std::string& relative) {
  // Same steps as platformOpenBeneath, but O_NOFOLLOW also refuses a symlink as the last
  // component, and anything that is not regular is closed and refused.
  int fd = openBeneath(rootFd, relative, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool platformRenameBeneath(int rootFd, const std::string& from, const std::string& to) {
  // Both names are resolved through their directories opened beneath the root.
  std::string fromDir, fromName, toDir, toName;
  splitLast(from, fromDir, fromName);
  splitLast(to, toDir, toName);
  // An empty, "." or ".." target name cannot be a file to replace.
  if (toName.empty() || toName == "." || toName == "..") return false;
  // A name without a directory part uses a duplicate of the root, so both descriptors can be
  // closed alike at the end.
  int a = fromDir == "." ? dup(rootFd) : openBeneath(rootFd, fromDir, O_RDONLY | O_DIRECTORY, 0);
  int b = toDir == "." ? dup(rootFd) : openBeneath(rootFd, toDir, O_RDONLY | O_DIRECTORY, 0);
  bool ok = a >= 0 && b >= 0;
  if (ok) {
    struct stat st;
    // Only a regular file (or nothing) is replaced.
    if (fstatat(b, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) ok = false;
  }
  // renameat runs only if both directories opened and the check above allowed the target.
  if (ok) ok = renameat(a, fromName.c_str(), b, toName.c_str()) == 0;
  if (a >= 0) close(a);
  if (b >= 0) close(b);
  return ok;
}

bool platformDeleteBeneath(int rootFd, const std::string& relative) {
  std::string dir, name;
  splitLast(relative, dir, name);
  // The same name rules as rename. The fstatat with AT_SYMLINK_NOFOLLOW means only a regular file,
  // never a symlink or directory, gets unlinked.
  if (name.empty() || name == "." || name == "..") return false;
  int d = dir == "." ? dup(rootFd) : openBeneath(rootFd, dir, O_RDONLY | O_DIRECTORY, 0);
  if (d < 0) return false;
  struct stat st;
  bool ok = fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            unlinkat(d, name.c_str(), 0) == 0;
  close(d);
  return ok;
}

// mkostemp replaces XXXXXX and creates the file exclusively. fchmod narrows it to owner-only, and
// unlinking at once leaves the descriptor as its only reference.
int platformPrivateTempFile() {
  std::string dir;
  if (!platformPrivateDirectory(dir)) return -1;
  std::string path = dir + "/cgi-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  fchmod(fd, 0600);
  unlink(path.c_str());
  return fd;
}

bool platformRewind(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }

bool platformReadFromStart(int fd, std::string& out, uint64_t cap) {
  struct stat st;
  // Files larger than cap are refused before anything is read. The size comes from fstat, so the
  // read takes what the file holds at that moment.
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > cap) return false;
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  return platformReadExactly(fd, out, static_cast<uint64_t>(st.st_size));
}

bool platformDirectoryBeneath(int rootFd, const std::string& rootPath, const std::string& dir, std::string& out) {
  // An empty or "." directory is the root path itself, with nothing opened.
  if (dir.empty() || dir == ".") {
    out = rootPath;
    return true;
  }
  int d = openBeneath(rootFd, dir, O_RDONLY | O_DIRECTORY, 0);
  if (d < 0) return false;
  // The /proc/self/fd link of the opened directory gives its absolute path, which must begin with
  // rootPath.
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", d);
  char buf[4096];
  ssize_t n = readlink(link, buf, sizeof buf - 1);
  close(d);
  if (n <= 0) return false;
  out.assign(buf, static_cast<size_t>(n));
  return out.compare(0, rootPath.size(), rootPath) == 0;
}

}  // namespace orv
