// Text-encoding built-ins: UTF-8 length, UTF-8 to and from strings of 32-bit
// code points, code-page conversion and wide (UTF-16) strings in memory.
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/text.h"
#include "platform/files.h"

namespace orv {

namespace {

// Counts characters with utf8CharCount rather than bytes: "héllo" is 5 characters in 6 bytes.
Cell* p_utf8len(Cell* args) {
  std::string_view t;
  argText(args, &t);
  return newInteger(static_cast<int64_t>(utf8CharCount(t)));
}

// Example: 0x20AC is appended as the bytes AC 20 00 00, least significant first.
void appendWord(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// Decodes the text one UTF-8 sequence at a time, writes each code point as a 4-byte little-endian
// word and ends with a zero word. "hé" gives 12 bytes: 'h', 0xE9, then the terminator.
Cell* p_unicode(Cell* args) {
  std::string_view t;
  argText(args, &t);
  std::string out;
  // Each input byte yields at most one code point, so four bytes per input byte plus the
  // terminator is an upper bound.
  out.reserve(t.size() * 4 + 4);
  size_t i = 0;
  // A NUL byte ends the text early, matching the zero word that terminates the output.
  while (i < t.size() && t[i] != 0) {
    size_t n;
    appendWord(out, utf8DecodeOne(t.data() + i, t.size() - i, &n));
    i += n;
  }
  appendWord(out, 0);
  return newStringN(out.data(), out.size());
}

// Reverse of unicode: reads 4-byte little-endian words and appends each as UTF-8. It stops at a
// zero word or when fewer than four bytes remain.
Cell* p_utf8(Cell* args) {
  std::string_view t;
  Cell* next = argText(args, &t);
  if (next != gNil && isTrue(evaluate(next))) {
    // The OEM and ANSI code pages are both UTF-8 here: the text is kept.
    return newStringN(t.data(), t.size());
  }
  std::string out;
  for (size_t i = 0; i + 4 <= t.size(); i += 4) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.data() + i);
    // p[3] is widened before the shift because shifting a byte above 0x7F left by 24 in int could
    // exceed int's range.
    uint32_t cp = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    if (cp == 0) break;
    utf8Append(out, cp);
  }
  return newStringN(out.data(), out.size());
}

// The character set of a code-page argument (number or name); null when unknown.
const char* codePageName(int64_t cp) {
  switch (cp) {
    case 0: case 1: case 2: case 3: case 65001: return "UTF-8";  // system code pages are UTF-8
    case 936: return "GBK";
    case 20936: return "GB2312";
    case 950: return "BIG5";
    case 54936: return "GB18030";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 932: return "CP932";
    case 949: return "CP949";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 437: return "CP437";
    case 850: return "CP850";
    case 866: return "CP866";
    default: break;
  }
  // Example: 1252 indexes windows[2], giving "CP1252".
  if (cp >= 1250 && cp <= 1258) {
    static const char* const windows[] = {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
                                          "CP1255", "CP1256", "CP1257", "CP1258"};
    return windows[cp - 1250];
  }
  return nullptr;
}

// Reads an optional code-page argument (default 0); *name null when unknown.
Cell* codePageArg(Cell* arg, const char** name) {
  *name = codePageName(0);
  // A missing argument keeps the default UTF-8 and returns the nil it was given.
  if (arg == gNil) return arg;
  Cell* v = evaluate(arg);
  // Numbers go through the code-page table. Strings are lower-cased as ASCII and compared against
  // four names only, so "GBK" and "gbk" match but "latin1" gives null.
  if (isNumber(v)) {
    *name = codePageName(toInt64(v));
  } else if (v->type == T_STRING) {
    std::string n(stringView(v));
    for (char& c : n)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    *name = n == "utf8" ? "UTF-8" : n == "gbk" ? "GBK" : n == "gb2312" ? "GB2312" : n == "big5" ? "BIG5" : nullptr;
  } else {
    // Any other value type raises an error instead of returning null.
    argError(E_NUMBER_OR_STRING_EXPECTED, arg);
  }
  // Returns the cell after the argument so the caller can read the next one.
  return arg->next;
}

// The target comes first, then the source, and both default to UTF-8. An unknown code page or a
// failed conversion gives nil.
Cell* p_encode(Cell* args) {
  std::string_view t;
  Cell* next = argText(args, &t);
  const char* to;
  const char* from;
  next = codePageArg(next, &to);
  codePageArg(next, &from);
  if (!to || !from) return gNil;
  std::string out;
  if (!platform::convertText(to, from, t.data(), t.size(), out)) return gNil;
  return newStringN(out.data(), out.size());
}

// Converts from the given code page (UTF-8 by default) to UTF-16LE. It returns a raw block holding
// the bytes plus two zero bytes, which form one zero UTF-16 unit as terminator.
Cell* p_wchar(Cell* args) {
  std::string_view t;
  Cell* next = argText(args, &t);
  const char* from;
  codePageArg(next, &from);
  std::string wide;
  if (!from || !platform::convertText("UTF-16LE", from, t.data(), t.size(), wide)) return gNil;
  // The caller owns the copy and gives it back with `free`.
  char* copy = static_cast<char*>(xmalloc(wide.size() + 2));
  std::memcpy(copy, wide.data(), wide.size());
  copy[wide.size()] = copy[wide.size() + 1] = 0;
  return rawBlockCell(copy, wide.size() + 2);
}

// Counts 16-bit units up to the first zero unit, so the memory must hold a zero-terminated
// UTF-16LE string. n units are n*2 bytes for convertText.
Cell* p_getWchar(Cell* args) {
  uintptr_t address;
  Cell* next = argAddress(args, &address);
  const char* to;
  codePageArg(next, &to);
  // A zero address or an unknown code page gives nil before any memory is read.
  if (address == 0 || !to) return gNil;
  const char16_t* w = reinterpret_cast<const char16_t*>(address);
  size_t n = 0;
  while (w[n] != 0) ++n;
  std::string out;
  if (!platform::convertText(to, "UTF-16LE", reinterpret_cast<const char*>(w), n * 2, out)) return gNil;
  return newStringN(out.data(), out.size());
}

// Registered under the same group heading as the file built-ins.
constexpr BuiltinRow kEncodingBuiltins[] = {
    {"utf8len", p_utf8len, 0, "(utf8len text)", "number of UTF-8 characters"},
    {"unicode", p_unicode, 0, "(unicode text)", "the code points of a UTF-8 text as 32-bit integers in a string"},
    {"utf8", p_utf8, 0, "(utf8 code-point-string [flag])", "the UTF-8 text of a string of 32-bit code points"},
    {"encode", p_encode, 0, "(encode text [target-code-page [source-code-page]])",
     "the text converted between code pages"},
    {"wchar", p_wchar, 0, "(wchar text [code-page])", "the address of a new UTF-16 copy of the text"},
    {"getWchar", p_getWchar, 0, "(getWchar address [code-page])", "the text of the UTF-16 string at an address"},
};

}  // namespace

void installEncodingBuiltins() { ORV_ADD_BUILTINS(kEncodingBuiltins, "Files and directories"); }

}  // namespace orv
