/*
 * Builds the interprocess objects on Linux primitives: eventfd counters in semaphore mode, sealed
 * memfd pages for shared memory, and owner-only files in a per-user directory for longer values.
 * Script objects are created without close-on-exec so children inherit them. The checks that
 * accept a descriptor require that flag, plus the object kind read from /proc or from the seals.
 * Waits poll in 100 ms steps so the caller's interrupt test is asked between steps.
 */
#include "platform/ipc.h"

#include "platform/descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {
// A share page carries exactly these seals, so neither its size nor its seals can change
// afterwards.
constexpr int kShareSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

}  // namespace

bool platformPipe(int fds[2], std::FILE* streams[2]) {
  if (pipe(fds) != 0) return false;
  streams[0] = fdopen(fds[0], "r");
  // The write end's stream is opened only when the read end's succeeded; on failure each
  // descriptor is closed once, through its stream where one exists.
  streams[1] = streams[0] ? fdopen(fds[1], "w") : nullptr;
  if (!streams[1]) {
    if (streams[0]) fclose(streams[0]);
    else close(fds[0]);
    close(fds[1]);
    return false;
  }
  setvbuf(streams[1], nullptr, _IONBF, 0);
  return true;
}

int platformSemaphoreCreate() { return eventfd(0, EFD_SEMAPHORE); }

namespace {
// The count the system reports for an eventfd; -1 when it cannot tell.
int64_t semaphoreCount(int fd) {
  char path[64], text[512];
  snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  int f = open(path, O_RDONLY | O_CLOEXEC);
  if (f < 0) return -1;
  ssize_t n = read(f, text, sizeof text - 1);
  close(f);
  if (n <= 0) return -1;
  text[n] = 0;
  const char* at = strstr(text, "eventfd-count:");
  if (!at) return -1;
  // The count follows the 14-character label and is parsed as hexadecimal.
  return static_cast<int64_t>(strtoull(at + 14, nullptr, 16));
}
}  // namespace

bool platformSemaphoreRelease(int fd, uint64_t n, uint64_t max) {
  int64_t count = semaphoreCount(fd);
  // Written as max - n so the test cannot overflow: with max 10 and n 3, a count of 8 is refused.
  // When the count is unknown, only n itself is checked against max.
  if (n > max || (count >= 0 && static_cast<uint64_t>(count) > max - n)) return false;
  for (;;) {
    ssize_t w = write(fd, &n, sizeof n);
    if (w == sizeof n) return true;
    if (w < 0 && errno == EINTR) continue;
    return false;
  }
}

WaitResult platformSemaphoreWait(int fd, bool (*interrupted)()) {
  for (;;) {
    if (interrupted && interrupted()) return WaitResult::Interrupted;
    struct pollfd p = {fd, POLLIN, 0};
    // Polling in 100 ms steps bounds how long an interrupt request waits to be noticed; timeouts
    // and signals go round the loop again.
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return WaitResult::Failed;
    if (r <= 0) continue;
    if (p.revents & (POLLERR | POLLNVAL)) return WaitResult::Failed;
    uint64_t v;
    ssize_t n = read(fd, &v, sizeof v);
    if (n == sizeof v) return WaitResult::Taken;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return WaitResult::Failed;
  }
}

// Descriptors this process keeps for itself are close-on-exec; handles made
// for scripts and their children never are.
static bool scriptHandle(int fd) {
  int flags = fd >= 0 ? fcntl(fd, F_GETFD) : -1;
  return flags >= 0 && !(flags & FD_CLOEXEC);
}

bool platformIsSemaphore(int fd) {
  if (!scriptHandle(fd)) return false;
  char path[64], target[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(path, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  // The kernel gives eventfd descriptors this link text.
  return strcmp(target, "anon_inode:[eventfd]") == 0;
}

int platformShareCreate() {
  int fd = memfd_create("orvalis-share", MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // The size is fixed before sealing, which works only because the memfd was created with
  // MFD_ALLOW_SEALING.
  if (ftruncate(fd, SHARE_PAGE_SIZE) != 0 || fcntl(fd, F_ADD_SEALS, kShareSeals) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Only a sealed page of exactly one page size is ever mapped: a user's file
// given as a handle is refused.
bool platformIsSharePage(int fd) {
  if (!scriptHandle(fd)) return false;
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals != kShareSeals) return false;
  struct stat st;
  // The size must be exactly one page so the mapping below never runs past the end of the file.
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(SHARE_PAGE_SIZE);
}

unsigned char* platformShareMap(int fd) {
  if (!platformIsSharePage(fd)) return nullptr;
  void* p = mmap(nullptr, SHARE_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

void platformShareUnmap(unsigned char* page) {
  if (page) munmap(page, SHARE_PAGE_SIZE);
}

bool platformCloseHandle(int fd) { return fd >= 0 && close(fd) == 0; }

bool platformPrivateDirectory(std::string& dir) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; otherwise the directory is named by user id under
  // /tmp.
  if (xdg && xdg[0] == '/') {
    dir = std::string(xdg) + "/orvalis";
  } else {
    dir = "/tmp/orvalis-" + std::to_string(static_cast<unsigned long>(getuid()));
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  // lstat rather than stat, so a symlink at that name fails the check; an existing directory must
  // belong to this user and grant no group or other access.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool platformWritePrivateFile(const std::string& name, const char* bytes, size_t n) {
  std::string dir;
  if (!platformPrivateDirectory(dir)) return false;
  std::string path = dir + "/" + name;
  // O_EXCL refuses an existing name, so an old value is never overwritten; a partly written file
  // is removed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = platformWriteAll(fd, bytes, n);
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool platformReadPrivateFile(const std::string& name, size_t n, std::string& out) {
  std::string dir;
  if (!platformPrivateDirectory(dir)) return false;
  int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            st.st_size == static_cast<off_t>(n);
  if (ok) {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = read(fd, out.data() + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ok = got == n;
  }
  close(fd);
  return ok;
}

bool platformDeletePrivateFile(const std::string& name) {
  std::string dir;
  if (!platformPrivateDirectory(dir)) return false;
  return unlink((dir + "/" + name).c_str()) == 0;
}

std::string platformRandomUuid() {
  unsigned char b[16] = {};
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t r = getrandom(b + got, sizeof b - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  // When getrandom fails or stops short, the remaining bytes are read from /dev/urandom.
  if (got < sizeof b) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      while (got < sizeof b) {
        ssize_t r = read(fd, b + got, sizeof b - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      close(fd);
    }
  }
  // Sets the version nibble to 4 and the top variant bits to binary 10.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 15]);
  }
  return s;
}

}  // namespace orv
