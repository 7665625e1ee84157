#include "platform/system.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace orv {

int platformShell(const std::string& command) {
  fflush(stdout);
  int rc = system(command.c_str());
  return rc;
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
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string platformWorkingDirectory() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "";
  return buf;
}

bool platformSetLocale(int category, const char* locale, std::string& name) {
  static const int categories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  if (category < 0 || category > 5) return false;
  const char* r = setlocale(categories[category], locale);
  if (!r) return false;
  name = r;
  setlocale(LC_NUMERIC, "C");  // the decimal point stays "."
  return true;
}

ReadStatus platformReadStdinLine(std::string& line, bool (*interrupted)()) {
  line.clear();
  bool any = false;
  for (;;) {
    int ch = getc(stdin);
    if (ch == EOF) {
      if (ferror(stdin) && errno == EINTR) {
        clearerr(stdin);
        if (interrupted && interrupted()) return ReadStatus::Interrupted;
        continue;
      }
      break;
    }
    any = true;
    if (ch == '\n') break;
    line.push_back(static_cast<char>(ch));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any ? ReadStatus::Line : ReadStatus::End;
}

void platformUnbufferStdin() { setvbuf(stdin, nullptr, _IONBF, 0); }

bool platformFileReadable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace orv
