/*
 * Implements the file, directory and stream calls on POSIX and records the system error number of
 * each failure in one process-wide variable, which lastSystemError reads. Opens go through
 * openRetrying, which adds close-on-exec and retries interrupts, and reads go through readSome.
 * Whole-file reads grow a malloc'd buffer starting from the size fstat reports. Copies compare
 * device and inode before truncating the target, and renameNoReplace falls back from renameat2 to
 * a hard link and then to a checked rename.
 */
#include "platform/files.h"

#include "platform/descriptor.h"
#include "platform/system.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::platform {

namespace {
// A plain global, not thread-local: a failure on any thread overwrites it, and successful calls
// leave it as it was.
int gLastSystemError = 0;

// Records errno and reports failure.
bool failed() {
  gLastSystemError = errno;
  return false;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) gLastSystemError = errno;
  return fd;
}

bool closeChecked(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return true;
  return failed();
}

bool writeAll(int fd, const char* bytes, size_t n) { return platformWriteAll(fd, bytes, n) || failed(); }

// Reads up to n bytes, retrying after signals; -1 on failure.
ssize_t readSome(int fd, char* buffer, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, n);
    if (got >= 0) return got;
    if (errno != EINTR) {
      gLastSystemError = errno;
      return -1;
    }
  }
}
}  // namespace

int lastSystemError() { return gLastSystemError; }
void setLastSystemError(int code) { gLastSystemError = code; }
void recordSystemError() { gLastSystemError = errno; }

std::string systemErrorText(int code) {
  platformCompleteLocale();
  char buf[256];
  // The GNU variant may return a static text instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(code, buf, sizeof buf);
#else
  // The XSI variant returns nonzero for an unknown number or a too-small buffer; the text then
  // just names the number.
  if (strerror_r(code, buf, sizeof buf) != 0) return "Unknown error " + std::to_string(code);
  return buf;
#endif
}

int openFile(const char* path, char mode, std::FILE** stream) {
  int flags;
  const char* streamMode;
  switch (mode) {
    // Descriptor flags and stream mode are chosen in pairs: 'u' opens read-write without creating,
    // and 'a' creates and appends while still allowing reads.
    case 'r': flags = O_RDONLY; streamMode = "rb"; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; streamMode = "wb"; break;
    case 'u': flags = O_RDWR; streamMode = "r+b"; break;
    case 'a': flags = O_RDWR | O_CREAT | O_APPEND; streamMode = "a+b"; break;
    default: return -1;
  }
  int fd = openRetrying(path, flags, 0666);
  if (fd < 0) return -1;
  std::FILE* f = fdopen(fd, streamMode);
  if (!f) {
    // The descriptor is closed here because no stream owns it yet; once fdopen succeeds, closing
    // the stream closes it.
    gLastSystemError = errno;
    ::close(fd);
    return -1;
  }
  *stream = f;
  return fd;
}

int openSourceFile(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

size_t readSourceAt(int fd, uint64_t offset, char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    // pread leaves the descriptor's own offset unchanged, so windows can be read in any order; end
    // of file or an error ends the loop with the count so far.
    ssize_t r = ::pread(fd, buffer + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

void closeSourceFile(int fd) { ::close(fd); }

bool streamSeek(std::FILE* f, int64_t pos, bool toEnd, int64_t* result) {
  // Seeking to the end ignores pos; the position is then read back with ftello, so result holds
  // the absolute offset.
  if (fseeko(f, toEnd ? 0 : static_cast<off_t>(pos), toEnd ? SEEK_END : SEEK_SET) != 0) return failed();
  return streamTell(f, result);
}

bool streamTell(std::FILE* f, int64_t* pos) {
  off_t p = ftello(f);
  if (p < 0) return failed();
  *pos = p;
  return true;
}

bool readStreamLine(std::FILE* f, std::string& line) {
  line.clear();
  bool any = false;
  // The stream is locked once for the whole line so the unlocked character reads cannot interleave
  // with other threads.
  flockfile(f);
  for (;;) {
    int c = getc_unlocked(f);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    // A CR looks one byte ahead: CR LF, or a CR at the end of the data, ends the line; otherwise
    // the CR is dropped and the next byte kept, so a CR b reads as ab.
    if (c == '\r') {
      c = getc_unlocked(f);
      if (c == EOF || c == '\n') break;
    }
    line.push_back(static_cast<char>(c));
  }
  // Clearing the end-of-file flag lets a later read see data appended after this one.
  clearerr_unlocked(f);
  funlockfile(f);
  return any;
}

int64_t readDescriptor(int fd, char* buffer, size_t size) { return readSome(fd, buffer, size); }

bool seekDescriptor(int fd, int64_t pos, bool toEnd, int64_t* result) {
  off_t p = lseek(fd, toEnd ? 0 : static_cast<off_t>(pos), toEnd ? SEEK_END : SEEK_SET);
  if (p < 0) return failed();
  *result = p;
  return true;
}

bool tellDescriptor(int fd, int64_t* pos) {
  off_t p = lseek(fd, 0, SEEK_CUR);
  if (p < 0) return failed();
  *pos = p;
  return true;
}

bool readWholeFile(const char* path, char** data, size_t* size) {
  int fd = openRetrying(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    gLastSystemError = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return false;
  }
  // The reported size is a hint only: /proc files report 0, growing files more.
  size_t capacity = st.st_size > 0 && st.st_size < (int64_t(1) << 40) ? static_cast<size_t>(st.st_size) + 1 : 65536;
  size_t used = 0;
  char* buffer = static_cast<char*>(malloc(capacity + 1));
  bool ok = buffer != nullptr;
  while (ok) {
    if (used == capacity) {
      // Grows by half again each time: 64 KiB becomes 96 KiB, then 144 KiB.
      size_t grown = capacity + capacity / 2;
      char* b = static_cast<char*>(realloc(buffer, grown + 1));
      if (!b) {
        errno = ENOMEM;
        ok = failed();
        break;
      }
      buffer = b;
      capacity = grown;
    }
    ssize_t got = readSome(fd, buffer + used, capacity - used);
    // A read error fails the call; a zero-length read marks the end of the file.
    if (got < 0) ok = false;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  if (!ok) {
    free(buffer);
    return false;
  }
  buffer[used] = 0;
  *data = buffer;
  *size = used;
  return true;
}

bool readWholeFile(const char* path, std::string& text) {
  char* data = nullptr;
  size_t size = 0;
  if (!readWholeFile(path, &data, &size)) return false;
  text.assign(data, size);
  free(data);
  return true;
}

bool writeWholeFile(const char* path, const char* bytes, size_t n, bool append) {
  // Append mode keeps the existing content, otherwise the file is truncated; new files get 0666
  // less the umask.
  int fd = openRetrying(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes, n);
  // A failed close also fails the call, even after a complete write.
  if (!closeChecked(fd)) ok = false;
  return ok;
}

bool deleteFile(const char* path) { return ::unlink(path) == 0 || failed(); }

CopyResult copyFile(const char* from, const char* to) {
  int in = openRetrying(from, O_RDONLY);
  if (in < 0) return CopyResult::CannotOpen;
  struct stat sst, dst;
  if (fstat(in, &sst) != 0 || S_ISDIR(sst.st_mode)) {
    gLastSystemError = S_ISDIR(sst.st_mode) ? EISDIR : errno;
    ::close(in);
    return CopyResult::CannotOpen;
  }
  // Opened without truncation: the target is checked against the source first.
  int out = openRetrying(to, O_WRONLY | O_CREAT, 0666);
  if (out < 0) {
    ::close(in);
    return CopyResult::CannotOpen;
  }
  // The same device and inode means target and source are one file, and truncating it next would
  // destroy the data being copied.
  if (fstat(out, &dst) != 0 || (dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino)) {
    gLastSystemError = EINVAL;
    ::close(in);
    ::close(out);
    return CopyResult::SameFile;
  }
  CopyResult r = CopyResult::Ok;
  // A failed truncation only counts for regular files, so a device or pipe that rejects ftruncate
  // can still be copied to.
  if (ftruncate(out, 0) != 0 && S_ISREG(dst.st_mode)) {
    failed();
    r = CopyResult::WriteFailed;
  }
  char buffer[16384];
  while (r == CopyResult::Ok) {
    ssize_t got = readSome(in, buffer, sizeof buffer);
    if (got < 0) {
      r = CopyResult::ReadFailed;
      break;
    }
    if (got == 0) break;
    if (!writeAll(out, buffer, static_cast<size_t>(got))) r = CopyResult::WriteFailed;
  }
  ::close(in);
  if (!closeChecked(out) && r == CopyResult::Ok) r = CopyResult::WriteFailed;
  return r;
}

bool renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // EINVAL, ENOSYS and ENOTSUP mean the system or filesystem lacks this kind of rename; any other
  // error, such as an existing target, is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return failed();
#endif
  // A hard link fails when the target exists; directories cannot be linked.
  if (::link(from, to) == 0) {
    // The link has made a second name; if the old name cannot be removed, the new one is dropped
    // and the unlink's error is kept.
    if (::unlink(from) == 0) return true;
    int e = errno;
    ::unlink(to);
    errno = e;
    return failed();
  }
  if (errno == EEXIST) return failed();
  struct stat st;
  // When linking failed for another reason, such as a directory source, any existing target still
  // blocks the rename, even a dangling symlink, since lstat does not follow it.
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return failed();
  }
  return ::rename(from, to) == 0 || failed();
}

bool makeDirectory(const char* path) { return ::mkdir(path, 0777) == 0 || failed(); }
bool removeDirectory(const char* path) { return ::rmdir(path) == 0 || failed(); }
bool changeDirectory(const char* path) { return ::chdir(path) == 0 || failed(); }

bool listDirectory(const char* path, std::vector<std::string>& names) {
  DIR* d = opendir(path);
  if (!d) return failed();
  // readdir reports errors only through errno, so errno is cleared before the loop; nothing
  // filters out . and .. entries.
  errno = 0;
  while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
  bool ok = errno == 0 || failed();
  closedir(d);
  return ok;
}

bool fileStatus(const char* path, FileStatus& out) {
  struct stat st;
  if (::stat(path, &st) != 0) return failed();
  out.size = st.st_size;
  out.mode = st.st_mode;
  out.device = st.st_dev;
  out.user = st.st_uid;
  out.group = st.st_gid;
  out.accessTime = st.st_atime;
  out.modifyTime = st.st_mtime;
  out.changeTime = st.st_ctime;
  return true;
}

bool pathExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 || failed();
}

bool isDirectory(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return failed();
  // False covers both a failed stat and an existing path that is not a directory; only the first
  // records an error.
  return S_ISDIR(st.st_mode);
}

bool realPath(const char* path, std::string& out) {
  char* r = ::realpath(path, nullptr);
  if (!r) return failed();
  out = r;
  free(r);
  return true;
}

bool convertText(const char* to, const char* from, const char* bytes, size_t n, std::string& out) {
  platformCompleteLocale();  // "" names the locale's character set
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return failed();
  out.clear();
  char* in = const_cast<char*>(bytes);
  size_t left = n;
  char buffer[4096];
  bool ok = true;
  while (left > 0) {
    char* o = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &in, &left, &o, &room);
    out.append(buffer, static_cast<size_t>(o - buffer));
    // E2BIG only means the 4096-byte buffer filled, and its output is already appended, so the
    // loop converts the rest; invalid or incomplete input fails the call.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = failed();
      break;
    }
  }
  if (ok) {  // the closing shift sequence of stateful sets
    char* o = buffer;
    size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &room);
    out.append(buffer, static_cast<size_t>(o - buffer));
  }
  iconv_close(cd);
  return ok;
}

}  // namespace orv::platform
