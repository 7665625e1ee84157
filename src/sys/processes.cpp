// Starting and stopping programs, the environment: system, exec, process,
// destroy, env. Programs named by `process` run without a shell; `system`
// and `exec` hand their text to the shell, which is their job.
#include "sys/processes.h"

#include <algorithm>
#include <cstring>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "core/safepoint.h"
#include "net/iohandle.h"
#include "platform/process.h"
#include "platform/system.h"
#include "print/output.h"

namespace orv {

std::vector<std::string> splitCommandLine(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0, n = s.size();
  while (i < n) {
    while (i < n && s[i] == ' ') ++i;
    if (i >= n) break;
    char q = s[i];
    if (q == '"' || q == '\'') {
      size_t end = s.find(q, i + 1);
      if (end == std::string_view::npos) end = n;
      out.emplace_back(s.substr(i + 1, end - i - 1));
      i = end < n ? end + 1 : n;
    } else {
      size_t end = s.find(' ', i);
      if (end == std::string_view::npos) end = n;
      out.emplace_back(s.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

namespace {

// ---- children started by `process`: reaped at safe points, never by a
// wait for any child (that would steal `system`'s status).
std::vector<int> gChildren;
// Recently reaped ids: `destroy` never signals a process that merely got
// one of these numbers again.
constexpr size_t kEndedKept = 256;
int gEnded[kEndedKept];
size_t gEndedNext = 0;

void rememberEnded(int pid) {
  gEnded[gEndedNext] = pid;
  gEndedNext = (gEndedNext + 1) % kEndedKept;
}

void forgetEnded(int pid) {
  for (int& e : gEnded)
    if (e == pid) e = 0;
}

bool endedRecently(int pid) {
  for (int e : gEnded)
    if (e == pid) return true;
  return false;
}

void reapChildren() {
  for (size_t i = 0; i < gChildren.size();) {
    if (platformReapIfEnded(gChildren[i])) {
      rememberEnded(gChildren[i]);
      gChildren[i] = gChildren.back();
      gChildren.pop_back();
    } else {
      ++i;
    }
  }
}


void adoptChild(int pid) {
  forgetEnded(pid);
  gChildren.push_back(pid);
}

void flushConsole() { consoleStream().flush(); }

// Every registered pipe end that belongs to the same pipe as fd.
void addPartnerEnds(int fd, std::vector<int>& out) {
  if (fd < 0) return;
  std::vector<int> candidates;
  for (const IoHandle* h = ioHandleFirst(); h; h = h->next)
    if (h->family == 0 && h->stream) candidates.push_back(h->handle);
  for (int c : platformSamePipeEnds(fd, candidates))
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
}

Cell* p_system(Cell* args) {
  flushStandardOutput();  // a child writes to the same standard output
  char* text;
  Cell* next = argString(args, &text);
  std::string command(text);
  reapChildren();
  flushConsole();
  if (next == gNil) return newInteger(platformShellStatus(command));
  int32_t flags;
  argInteger(next, &flags);  // creation flags have no meaning here
  std::vector<std::string> argv = splitCommandLine(command);
  int pid = argv.empty() ? -1 : platformSpawn(argv, SpawnOptions{});
  if (pid < 0) return gNil;
  platformWaitChild(pid);
  return newInteger(1);
}

void appendLine(void* ctx, const char* text, size_t n) { appendCell(static_cast<Cell*>(ctx), newStringN(text, n)); }

Cell* p_exec(Cell* args) {
  flushStandardOutput();  // a child writes to the same standard output
  char* text;
  Cell* next = argString(args, &text);
  std::string command(text);
  reapChildren();
  flushConsole();
  if (next == gNil) {
    OwnedCell lines(newList());
    if (platformShellReadLines(command, appendLine, lines.get()) < 0) return gNil;
    return lines.release();
  }
  char* input;
  size_t size;
  argStringSize(next, &input, &size);
  int status = 0;
  return platformShellWrite(command, input, size, &status) ? gTrue : gNil;
}

Cell* p_process(Cell* args) {
  flushStandardOutput();  // a child writes to the same standard output
  char* text;
  Cell* next = argString(args, &text);
  std::vector<std::string> argv = splitCommandLine(text);
  SpawnOptions o;
  if (next != gNil) {
    int32_t in, out, show = 1;
    next = argInteger(next, &in);
    next = argInteger(next, &out);
    if (next != gNil) argInteger(next, &show);  // window display: no meaning here
    o.newSession = true;
    // 0 stands for this process's own stream, -1 for no redirection.
    if (in < -1 || out < -1) return gNil;
    if (in > 0 && !platformDescriptorOpen(in)) return gNil;
    if (out > 0 && !platformDescriptorOpen(out)) return gNil;
    o.stdinFd = in > 0 ? in : -1;
    o.stdoutFd = o.stderrFd = out > 0 ? out : -1;
    // The other end of a redirected pipe stays out of the child, so a
    // reader sees the end of its input once this process closes its end.
    addPartnerEnds(o.stdinFd, o.closeInChild);
    addPartnerEnds(o.stdoutFd, o.closeInChild);
  }
  if (argv.empty()) return gNil;
  reapChildren();
  flushConsole();
  int pid = platformSpawn(argv, o);
  if (pid < 0) return gNil;
  adoptChild(pid);
  return newInteger(pid);
}

Cell* p_destroy(Cell* args) {
  int32_t pid;
  Cell* next = argInteger(args, &pid);
  if (next != gNil) {
    int32_t sig;
    argInteger(next, &sig);  // the process is always killed outright
  }
  // 0 and negative ids would name process groups: never.
  if (pid <= 0) return gNil;
  reapChildren();
  auto it = std::find(gChildren.begin(), gChildren.end(), pid);
  if (it != gChildren.end()) {
    if (!platformKillChild(pid, 2000)) return gNil;
    if (platformReapIfEnded(pid)) {
      gChildren.erase(it);
      rememberEnded(pid);
    }
    return gTrue;
  }
  if (endedRecently(pid)) return gNil;
  return platformKillProcess(pid) ? gTrue : gNil;
}

bool validEnvName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

Cell* p_env(Cell* args) {
  if (args == gNil) {
    OwnedCell list(newList());
    for (const std::string& e : platformEnvironment()) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) continue;
      Cell* pair = newList();
      appendCell(list.get(), pair);
      appendCell(pair, newStringN(e.data(), eq));
      appendCell(pair, newStringN(e.data() + eq + 1, e.size() - eq - 1));
    }
    return list.release();
  }
  char* text;
  Cell* next = argString(args, &text);
  std::string name(text);
  if (next == gNil) {
    std::string value;
    if (!validEnvName(name) || !platformGetEnv(name.c_str(), value)) return gNil;
    return newString(value);
  }
  char* value;
  argString(next, &value);
  if (!validEnvName(name)) return gNil;
  return platformPutEnv(name, value) ? gTrue : gNil;
}

constexpr ErrorText kProcessErrors[] = {
    {E_INVALID_PID, "invalid PID", "无效的进程ID"},
    {E_SOCKET_PAIR, "cannot open socket pair", "不能打开套接字对"},
    {E_FORK, "cannot fork process", "不能创建新进程"},
    {E_NO_COMM_CHANNEL, "no comm channel found", "comm 频道未发现"},
};

constexpr BuiltinRow rows[] = {
    {"system", p_system, 0, "(system command [creation-flags])", "runs a shell command: its exit code"},
    {"exec", p_exec, 0, "(exec command) | (exec command input)",
     "runs a command: its output lines, or writes input to it"},
    {"process", p_process, 0, "(process command-line [input-fd output-fd [show-window]])",
     "starts a process: its id, or nil"},
    {"destroy", p_destroy, 0, "(destroy pid [signal])", "terminates a process: true or nil"},
    {"env", p_env, 0, "(env) | (env name) | (env name value)",
     "the environment as (name value) pairs, one value, or sets one"},
};

}  // namespace

void installProcessBuiltins() {
  addSafePoint(reapChildren);
  ORV_ADD_ERROR_TEXTS(kProcessErrors);
  ORV_ADD_BUILTINS(rows, "Processes and inter-process communication");
}
}  // namespace orv
