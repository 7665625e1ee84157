// `format`: printf-style directives, each parsed and checked here; the C
// library only ever sees a format this code built from checked parts.
#include <cinttypes>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "lib/lists.h"

namespace orv {

namespace {

// Widths and precisions beyond this are refused as malformed.
constexpr int MAX_FORMAT_WIDTH = 100000;

// A parsed directive. Width and precision stay -1 when absent, and conv is the final conversion
// letter; for the "I64" and "ls" forms it is the letter after the length part.
struct Directive {
  bool left = false, plus = false, zero = false;
  int width = -1, precision = -1;
  char conv = 0;
  bool wide64 = false;   // "I64"
  bool wideStr = false;  // "ls"
};

// Parses the directive after '%' at text[*pos]; false when malformed.
bool parseDirective(std::string_view text, size_t* pos, Directive* d) {
  // Flags come first: at most two, with '-' and '+' each allowed only once, so "%-+5d" parses
  // while "%--d" is malformed.
  size_t i = *pos;
  auto more = [&] { return i < text.size(); };
  for (int k = 0; k < 2 && more() && (text[i] == '-' || text[i] == '+'); ++k, ++i) {
    if (text[i] == '-') {
      if (d->left) return false;
      d->left = true;
    } else {
      if (d->plus) return false;
      d->plus = true;
    }
  }
  // Reads a run of digits into *out and leaves it untouched when there are none, so an absent
  // width keeps -1. It returns false as soon as the value passes MAX_FORMAT_WIDTH, so "%100001d"
  // is refused at its sixth digit.
  auto digits = [&](int* out) {
    int64_t v = 0;
    size_t start = i;
    while (more() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i] - '0');
      if (v > MAX_FORMAT_WIDTH) return false;
      ++i;
    }
    if (i > start) *out = static_cast<int>(v);
    return true;
  };
  // A leading '0' is both the zero flag and the first digit of the width: "%05d" gives zero = true
  // and width 5.
  if (more() && text[i] == '0') d->zero = true;
  if (!digits(&d->width)) return false;
  if (more() && text[i] == '.') {
    ++i;
    // A '.' followed by no digits means precision 0, as in C.
    d->precision = 0;
    if (!digits(&d->precision)) return false;
  }
  if (!more()) return false;
  char c = text[i];
  if (c == 'I') {
    // "I64" must be followed by one more character, and that character must be d, u, x or X.
    if (text.substr(i, 3) != "I64" || i + 3 >= text.size()) return false;
    char k = text[i + 3];
    if (k != 'd' && k != 'u' && k != 'x' && k != 'X') return false;
    d->wide64 = true;
    d->conv = k;
    i += 4;
  } else if (c == 'l') {
    if (i + 1 >= text.size() || text[i + 1] != 's') return false;
    d->wideStr = true;
    d->conv = 's';
    i += 2;
  } else {
    switch (c) {
      case 'd': case 'u': case 'x': case 'X': case 'o': case 'c':
      case 'e': case 'E': case 'f': case 'g': case 'G': case 's':
        d->conv = c;
        break;
      default:
        return false;
    }
    ++i;
  }
  bool isFloat = d->conv == 'e' || d->conv == 'E' || d->conv == 'f' || d->conv == 'g' || d->conv == 'G';
  // Precision is accepted only for the float conversions and narrow %s, so "%.3d" and "%.2ls" are
  // malformed.
  if (d->precision >= 0 && !isFloat && !(d->conv == 's' && !d->wideStr)) return false;
  *pos = i;
  return true;
}

// A format for one number, built from checked parts only.
std::string numberFormat(const Directive& d, const char* length, char conv) {
  // Only parsed fields go into the result, so the text handed to snprintf holds exactly one
  // conversion. The zero flag is dropped with left alignment. A conv of 0 appends a NUL character,
  // which callers pop before adding a PRI macro.
  std::string f = "%";
  if (d.left) f += '-';
  if (d.plus) f += '+';
  if (d.zero && !d.left) f += '0';
  if (d.width >= 0) f += std::to_string(d.width);
  if (d.precision >= 0) f += "." + std::to_string(d.precision);
  f += length;
  f += conv;
  return f;
}

// Pads text to the directive's width (spaces; left or right aligned).
void appendPadded(std::string& out, std::string_view text, const Directive& d) {
  // A width of -1 or 0 gives no padding. Padding is always spaces, even when the zero flag is set.
  size_t width = d.width > 0 ? static_cast<size_t>(d.width) : 0;
  size_t pad = text.size() < width ? width - text.size() : 0;
  if (!d.left) out.append(pad, ' ');
  out.append(text);
  if (d.left) out.append(pad, ' ');
}

template <class T>
void appendNumber(std::string& out, const std::string& fmt, T value) {
  // snprintf returns the length it needed. Output of up to 127 bytes fits the stack buffer; longer
  // output, which a width of up to 100000 allows, is formatted a second time into a buffer of n +
  // 1 bytes. A negative result appends nothing.
  char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = snprintf(small, sizeof small, fmt.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  snprintf(big.data(), big.size(), fmt.c_str(), value);
#pragma GCC diagnostic pop
  out.append(big.data(), static_cast<size_t>(n));
}

// The bytes of a string read as UTF-16 (little-endian, up to a zero unit or
// the end of the string), written as UTF-8.
std::string utf16ToUtf8(std::string_view bytes) {
  std::string out;
  // An odd final byte is ignored.
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    if (u == 0) break;
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600. Any other unit, including a lone surrogate, goes to
    // utf8Append as it is.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      uint32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    utf8Append(out, u);
  }
  return out;
}

// Checks that the value suits the conversion, raising E_FORMAT_TYPE with the culprit otherwise,
// then appends its text to out.
void formatOne(std::string& out, const Directive& d, const Cell* v, Cell* culprit) {
  switch (d.conv) {
    case 'd': case 'u': case 'x': case 'X': case 'o': case 'c': {
      if (!isNumber(v)) raiseError(E_FORMAT_TYPE, culprit);
      if (d.wide64) {
        int64_t x = toInt64(v);
        const char* len = d.conv == 'd' ? PRId64 : d.conv == 'u' ? PRIu64 : d.conv == 'x' ? PRIx64 : PRIX64;
        // PRI* expand to the length modifier plus the conversion.
        std::string f = numberFormat(d, "", 0);
        // Removes the NUL placeholder that numberFormat wrote for conv 0; the PRI macro supplies
        // both the length modifier and the letter.
        f.pop_back();
        f += len;
        appendNumber(out, f, x);
        return;
      }
      // A value beyond 32 bits prints in full rather than cut to 32 bits.
      int64_t wide = toInt64(v);
      // Outside the int32 range a value goes through the 64-bit format, so "%d" of 5000000000
      // prints 5000000000. "%c" takes the low byte instead.
      if (wide < INT32_MIN || wide > INT32_MAX) {
        if (d.conv == 'c') {
          appendPadded(out, std::string(1, static_cast<char>(wide)), d);
          return;
        }
        const char* len = d.conv == 'd' ? PRId64 : d.conv == 'u' ? PRIu64 : d.conv == 'x' ? PRIx64
                          : d.conv == 'X' ? PRIX64 : PRIo64;
        std::string f = numberFormat(d, "", 0);
        f.pop_back();
        f += len;
        appendNumber(out, f, wide);
        return;
      }
      // A value in range is narrowed to int32; a bigint is narrowed through toInt64.
      int32_t x = v->type == T_BIGINT ? static_cast<int32_t>(toInt64(v)) : toInt32(v);
      if (d.conv == 'c') {
        std::string ch(1, static_cast<char>(x));
        appendPadded(out, ch, d);
        return;
      }
      appendNumber(out, numberFormat(d, "", d.conv), x);
      return;
    }
    case 'e': case 'E': case 'f': case 'g': case 'G': {
      // Bigints are refused by the float conversions; only floats and machine integers pass.
      if (v->type != T_FLOAT && v->type != T_INT && v->type != T_INT64) raiseError(E_FORMAT_TYPE, culprit);
      double x = toDouble(v);
      // NaN and the infinities are spelled here as "nan", "inf" ("+inf" with the plus flag) and
      // "-inf", then padded with spaces. The plus flag has no effect on NaN.
      if (std::isnan(x) || std::isinf(x)) {
        std::string text = std::isnan(x) ? "nan" : x > 0 ? (d.plus ? "+inf" : "inf") : "-inf";
        appendPadded(out, text, d);
        return;
      }
      appendNumber(out, numberFormat(d, "", d.conv), x);
      return;
    }
    case 's': {
      if (v->type != T_STRING) raiseError(E_FORMAT_TYPE, culprit);
      std::string_view t = stringView(v);
      // The "ls" form decodes the bytes from UTF-16 and never has a precision, since
      // parseDirective refuses one.
      if (d.wideStr) {
        appendPadded(out, utf16ToUtf8(t), d);
        return;
      }
      // Precision counts bytes: "%.2s" of "abc" gives "ab".
      if (d.precision >= 0 && static_cast<size_t>(d.precision) < t.size()) t = t.substr(0, static_cast<size_t>(d.precision));
      appendPadded(out, t, d);
      return;
    }
    default:
      raiseError(E_FORMAT_STRING, culprit);
  }
}

// The format text is copied first, so argument expressions evaluated later cannot alter the text
// being walked. Each directive consumes the next argument, and "%%" consumes none.
Cell* p_format(Cell* args) {
  Cell* fv;
  argStringCell(args, &fv);
  OwnedCell fmtHold(copyCell(fv));
  std::string_view text = stringView(fmtHold.get());
  // Arguments: the evaluated rest, or the elements of a list given first.
  Cell* argExpr = args->next;
  OwnedCell listHold, firstHold;
  Cell* listCursor = nullptr;
  Cell* firstExpr = nullptr;
  // The first argument is evaluated here, once. If it is a list, its elements are the arguments
  // and nothing may follow it. Otherwise its value is kept for the first directive, and the
  // remaining expressions are evaluated one per directive.
  if (argExpr != gNil) {
    Cell* first = evaluate(argExpr);
    if (isList(first)) {
      listHold.c = copyCell(first);
      listCursor = listHold.c->contents.first;
      if (argExpr->next != gNil) raiseError(E_FORMAT_ARG_COUNT, argExpr->next);
    } else {
      firstHold.c = copyCell(first);
      firstExpr = argExpr;
    }
    argExpr = argExpr->next;
  }
  std::string out;
  out.reserve(2048);
  // Temporaries from each argument's evaluation are freed once its directive has been written.
  TempMark mark;
  for (size_t i = 0; i < text.size();) {
    size_t pct = text.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, pct - i));
    if (pct + 1 < text.size() && text[pct + 1] == '%') {
      out.push_back('%');
      i = pct + 2;
      continue;
    }
    size_t pos = pct + 1;
    Directive d;
    if (!parseDirective(text, &pos, &d)) raiseError(E_FORMAT_STRING, args);
    const Cell* v;
    Cell* culprit;
    if (listHold.c) {
      if (listCursor == gNil) raiseError(E_FORMAT_ARG_COUNT, args);
      v = listCursor;
      culprit = listCursor;
      listCursor = listCursor->next;
    } else if (firstExpr) {
      v = firstHold.get();
      culprit = firstExpr;
      firstExpr = nullptr;
    } else {
      // Running out of arguments while directives remain raises E_FORMAT_ARG_COUNT.
      if (argExpr == gNil) raiseError(E_FORMAT_ARG_COUNT, args);
      v = evaluate(argExpr);
      culprit = argExpr;
      argExpr = argExpr->next;
    }
    formatOne(out, d, v, culprit);
    mark.free();
    i = pos;
  }
  // Leftover arguments are an error too. (format "%d" 1 2) raises E_FORMAT_ARG_COUNT, and so does
  // a first argument given with a format that has no directive.
  if ((listHold.c && listCursor != gNil) || (!listHold.c && (argExpr != gNil || firstExpr))) raiseError(E_FORMAT_ARG_COUNT, args);
  return newString(out);
}

// The messages of the three format errors, each in English and Chinese.
constexpr ErrorText kFormatErrors[] = {
    {E_FORMAT_ARG_COUNT, "mismatch in number of arguments", "参数个数不匹配"},
    {E_FORMAT_STRING, "problem in format string", "格式化字符串出现问题"},
    {E_FORMAT_TYPE, "data type and format don't match", "数据类型和格式不匹配"},
};

constexpr BuiltinRow rows[] = {
    {"format", p_format, 0, "(format format e1 e2 ...) | (format format list)",
     "the arguments formatted by a format text"},
};

}  // namespace

// Registers the error messages, then the format built-in under the "Strings" area.
void installFormatBuiltins() {
  ORV_ADD_ERROR_TEXTS(kFormatErrors);
  ORV_ADD_BUILTINS(rows, "Strings");
}

}  // namespace orv
