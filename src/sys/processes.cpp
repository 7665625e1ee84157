// Process built-ins: shell commands, programs started with argument lists,
// pipes, semaphores, shared pages, the environment, single keys and the
// one-shot timer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/builtin.h"
#include "core/symbol.h"
#include "front/reader.h"
#include "net/iohandle.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "print/printer.h"
#include "sys/args.h"
#include "sys/misc.h"
#include "sys/processes.h"

namespace orv {

// Program arguments from a command line: runs of spaces separate them; one
// that begins with a quote runs to the next same quote (quotes removed).
std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    char q = line[i];
    if (q == '"' || q == '\'') {
      size_t end = line.find(q, i + 1);
      if (end == std::string_view::npos) end = line.size();
      args.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string_view::npos) end = line.size();
      args.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return args;
}

namespace {

// ---- commands and processes

Cell* p_system(Cell* args) {
  std::string_view command;
  Cell* next = textArg(args, command);
  if (next == gNil) return newInteger(platform::runShellCommand(std::string(command)));
  int64_t flags;
  argInteger64(next, &flags);  // creation flags have no meaning here
  return platform::runAndWait(splitCommandLine(command)) ? newInteger(1) : gNil;
}

Cell* p_exec(Cell* args) {
  std::string_view command;
  Cell* next = textArg(args, command);
  if (next != gNil) {
    std::string_view input;
    textArg(next, input);
    return platform::shellInput(std::string(command), input.data(), input.size()) ? gTrue : gNil;
  }
  std::string out;
  if (!platform::shellOutput(std::string(command), out)) return gNil;
  OwnedCell list(newList());
  // Lines end as readLine ends them: LF, CR LF, or a CR at the end.
  std::string line;
  size_t i = 0;
  while (i < out.size()) {
    line.clear();
    while (i < out.size()) {
      char c = out[i++];
      if (c == '\n') break;
      if (c == '\r') {
        if (i >= out.size() || out[i] == '\n') {
          if (i < out.size()) ++i;
          break;
        }
        c = out[i++];
      }
      line.push_back(c);
    }
    appendCell(list.get(), newStringN(line.data(), line.size()));
  }
  return list.release();
}

Cell* p_process(Cell* args) {
  std::string_view command;
  Cell* next = textArg(args, command);
  int in = -1, out = -1;
  bool detached = false;
  if (next != gNil) {
    int32_t a, b;
    next = argInteger(next, &a);
    next = argInteger(next, &b);
    if (next != gNil) {
      int32_t show;
      argInteger(next, &show);  // no windows here
    }
    in = a;
    out = b;
    detached = true;
  }
  int pid = platform::spawnProcess(splitCommandLine(command), in, out, detached);
  return pid < 0 ? gNil : newInteger(pid);
}

Cell* p_destroy(Cell* args) {
  int64_t pid;
  Cell* next = argInteger64(args, &pid);
  if (next != gNil) evaluate(next);  // the signal is not chosen by the caller
  if (pid <= 0 || pid > INT32_MAX) return gNil;
  return platform::killProcess(static_cast<int>(pid)) ? gTrue : gNil;
}

Cell* p_pipe(Cell*) {
  int fds[2];
  std::FILE* streams[2];
  if (!platform::makePipe(fds, streams)) return gNil;
  ioHandleAdd(fds[0], 0, streams[0]);
  ioHandleAdd(fds[1], 0, streams[1]);
  int64_t v[2] = {fds[0], fds[1]};
  return newIntegerList(2, v);
}

// ---- semaphores

bool interruptPending() { return (gPendingEvents & EV_INTERRUPT) != 0; }

Cell* p_semaphore(Cell* args) {
  if (args == gNil) {
    int fd = platform::semaphoreCreate();
    if (fd < 0) return gNil;
    ioHandleAdd(fd, 0);  // `close` closes it too
    return newInteger(fd);
  }
  int32_t fd;
  Cell* next = argInteger(args, &fd);
  if (next == gNil) return gNil;
  int64_t n;
  argInteger64(next, &n);
  if (!platform::isSemaphore(fd)) return gNil;
  if (n > 0) return platform::semaphoreRelease(fd, n > 65536 ? 65536 : n) ? gTrue : gNil;
  if (n < 0) return platform::semaphoreWait(fd, interruptPending) ? gTrue : gNil;
  if (ioHandleRemove(fd)) return gTrue;
  return platform::semaphoreClose(fd) ? gTrue : gNil;
}

// ---- shared pages

enum : uint32_t {
  SHARE_NIL = 4096,
  SHARE_TRUE = 4097,
  SHARE_STRING = 4100,
  SHARE_INT = 6146,
  SHARE_FLOAT = 6147,
  SHARE_INT64 = 14338,
  SHARE_SOURCE = 528388,
};
constexpr size_t SHARE_DATA = platform::SHARED_PAGE_SIZE - 12;  // 4084 bytes of text

uint32_t word(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void putWord(unsigned char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

// The overflow file a page names, when the name has exactly the generated
// form (the private directory, "qzs-" and a UUID); empty otherwise.
std::string overflowFile(const unsigned char* page) {
  if (word(page) != SHARE_SOURCE || word(page + 4) < SHARE_DATA) return "";
  const char* name = reinterpret_cast<const char*>(page + 8);
  size_t n = strnlen(name, SHARE_DATA);
  std::string dir;
  if (!platform::privateDirectory(dir)) return "";
  std::string_view text(name, n);
  std::string prefix = dir + "/qzs-";
  if (text.size() != prefix.size() + 36 || text.substr(0, prefix.size()) != prefix) return "";
  for (char c : text.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-')) return "";
  return std::string(text);
}

Cell* shareRead(int fd) {
  unsigned char page[platform::SHARED_PAGE_SIZE];
  if (!platform::sharedPageRead(fd, page)) return gNil;
  uint32_t type = word(page), length = word(page + 4);
  const unsigned char* data = page + 8;
  switch (type) {
    case SHARE_NIL: return gNil;
    case SHARE_TRUE: return gTrue;
    case SHARE_STRING:
      if (length > SHARE_DATA) return gNil;
      return newStringN(reinterpret_cast<const char*>(data), length);
    case SHARE_INT:
      return length == 4 ? newInteger(static_cast<int32_t>(word(data))) : gNil;
    case SHARE_FLOAT:
    case SHARE_INT64: {
      if (length != 8) return gNil;
      uint64_t bits = word(data) | (static_cast<uint64_t>(word(data + 4)) << 32);
      if (type == SHARE_INT64) return newInteger64(static_cast<int64_t>(bits));
      double d;
      std::memcpy(&d, &bits, 8);
      return newFloat(d);
    }
    case SHARE_SOURCE: {
      std::string text;
      if (length < SHARE_DATA) {
        text.assign(reinterpret_cast<const char*>(data), length);
      } else {
        std::string file = overflowFile(page);
        if (file.empty()) return gNil;
        char* bytes;
        size_t size;
        if (!platform::readWholeFile(file.c_str(), &bytes, &size)) return gNil;
        text.assign(bytes, size);
        free(bytes);
        if (size != length) return gNil;
      }
      // Read back as data, never evaluated.
      OwnedCell all(readLispAll(text));
      Cell* first = all.get()->contents.first;
      return first == gNil ? gNil : duplicateCell(first);
    }
    default:
      return gNil;
  }
}

bool shareWrite(int fd, Cell* v, Cell* culprit) {
  if (v->type == T_BIGINT) raiseError(E_ILLEGAL_PARAMETER_TYPE, culprit);
  unsigned char page[platform::SHARED_PAGE_SIZE];
  if (!platform::sharedPageRead(fd, page)) return false;
  std::string old = overflowFile(page);
  if (!old.empty()) platform::deleteFile(old.c_str());
  std::memset(page, 0, sizeof page);
  unsigned char* data = page + 8;
  auto put64 = [&](uint32_t type, uint64_t bits) {
    putWord(page, type);
    putWord(page + 4, 8);
    putWord(data, static_cast<uint32_t>(bits));
    putWord(data + 4, static_cast<uint32_t>(bits >> 32));
  };
  if (v->type == T_NIL) {
    putWord(page, SHARE_NIL);
  } else if (v->type == T_TRUE) {
    putWord(page, SHARE_TRUE);
  } else if (v->type == T_STRING && stringLength(v) <= SHARE_DATA) {
    putWord(page, SHARE_STRING);
    putWord(page + 4, static_cast<uint32_t>(stringLength(v)));
    std::memcpy(data, v->contents.str, stringLength(v));
  } else if (v->type == T_INT) {
    putWord(page, SHARE_INT);
    putWord(page + 4, 4);
    putWord(data, static_cast<uint32_t>(v->contents.i));
  } else if (v->type == T_INT64) {
    put64(SHARE_INT64, static_cast<uint64_t>(v->contents.i));
  } else if (v->type == T_FLOAT) {
    uint64_t bits;
    std::memcpy(&bits, &v->contents.f, 8);
    put64(SHARE_FLOAT, bits);
  } else {
    std::string text = cellToString(v);
    if (text.size() > UINT32_MAX) return false;
    putWord(page, SHARE_SOURCE);
    putWord(page + 4, static_cast<uint32_t>(text.size()));
    if (text.size() < SHARE_DATA) {
      std::memcpy(data, text.data(), text.size());
    } else {
      std::string dir;
      if (!platform::privateDirectory(dir)) return false;
      std::string file = dir + "/qzs-" + newUuidText();
      if (!platform::writePrivateFile(file, text.data(), text.size())) return false;
      std::memcpy(data, file.data(), file.size());
    }
  }
  return platform::sharedPageWrite(fd, page);
}

Cell* p_share(Cell* args) {
  if (args == gNil) {
    int fd = platform::sharedPageCreate();
    if (fd < 0) return gNil;
    ioHandleAdd(fd, 0);  // `close` closes it
    return newInteger(fd);
  }
  int32_t fd;
  Cell* next = argInteger(args, &fd);
  if (next == gNil) return platform::isSharedPage(fd) ? shareRead(fd) : gNil;
  Cell* v = evaluate(next);
  if (!platform::isSharedPage(fd)) return gNil;
  if (!shareWrite(fd, v, next)) return gNil;
  return copyCell(v);
}

// ---- environment and keys

Cell* p_env(Cell* args) {
  if (args == gNil) {
    OwnedCell list(newList());
    for (auto& [name, value] : platform::environmentList()) {
      Cell* pair = newList();
      appendCell(list.get(), pair);
      appendCell(pair, newStringN(name.data(), name.size()));
      appendCell(pair, newStringN(value.data(), value.size()));
    }
    return list.release();
  }
  std::string_view nameView;
  Cell* next = textArg(args, nameView);
  std::string name(nameView);
  bool badName = name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos;
  if (next == gNil) {
    std::string value;
    if (badName || !platform::environmentGet(name, value)) return gNil;
    return newStringN(value.data(), value.size());
  }
  std::string_view value;
  textArg(next, value);
  if (badName || value.find('\0') != std::string_view::npos) return gNil;
  return platform::environmentSet(name, std::string(value)) ? gTrue : gNil;
}

Cell* p_readKey(Cell*) {
  int c = platform::readKey();
  return c < 0 ? gNil : newInteger(c);
}

// ---- the one-shot timer: a thread waits for the monotonic deadline and only
// marks the event; the handler runs on the interpreter thread at a safe point.

struct TimerState {
  Symbol* handler = nullptr;
  uint64_t handlerGeneration = 0;
  int64_t startMicros = 0;
  std::mutex lock;
  std::condition_variable wake;
  uint64_t generation = 0;  // a new start cancels the waiting thread
};
TimerState gTimer;
Symbol* gTimerSymbol = nullptr;

void timerThread(uint64_t generation, int64_t deadlineMicros) {
  std::unique_lock<std::mutex> hold(gTimer.lock);
  for (;;) {
    if (gTimer.generation != generation) return;
    int64_t now = platformMonotonicMicros();
    if (now >= deadlineMicros) break;
    int64_t left = deadlineMicros - now;
    gTimer.wake.wait_for(hold, std::chrono::microseconds(left > 60000000 ? 60000000 : left));
  }
  gPendingEvents |= EV_TIMER;
}

Symbol* liveHandler() {
  if (!gTimer.handler || !isSymbolAlive(gTimer.handler, gTimer.handlerGeneration)) return nullptr;
  return gTimer.handler;
}

void runTimerEvent() {
  Symbol* h = liveHandler();
  if (!h) return;
  size_t mark = gResultTop;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(h));
  evaluate(call.get());
  cleanupResults(mark);
}

void safePoint() {
  platform::reapChildren();
  runPendingTimer();
}

struct InstallSafePointHook {
  InstallSafePointHook() { gSafePointHook = safePoint; }
} gInstallSafePointHook;

void setTimerHandler(Cell* arg) {
  Cell* v = evaluate(arg);
  Symbol* s = nullptr;
  if (v->type == T_NIL || v->type == T_UNDEFINED) {
    s = nullptr;
  } else if (v->type == T_SYMBOL) {
    s = cellSymbol(v);
  } else if (v->type == T_DYNSYM) {
    s = resolveDynamic(v).symbol;
  } else if (isFunction(v)) {
    if (!gTimerSymbol) gTimerSymbol = makeSymbol("$timer", gGlobal);
    setSymbolValue(gTimerSymbol, copyCell(v));
    s = gTimerSymbol;
  } else {
    raiseError(E_INVALID_PARAMETER, arg);
  }
  if (s == gSymNil) s = nullptr;
  gTimer.handler = s;
  gTimer.handlerGeneration = s ? s->generation : 0;
}

Cell* p_timer(Cell* args) {
  if (args == gNil) {
    Symbol* h = liveHandler();
    return h ? newSymbolCell(h) : gNil;
  }
  setTimerHandler(args);
  if (args->next == gNil)
    return newFloat(static_cast<double>(platformMonotonicMicros() - gTimer.startMicros) / 1e6);
  double seconds;
  argFloat(args->next, &seconds);
  double ms = seconds * 1000.0;
  int64_t interval = ms != ms ? 0 : ms > 9.0e15 ? static_cast<int64_t>(9.0e15) : static_cast<int64_t>(ms);
  if (interval > 0) {
    int64_t start = platformMonotonicMicros();
    uint64_t generation;
    {
      std::lock_guard<std::mutex> hold(gTimer.lock);
      generation = ++gTimer.generation;
      gTimer.startMicros = start;
    }
    gTimer.wake.notify_all();
    gPendingEvents &= ~EV_TIMER;
    std::thread(timerThread, generation, start + interval * 1000).detach();
  }
  return newFloat(static_cast<double>(interval) / 1000.0);
}

const BuiltinRow kProcessBuiltins[] = {
    {"system", p_system, 0},
    {"exec", p_exec, 0},
    {"process", p_process, 0},
    {"destroy", p_destroy, 0},
    {"pipe", p_pipe, 0},
    {"semaphore", p_semaphore, 0},
    {"share", p_share, 0},
    {"env", p_env, 0},
    {"readKey", p_readKey, 0},
    {"timer", p_timer, 0},
};
ORV_BUILTINS(kProcessBuiltins);

struct IgnoreBrokenPipes {
  IgnoreBrokenPipes() { platform::ignoreBrokenPipes(); }
} gIgnoreBrokenPipes;

}  // namespace

void runPendingTimer() {
  if (!(gPendingEvents & EV_TIMER)) return;
  gPendingEvents &= ~EV_TIMER;
  runTimerEvent();
}

}  // namespace orv
