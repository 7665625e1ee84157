// Console line editing through the BSD editline library, loaded only when
// the REPL runs on a terminal: other runs do not pay for loading it.
#include "platform/lineedit.h"
#include "platform/system.h"

#include <dlfcn.h>
#include <editline/readline.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace orv::platform {

namespace {

// The library's entry points and variables, found once it is loaded.
struct Editline {
  decltype(&::readline) readline;
  decltype(&::add_history) add_history;
  decltype(&::using_history) using_history;
  decltype(&::stifle_history) stifle_history;
  decltype(&::read_history) read_history;
  decltype(&::write_history) write_history;
  decltype(&::rl_completion_matches) rl_completion_matches;
  decltype(&::rl_readline_name) rl_readline_name;
  decltype(&::rl_attempted_completion_function) rl_attempted_completion_function;
  decltype(&::rl_completer_word_break_characters) rl_completer_word_break_characters;
  decltype(&::rl_attempted_completion_over) rl_attempted_completion_over;
  decltype(&::rl_catch_signals) rl_catch_signals;
  decltype(&::rl_getc_function) rl_getc_function;
};
Editline gEl;

template <typename T>
bool find(void* lib, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(lib, name));
  return out != nullptr;
}

bool loadEditline() {
  void* lib = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  bool ok = find(lib, "readline", gEl.readline) && find(lib, "add_history", gEl.add_history) &&
            find(lib, "using_history", gEl.using_history) && find(lib, "stifle_history", gEl.stifle_history) &&
            find(lib, "read_history", gEl.read_history) && find(lib, "write_history", gEl.write_history) &&
            find(lib, "rl_completion_matches", gEl.rl_completion_matches) &&
            find(lib, "rl_readline_name", gEl.rl_readline_name) &&
            find(lib, "rl_attempted_completion_function", gEl.rl_attempted_completion_function) &&
            find(lib, "rl_completer_word_break_characters", gEl.rl_completer_word_break_characters) &&
            find(lib, "rl_attempted_completion_over", gEl.rl_attempted_completion_over) &&
            find(lib, "rl_catch_signals", gEl.rl_catch_signals) && find(lib, "rl_getc_function", gEl.rl_getc_function);
  if (!ok) dlclose(lib);
  return ok;
}

std::string gHistoryPath;
CompletionSource gComplete = nullptr;
std::vector<std::string> gCandidates;
size_t gNextCandidate = 0;
bool (*gInterrupted)() = nullptr;
bool gWasInterrupted = false;

// The editor's input: one character, decoded from the locale's multibyte
// encoding. A signal that interrupts the wait ends the line (EOF with
// gWasInterrupted set) when gInterrupted says so; the editor would
// otherwise restart its read and swallow Ctrl-C.
int readCharacter(FILE* stream) {
  int fd = stream ? fileno(stream) : STDIN_FILENO;
  mbstate_t state{};
  for (;;) {
    char b;
    ssize_t r = read(fd, &b, 1);
    if (r < 0 && errno == EINTR) {
      if (gInterrupted && gInterrupted()) {
        gWasInterrupted = true;
        return EOF;
      }
      continue;
    }
    if (r <= 0) return EOF;
    wchar_t wc;
    size_t k = mbrtowc(&wc, &b, 1, &state);
    if (k == static_cast<size_t>(-2)) continue;  // more bytes of this character follow
    if (k == static_cast<size_t>(-1)) return static_cast<unsigned char>(b);
    return static_cast<int>(wc);
  }
}

char* candidateAt(const char* word, int state) {
  if (state == 0) {
    gCandidates.clear();
    gNextCandidate = 0;
    if (gComplete) gComplete(word, gCandidates);
  }
  if (gNextCandidate >= gCandidates.size()) return nullptr;
  return strdup(gCandidates[gNextCandidate++].c_str());
}

char** completeWord(const char* word, int, int) {
  *gEl.rl_attempted_completion_over = 1;  // no file-name fallback
  return gEl.rl_completion_matches(word, candidateAt);
}

}  // namespace

std::string homeDirectory() {
  if (const char* h = getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

bool lineEditStart(const std::string& historyPath, int historyLimit, CompletionSource complete) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // A terminal that cannot edit lines reads them as a pipe does.
  if (const char* term = getenv("TERM"); term && strcmp(term, "dumb") == 0) return false;
  platformCompleteLocale();  // the editor decodes the locale's character set
  if (!loadEditline()) return false;
  gComplete = complete;
  // Signals reach the interpreter's own handler; the editor installs none.
  *gEl.rl_catch_signals = 0;
  *gEl.rl_getc_function = readCharacter;
  *gEl.rl_readline_name = const_cast<char*>("orvalis");
  *gEl.rl_attempted_completion_function = completeWord;
  static char breaks[] = " \t\n\"'`()[]{},;+*/%<>=!&|^~@#";
  *gEl.rl_completer_word_break_characters = breaks;
  gEl.using_history();
  gEl.stifle_history(historyLimit);
  gHistoryPath = historyPath;
  if (!gHistoryPath.empty()) {
    int fd = open(gHistoryPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fchmod(fd, 0600);
      close(fd);
      gEl.read_history(gHistoryPath.c_str());
    } else {
      gHistoryPath.clear();
    }
  }
  return true;
}

ReadStatus lineEditRead(const std::string& prompt, std::string& line, bool (*interrupted)()) {
  // Colour codes between \1 and \2 take no room on the line.
  std::string shown;
  if (!prompt.empty()) shown = "\1\x1b[32m\2" + prompt + "\1\x1b[0m\2";
  gInterrupted = interrupted;
  gWasInterrupted = false;
  char* text = gEl.readline(shown.c_str());
  gInterrupted = nullptr;
  if (gWasInterrupted || !text) {
    free(text);  // an interrupted line is dropped
    fputs("\n", stdout);  // the next output starts on a line of its own
    fflush(stdout);
    return gWasInterrupted ? ReadStatus::Interrupted : ReadStatus::End;
  }
  line.assign(text);
  free(text);
  return ReadStatus::Line;
}

void lineEditRemember(const std::string& entry) {
  if (entry.empty()) return;
  gEl.add_history(entry.c_str());
  if (!gHistoryPath.empty()) gEl.write_history(gHistoryPath.c_str());
}

}  // namespace orv::platform
