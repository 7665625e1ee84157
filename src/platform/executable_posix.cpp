/*
 * Reads and writes whole files, or a window of one, through raw descriptors that a small holder
 * closes on every return path. Reads refuse anything that is not a regular file. replaceFile
 * writes into an exclusively created temporary file beside the target and copies permission bits
 * from another file. It then renames the temporary file over the target, so the name changes in
 * one step.
 */
#include "platform/executable.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::executable {

namespace {

bool writeAllTo(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Stops early at end of file and reports the count in got, so callers can shrink their buffer to
// what arrived; only a read error other than an interrupt is a failure.
bool readAllFrom(int fd, char* p, size_t size, size_t* got) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  *got = done;
  return true;
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readAll(const std::string& path, std::string& out) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > MAX_FILE_SIZE) return false;
  // The fstat size only sizes the buffer; a file that shrank meanwhile is trimmed to the bytes
  // actually read.
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  if (!readAllFrom(f.fd, out.data(), out.size(), &got)) return false;
  out.resize(got);
  return true;
}

bool readRange(const std::string& path, uint64_t offset, size_t size, std::string& out) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  out.clear();
  if (offset >= fileSize) return true;
  // Clamps the request to the bytes left: for a 100-byte file, offset 90 and size 50 read 10
  // bytes.
  if (size > fileSize - offset) size = static_cast<size_t>(fileSize - offset);
  if (::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  out.resize(size);
  size_t got = 0;
  if (!readAllFrom(f.fd, out.data(), size, &got)) return false;
  out.resize(got);
  return true;
}

bool writeFile(const std::string& path, std::string_view data) {
  Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (f.fd < 0) return false;
  return writeAllTo(f.fd, data);
}

bool replaceFile(const std::string& path, std::string_view data, const std::string& modeFrom) {
  mode_t mode = 0755;
  struct stat st;
  if (::stat(modeFrom.c_str(), &st) == 0) mode = st.st_mode & 0777;
  std::string temp;
  int fd = -1;
  // Names of the form path.<pid>.<attempt>.tmp are tried up to 100 times; only an existing name
  // moves on to the next, and any other open failure ends the call.
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), attempt);
    temp = path + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = writeAllTo(fd, data) && ::fchmod(fd, mode) == 0;
  // The close is checked even after a failed write and comes before the rename, so the new name
  // only ever holds complete data; on any failure the temporary file is removed.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace orv::executable
