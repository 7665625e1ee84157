// Console line editing through the BSD editline library.
#include "platform/lineedit.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv::platform {

namespace {

std::string gHistoryPath;
CompletionSource gComplete = nullptr;
std::vector<std::string> gCandidates;
size_t gNextCandidate = 0;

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
  rl_attempted_completion_over = 1;  // no file-name fallback
  return rl_completion_matches(word, candidateAt);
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
  gComplete = complete;
  rl_readline_name = const_cast<char*>("orvalis");
  rl_attempted_completion_function = completeWord;
  static char breaks[] = " \t\n\"'`()[]{},;+*/%<>=!&|^~@#";
  rl_completer_word_break_characters = breaks;
  using_history();
  stifle_history(historyLimit);
  gHistoryPath = historyPath;
  if (!gHistoryPath.empty()) {
    int fd = open(gHistoryPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fchmod(fd, 0600);
      close(fd);
      read_history(gHistoryPath.c_str());
    } else {
      gHistoryPath.clear();
    }
  }
  return true;
}

bool lineEditRead(const std::string& prompt, std::string& line) {
  // Colour codes between \1 and \2 take no room on the line.
  std::string shown;
  if (!prompt.empty()) shown = "\1\x1b[32m\2" + prompt + "\1\x1b[0m\2";
  char* text = readline(shown.c_str());
  if (!text) {
    fputs("\n", stdout);  // the shell's prompt starts on a line of its own
    fflush(stdout);
    return false;
  }
  line.assign(text);
  free(text);
  return true;
}

void lineEditRemember(const std::string& entry) {
  if (entry.empty()) return;
  add_history(entry.c_str());
  if (!gHistoryPath.empty()) write_history(gHistoryPath.c_str());
}

}  // namespace orv::platform
