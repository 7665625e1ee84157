// Pipes, semaphores and shared pages: pipe, semaphore, share. All three are
// inherited by child processes started afterwards.
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "front/language.h"
#include "front/reader.h"
#include "net/iohandle.h"
#include "platform/ipc.h"
#include "print/printer.h"

namespace orv {

namespace {

Cell* p_pipe(Cell*) {
  int fds[2];
  std::FILE* streams[2];
  if (!platformPipe(fds, streams)) return gNil;
  ioHandleAdd(fds[0], 0, streams[0]);
  ioHandleAdd(fds[1], 0, streams[1]);
  OwnedCell list(newList());
  appendCell(list.get(), newInteger(fds[0]));
  appendCell(list.get(), newInteger(fds[1]));
  return list.release();
}


bool interruptPending() { return (gPendingEvents & (EV_INTERRUPT | EV_SIGNAL)) != 0; }

constexpr int32_t kSemaphoreMax = 65536;

Cell* p_semaphore(Cell* args) {
  if (args == gNil) {
    int fd = platformSemaphoreCreate();
    return fd < 0 ? gNil : newInteger(fd);
  }
  int32_t fd, n;
  Cell* next = argInteger(args, &fd);
  if (next == gNil) return gNil;
  argInteger(next, &n);
  // Asked every time: a number that is not a semaphore (any more) is refused.
  if (!platformIsSemaphore(fd)) return gNil;
  if (n > 0) return platformSemaphoreRelease(fd, static_cast<uint64_t>(n), kSemaphoreMax) ? gTrue : gNil;
  if (n == 0) {
    return platformCloseHandle(fd) ? gTrue : gNil;
  }
  for (;;) {
    switch (platformSemaphoreWait(fd, interruptPending)) {
      case WaitResult::Taken: return gTrue;
      case WaitResult::Failed: return gNil;
      case WaitResult::Interrupted: dispatchPendingSignals(); break;  // Ctrl-C raises; a handler runs, then wait on
    }
  }
}

// ---- shared pages
//   0  type word (a cell type code, or SHARE_SOURCE for source text)
//   4  length of the data in bytes
//   8  data: string bytes and a zero, a 32-bit integer, the 8 bytes of a
//      float or 64-bit integer, source text, or the name of the file that
//      holds long source text
constexpr uint32_t SHARE_SOURCE = 0x81004;
constexpr size_t SHARE_DATA = 8;
constexpr size_t SHARE_ROOM = SHARE_PAGE_SIZE - SHARE_DATA;   // 4088
constexpr size_t SHARE_TEXT_MAX = SHARE_PAGE_SIZE - 12;        // 4084
// Long text lives in a file of the private directory, named in the page as
// this prefix and a UUID (46 characters).
constexpr char kOverflowPrefix[] = "/temp/qzs-";
constexpr size_t kOverflowPrefixLen = sizeof kOverflowPrefix - 1;
constexpr size_t kOverflowNameLen = kOverflowPrefixLen + 36;

uint32_t read32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void write32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }

bool isUuidText(const char* s) {
  for (int i = 0; i < 36; ++i) {
    char c = s[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The private file name ("qzs-" and the UUID) when the page names an
// overflow file in exactly the generated form; empty otherwise.
std::string overflowFileOf(const unsigned char* page) {
  if (read32(page) != SHARE_SOURCE || read32(page + 4) < SHARE_TEXT_MAX) return "";
  const char* name = reinterpret_cast<const char*>(page + SHARE_DATA);
  if (memcmp(name, kOverflowPrefix, kOverflowPrefixLen) != 0 || name[kOverflowNameLen] != 0) return "";
  if (!isUuidText(name + kOverflowPrefixLen)) return "";
  return std::string(name + 6, kOverflowNameLen - 6);   // "qzs-" + UUID
}

class SharedPage {
 public:
  explicit SharedPage(int fd) : page_(platformShareMap(fd)) {}
  ~SharedPage() { platformShareUnmap(page_); }
  SharedPage(const SharedPage&) = delete;
  SharedPage& operator=(const SharedPage&) = delete;
  unsigned char* get() const { return page_; }

 private:
  unsigned char* page_;
};

// Source text is read back as data (never evaluated), in MAIN.
Cell* readSourceData(std::string_view text) {
  Symbol* saved = gContext;
  gContext = gGlobal;
  try {
    OwnedCell all(readLispAll(text));
    gContext = saved;
    Cell* first = all.get()->contents.first;
    return first == gNil ? gNil : duplicateCell(first);
  } catch (...) {
    gContext = saved;
    throw;
  }
}

Cell* readPage(const unsigned char* page) {
  uint32_t type = read32(page);
  uint32_t len = read32(page + 4);
  const unsigned char* data = page + SHARE_DATA;
  switch (type) {
    case T_NIL: return gNil;
    case T_TRUE: return gTrue;
    case T_STRING:
      if (len > SHARE_ROOM) return gNil;
      return newStringN(reinterpret_cast<const char*>(data), len);
    case T_INT: {
      if (len != 4) return gNil;
      int32_t v;
      memcpy(&v, data, 4);
      return newInteger(v);
    }
    case T_FLOAT: {
      if (len != 8) return gNil;
      double v;
      memcpy(&v, data, 8);
      return newFloat(v);
    }
    case T_INT64: {
      if (len != 8) return gNil;
      int64_t v;
      memcpy(&v, data, 8);
      return newInteger64(v);
    }
    case SHARE_SOURCE: {
      if (len < SHARE_TEXT_MAX) return readSourceData(std::string_view(reinterpret_cast<const char*>(data), len));
      std::string file = overflowFileOf(page);
      std::string text;
      if (file.empty() || !platformReadPrivateFile(file, len, text)) return gNil;
      return readSourceData(text);
    }
    default: return gNil;   // never written (zeros) or not a value
  }
}

struct OutputLanguageGuard {
  int output = gLang.output;
  ~OutputLanguageGuard() { gLang.output = output; }
};

// The value in Lisp source form; a function with its body (a page is data
// for another process, not a display).
std::string sourceText(Cell* v) {
  OutputLanguageGuard guard;
  gLang.output = LANG_LISP;
  uint32_t flags = v->flags;
  v->flags &= ~static_cast<uint32_t>(CF_HIDE_BODY);
  try {
    TextConversion conversion;
    std::string text = cellToString(v, true);
    v->flags = flags;
    return text;
  } catch (...) {
    v->flags = flags;
    throw;
  }
}

// Stores v; false when its text could not be written (the page unchanged).
bool writePage(unsigned char* page, Cell* v) {
  std::string oldFile = overflowFileOf(page);
  unsigned char* data = page + SHARE_DATA;
  auto finish = [&]() {
    if (!oldFile.empty()) platformDeletePrivateFile(oldFile);
  };
  switch (v->type) {
    case T_NIL:
    case T_TRUE:
      finish();
      write32(page, v->type);
      write32(page + 4, 0);
      return true;
    case T_INT: {
      finish();
      int32_t i = static_cast<int32_t>(v->contents.i);
      write32(page, T_INT);
      write32(page + 4, 4);
      memcpy(data, &i, 4);
      return true;
    }
    case T_FLOAT:
    case T_INT64:
      finish();
      write32(page, v->type);
      write32(page + 4, 8);
      memcpy(data, &v->contents, 8);
      return true;
    case T_STRING:
      if (stringLength(v) <= SHARE_TEXT_MAX) {
        finish();
        write32(page, T_STRING);
        write32(page + 4, static_cast<uint32_t>(stringLength(v)));
        memcpy(data, v->contents.str, stringLength(v));
        data[stringLength(v)] = 0;
        return true;
      }
      break;
    default: break;
  }
  std::string text = sourceText(v);
  if (text.size() > UINT32_MAX) return false;
  if (text.size() < SHARE_TEXT_MAX) {
    finish();
    write32(page, SHARE_SOURCE);
    write32(page + 4, static_cast<uint32_t>(text.size()));
    memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    return true;
  }
  std::string uuid = platformRandomUuid();
  if (!platformWritePrivateFile("qzs-" + uuid, text.data(), text.size())) return false;
  finish();
  std::string name = kOverflowPrefix + uuid;
  write32(page, SHARE_SOURCE);
  write32(page + 4, static_cast<uint32_t>(text.size()));
  memcpy(data, name.c_str(), name.size() + 1);
  return true;
}

Cell* p_share(Cell* args) {
  if (args == gNil) {
    int fd = platformShareCreate();
    return fd < 0 ? gNil : newInteger(fd);
  }
  int32_t fd;
  Cell* next = argInteger(args, &fd);
  if (next == gNil) {
    SharedPage page(fd);
    return page.get() ? readPage(page.get()) : gNil;
  }
  Cell* v = evaluate(next);
  if (v->type == T_BIGINT) raiseError(E_ILLEGAL_PARAMETER_TYPE, copyCell(v), true);
  SharedPage page(fd);
  if (!page.get() || !writePage(page.get(), v)) return gNil;
  return copyCell(v);
}

constexpr BuiltinRow rows[] = {
    {"pipe", p_pipe, 0, "(pipe)", "a new pipe as (read-fd write-fd), or nil"},
    {"semaphore", p_semaphore, 0, "(semaphore) | (semaphore handle n) | (semaphore handle)",
     "creates, signals, waits on or reads a semaphore"},
    {"share", p_share, 0, "(share) | (share handle) | (share handle value)",
     "creates a shared page, or reads or writes its value"},
};

}  // namespace

void installIpcBuiltins() { ORV_ADD_BUILTINS(rows, "Processes and inter-process communication"); }
}  // namespace orv
