/*
 * Provides the POSIX side of process services: shell and environment wrappers, the executable and
 * working-directory paths, locale start-up, quick exit and standard-input reading. Line reads go
 * through awaitStdin. Once a wake hook and its eventfd are installed, it polls standard input
 * together with the eventfd, so another thread or a signal handler can make the reader run the
 * hook without consuming input; bytes already in stdin's buffer skip the poll. platformReadKey
 * puts a terminal in non-canonical, no-echo mode for one byte and meanwhile replaces default
 * fatal-signal actions, so a kill still restores the terminal. Locale start-up may store a name
 * that platformCompleteLocale loads later.
 */
#include "platform/system.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/sanitizer.h"

namespace orv {

int platformShell(const std::string& command) { return platformShellStatus(command); }

bool platformProgramsDirectory(std::string& out) { return platformGetEnv("PROGRAMFILES", out); }

namespace {
// It stays -1 until platformSetStdinWakeHook creates the eventfd. It is atomic because
// platformWakeStdinReader reads it from other threads or signal handlers.
std::atomic<int> gWakeFd{-1};
void (*gWakeHook)() = nullptr;

// Bytes already read into the stream's buffer (poll cannot see them).
bool stdinBuffered() {
#ifdef __GLIBC__
  // Looks inside glibc's FILE: a read pointer short of the end means getc returns without a system
  // call, and poll on descriptor 0 could not see those bytes.
  return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
  return true;  // unknown: read without waiting for wakes
#endif
}

// Waits until standard input is readable, running the wake hook whenever
// the reader is woken meanwhile; false when a signal interrupted the wait.
bool awaitStdin() {
  // Without a hook or an eventfd it returns at once, and the caller's getc blocks directly.
  int wake = gWakeFd.load();
  if (!gWakeHook || wake < 0) return true;
  while (!stdinBuffered()) {
    struct pollfd p[2] = {{0, POLLIN, 0}, {wake, POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0) {
      // EINTR returns false so the caller can check for Ctrl-C. Other poll errors return true and
      // leave getc to report them.
      if (errno == EINTR) return false;
      return true;
    }
    // Reading the eventfd resets its counter, so three wakes before this point read 3 and run the
    // hook once.
    if (p[1].revents & POLLIN) {
      uint64_t v;
      if (read(wake, &v, sizeof v) < 0) {}
      gWakeHook();
      continue;
    }
    return true;  // input, its end or an error: the read tells which
  }
  return true;
}

// The terminal state readKey changed, for the fatal-signal handler.
struct termios gSavedTermios;
// Written in normal code and read in the handler, hence volatile sig_atomic_t.
volatile sig_atomic_t gTerminalRaw = 0;
// gPreviousActions and gReplaced are indexed alike with these three signals.
const int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPreviousActions[3];
bool gReplaced[3];

// Puts the saved terminal mode back, restores the default action and re-raises the signal, so the
// process ends as that signal would normally end it.
void restoreTerminalAndDie(int sig) {
  if (gTerminalRaw) tcsetattr(0, TCSANOW, &gSavedTermios);
  gTerminalRaw = 0;
  signal(sig, SIG_DFL);
  kill(getpid(), sig);  // delivered with the default action once this returns
}
}  // namespace

void platformSetStdinWakeHook(void (*hook)()) {
  // The eventfd is made only once, and later calls just swap the hook. If eventfd fails, the
  // descriptor stays -1 and awaitStdin ignores the hook.
  if (gWakeFd.load() < 0) gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  gWakeHook = hook;
}

// Only write is used, so this may run in a signal handler. Before any hook is installed it does
// nothing.
void platformWakeStdinReader() {
  int fd = gWakeFd.load();
  if (fd < 0) return;
  uint64_t one = 1;
  if (write(fd, &one, sizeof one) < 0) {}
}

int platformReadKey(bool (*interrupted)()) {
  fflush(stdout);
  // Bytes already buffered are returned without touching the terminal. clearerr at end of input
  // lets a later read try again.
  if (stdinBuffered()) {
    int c = getc(stdin);
    if (c == EOF) clearerr(stdin);
    return c == EOF ? -1 : c;
  }
  struct termios saved;
  // Only a terminal whose settings could be read is switched; pipes and files are read as they
  // are.
  bool raw = isatty(0) && tcgetattr(0, &saved) == 0;
  if (raw) {
    gSavedTermios = saved;
    for (int i = 0; i < 3; ++i) {
      gReplaced[i] = false;
      if (sigaction(kFatalSignals[i], nullptr, &gPreviousActions[i]) != 0) continue;
      // A signal already handled or ignored is left alone. Only a default action, which would end
      // the process with the terminal left raw, is replaced.
      if (gPreviousActions[i].sa_handler != SIG_DFL || (gPreviousActions[i].sa_flags & SA_SIGINFO)) continue;
      struct sigaction sa {};
      sa.sa_handler = restoreTerminalAndDie;
      sigemptyset(&sa.sa_mask);
      gReplaced[i] = sigaction(kFatalSignals[i], &sa, nullptr) == 0;
    }
    struct termios t = saved;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // VMIN 1 with VTIME 0 makes a read return as soon as one byte arrives.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // The flag is set before tcsetattr, so a signal arriving in between still restores the saved
    // settings.
    gTerminalRaw = 1;
    tcsetattr(0, TCSANOW, &t);
  }
  int result;
  for (;;) {
    if (interrupted && interrupted()) {
      result = -2;
      break;
    }
    struct pollfd p = {0, POLLIN, 0};
    // A 100 ms poll means interrupted is checked about ten times a second while no key comes.
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) {
      result = -1;
      break;
    }
    if (r <= 0) continue;
    int c = getc(stdin);
    if (c == EOF) clearerr(stdin);
    result = c == EOF ? -1 : c;
    break;
  }
  // The terminal is restored before the previous signal actions return, matching the order of the
  // set-up.
  if (raw) {
    tcsetattr(0, TCSANOW, &saved);
    gTerminalRaw = 0;
    for (int i = 0; i < 3; ++i)
      if (gReplaced[i]) sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
  }
  return result;
}

bool platformGetEnv(const char* name, std::string& out) {
  const char* v = getenv(name);
  if (!v) return false;
  out = v;
  return true;
}

void platformSetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

std::string platformExecutablePath() {
  char buf[4096];
  // readlink does not NUL-terminate, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string platformWorkingDirectory() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "";
  return buf;
}

namespace {
// The name the categories left for later take (empty when none are left);
// a plain array, which start-up need not construct.
char gPendingLocale[256];
std::atomic<bool> gLocalePending{false};
std::mutex gLocaleMutex;

// "xx_YY.UTF-8", "C.utf8", "en_US.utf-8@euro": a UTF-8 character set.
bool namesUtf8(const std::string& locale) {
  // "en_US.UTF-8@euro" keeps the text after the dot up to '@', drops dashes and ors each byte with
  // 0x20, giving "utf8". The or lowers ASCII letters and leaves '8' unchanged.
  size_t dot = locale.find('.');
  if (dot == std::string::npos) return false;
  std::string set;
  for (size_t i = dot + 1; i < locale.size() && locale[i] != '@'; ++i)
    if (locale[i] != '-') set.push_back(static_cast<char>(locale[i] | 0x20));
  return set == "utf8";
}
}  // namespace

StartLocale platformStartLocale(std::string& name) {
  // The value setlocale(LC_ALL, "") gives each category: LC_ALL, then the
  // category's own variable, then LANG.
  static const char* const variables[] = {"LC_CTYPE",   "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",
                                          "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",    "LC_NAME",
                                          "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
  auto valueOf = [](const char* variable) -> std::string {
    // An empty variable counts as unset, as it does for setlocale.
    for (const char* v : {"LC_ALL", variable, "LANG"})
      if (const char* t = getenv(v); t && *t) return t;
    return "";
  };
  const std::string first = valueOf(variables[0]);
  // If any category would get a different value than LC_CTYPE, all of them load now through
  // platformSetLocale.
  for (const char* v : variables)
    if (valueOf(v) != first) return platformSetLocale(0, "", name) ? StartLocale::Loaded : StartLocale::Failed;
  // With LANG=en_US.UTF-8 and no LC_* set, all twelve values match and name UTF-8, so the name is
  // only stored and no setlocale runs yet.
  if (namesUtf8(first) && first.size() < sizeof gPendingLocale) {
    name.clear();
    memcpy(gPendingLocale, first.c_str(), first.size() + 1);
    gLocalePending.store(true, std::memory_order_release);
    return StartLocale::Deferred;
  }
  // Only LC_CTYPE loads now; the other categories keep "C" until completion.
  const char* r = setlocale(LC_CTYPE, "");
  if (!r) return StartLocale::Failed;  // the same name fails for every category
  name = r;
  // For "C" nothing is left pending, since the process already runs in that locale.
  if (name != "C") {
    // A name too long for the buffer cannot be stored, so everything loads at once.
    if (name.size() >= sizeof gPendingLocale)
      return platformSetLocale(0, "", name) ? StartLocale::Loaded : StartLocale::Failed;
    memcpy(gPendingLocale, name.c_str(), name.size() + 1);
    gLocalePending.store(true, std::memory_order_release);
  }
  return StartLocale::Loaded;
}

void platformQuickExit(int status) {
#if defined(ORV_ASAN) || defined(ORV_PROFILE_GENERATE)
  std::exit(status);
#else
  // fflush(nullptr) writes every output stream, and _exit then skips atexit handlers and global
  // destructors.
  std::fflush(nullptr);
  _exit(status);
#endif
}

std::string platformCtypeLocale() {
  platformCompleteLocale();
  // A failed query reports "C".
  const char* r = setlocale(LC_CTYPE, nullptr);
  return r ? r : "C";
}

void platformCompleteLocale() {
  // The acquire load makes the common case, with nothing pending, lock-free. The second check
  // under the mutex stops two threads from loading it twice.
  if (!gLocalePending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(gLocaleMutex);
  if (!gLocalePending.load(std::memory_order_relaxed)) return;
  setlocale(LC_ALL, gPendingLocale);
  // LC_NUMERIC returns to "C" after LC_ALL so that the decimal point stays ".".
  setlocale(LC_NUMERIC, "C");
  gLocalePending.store(false, std::memory_order_release);
}

bool platformSetLocale(int category, const char* locale, std::string& name) {
  static const int categories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  // The index maps the scripts' numbering to LC_* constants, for example 4 to LC_NUMERIC. A
  // pending start-up locale is loaded first, so a query sees it.
  if (category < 0 || category > 5) return false;
  platformCompleteLocale();
  const char* r = setlocale(categories[category], locale);
  if (!r) return false;
  name = r;
  // This runs even when category 4 was just set, so name reports the requested numeric locale
  // while the process keeps "C" numbers.
  setlocale(LC_NUMERIC, "C");  // the decimal point stays "."
  return true;
}

ReadStatus platformReadStdinLine(std::string& line, bool (*interrupted)()) {
  line.clear();
  bool any = false;
  for (;;) {
    // A signal that ended the wait with no interrupt pending simply restarts the wait.
    if (!awaitStdin()) {  // a signal ended the wait
      if (interrupted && interrupted()) return ReadStatus::Interrupted;
      continue;
    }
    int ch = getc(stdin);
    if (ch == EOF) {
      // EINTR from getc clears the stream's error flag, so the next getc reads again instead of
      // returning EOF.
      if (ferror(stdin) && errno == EINTR) {
        clearerr(stdin);
        if (interrupted && interrupted()) return ReadStatus::Interrupted;
        continue;
      }
      break;
    }
    any = true;
    // any marks that at least one byte was read, so "\n" gives Line with empty text, end of input
    // with nothing read gives End, and a last line without a newline still gives Line.
    if (ch == '\n') break;
    line.push_back(static_cast<char>(ch));
  }
  // A CRLF line end loses its '\r' as well.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any ? ReadStatus::Line : ReadStatus::End;
}

// With no stdin buffer, no bytes a child sharing the pipe should get are held here, and
// stdinBuffered finds nothing buffered.
void platformUnbufferStdin() { setvbuf(stdin, nullptr, _IONBF, 0); }

// access tests readability with the real user and group IDs.
bool platformFileReadable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace orv
