/*
 * Starts, waits for, reaps and kills child processes, and reads or sets the environment, over
 * POSIX calls. Every start goes through spawnWith, which builds posix_spawn attributes and file
 * actions and then runs posix_spawnp with either the given environment or environ. The attributes
 * set default signal actions, an empty mask and optionally a new session. The file actions dup2
 * the chosen standard streams, close the listed descriptors and change the working directory. The
 * shell helpers start /bin/sh -c through spawnShell, give the child one end of a close-on-exec
 * pipe and close their own copy of it, then wait for each child they start so none stays a zombie.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orv {

namespace {

// Example: exit(3) gives 3; death by signal 9 gives 137; any other status gives -1.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Children start with default signal actions and nothing blocked: what this
// process ignores (SIGPIPE) or blocks is no business of theirs.
int spawnWith(const char* file, char* const* argv, const SpawnOptions& o) {
  // Flushed so output this process has buffered reaches the shared descriptors before the child
  // writes to them.
  fflush(stdout);
  fflush(stderr);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  if (posix_spawn_file_actions_init(&fa) != 0) return -1;
  if (posix_spawnattr_init(&at) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return -1;
  }
  sigset_t all, none;
  // SIGKILL and SIGSTOP are left out because their actions cannot be changed.
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.newSession) flags |= POSIX_SPAWN_SETSID;
  bool ok = posix_spawnattr_setflags(&at, flags) == 0 && posix_spawnattr_setsigdefault(&at, &all) == 0 &&
            posix_spawnattr_setsigmask(&at, &none) == 0;
  // A descriptor already at its target number needs no dup2, and -1 keeps this process's stream.
  if (ok && o.stdinFd >= 0 && o.stdinFd != 0) ok = posix_spawn_file_actions_adddup2(&fa, o.stdinFd, 0) == 0;
  if (ok && o.stdoutFd >= 0 && o.stdoutFd != 1) ok = posix_spawn_file_actions_adddup2(&fa, o.stdoutFd, 1) == 0;
  if (ok && o.stderrFd >= 0 && o.stderrFd != 2) ok = posix_spawn_file_actions_adddup2(&fa, o.stderrFd, 2) == 0;
  for (int fd : o.closeInChild)
    if (ok && fd > 2) ok = posix_spawn_file_actions_addclose(&fa, fd) == 0;
  if (ok && !o.workingDirectory.empty())
    ok = posix_spawn_file_actions_addchdir_np(&fa, o.workingDirectory.c_str()) == 0;
  std::vector<char*> envp;
  if (o.environment) {
    // The pointers borrow the caller's strings, which must stay alive until posix_spawnp returns.
    for (const std::string& e : *o.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  // posix_spawnp reports failure as an error number rather than -1, so pid is reset to -1 here.
  if (ok && posix_spawnp(&pid, file, &fa, &at, argv, o.environment ? envp.data() : environ) != 0) pid = -1;
  posix_spawnattr_destroy(&at);
  posix_spawn_file_actions_destroy(&fa);
  return ok ? static_cast<int>(pid) : -1;
}

int spawnShell(const std::string& command, const SpawnOptions& o) {
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  // The shell is named by absolute path, so PATH is not searched for it.
  return spawnWith("/bin/sh", const_cast<char* const*>(argv), o);
}

void closeQuietly(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace

int platformSpawn(const std::vector<std::string>& args, const SpawnOptions& options) {
  if (args.empty() || args[0].empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp searches PATH for the program named by argv[0].
  return spawnWith(argv[0], argv.data(), options);
}

int platformSpawnShell(const std::string& command, const SpawnOptions& options) { return spawnShell(command, options); }

int platformWaitChild(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    // Retries on EINTR; ECHILD or any other outcome gives -1.
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return decodeStatus(status);
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool platformReapIfEnded(int pid) {
  if (pid <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child still runs, which yields false.
  pid_t r = waitpid(pid, &status, WNOHANG);
  // ECHILD: somebody else reaped it; it is gone either way.
  return r == pid || (r < 0 && errno == ECHILD);
}

bool platformKillChild(int pid, int waitMillis) {
  if (pid <= 0) return false;
  if (kill(pid, SIGKILL) != 0) return false;
  // Checks every 5 ms: with waitMillis 20 it tries to reap at 0, 5, 10, 15 and 20 ms, then gives
  // up, and still returns true.
  for (int waited = 0;; waited += 5) {
    if (platformReapIfEnded(pid)) break;
    if (waited >= waitMillis) break;
    poll(nullptr, 0, 5);
  }
  return true;
}

bool platformKillProcess(int pid) {
  if (pid <= 0) return false;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  long pidfd = syscall(SYS_pidfd_open, pid, 0);
  if (pidfd >= 0) {
    fcntl(static_cast<int>(pidfd), F_SETFD, FD_CLOEXEC);
    long r = syscall(SYS_pidfd_send_signal, static_cast<int>(pidfd), SIGKILL, nullptr, 0);
    close(static_cast<int>(pidfd));
    return r == 0;
  }
  // Falls back to kill only when the kernel lacks pidfd_open; other errors, such as no such
  // process, give false.
  if (errno != ENOSYS) return false;
#endif
  return kill(pid, SIGKILL) == 0;
}

// EPERM means the process exists but may not be signalled by us, so it counts as alive.
bool platformProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

int platformShellStatus(const std::string& command) {
  int pid = spawnShell(command, SpawnOptions{});
  return pid < 0 ? -1 : platformWaitChild(pid);
}

int platformShellReadLines(const std::string& command, void (*line)(void* ctx, const char* text, size_t n),
                           void* ctx) {
  int fds[2];
  // The child's copy made by dup2 onto descriptor 1 does not keep close-on-exec, so only that copy
  // survives into the child.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  SpawnOptions o;
  o.stdoutFd = fds[1];
  int pid = spawnShell(command, o);
  // The parent must drop its write end, or read would never see end-of-file after the child exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  // Lines end at LF; CR bytes are dropped, as the line readers do. When
  // `line` throws (memory), the child loses its reader and is still reaped.
  struct Cleanup {
    int fd, pid;
    // Runs only when `line` throws; the normal path disarms it once the child is waited for.
    ~Cleanup() {
      if (fd >= 0) close(fd);
      if (pid > 0) platformWaitChild(pid);
    }
  } cleanup{fds[0], pid};
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means every writer has closed; an error other than EINTR also ends reading.
    if (n <= 0) break;
    // Example: the bytes "a\r\nb" call `line` with "a" here and with "b" after the loop.
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == '\n') {
        line(ctx, pending.data(), pending.size());
        pending.clear();
      } else if (c != '\r') {
        pending.push_back(c);
      }
    }
  }
  // A last line without a trailing LF is still delivered.
  if (!pending.empty()) line(ctx, pending.data(), pending.size());
  close(fds[0]);
  // Disarmed so the descriptor is not closed twice and the child is not waited for twice.
  cleanup.fd = cleanup.pid = -1;
  return platformWaitChild(pid);
}

bool platformShellWrite(const std::string& command, const char* bytes, size_t n, int* status) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  SpawnOptions o;
  o.stdinFd = fds[0];
  int pid = spawnShell(command, o);
  // With the read end closed here, a command that exits early makes write fail with EPIPE rather
  // than block, given SIGPIPE is ignored as platformIgnoreBrokenPipes arranges.
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return false;
  }
  bool all = true;
  while (n > 0) {
    ssize_t w = write(fds[1], bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      all = false;   // EPIPE: the command stopped reading
      break;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  // Closing the write end gives the command end-of-input; without it a command reading to the end
  // would never exit and the wait would hang.
  closeQuietly(fds[1]);
  int s = platformWaitChild(pid);
  // The status is reported even when not every byte was written.
  if (status) *status = s;
  return all;
}

// F_GETFD fails with EBADF on a descriptor that is not open.
bool platformDescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

std::vector<int> platformSamePipeEnds(int fd, const std::vector<int>& candidates) {
  std::vector<int> out;
  struct stat a;
  // A pipe is identified by device and inode; a descriptor that is not a FIFO gives an empty list.
  if (fd < 0 || fstat(fd, &a) != 0 || !S_ISFIFO(a.st_mode)) return out;
  for (int c : candidates) {
    struct stat b;
    if (c == fd || fstat(c, &b) != 0) continue;
    if (S_ISFIFO(b.st_mode) && b.st_dev == a.st_dev && b.st_ino == a.st_ino) out.push_back(c);
  }
  return out;
}

std::vector<std::string> platformEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

bool platformPutEnv(const std::string& name, const std::string& value) {
  // An embedded NUL is rejected because c_str() would cut the name short there.
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) return false;
  if (value.empty()) return unsetenv(name.c_str()) == 0;
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

// Process-wide; spawned children get the default action back through POSIX_SPAWN_SETSIGDEF.
void platformIgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace orv
