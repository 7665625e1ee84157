#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/files.h"

extern char** environ;

namespace orv::platform {

namespace {

struct Child {
  int pid;
  int pidfd;  // -1 when the system has none
};
std::vector<Child> gChildren;

int pidfdOpen(int pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int pidfdSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Spawns with default signal dispositions restored (SIGPIPE is ignored here)
// and an empty signal mask.
int spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions, bool search, bool detached) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_SETSID
  if (detached) flags |= POSIX_SPAWN_SETSID;
#else
  (void)detached;
#endif
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  std::vector<char*> argv = argvOf(args);
  pid_t pid;
  int rc = search ? posix_spawnp(&pid, argv[0], actions, &attr, argv.data(), environ)
                  : posix_spawn(&pid, argv[0], actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    setLastSystemError(rc);
    return -1;
  }
  return pid;
}

int waitFor(int pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      recordSystemError();
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::vector<std::string> shellArgs(const std::string& command) { return {"/bin/sh", "-c", command}; }

std::string fdTarget(int fd) {
  char link[64], target[256];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "";
  return std::string(target, static_cast<size_t>(n));
}

}  // namespace

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

int runShellCommand(const std::string& command) {
  std::fflush(stdout);
  int pid = spawn(shellArgs(command), nullptr, false, false);
  return pid < 0 ? -1 : waitFor(pid);
}

bool runAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::fflush(stdout);
  int pid = spawn(argv, nullptr, true, false);
  if (pid < 0) return false;
  waitFor(pid);
  return true;
}

bool shellOutput(const std::string& command, std::string& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    recordSystemError();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::fflush(stdout);
  int pid = spawn(shellArgs(command), &actions, false, false);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  out.clear();
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  waitFor(pid);
  return true;
}

bool shellInput(const std::string& command, const char* bytes, size_t n) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    recordSystemError();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  std::fflush(stdout);
  int pid = spawn(shellArgs(command), &actions, false, false);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return false;
  }
  bool ok = true;
  while (n > 0) {
    ssize_t done = write(fds[1], bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      recordSystemError();
      ok = false;
      break;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  close(fds[1]);
  waitFor(pid);
  return ok;
}

int spawnProcess(const std::vector<std::string>& argv, int in, int out, bool detached) {
  if (argv.empty()) return -1;
  reapChildren();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in != -1 || out != -1) {
    if (in > 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out > 0) {
      posix_spawn_file_actions_adddup2(&actions, out, 1);
      posix_spawn_file_actions_adddup2(&actions, out, 2);
    }
  }
  std::fflush(stdout);
  int pid = spawn(argv, &actions, true, detached);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) return -1;
  int pidfd = pidfdOpen(pid);
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  gChildren.push_back({pid, pidfd});
  return pid;
}

void reapChildren() {
  for (size_t i = 0; i < gChildren.size();) {
    int status;
    if (waitpid(gChildren[i].pid, &status, WNOHANG) == gChildren[i].pid) {
      if (gChildren[i].pidfd >= 0) close(gChildren[i].pidfd);
      gChildren.erase(gChildren.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

bool killProcess(int pid) {
  if (pid <= 0) return false;
  for (size_t i = 0; i < gChildren.size(); ++i) {
    if (gChildren[i].pid != pid) continue;
    Child c = gChildren[i];
    bool sent = c.pidfd >= 0 ? pidfdSignal(c.pidfd, SIGKILL) == 0 : kill(pid, SIGKILL) == 0;
    if (!sent) recordSystemError();
    waitFor(pid);
    if (c.pidfd >= 0) close(c.pidfd);
    gChildren.erase(gChildren.begin() + static_cast<std::ptrdiff_t>(i));
    return sent;
  }
  // Not ours: signalled through a descriptor naming this very process.
  int pidfd = pidfdOpen(pid);
  if (pidfd >= 0) {
    bool sent = pidfdSignal(pidfd, SIGKILL) == 0;
    if (!sent) recordSystemError();
    close(pidfd);
    return sent;
  }
  if (errno != ENOSYS) {
    recordSystemError();
    return false;
  }
  if (kill(pid, SIGKILL) == 0) return true;
  recordSystemError();
  return false;
}

bool makePipe(int fds[2], std::FILE* streams[2]) {
  if (pipe(fds) != 0) {
    recordSystemError();
    return false;
  }
  streams[0] = fdopen(fds[0], "r");
  streams[1] = streams[0] ? fdopen(fds[1], "w") : nullptr;
  if (!streams[0] || !streams[1]) {
    recordSystemError();
    if (streams[0]) std::fclose(streams[0]);
    else close(fds[0]);
    close(fds[1]);
    return false;
  }
  // Every write reaches the other side at once.
  setvbuf(streams[1], nullptr, _IONBF, 0);
  return true;
}

int semaphoreCreate() {
  int fd = eventfd(0, EFD_SEMAPHORE);
  if (fd < 0) recordSystemError();
  return fd;
}

bool isSemaphore(int fd) { return fd >= 0 && fdTarget(fd) == "anon_inode:[eventfd]"; }

bool semaphoreRelease(int fd, int64_t n) {
  uint64_t v = static_cast<uint64_t>(n);
  for (;;) {
    if (write(fd, &v, sizeof v) == static_cast<ssize_t>(sizeof v)) return true;
    if (errno != EINTR) {
      recordSystemError();
      return false;
    }
  }
}

bool semaphoreWait(int fd, bool (*interrupted)()) {
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) {
      recordSystemError();
      return false;
    }
    if (interrupted && interrupted()) return false;
    if (r <= 0) continue;
    uint64_t v;
    ssize_t got = read(fd, &v, sizeof v);
    if (got == static_cast<ssize_t>(sizeof v)) return true;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    recordSystemError();
    return false;
  }
}

bool semaphoreClose(int fd) { return close(fd) == 0 || errno == EINTR; }

int sharedPageCreate() {
  int fd = memfd_create("orvalis-share", 0);
  if (fd < 0) {
    recordSystemError();
    return -1;
  }
  if (ftruncate(fd, SHARED_PAGE_SIZE) != 0) {
    recordSystemError();
    close(fd);
    return -1;
  }
  return fd;
}

bool isSharedPage(int fd) {
  if (fd < 0) return false;
  std::string t = fdTarget(fd);
  if (t.rfind("/memfd:orvalis-share", 0) != 0) return false;
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(SHARED_PAGE_SIZE);
}

bool sharedPageRead(int fd, unsigned char page[SHARED_PAGE_SIZE]) {
  ssize_t got = pread(fd, page, SHARED_PAGE_SIZE, 0);
  if (got == static_cast<ssize_t>(SHARED_PAGE_SIZE)) return true;
  recordSystemError();
  return false;
}

bool sharedPageWrite(int fd, const unsigned char page[SHARED_PAGE_SIZE]) {
  ssize_t done = pwrite(fd, page, SHARED_PAGE_SIZE, 0);
  if (done == static_cast<ssize_t>(SHARED_PAGE_SIZE)) return true;
  recordSystemError();
  return false;
}

unsigned userId() { return static_cast<unsigned>(getuid()); }

bool privateDirectory(std::string& path) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') path = std::string(runtime) + "/orvalis";
  else path = "/tmp/orvalis-" + std::to_string(getuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    recordSystemError();
    return false;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    setLastSystemError(EACCES);
    return false;
  }
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    recordSystemError();
    return false;
  }
  return true;
}

bool writePrivateFile(const std::string& path, const char* bytes, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    recordSystemError();
    return false;
  }
  bool ok = true;
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      recordSystemError();
      ok = false;
      break;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  if (close(fd) != 0 && errno != EINTR) ok = false;
  return ok;
}

std::vector<std::pair<std::string, std::string>> environmentList() {
  std::vector<std::pair<std::string, std::string>> list;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    list.emplace_back(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
  }
  return list;
}

bool environmentGet(const std::string& name, std::string& value) {
  const char* v = getenv(name.c_str());
  if (!v) return false;
  value = v;
  return true;
}

bool environmentSet(const std::string& name, const std::string& value) {
  int rc = value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  if (rc != 0) recordSystemError();
  return rc == 0;
}

int readKey() {
  std::fflush(stdout);
  if (!isatty(0)) {
    int c = std::getc(stdin);
    if (c == EOF) std::clearerr(stdin);
    return c == EOF ? -1 : c;
  }
  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0) return -1;
  raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  unsigned char c;
  ssize_t got;
  do {
    got = read(0, &c, 1);
  } while (got < 0 && errno == EINTR);
  tcsetattr(0, TCSANOW, &saved);
  return got == 1 ? c : -1;
}

}  // namespace orv::platform
