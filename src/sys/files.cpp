// File built-ins: descriptors from `open` (registered in the shared handle
// list with a stream), reading and writing bytes, characters and lines on
// them, whole-file reads and writes, copies, renames and deletion.
#include "sys/files.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "core/text.h"
#include "lib/lists.h"
#include "lib/regex.h"
#include "lib/strings.h"
#include "net/http_client.h"
#include "net/iohandle.h"
#include "net/net_errors.h"
#include "platform/console.h"
#include "platform/files.h"
#include "print/output.h"

namespace orv {

namespace {

// Holds the last line read by readLine. write and writeLine send it when no text is given, and
// currentLine and currentLineText return it.
std::string gLineBuffer;


// The stream for reading descriptor fd: the standard input's for 0.
std::FILE* readStream(int fd) { return fd == 0 ? stdin : ioHandleStreamFor(fd, false); }

// One byte from a descriptor: through its stream when it has one; -1 at the end.
int readByte(int fd) {
  // Clearing the end-of-file flag lets a later read on the same stream try again instead of
  // failing at once. Read errors also come back as -1.
  if (std::FILE* f = readStream(fd)) {
    int c = std::fgetc(f);
    if (c == EOF) std::clearerr(f);
    return c;
  }
  char b;
  // The cast to unsigned char keeps byte 0xFF as 255, so only a failed or empty read gives -1.
  return platform::readDescriptor(fd, &b, 1) == 1 ? static_cast<unsigned char>(b) : -1;
}

// Writes bytes to a descriptor (its stream when it has one); false on failure.
bool writeBytes(int fd, const char* bytes, size_t n) {
  // Only streams registered for writing are used; otherwise the bytes go to the raw descriptor.
  if (std::FILE* f = ioHandleStreamFor(fd, true)) {
    if (n == 0) return true;
    if (std::fwrite(bytes, 1, n, f) == n) return true;
    // The system error is recorded before the stream's error flag is cleared. The failure stays
    // reportable and the stream stays usable.
    platform::recordSystemError();
    std::clearerr(f);
    return false;
  }
  // Buffered standard output is flushed before writing straight to descriptor 1 or 2, so earlier
  // output is not overtaken.
  if (fd == 1 || fd == 2) flushStandardOutput();
  return platform::writeAllToDescriptor(fd, bytes, n);
}

// `read` with a wait text: byte by byte until max, the end, or the text.
void readUntil(int fd, int64_t max, std::string_view wait, std::string& data, bool* seen) {
  *seen = false;
  // Example: with wait "\r\n" and input "OK\r\nmore", the loop stops after four bytes with seen
  // set and leaves "more" unread.
  while (static_cast<int64_t>(data.size()) < max) {
    int c = readByte(fd);
    if (c < 0) break;
    data.push_back(static_cast<char>(c));
    // Only the tail of data is compared, so a match is found as soon as its last byte arrives.
    if (data.size() >= wait.size() && data.compare(data.size() - wait.size(), wait.size(), wait) == 0) {
      *seen = true;
      break;
    }
  }
}

// The second argument must evaluate to a symbol's current value. gLastSymbol, set by that
// evaluation, is the symbol written to, and nil or true are refused.
Cell* p_read(Cell* args) {
  int32_t fd;
  Cell* next = argInteger(args, &fd);
  Cell* v;
  argValue(next, &v);
  Symbol* target = gLastSymbol;
  if (!target || target == gSymNil || target == gSymTrue || target->value != v) raiseError(E_NO_REFERENCE, next);
  checkWritable(target);
  // The generation is kept because evaluating max and wait may delete or redefine the symbol. The
  // check before reading then raises an error instead of writing into it.
  uint64_t generation = target->generation;
  int64_t max;
  next = argInteger64(next->next, &max);
  // A negative size reads nothing.
  if (max < 0) max = 0;
  std::string_view wait;
  bool hasWait = next != gNil;
  if (hasWait) argText(next, &wait);
  if (!isSymbolAlive(target, generation)) raiseError(E_LIST_REFERENCE_CHANGED, args->next);
  std::string data;
  bool seen = false;
  bool failed = false;
  // An empty wait text behaves as none. A stream is read in chunks of at most 1 << 20 bytes until
  // max or a short read. A raw descriptor gets one read capped at 1 << 24 bytes, so it may return
  // fewer than max.
  if (hasWait && !wait.empty()) {
    readUntil(fd, max, wait, data, &seen);
  } else if (std::FILE* f = readStream(fd)) {
    while (static_cast<int64_t>(data.size()) < max) {
      // Example: max 3,000,000 reads 1,048,576, then 1,048,576, then 902,848 bytes.
      size_t want = static_cast<size_t>(std::min<int64_t>(max - static_cast<int64_t>(data.size()), 1 << 20));
      size_t used = data.size();
      data.resize(used + want);
      size_t got = std::fread(data.data() + used, 1, want, f);
      data.resize(used + got);
      if (got < want) {
        // A read error counts as failure only when nothing was read; partial data is kept and
        // returned.
        failed = std::ferror(f) && data.empty();
        if (failed) platform::recordSystemError();
        std::clearerr(f);
        break;
      }
    }
  } else if (max > 0) {
    data.resize(static_cast<size_t>(std::min<int64_t>(max, 1 << 24)));
    int64_t got = platform::readDescriptor(fd, data.data(), data.size());
    if (got < 0) failed = true;
    data.resize(got < 0 ? 0 : static_cast<size_t>(got));
  }
  // A failure without a wait argument leaves the symbol unchanged. With a wait argument, empty
  // data falls through to the next step.
  if (failed && !hasWait) return gNil;
  // When nothing was read, the symbol is set to nil and the result is nil.
  if (data.empty()) {
    setSymbolValue(target, gNil);
    return gNil;
  }
  setSymbolValue(target, newStringN(data.data(), data.size()));
  // When the wait text was given but not seen, the bytes are still stored but the result is nil.
  // Callers can thus tell a match from an end or a size limit.
  if (hasWait && !wait.empty() && !seen) return gNil;
  return newInteger(static_cast<int64_t>(data.size()));
}

// write / writeLine: target descriptor or string variable, text (default the
// last line read), size (write only).
Cell* writeCommon(Cell* args, bool line) {
  std::string_view lineEnd = platform::NATIVE_LINE_END;
  // With no arguments the buffered line goes to the current device. writeLine then uses that
  // device's own line end rather than the native one.
  if (args == gNil) {
    std::string text = gLineBuffer;
    writeToDevice(DEVICE_CURRENT, text);
    size_t n = text.size();
    if (line) {
      std::string_view end = lineEndFor(DEVICE_CURRENT);
      writeToDevice(DEVICE_CURRENT, end);
      n += end.size();
    }
    return newInteger(static_cast<int64_t>(n));
  }
  // The target is evaluated once: a string means append to that string, a number is a descriptor,
  // and anything else raises an error.
  Cell* target = evaluate(args);
  bool toString = target->type == T_STRING;
  int32_t fd = 0;
  Symbol* owner = nullptr;
  uint64_t generation = 0;
  if (toString) {
    // A string variable grows in place; a temporary or literal only counts.
    owner = isTemporary(target) ? nullptr : gLastSymbol;
    // nil and true can't be appended to. A symbol whose value is not this very string is not
    // treated as the owner.
    if (owner == gSymNil || owner == gSymTrue || (owner && owner->value != target)) owner = nullptr;
    if (owner) {
      checkWritable(owner);
      generation = owner->generation;
    }
  } else {
    if (!isNumber(target)) raiseError(E_INVALID_PARAMETER, args);
    fd = toInt32(target);
  }
  Cell* next = args->next;
  std::string text;
  if (next != gNil) {
    std::string_view t;
    next = argText(next, &t);
    text.assign(t);
  } else {
    text = gLineBuffer;
  }
  // Example: text "hello" with size 3 writes "hel"; size 10 is clamped to 5 and -1 to 0.
  if (!line && next != gNil) {
    int64_t size;
    argInteger64(next, &size);
    size = std::clamp<int64_t>(size, 0, static_cast<int64_t>(text.size()));
    text.resize(static_cast<size_t>(size));
  }
  size_t n = text.size();
  // writeLine appends the native line end here even for descriptors, unlike the no-argument path.
  if (line) {
    text.append(lineEnd);
  }
  if (toString) {
    if (owner) {
      // Evaluating the text and size may have changed the variable, so its generation and value
      // are checked again before appending.
      if (!isSymbolAlive(owner, generation) || owner->value != target) raiseError(E_LIST_REFERENCE_CHANGED, args);
      appendToString(target, text.data(), text.size());
    }
  } else if (!writeBytes(fd, text.data(), text.size())) {
    return gNil;
  }
  // The count includes the line end. It is returned even when a string target had no owner and
  // nothing was appended.
  return newInteger(static_cast<int64_t>(n + (line ? lineEnd.size() : 0)));
}

Cell* p_write(Cell* args) { return writeCommon(args, false); }
Cell* p_writeLine(Cell* args) { return writeCommon(args, true); }

// Each integer is truncated to its low byte, so 321 writes 'A' (65). With no bytes the result is 0
// when the write call succeeds.
Cell* p_writeChar(Cell* args) {
  int32_t fd;
  Cell* next = argInteger(args, &fd);
  std::string bytes;
  while (next != gNil) {
    int32_t c;
    next = argInteger(next, &c);
    bytes.push_back(static_cast<char>(c));
  }
  if (!writeBytes(fd, bytes.data(), bytes.size())) return gNil;
  return newInteger(static_cast<int64_t>(bytes.size()));
}

// Without an argument the current device is used.
int32_t defaultDescriptor(Cell* args) {
  if (args == gNil) return gCurrentDevice;
  int32_t fd;
  argInteger(args, &fd);
  return fd;
}

Cell* p_readChar(Cell* args) {
  int c = readByte(defaultDescriptor(args));
  return c < 0 ? gNil : newInteger(c);
}

// An empty line still counts: reading its line feed sets any. Only an end with no bytes at all
// gives nil.
Cell* p_readLine(Cell* args) {
  int32_t fd = defaultDescriptor(args);
  bool any;
  if (std::FILE* f = readStream(fd)) {
    any = platform::readStreamLine(f, gLineBuffer);
  } else {
    gLineBuffer.clear();
    any = false;
    for (;;) {
      int c = readByte(fd);
      if (c < 0) break;
      any = true;
      if (c == '\n') break;
      // A carriage return is dropped. If a line feed or the end follows, the line ends there.
      // Otherwise the next byte is kept and the line goes on, so "a\rb\n" gives "ab".
      if (c == '\r') {
        c = readByte(fd);
        if (c < 0 || c == '\n') break;
      }
      gLineBuffer.push_back(static_cast<char>(c));
    }
  }
  if (!any) return gNil;
  return newStringN(gLineBuffer.data(), gLineBuffer.size());
}

// Does not read; it returns the buffer as the last readLine left it.
Cell* p_currentLine(Cell*) { return newStringN(gLineBuffer.data(), gLineBuffer.size()); }

Cell* p_readUtf8(Cell* args) {
  int32_t fd;
  argInteger(args, &fd);
  int lead = readByte(fd);
  if (lead < 0) return gNil;
  // utf8SeqLength of the lead byte gives the sequence length, so extra is the number of
  // continuation bytes.
  int extra = static_cast<int>(utf8SeqLength(static_cast<unsigned char>(lead))) - 1;
  if (extra == 0) return newInteger(lead);
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. Example: C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 233, which is U+00E9.
  int64_t cp = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    int c = readByte(fd);
    // An end inside a sequence gives nil, and the bytes already read stay consumed.
    if (c < 0) return gNil;
    cp = (cp << 6) | (c & 0x3F);
  }
  return newInteger(cp);
}

Cell* p_seek(Cell* args) {
  int32_t fd;
  Cell* next = argInteger(args, &fd);
  // Without a position the current offset is returned. A failed stream tell gives -1, a failed
  // descriptor tell gives nil.
  std::FILE* f = fd == 0 ? stdin : ioHandleStream(fd);
  int64_t pos = 0;
  if (next == gNil) {
    if (f) return newInteger64(platform::streamTell(f, &pos) ? pos : -1);
    return platform::tellDescriptor(fd, &pos) ? newInteger64(pos) : gNil;
  }
  int64_t want;
  argInteger64(next, &want);
  // want == -1 goes to the platform call as a separate flag. The result is the position the call
  // reports back.
  bool ok = f ? platform::streamSeek(f, want, want == -1, &pos) : platform::seekDescriptor(fd, want, want == -1, &pos);
  return ok ? newInteger64(pos) : gNil;
}

// Only the first character of mode reaches openFile, so "r+" is handled like "r". The descriptor
// and any stream returned are added to the handle list, where later reads and writes look up the
// stream.
Cell* p_open(Cell* args) {
  std::string path;
  bool valid;
  Cell* next = argPath(args, path, &valid);
  std::string_view mode;
  next = argText(next, &mode);
  if (next != gNil) evaluate(next);  // accepted and ignored
  if (!valid || mode.empty()) return gNil;
  std::FILE* stream = nullptr;
  int fd = platform::openFile(path.c_str(), mode[0], &stream);
  if (fd < 0) return gNil;
  ioHandleAdd(fd, 0, stream);
  return newInteger(fd);
}

Cell* p_close(Cell* args) {
  int32_t fd;
  argInteger(args, &fd);
  // Descriptor 0 and descriptors missing from the handle list can't be closed this way.
  if (fd == 0 || !ioHandleContains(fd)) return gNil;
  // Resetting the current device keeps default reads and writes from using a closed descriptor.
  if (gCurrentDevice == fd) gCurrentDevice = 0;
  ioHandleRemove(fd);
  return gTrue;
}

// ---- whole files

Cell* p_readFile(Cell* args) {
  std::string_view name;
  Cell* next = argText(args, &name);
  // URLs go to urlFileRequest with any extra arguments. A local read's buffer is handed to
  // newStringAdopt.
  if (isUrlName(name)) return urlFileRequest(0, name, {}, next);
  std::string path;
  if (!localPath(name, path)) return gNil;
  char* data;
  size_t size;
  if (!platform::readWholeFile(path.c_str(), &data, &size)) return gNil;
  return newStringAdopt(data, size);
}

// Returns the text length on success, for writing and appending alike.
Cell* writeFileCommon(Cell* args, bool append) {
  std::string_view name, text;
  Cell* next = argText(args, &name);
  next = argText(next, &text);
  // The request kind number differs for append and write; the remaining arguments go to the HTTP
  // request.
  if (isUrlName(name)) return urlFileRequest(append ? 3 : 2, name, text, next);
  std::string path;
  if (!localPath(name, path)) return gNil;
  if (!platform::writeWholeFile(path.c_str(), text.data(), text.size(), append)) return gNil;
  return newInteger(static_cast<int64_t>(text.size()));
}

Cell* p_writeFile(Cell* args) { return writeFileCommon(args, false); }
Cell* p_appendFile(Cell* args) { return writeFileCommon(args, true); }

Cell* p_deleteFile(Cell* args) {
  std::string_view name;
  Cell* next = argText(args, &name);
  if (isUrlName(name)) return urlFileRequest(5, name, {}, next);
  std::string path;
  if (!localPath(name, path)) return gNil;
  return platform::deleteFile(path.c_str()) ? gTrue : gNil;
}

Cell* p_copyFile(Cell* args) {
  std::string from, to;
  bool validFrom, validTo;
  Cell* next = argPath(args, from, &validFrom);
  argPath(next, to, &validTo);
  if (!validFrom || !validTo) return gNil;
  // CannotOpen and SameFile are ordinary failures returning nil. Any other result raises an I/O
  // error.
  switch (platform::copyFile(from.c_str(), to.c_str())) {
    case platform::CopyResult::Ok: return gTrue;
    case platform::CopyResult::CannotOpen:
    case platform::CopyResult::SameFile: return gNil;
    default: raiseError(E_IO, args);
  }
}

Cell* p_renameFile(Cell* args) {
  std::string from, to;
  bool validFrom, validTo;
  Cell* next = argPath(args, from, &validFrom);
  argPath(next, to, &validTo);
  if (!validFrom || !validTo) return gNil;
  // The result is nil for an invalid path or when the platform rename fails.
  return platform::renameNoReplace(from.c_str(), to.c_str()) ? gTrue : gNil;
}

// Positioned access for `search`: through the stream when there is one.
bool ioTell(int64_t fd, int64_t* pos) {
  // These three functions serve search through kDescriptorIo. They choose between stream and
  // descriptor the same way seek does.
  std::FILE* f = fd == 0 ? stdin : ioHandleStream(static_cast<int>(fd));
  return f ? platform::streamTell(f, pos) : platform::tellDescriptor(static_cast<int>(fd), pos);
}
bool ioSeek(int64_t fd, int64_t pos) {
  std::FILE* f = fd == 0 ? stdin : ioHandleStream(static_cast<int>(fd));
  int64_t at;
  return f ? platform::streamSeek(f, pos, false, &at) : platform::seekDescriptor(static_cast<int>(fd), pos, false, &at);
}
// As in read, an error counts only when nothing was read, and the flags are cleared so the stream
// stays usable.
int64_t ioRead(int64_t fd, char* buffer, size_t size) {
  if (std::FILE* f = readStream(static_cast<int>(fd))) {
    size_t got = std::fread(buffer, 1, size, f);
    bool bad = got == 0 && std::ferror(f);
    std::clearerr(f);
    return bad ? -1 : static_cast<int64_t>(got);
  }
  return platform::readDescriptor(static_cast<int>(fd), buffer, size);
}
// Installed as gDescriptorIo by installFileBuiltins.
const DescriptorIo kDescriptorIo = {ioTell, ioSeek, ioRead};

constexpr BuiltinRow kFileBuiltins[] = {
    {"open", p_open, 0, "(open path mode [ignored])", "opens a file: a descriptor, or nil"},
    {"close", p_close, 0, "(close descriptor)", "closes a descriptor: true, or nil"},
    {"read", p_read, 0, "(read descriptor symbol max-size [wait-text])",
     "reads into the symbol: the number of bytes read, or nil"},
    {"readBuffer", p_read, 0, "(readBuffer descriptor symbol max-size [wait-text])",
     "reads into the symbol: the number of bytes read, or nil"},
    {"write", p_write, 0, "(write target [text] [size])",
     "writes to a descriptor, or appends to a string place: the bytes written, or nil"},
    {"writeBuffer", p_write, 0, "(writeBuffer target [text] [size])",
     "writes to a descriptor, or appends to a string place: the bytes written, or nil"},
    {"writeLine", p_writeLine, 0, "(writeLine [target] [text])", "writes text and a line end: the bytes written"},
    {"writeChar", p_writeChar, 0, "(writeChar descriptor byte...)", "writes bytes: the count written, or nil"},
    {"readChar", p_readChar, 0, "(readChar [descriptor])", "the byte read as an integer 0..255, or nil at the end"},
    {"readLine", p_readLine, 0, "(readLine [descriptor])", "the line as a string, or nil at the end"},
    {"currentLine", p_currentLine, 0, "(currentLine)", "the last line read by readLine"},
    {"readUtf8", p_readUtf8, 0, "(readUtf8 descriptor)",
     "one UTF-8 character read as its code point, or nil at the end"},
    {"readUTF8", p_readUtf8, 0, "(readUTF8 descriptor)",
     "one UTF-8 character read as its code point, or nil at the end"},
    {"seek", p_seek, 0, "(seek descriptor [position])", "the position (64-bit), or nil"},
    {"readFile", p_readFile, 0, "(readFile path-or-url [http-arguments...])",
     "the contents of a file or URL as a string, or nil"},
    {"writeFile", p_writeFile, 0, "(writeFile path-or-url text [http-arguments...])",
     "writes text to a file or URL: the bytes written, or nil"},
    {"appendFile", p_appendFile, 0, "(appendFile path-or-url text [http-arguments...])",
     "appends text to a file or URL: the bytes written, or nil"},
    {"deleteFile", p_deleteFile, 0, "(deleteFile path-or-url [http-arguments...])",
     "deletes a file or URL: true or nil"},
    {"copyFile", p_copyFile, 0, "(copyFile source-path destination-path)", "copies a file: true, or nil"},
    {"renameFile", p_renameFile, 0, "(renameFile old-path new-path)", "renames a file: true or nil"},
};

}  // namespace

void installFileBuiltins() {
  // The descriptor functions are published before the built-ins are registered.
  gDescriptorIo = &kDescriptorIo;
  ORV_ADD_BUILTINS(kFileBuiltins, "Files and directories");
}

bool localPath(std::string_view name, std::string& out) {
  // A NUL byte would cut the path short when it is passed on as a C string, so such names are
  // refused.
  if (name.find('\0') != std::string_view::npos) return false;
  if (startsWithNoCase(name, "file://")) name.remove_prefix(7);
  if (name.size() >= 3 && name[0] == '/' && name[2] == ':') name.remove_prefix(1);
  out.assign(name);
  return true;
}

// The next argument is returned even when the path is invalid, so callers keep parsing and decide
// afterwards.
Cell* argPath(Cell* arg, std::string& out, bool* valid) {
  std::string_view name;
  Cell* next = argText(arg, &name);
  *valid = localPath(name, out);
  return next;
}

// This test decides between an HTTP request and a local file for readFile, writeFile, appendFile
// and deleteFile.
bool isUrlName(std::string_view name) { return startsWithHttp(name); }

Cell* urlFileRequest(int kind, std::string_view url, std::string_view body, Cell* more) {
  Cell* r = httpRequestFromArgs(kind, std::string(url), body, more);
  // A failed request is nil; a server's own reply is returned as it came.
  if (isString(r) && stringView(r).substr(0, 4) == "ERR:" && gLastNetError != 0) {
    deleteCell(r);
    return gNil;
  }
  return r;
}

// The reference is tied to the buffer, so its contents change with the next readLine.
const std::string& currentLineText() { return gLineBuffer; }

}  // namespace orv
