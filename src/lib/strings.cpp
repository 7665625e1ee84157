// String built-ins: building strings from values, trimming, character codes
// and case, bit strings, UTF-8 validation and the repeating-key cipher.
#include "lib/strings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/handle.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "lib/lists.h"
#include "platform/heap.h"
#include "print/printer.h"

namespace orv {

// Does nothing for zero bytes, so the buffer is left as it is. Otherwise it grows the block only
// when its real heap size cannot hold the text, the new bytes and the terminator. The new capacity
// is at least half again the current length plus 32. Example: length 100 plus 10 bytes needs 111,
// and the block grows to max(111, 100+50+32) = 182. aux.size counts the terminator.
void appendToString(Cell* s, const char* bytes, size_t n) {
  if (n == 0) return;
  size_t len = stringLength(s);
  // Keeps len + n + 1 and the growth target far below SIZE_MAX, so neither sum can wrap.
  if (n > SIZE_MAX / 2 - len) raiseError(E_NOT_ENOUGH_MEMORY);
  size_t need = len + n + 1;
  if (platformHeapBlockSize(s->contents.str) < need) {
    size_t cap = std::max(need, len + len / 2 + 32);
    s->contents.str = static_cast<char*>(xrealloc(s->contents.str, cap));
  }
  memcpy(s->contents.str + len, bytes, n);
  s->contents.str[len + n] = 0;
  s->aux.size = need;
}

// Allocates and fills the new buffer before freeing the old one, so `bytes` may be a view of this
// cell's own text. Afterwards aux.size is the byte count plus one for the terminator.
void setStringBytes(Cell* s, std::string_view bytes) {
  char* buf = static_cast<char*>(xmalloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(buf, bytes.data(), bytes.size());
  buf[bytes.size()] = 0;
  free(s->contents.str);
  s->contents.str = buf;
  s->aux.size = bytes.size() + 1;
}

// ---- case mapping: Latin, Greek, Cyrillic, Armenian and a few symbol blocks

namespace {
// Pairs where the upper case is the even code point and the lower the odd one.
bool evenUpperPair(uint32_t cp) {
  // In every range listed here the upper case has the even code point, so clearing bit 0 gives the
  // upper case and setting it gives the lower. Example: 0x101 & ~1 = 0x100.
  return (cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177) ||
         (cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) || (cp >= 0x4D0 && cp <= 0x52F) ||
         (cp >= 0x1E00 && cp <= 0x1E95) || (cp >= 0x1EA0 && cp <= 0x1EFF);
}
// Pairs where the upper case is the odd code point.
bool oddUpperPair(uint32_t cp) {
  // Here the upper case is the odd member: 0x13A lowers to 0x139 as upper, and 0x139 + 1 = 0x13A
  // as lower.
  return (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E) || (cp >= 0x4C1 && cp <= 0x4CE);
}
}  // namespace

// Tests run from cheapest to most specific, and the first range that matches wins. Latin-1 lowers
// sit 32 above their uppers, for example 0xE9 gives 0xC9. 0xFF and 0xB5 have uppers outside
// Latin-1, so they need explicit results.
uint32_t upperCodePoint(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (cp > 0xFFFF) return cp;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  if (cp == 0xFF) return 0x178;
  if (cp == 0xB5) return 0x39C;
  if (evenUpperPair(cp)) return cp & ~1u;
  if (oddUpperPair(cp)) return (cp & 1) ? cp : cp - 1;
  // Greek final sigma 0x3C2 is left out of the block shift because its upper is 0x3A3, the same as
  // for 0x3C3.
  if (cp >= 0x3B1 && cp <= 0x3CB && cp != 0x3C2) return cp - 32;
  if (cp == 0x3C2) return 0x3A3;
  if (cp == 0x3AC) return 0x386;
  if (cp >= 0x3AD && cp <= 0x3AF) return cp - 37;
  if (cp == 0x3CC) return 0x38C;
  if (cp == 0x3CD || cp == 0x3CE) return cp - 63;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 32;
  // These Cyrillic lowers sit 80 above their uppers, so 0x450 gives 0x400.
  if (cp >= 0x450 && cp <= 0x45F) return cp - 80;
  if (cp >= 0x561 && cp <= 0x586) return cp - 48;
  if (cp >= 0x2170 && cp <= 0x217F) return cp - 16;
  if (cp >= 0x24D0 && cp <= 0x24E9) return cp - 26;
  if (cp >= 0xFF41 && cp <= 0xFF5A) return cp - 32;
  return cp;
}

// Mirrors upperCodePoint range by range. 0x39C lowers to 0x3BC, so upper-casing 0xB5 and then
// lower-casing does not give back 0xB5.
uint32_t lowerCodePoint(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp > 0xFFFF) return cp;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  if (cp == 0x178) return 0xFF;
  if (evenUpperPair(cp)) return cp | 1u;
  if (oddUpperPair(cp)) return (cp & 1) ? cp + 1 : cp;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 63;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x531 && cp <= 0x556) return cp + 48;
  if (cp >= 0x2160 && cp <= 0x216F) return cp + 16;
  if (cp >= 0x24B6 && cp <= 0x24CF) return cp + 26;
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 32;
  return cp;
}

namespace {

// Decimal text of a machine integer that prints as a plain number (no
// prototype mark) into buf; 0 for any other value.
size_t plainIntegerText(const Cell* v, char (&buf)[24]) {
  // A result of 0 means "not a plain integer", which cannot clash with a real length because any
  // integer prints at least one digit. Twenty-four bytes hold the 20 characters of INT64_MIN.
  if (v->proto != nullptr && v->proto != gNumber) return 0;
  int64_t x;
  if (v->type == T_INT64) {
    x = v->contents.i;
  } else if (v->type == T_INT) {
    // A T_INT keeps 32 significant bits, so the cast sign-extends them before formatting.
    x = static_cast<int32_t>(v->contents.i);
  } else {
    return 0;
  }
  return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, x).ptr - buf);
}

// Text collected on the stack while it is short.
class ShortText {
 public:
  // Fills the 256-byte stack buffer until an append would overflow it. Then it moves the collected
  // bytes into long_ once, and every later append goes to the string, even a short one.
  void append(const char* p, size_t n) {
    if (!spilled_ && used_ + n <= sizeof local_) {
      if (n) memcpy(local_ + used_, p, n);
      used_ += n;
      return;
    }
    if (!spilled_) {
      long_.assign(local_, used_);
      spilled_ = true;
    }
    long_.append(p, n);
  }
  void append(std::string_view t) { append(t.data(), t.size()); }
  // The view stays valid only until the next append, which may move the bytes to long_.
  std::string_view view() const { return spilled_ ? std::string_view(long_) : std::string_view(local_, used_); }

 private:
  char local_[256];
  size_t used_ = 0;
  bool spilled_ = false;
  std::string long_;
};

// Strings add their raw bytes, plain integers add their digits, and any other value adds its
// printed form. So "a" and 12 give "a12".
Cell* p_string(Cell* args) {
  ShortText out;
  TempMark mark;
  for (Cell* a = args; a != gNil; a = a->next) {
    Cell* v = evaluate(a);
    char digits[24];
    if (v->type == T_STRING) {
      out.append(stringView(v));
    } else if (size_t n = plainIntegerText(v, digits)) {
      out.append(digits, n);
    } else {
      std::string text;
      printCell(text, v, false);
      out.append(text);
    }
    // Temporaries from evaluating this argument are released only after their text has been copied
    // into out.
    mark.free();
  }
  return newString(out.view());
}

Cell* p_join(Cell* args) {
  Cell* list;
  argList(args, &list);
  // The list is read where it is unless later arguments may change it.
  OwnedCell hold;
  bool laterCode = false;
  // Evaluating the separator or the trailing flag may run code that changes the list, so the list
  // is copied only when one of them runs code.
  for (Cell* a = args->next; a != gNil && !laterCode; a = a->next) laterCode = runsCode(a);
  if (laterCode) {
    hold.c = copyCell(list);
    list = hold.c;
  }
  std::string sep;
  bool trailing = false;
  if (args->next != gNil) {
    Cell* s;
    Cell* rest = argStringCell(args->next, &s);
    // The separator is copied before the trailing flag is evaluated, for the same reason.
    sep.assign(stringView(s));
    if (rest != gNil) trailing = isTrue(evaluate(rest));
  }
  // One buffer of the final size.
  size_t total = 0, count = 0;
  // The first pass checks that every element is a string before anything is allocated, and adds up
  // their lengths.
  for (Cell* e = list->contents.first; e != gNil; e = e->next, ++count) {
    if (e->type != T_STRING) raiseError(E_STRING_EXPECTED, duplicateCell(e), true);
    total += stringLength(e);
  }
  // Example: ("a" "b" "c") with "-" needs 2 separators, giving "a-b-c" of 5 bytes. With trailing
  // it needs 3, giving "a-b-c-". An empty list gets no separators even with trailing set.
  size_t seps = count == 0 ? 0 : (trailing ? count : count - 1);
  // Rejects a separator total that would push the buffer size past half of SIZE_MAX.
  if (!sep.empty() && seps > (SIZE_MAX / 2 - total) / sep.size()) raiseError(E_NOT_ENOUGH_MEMORY);
  total += seps * sep.size();
  char* buf = static_cast<char*>(xmalloc(total + 1));
  char* w = buf;
  for (Cell* e = list->contents.first; e != gNil; e = e->next) {
    size_t n = stringLength(e);
    if (n) memcpy(w, e->contents.str, n);
    w += n;
    if ((e->next != gNil || trailing) && !sep.empty()) {
      memcpy(w, sep.data(), sep.size());
      w += sep.size();
    }
  }
  *w = 0;
  return newStringAdopt(buf, total);
}

// The first character of a string argument as bytes.
std::string firstCharacter(Cell* v) {
  // An empty argument gives an empty string, which turns trimming off on that side.
  std::string_view t = stringView(v);
  if (t.empty()) return std::string();
  return std::string(t.substr(0, utf8CharSize(t.data(), t.size())));
}

Cell* p_trim(Cell* args) {
  Cell* s;
  Cell* rest = argStringCell(args, &s);
  // The text is copied because evaluating the later character arguments may change the original.
  OwnedCell text(copyCell(s));
  std::string left = " ", right = " ";
  if (rest != gNil) {
    Cell* l;
    Cell* more = argStringCell(rest, &l);
    left = right = firstCharacter(l);
    if (more != gNil) {
      Cell* r;
      argStringCell(more, &r);
      right = firstCharacter(r);
    }
  }
  std::string_view t = stringView(text.get());
  size_t start = 0, end = t.size();
  // Strips whole copies of the character, which may be several bytes long, and never goes past the
  // other end. trim "--ab--" "-" gives "ab".
  if (!left.empty())
    while (end - start >= left.size() && t.substr(start, left.size()) == left) start += left.size();
  if (!right.empty())
    while (end - start >= right.size() && t.substr(end - right.size(), right.size()) == right) end -= right.size();
  return newStringN(t.data() + start, end - start);
}

Cell* p_char(Cell* args) {
  Cell* v;
  argValue(args, &v);
  if (v->type == T_STRING) {
    OwnedCell s(copyCell(v));
    std::string_view t = stringView(s.get());
    int64_t index;
    // The default index is 0, and a negative index counts back from the last character. For
    // "héllo", -1 becomes 5 - 1 = 4 and gives 111 ('o'). Indexes count characters, not bytes.
    optInteger64(args->next, &index, 0);
    // An empty string gives nil before the index is checked.
    if (t.empty()) return gNil;
    int64_t count = static_cast<int64_t>(utf8CharCount(t));
    if (index < 0) index += count;
    if (index < 0 || index >= count) raiseError(E_INVALID_STRING_INDEX, args->next);
    size_t off = utf8ByteOffset(t, static_cast<size_t>(index));
    size_t n;
    return newInteger(utf8DecodeOne(t.data() + off, t.size() - off, &n));
  }
  if (isNumber(v)) {
    // The number is truncated to 32 bits and written as that code point's UTF-8 bytes.
    uint32_t cp = static_cast<uint32_t>(toInt64(v));
    std::string out;
    utf8Append(out, cp);
    return newString(out);
  }
  return newStringN("", 1);
}

Cell* mapCase(Cell* args, uint32_t (*map)(uint32_t)) {
  Cell* s;
  argStringCell(args, &s);
  std::string_view t = stringView(s);
  std::string out;
  out.reserve(t.size());
  size_t n;
  for (size_t p = 0; p < t.size(); p += n) {
    uint32_t cp = utf8DecodeOne(t.data() + p, t.size() - p, &n);
    // A one-byte result at or above 0x80 means a byte that does not start a valid character. It is
    // copied as it is, so invalid UTF-8 passes through unchanged.
    if (n == 1 && cp >= 0x80) {
      out.push_back(t[p]);  // a stray byte stays as it is
      continue;
    }
    utf8Append(out, map(cp));
  }
  return newString(out);
}

Cell* p_upperCase(Cell* args) { return mapCase(args, upperCodePoint); }
Cell* p_lowerCase(Cell* args) { return mapCase(args, lowerCodePoint); }

Cell* p_titleCase(Cell* args) {
  Cell* s;
  Cell* rest = argStringCell(args, &s);
  // Copied because optFlag evaluates the next argument.
  OwnedCell text(copyCell(s));
  bool restLower;
  optFlag(rest, &restLower);
  std::string_view t = stringView(text.get());
  std::string out;
  size_t n;
  for (size_t p = 0; p < t.size(); p += n) {
    uint32_t cp = utf8DecodeOne(t.data() + p, t.size() - p, &n);
    if (n == 1 && cp >= 0x80) {
      out.push_back(t[p]);
      continue;
    }
    // Only the character at byte 0 is raised. If that byte is a stray byte, no character is
    // upper-cased at all. Without rest-lower the rest is copied byte for byte.
    if (p == 0) cp = upperCodePoint(cp);
    else if (restLower) cp = lowerCodePoint(cp);
    else {
      out.append(t.substr(p, n));
      continue;
    }
    utf8Append(out, cp);
  }
  return newString(out);
}

Cell* p_bits(Cell* args) {
  int64_t x;
  bool asList;
  optFlag(argInteger64(args, &x), &asList);
  bool bitsOut[64];
  int count = 0;
  // The do-while gives 0 the string "0". Bits are collected low bit first: 6 gives 0,1,1, printed
  // as "110", or as the list (nil true true).
  do {
    bitsOut[count++] = (x & 1) != 0;
    x >>= 1;  // arithmetic: a negative value runs all 64 bits
  } while (x != 0 && count < 64);
  if (asList) {
    OwnedCell out(newList());
    for (int i = 0; i < count; ++i) appendCell(out.get(), duplicateCell(bitsOut[i] ? gTrue : gNil));
    return out.release();
  }
  std::string out;
  for (int i = count - 1; i >= 0; --i) out.push_back(bitsOut[i] ? '1' : '0');
  return newString(out);
}

Cell* p_utf8p(Cell* args) {
  Cell* s;
  argStringCell(args, &s);
  return utf8WellFormed(stringView(s)) ? gTrue : gNil;
}

Cell* p_encrypt(Cell* args) {
  Cell* d;
  Cell* rest = argStringCell(args, &d);
  OwnedCell data(copyCell(d));
  Cell* k;
  argStringCell(rest, &k);
  std::string_view key = stringView(k);
  if (key.empty()) raiseError(E_STRING_EXPECTED, rest);
  std::string_view t = stringView(data.get());
  std::string out(t);
  // Byte i is XOR-ed with key byte i mod the key length. Running the result through again with the
  // same key gives back the data.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return newString(out);
}

// Each row holds the script name, the handler, a value of 0, the usage and the description.
// installStringBuiltins registers the table under "Strings".
constexpr BuiltinRow rows[] = {
    {"string", p_string, 0, "(string e1 e2 ...)", "the evaluated arguments joined as text"},
    {"join", p_join, 0, "(join list [separator [trailing]])", "the strings of the list joined with separator"},
    {"trim", p_trim, 0, "(trim string [left [right]])",
     "the string without leading and trailing repetitions of a character"},
    {"char", p_char, 0, "(char string [index]) | (char code-point)",
     "the code point of a character, or the character of a code point"},
    {"upperCase", p_upperCase, 0, "(upperCase string)", "the string in upper case"},
    {"lowerCase", p_lowerCase, 0, "(lowerCase string)", "the string in lower case"},
    {"titleCase", p_titleCase, 0, "(titleCase string [rest-lower])",
     "the string with its first character in upper case"},
    {"bits", p_bits, 0, "(bits integer [as-list])", "the binary digits of an integer as a string or list"},
    {"utf8?", p_utf8p, 0, "(utf8? string)", "true when the string is well-formed UTF-8"},
    {"encrypt", p_encrypt, 0, "(encrypt data key)", "the data XOR-ed with the key"},
};

}  // namespace

void installStringBuiltins() { ORV_ADD_BUILTINS(rows, "Strings"); }

}  // namespace orv
