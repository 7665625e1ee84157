// Binary packing of values into byte strings and back, and the raw memory
// built-ins used with native code. Addresses are 64-bit integers.
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "lib/lists.h"
#include "lib/strings.h"
#include "platform/heap.h"
#include "core/host.h"

namespace orv {


namespace {

// Counts in "s" and "n" fields beyond this are refused.
constexpr int64_t MAX_PACK_FIELD = int64_t(1) << 28;
// Addresses below this are never dereferenced.
constexpr uintptr_t LOWEST_ADDRESS = 65536;
// Longest block `cpymem` and `memcpy` move, and longest text `getString` reads.
constexpr int64_t MAX_MEMORY_BLOCK = int64_t(1) << 28;
constexpr size_t PAGE = 4096;

enum FieldKind { F_NONE, F_INT, F_UINT, F_FLOAT, F_STRING, F_SKIP, F_LITTLE, F_BIG, F_UNKNOWN };

struct Field {
  FieldKind kind = F_NONE;
  size_t size = 0;
};

// Reads the next field of a pack format; F_NONE at the end.
Field nextField(std::string_view f, size_t* pos, Cell* culprit) {
  while (*pos < f.size() && f[*pos] == ' ') ++*pos;
  if (*pos >= f.size()) return {};
  char c = f[(*pos)++];
  auto peek = [&]() { return *pos < f.size() ? f[*pos] : '\0'; };
  auto count = [&]() -> size_t {
    int64_t n = 0;
    bool any = false;
    while (*pos < f.size() && f[*pos] >= '0' && f[*pos] <= '9') {
      n = n * 10 + (f[(*pos)++] - '0');
      if (n > MAX_PACK_FIELD) raiseError(E_INVALID_PARAMETER, culprit);
      any = true;
    }
    return any ? static_cast<size_t>(n) : 1;
  };
  switch (c) {
    case 'c': return {F_INT, 1};
    case 'b': return {F_UINT, 1};
    case 'd': return {F_INT, 2};
    case 'u': return {F_UINT, 2};
    case 'f': return {F_FLOAT, 4};
    case 'l':
    case 'L': {
      char k = peek();
      size_t size = c == 'l' ? 4 : 8;
      if (k == 'd') return ++*pos, Field{F_INT, size};
      if (k == 'u') return ++*pos, Field{F_UINT, size};
      if (k == 'f') return ++*pos, Field{F_FLOAT, 8};
      return {F_UNKNOWN, 0};
    }
    case 's': return {F_STRING, count()};
    case 'n': return {F_SKIP, count()};
    case '<': return {F_LITTLE, 0};
    case '>': return {F_BIG, 0};
    default: return {F_UNKNOWN, 0};
  }
}

void putBytes(std::string& out, uint64_t v, size_t size, bool big) {
  for (size_t k = 0; k < size; ++k) {
    size_t shift = 8 * (big ? size - 1 - k : k);
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

uint64_t getBytes(const unsigned char* p, size_t size, bool big) {
  uint64_t v = 0;
  for (size_t k = 0; k < size; ++k) {
    size_t shift = 8 * (big ? size - 1 - k : k);
    v |= static_cast<uint64_t>(p[k]) << shift;
  }
  return v;
}

// Values for pack: the evaluated arguments; a list value supplies the rest.
struct ValueSource {
  Cell* arg;
  Cell* listCursor = nullptr;
  OwnedCell listHold;
  OwnedCell current;
  TempMark mark;

  explicit ValueSource(Cell* first) : arg(first) {}
  // The next value (borrowed until the next call), or null when none is left.
  Cell* next() {
    if (current.c) deleteCell(current.release());
    if (listHold.c) {
      if (listCursor == gNil) return nullptr;
      Cell* v = listCursor;
      listCursor = listCursor->next;
      return v;
    }
    if (arg == gNil) return nullptr;
    mark.free();
    Cell* v = evaluate(arg);
    arg = arg->next;
    if (isList(v)) {
      listHold.c = copyCell(v);
      listCursor = listHold.c->contents.first;
      return next();
    }
    current.c = copyCell(v);
    return current.c;
  }
};

Cell* p_pack(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* fv = evaluate(args);
  if (fv->type != T_STRING) {
    if (gHost.packStruct) {
      OwnedCell def(copyCell(fv));
      if (Cell* r = gHost.packStruct(def.get(), args->next)) return r;
    }
    raiseError(E_INVALID_PARAMETER, args);
  }
  OwnedCell fmt(copyCell(fv));
  std::string_view f = stringView(fmt.get());
  ValueSource values(args->next);
  std::string out;
  bool big = false;
  size_t pos = 0;
  for (;;) {
    Field fd = nextField(f, &pos, args);
    if (fd.kind == F_NONE) break;
    if (fd.kind == F_LITTLE || fd.kind == F_BIG) {
      big = fd.kind == F_BIG;
      continue;
    }
    if (fd.kind == F_SKIP) {
      out.append(fd.size, '\0');
      continue;
    }
    Cell* v = values.next();
    if (!v) break;
    switch (fd.kind) {
      case F_INT:
      case F_UINT:
        putBytes(out, isNumber(v) ? static_cast<uint64_t>(toInt64(v)) : 0, fd.size, big);
        break;
      case F_FLOAT: {
        double d = isNumber(v) ? toDouble(v) : 0.0;
        if (fd.size == 4) {
          float x = static_cast<float>(d);
          uint32_t bits;
          memcpy(&bits, &x, 4);
          putBytes(out, bits, 4, big);
        } else {
          uint64_t bits;
          memcpy(&bits, &d, 8);
          putBytes(out, bits, 8, big);
        }
        break;
      }
      case F_STRING: {
        size_t have = v->type == T_STRING ? stringLength(v) : 0;
        size_t take = have < fd.size ? have : fd.size;
        if (take) out.append(v->contents.str, take);
        out.append(fd.size - take, '\0');
        break;
      }
      default:
        break;  // an unknown letter takes a value and writes nothing
    }
  }
  return newString(out);
}

// An address argument: an integer, or a string's buffer.
Cell* addressArg(Cell* arg, uintptr_t* out, Cell** stringOut = nullptr) {
  Cell* v;
  argValue(arg, &v);
  if (v->type == T_STRING) {
    *out = reinterpret_cast<uintptr_t>(v->contents.str);
    if (stringOut) *stringOut = v;
    return arg->next;
  }
  if (!isNumber(v)) argError(E_VALUE_EXPECTED, arg);
  *out = static_cast<uintptr_t>(toInt64(v));
  return arg->next;
}

void checkAddress(uintptr_t a, Cell* culprit) {
  if (a < LOWEST_ADDRESS) raiseError(E_INVALID_PARAMETER, culprit);
}

Cell* p_unpack(Cell* args) {
  Cell* fv;
  argValue(args, &fv);
  OwnedCell fmt(copyCell(fv));
  Cell* dv;
  argValue(args->next, &dv);
  if (fmt.get()->type != T_STRING) {
    if (gHost.unpackStruct) {
      OwnedCell data(copyCell(dv));
      if (Cell* r = gHost.unpackStruct(fmt.get(), data.get())) return r;
    }
    raiseError(E_INVALID_PARAMETER, args);
  }
  std::string_view f = stringView(fmt.get());
  OwnedCell data;
  const unsigned char* base;
  bool raw = false;
  size_t limit = SIZE_MAX;
  if (dv->type == T_STRING) {
    data.c = copyCell(dv);
    base = reinterpret_cast<const unsigned char*>(data.c->contents.str);
    limit = stringLength(data.c);
  } else if (isNumber(dv)) {
    uintptr_t a = static_cast<uintptr_t>(toInt64(dv));
    checkAddress(a, args->next);
    base = reinterpret_cast<const unsigned char*>(a);
    raw = true;
  } else {
    argError(E_INVALID_PARAMETER, args->next);
  }
  OwnedCell out(newList());
  bool big = false;
  size_t off = 0, pos = 0;
  for (;;) {
    Field fd = nextField(f, &pos, args);
    if (fd.kind == F_NONE) break;
    if (fd.kind == F_LITTLE || fd.kind == F_BIG) {
      big = fd.kind == F_BIG;
      continue;
    }
    if (fd.kind == F_UNKNOWN) {
      appendCell(out.get(), duplicateCell(gNil));
      continue;
    }
    if (fd.size > limit - off) break;
    const unsigned char* p = base + off;
    std::string copied;
    if (raw && fd.size > 0) {
      // Memory outside any value: read through the checked copy.
      copied.resize(fd.size);
      if (platformCopyChecked(copied.data(), p, fd.size) != fd.size) raiseError(E_INVALID_PARAMETER, args->next);
      p = reinterpret_cast<const unsigned char*>(copied.data());
    }
    off += fd.size;
    switch (fd.kind) {
      case F_INT: {
        uint64_t raw = getBytes(p, fd.size, big);
        int64_t v = fd.size == 8 ? static_cast<int64_t>(raw)
                                 : static_cast<int64_t>(raw << (64 - 8 * fd.size)) >> (64 - 8 * fd.size);
        appendCell(out.get(), fd.size >= 4 ? newInteger64(v) : newInteger(v));
        break;
      }
      case F_UINT: {
        uint64_t raw = getBytes(p, fd.size, big);
        appendCell(out.get(), fd.size >= 4 ? newInteger64(static_cast<int64_t>(raw)) : newInteger(static_cast<int64_t>(raw)));
        break;
      }
      case F_FLOAT: {
        uint64_t raw = getBytes(p, fd.size, big);
        double d;
        if (fd.size == 4) {
          uint32_t b = static_cast<uint32_t>(raw);
          float x;
          memcpy(&x, &b, 4);
          d = x;
        } else {
          memcpy(&d, &raw, 8);
        }
        appendCell(out.get(), newFloat(d));
        break;
      }
      case F_STRING:
        appendCell(out.get(), newStringN(reinterpret_cast<const char*>(p), fd.size));
        break;
      default:
        break;  // skip
    }
  }
  return out.release();
}

// ---- raw memory
//
// Reading and writing arbitrary addresses is what these built-ins are for
// (the native interface) and is unsafe by nature. Two things are guarded:
// a write never lands in the engine's cells, and a write into a string's
// buffer stays within the string.

// What `address` handed out lately: string buffers (with their length) and
// cells. A bounded record; older entries fall out.
struct HandedOut {
  size_t size;
  bool cell;
};
constexpr size_t HANDED_OUT_MAX = 4096;
std::map<uintptr_t, HandedOut> gHandedOut;
std::deque<uintptr_t> gHandedOutOrder;

void recordHandedOut(uintptr_t a, size_t size, bool cell) {
  if (gHandedOut.count(a) == 0) {
    gHandedOutOrder.push_back(a);
    if (gHandedOutOrder.size() > HANDED_OUT_MAX) {
      gHandedOut.erase(gHandedOutOrder.front());
      gHandedOutOrder.pop_front();
    }
  }
  gHandedOut[a] = {size, cell};
}

Cell* p_address(Cell* args) {
  Cell* v;
  argValue(args, &v);
  uintptr_t a;
  switch (v->type) {
    case T_INT:
    case T_INT64:
    case T_FLOAT:
      a = reinterpret_cast<uintptr_t>(&v->contents.i);
      recordHandedOut(reinterpret_cast<uintptr_t>(v), sizeof(Cell), true);
      break;
    case T_STRING:
      a = reinterpret_cast<uintptr_t>(v->contents.str);
      recordHandedOut(a, v->aux.size - 1, false);
      break;
    default:
      a = reinterpret_cast<uintptr_t>(v->contents.ptr);
      recordHandedOut(a, sizeof(Cell), true);
      break;
  }
  return newInteger64(static_cast<int64_t>(a));
}

// A copy of n bytes to `to` (given by toArg; a string when `target` is set)
// must stay inside a string's buffer and off the engine's cells.
void checkDestination(uintptr_t to, size_t n, Cell* target, Cell* toArg) {
  if (target) {
    if (n > target->aux.size - 1) raiseError(E_INVALID_PARAMETER, toArg);
    return;
  }
  if (touchesCellBlocks(to, n)) raiseError(E_INVALID_PARAMETER, toArg);
  // A live block of the script's own: what `address` once handed out at the
  // same place has since been freed.
  if (withinRawBlock(to, n)) return;
  uintptr_t end = to + n;
  auto it = gHandedOut.upper_bound(to);
  if (it != gHandedOut.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.size > to) {
      if (before->second.cell || end > before->first + before->second.size) raiseError(E_INVALID_PARAMETER, toArg);
    }
  }
  // Something handed out that starts inside the destination.
  if (it != gHandedOut.end() && it->first < end) raiseError(E_INVALID_PARAMETER, toArg);
}

uintptr_t readAddress(Cell* args) {
  uintptr_t a;
  addressArg(args, &a);
  checkAddress(a, args);
  return a;
}

// n bytes from an address; raises E_INVALID_PARAMETER when the memory is not readable.
void readMemory(Cell* args, void* out, size_t n) {
  uintptr_t a = readAddress(args);
  if (platformCopyChecked(out, reinterpret_cast<const void*>(a), n) != n) raiseError(E_INVALID_PARAMETER, args);
}

Cell* p_getChar(Cell* args) {
  signed char c;
  readMemory(args, &c, 1);
  return newInteger(c);
}

Cell* p_getString(Cell* args) {
  uintptr_t a = readAddress(args);
  std::string out;
  char chunk[PAGE];
  // Page by page up to the terminating zero byte.
  for (;;) {
    size_t n = PAGE - (a % PAGE);
    if (platformCopyChecked(chunk, reinterpret_cast<const void*>(a), n) != n) raiseError(E_INVALID_PARAMETER, args);
    const char* zero = static_cast<const char*>(memchr(chunk, 0, n));
    if (zero) {
      out.append(chunk, static_cast<size_t>(zero - chunk));
      return newString(out);
    }
    out.append(chunk, n);
    if (out.size() > static_cast<size_t>(MAX_MEMORY_BLOCK)) raiseError(E_INVALID_PARAMETER, args);
    a += n;
  }
}

Cell* p_getInt(Cell* args) {
  int32_t v;
  readMemory(args, &v, 4);
  return newInteger(v);
}

Cell* p_getLong(Cell* args) {
  int64_t v;
  readMemory(args, &v, 8);
  return newInteger64(v);
}

Cell* p_getFloat(Cell* args) {
  double v;
  readMemory(args, &v, 8);
  return newFloat(v);
}

Cell* copyMemory(Cell* args, bool destinationFirst) {
  uintptr_t a, b;
  Cell* stringA = nullptr;
  Cell* stringB = nullptr;
  Cell* next = addressArg(args, &a, &stringA);
  Cell* third = addressArg(next, &b, &stringB);
  int64_t n;
  if (third == gNil) raiseError(E_MISSING_ARGUMENT);
  argInteger64(third, &n);
  if (n < 0 || n > MAX_MEMORY_BLOCK) raiseError(E_INVALID_PARAMETER, third);
  if (n > 0) {
    checkAddress(a, args);
    checkAddress(b, next);
    uintptr_t to = destinationFirst ? a : b, from = destinationFirst ? b : a;
    Cell* toArg = destinationFirst ? args : next;
    Cell* fromArg = destinationFirst ? next : args;
    size_t size = static_cast<size_t>(n);
    checkDestination(to, size, destinationFirst ? stringA : stringB, toArg);
    // Through a buffer: the areas may overlap, and each side is checked.
    char* buffer = static_cast<char*>(xmalloc(size));
    size_t got = platformCopyChecked(buffer, reinterpret_cast<const void*>(from), size);
    size_t put = got == size ? platformCopyChecked(reinterpret_cast<void*>(to), buffer, size) : 0;
    free(buffer);
    if (got != size) raiseError(E_INVALID_PARAMETER, fromArg);
    if (put != size) raiseError(E_INVALID_PARAMETER, toArg);
  }
  return newInteger64(n);
}

Cell* p_cpymem(Cell* args) { return copyMemory(args, false); }
Cell* p_memcpy(Cell* args) { return copyMemory(args, true); }

constexpr BuiltinRow rows[] = {
    {"pack", p_pack, 0, "(pack format e1 e2 ...) | (pack format list)", "packs values into a byte string by format"},
    {"unpack", p_unpack, 0, "(unpack format string-or-address)",
     "unpacks values from a byte string or address by format"},
    {"address", p_address, 0, "(address x)", "the address of a value's storage"},
    {"getChar", p_getChar, 0, "(getChar address)", "the signed byte at the address, as a 32-bit integer"},
    {"getString", p_getString, 0, "(getString address)",
     "a string copied from the zero-terminated bytes at the address"},
    {"getInt", p_getInt, 0, "(getInt address)", "the 32-bit signed integer at the address"},
    {"getLong", p_getLong, 0, "(getLong address)", "the 64-bit integer at the address"},
    {"getFloat", p_getFloat, 0, "(getFloat address)", "the double at the address"},
    {"cpymem", p_cpymem, 0, "(cpymem from to n)", "copies n bytes between addresses"},
    {"memcpy", p_memcpy, 0, "(memcpy to from n)", "copies n bytes between addresses (destination first)"},
};

}  // namespace

void installPackBuiltins() { ORV_ADD_BUILTINS(rows, "Strings"); }

}  // namespace orv
