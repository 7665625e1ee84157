// Differential test: sort (with and without a comparison function), the set
// built-ins, count, slices, pack/unpack and format checked against Python
// (its sorted(), struct module and %-formatting). Cases come from a fixed
// seed; each case is a Lisp expression and a line Python answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "front/reader.h"
#include "print/printer.h"
#include "test_support.h"

namespace orv {
namespace {

// The script answers each tab-separated line with one line in the engine's printed form.
// merge_sort merges bottom-up, taking the left element when take_left holds, so with a strict < or
// > equal keys leave in merge order; only <= and >= are checked against sorted(). count gives 0
// for a repeat in the first list and otherwise its count in the second. A slice start below zero
// counts from the end and, if still negative, is error 68 for strings or 67 for lists. pack masks
// each value to its field width and writes little-endian until ">". unpack stops at the first
// field that no longer fits.
const char* kPython = R"PY(
import struct, sys

def lisp(v):
    if isinstance(v, list):
        return "(" + " ".join(lisp(x) for x in v) + ")"
    if isinstance(v, str):
        return v
    return str(v)

def merge_sort(a, take_left):
    n = len(a)
    width = 1
    while width < n:
        out = []
        for lo in range(0, n, 2 * width):
            mid, hi = min(lo + width, n), min(lo + 2 * width, n)
            i, j = lo, mid
            while i < mid and j < hi:
                if take_left(a[i], a[j]):
                    out.append(a[i]); i += 1
                else:
                    out.append(a[j]); j += 1
            out += a[i:mid] + a[j:hi]
        a = out
        width *= 2
    return a

def set_op(op, a, b, keep):
    if op == "unique":
        b = None
    res, seen = [], []
    for x in a:
        if op == "intersect" and x not in b: continue
        if op == "difference" and x in b: continue
        if not keep and x in seen: continue
        seen.append(x)
        res.append(x)
    return res

def slice_list(start, n, seq, is_str):
    size = len(seq)
    if start < 0:
        start += size
        if start < 0:
            return "ERR %d" % (68 if is_str else 67)
    if start >= size:
        return '""' if is_str else "()"
    if n is None: end = size
    elif n >= 0: end = min(size, start + n)
    else: end = size + n
    part = seq[start:end] if end > start else seq[0:0]
    return '"' + part + '"' if is_str else lisp(part)

FIELDS = {"c": (1, True), "b": (1, False), "d": (2, True), "u": (2, False),
          "ld": (4, True), "lu": (4, False), "Ld": (8, True), "Lu": (8, False)}

def pack(fields, values):
    out, big = b"", False
    for f, v in zip(fields, values):
        if f in "<>":
            big = f == ">"; continue
        order = "big" if big else "little"
        if f in FIELDS:
            size = FIELDS[f][0]
            out += (int(v) & ((1 << (8 * size)) - 1)).to_bytes(size, order)
        elif f == "f":
            out += struct.pack((">" if big else "<") + "f", float(v))
        elif f == "lf":
            out += struct.pack((">" if big else "<") + "d", float(v))
    return out.hex()

def unpack(fields, data):
    res, big, off = [], False, 0
    for f in fields:
        if f in "<>":
            big = f == ">"; continue
        size, signed = FIELDS[f]
        if off + size > len(data): break
        v = int.from_bytes(data[off:off + size], "big" if big else "little", signed=signed)
        if f == "Lu" and v >= 1 << 63: v -= 1 << 64
        res.append(v)
        off += size
    return lisp(res)

for line in sys.stdin:
    p = line.rstrip("\n").split("\t")
    kind = p[0]
    if kind == "sort":
        print(lisp(sorted(int(x) for x in p[1].split())))
    elif kind == "sortfn":
        op = p[1]
        pairs = [x.split(":") for x in p[2].split()] if p[2] else []
        pairs = [(int(k), v) for k, v in pairs]
        cmp = {"<=": lambda l, r: l[0] <= r[0], ">=": lambda l, r: l[0] >= r[0],
               "<": lambda l, r: l[0] < r[0], ">": lambda l, r: l[0] > r[0]}[op]
        out = merge_sort(pairs, cmp)
        if op in ("<=", ">="):
            assert out == sorted(pairs, key=lambda x: x[0], reverse=(op == ">="))
        print(lisp([[k, v] for k, v in out]))
    elif kind == "sortpairs":
        pairs = [x.split(":") for x in p[1].split()] if p[1] else []
        print(lisp([[int(k), v] for k, v in sorted((int(k), v) for k, v in pairs)]))
    elif kind == "set":
        op, keep = p[1], p[2] == "1"
        a = [int(x) for x in p[3].split()]
        b = [int(x) for x in p[4].split()]
        if op == "count":
            first = {}
            res = []
            for i, x in enumerate(a):
                res.append(0 if x in first else b.count(x))
                first.setdefault(x, i)
            print(lisp(res))
        elif op == "intersect" and not b:
            print("()")
        else:
            print(lisp(set_op(op, a, b, keep)))
    elif kind == "slice":
        start = int(p[1])
        n = None if p[2] == "-" else int(p[2])
        if p[3] == "s":
            print(slice_list(start, n, p[4], True))
        else:
            print(slice_list(start, n, [int(x) for x in p[4].split()], False))
    elif kind == "pack":
        print(pack(p[1].split(), p[2].split()))
    elif kind == "unpack":
        print(unpack(p[1].split(), bytes.fromhex(p[2])))
    elif kind == "format":
        conv, spec, v = p[1], p[2], p[3]
        if conv in "xXou":
            val = int(v) & 0xFFFFFFFF
            c = "d" if conv == "u" else conv
        elif conv in "di":
            val, c = int(v), conv
        elif conv == "s":
            val, c = v, "s"
        else:
            val, c = float(v), conv
        print(("%" + spec + c) % val)
)PY";

// lisp is the source the engine evaluates; line is the same case as tab-separated fields for the
// script, whose first field names the kind.
struct Case {
  std::string lisp;
  std::string line;
};

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  // Both ends are included: range(0, 3) yields 0, 1, 2 or 3.
  int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }
  uint64_t bits() { return rng_(); }

  std::vector<int64_t> ints(int maxLen, int64_t lo, int64_t hi) {
    // The length is random too, from 0 to maxLen, so empty lists occur.
    std::vector<int64_t> v(static_cast<size_t>(range(0, maxLen)));
    for (auto& x : v) x = range(lo, hi);
    return v;
  }

 private:
  std::mt19937_64 rng_;
};

std::string join(const std::vector<int64_t>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
  return s;
}

// Writes two lowercase hex digits per byte, the same text as Python's bytes.hex(); byte 10 gives
// "0a".
std::string hexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<Case> makeCases() {
  // The fixed seed gives the same cases on every run, so a mismatch can be reproduced.
  Gen g(20261215);
  std::vector<Case> cases;
  for (int i = 0; i < 80; ++i) {
    auto v = g.ints(12, -20, 20);
    cases.push_back({"(sort '(" + join(v) + "))", "sort\t" + join(v)});
  }
  static const char* ops[] = {"<=", ">=", "<", ">"};
  for (int i = 0; i < 120; ++i) {
    // Keys of only 0 to 3, with names e0, e1, ..., produce many equal keys, so the order among
    // equal keys is compared as well.
    const char* op = ops[i % 4];
    int n = static_cast<int>(g.range(0, 14));
    std::string lispList, line;
    for (int k = 0; k < n; ++k) {
      int64_t key = g.range(0, 3);
      std::string name = "e" + std::to_string(k);
      lispList += "(" + std::to_string(key) + " " + name + ")";
      line += (k ? " " : "") + std::to_string(key) + ":" + name;
    }
    // Every eighth case leaves out the comparison function, and the script then sorts whole (key
    // name) pairs.
    if (i % 8 == 7) {
      cases.push_back({"(sort '(" + lispList + "))", "sortpairs\t" + line});
      continue;
    }
    cases.push_back({"(sort '(" + lispList + ") (fn (x y) (" + op + " (x 0) (y 0))))",
                     std::string("sortfn\t") + op + "\t" + line});
  }
  static const char* setOps[] = {"unique", "intersect", "difference", "count"};
  for (int i = 0; i < 160; ++i) {
    std::string op = setOps[i % 4];
    // Only intersect and difference take the trailing true, and unique takes no second list.
    bool keep = op != "unique" && op != "count" && g.range(0, 1) == 1;
    auto a = g.ints(10, 0, 6), b = g.ints(8, 0, 6);
    std::string lisp = "(" + op + " '(" + join(a) + ")";
    if (op != "unique") lisp += " '(" + join(b) + ")";
    if (keep) lisp += " true";
    lisp += ")";
    cases.push_back({lisp, "set\t" + op + "\t" + (keep ? "1" : "0") + "\t" + join(a) + "\t" + join(b)});
  }
  for (int i = 0; i < 200; ++i) {
    int64_t start = g.range(-8, 8);
    bool counted = g.range(0, 1) == 1;
    int64_t n = g.range(-8, 8);
    // The start, and the count when there is one, head the form, and the string or list follows
    // it; a "-" in the line tells the script there is no count.
    std::string head = "(" + std::to_string(start) + (counted ? " " + std::to_string(n) : "");
    std::string count = counted ? std::to_string(n) : "-";
    if (i % 2) {
      std::string s;
      int len = static_cast<int>(g.range(0, 6));
      for (int k = 0; k < len; ++k) s += static_cast<char>('a' + g.range(0, 25));
      cases.push_back({head + " \"" + s + "\")", "slice\t" + std::to_string(start) + "\t" + count + "\ts\t" + s});
    } else {
      auto v = g.ints(6, 0, 9);
      cases.push_back({head + " '(" + join(v) + "))", "slice\t" + std::to_string(start) + "\t" + count + "\tl\t" + join(v)});
    }
  }
  static const char* intFields[] = {"c", "b", "d", "u", "ld", "lu", "Ld", "Lu"};
  for (int i = 0; i < 150; ++i) {
    int n = static_cast<int>(g.range(1, 6));
    std::string fmt, values, lispValues;
    for (int k = 0; k < n; ++k) {
      int pick = static_cast<int>(g.range(0, 11));
      std::string f, v;
      if (pick < 8) {
        f = intFields[pick];
        int64_t x = static_cast<int64_t>(g.bits());
        // Half the values are shifted right by 1 to 62 bits to reach small magnitudes, while the
        // full 64-bit ones test masking to narrow fields.
        if (g.range(0, 1)) x >>= g.range(1, 62);
        v = std::to_string(x);
        lispValues += " " + v;
      } else if (pick < 10) {
        f = pick == 8 ? "f" : "lf";
        // 53 random bits divided by 2^53 give a fraction in [0, 1), which is centred and scaled to
        // a magnitude below 500000. Printing with %.17g keeps the same double on both sides.
        double d = (static_cast<double>(g.bits() >> 11) / 9007199254740992.0 - 0.5) * 1e6;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        v = buf;
        lispValues += std::string(" ") + buf;
      } else {
        f = pick == 10 ? "<" : ">";
        // A byte-order marker adds nothing to the Lisp call, but the script pairs fields with
        // values by position, so the line needs a placeholder.
        v = "0";
      }
      fmt += (k ? " " : "") + f;
      values += (k ? " " : "") + v;
    }
    cases.push_back({"(pack \"" + fmt + "\"" + lispValues + ")", "pack\t" + fmt + "\t" + values});
  }
  for (int i = 0; i < 120; ++i) {
    int n = static_cast<int>(g.range(1, 6));
    std::string fmt;
    for (int k = 0; k < n; ++k) {
      int pick = static_cast<int>(g.range(0, 9));
      fmt += (k ? " " : "") + std::string(pick < 8 ? intFields[pick] : pick == 8 ? "<" : ">");
    }
    int len = static_cast<int>(g.range(0, 24));
    std::string bytes;
    for (int k = 0; k < len; ++k) bytes += static_cast<char>(g.range(0, 255));
    std::string lit;
    // Each byte becomes a three-digit decimal escape in the Lisp literal, so byte 7 is \007, while
    // the script gets the same bytes as hex.
    for (unsigned char c : bytes) lit += "\\" + std::to_string(c / 100) + std::to_string(c / 10 % 10) + std::to_string(c % 10);
    cases.push_back({"(unpack \"" + fmt + "\" \"" + lit + "\")", "unpack\t" + fmt + "\t" + hexOf(bytes)});
  }
  static const char convs[] = {'d', 'x', 'X', 'o', 'u', 'e', 'E', 'f', 'g', 'G', 's'};
  for (int i = 0; i < 250; ++i) {
    char conv = convs[i % sizeof convs];
    bool isFloat = conv == 'e' || conv == 'E' || conv == 'f' || conv == 'g' || conv == 'G';
    bool isUnsigned = conv == 'x' || conv == 'X' || conv == 'o' || conv == 'u';
    std::string spec;
    // Flag 1 adds "-", and flag 2 adds "+" except for the unsigned conversions and s. A zero pad
    // is added only without "-" and never for s, and a precision only for the floating conversions
    // and s.
    int flag = static_cast<int>(g.range(0, 3));
    if (flag == 1) spec += "-";
    if (flag == 2 && !isUnsigned && conv != 's') spec += "+";
    if (g.range(0, 1)) {
      if (conv != 's' && flag != 1 && g.range(0, 1)) spec += "0";
      spec += std::to_string(g.range(1, 25));
    }
    if ((isFloat || conv == 's') && g.range(0, 1)) spec += "." + std::to_string(g.range(0, 12));
    std::string value, lispValue;
    if (conv == 's') {
      int len = static_cast<int>(g.range(0, 8));
      for (int k = 0; k < len; ++k) value += static_cast<char>('a' + g.range(0, 25));
      lispValue = "\"" + value + "\"";
    } else if (isFloat) {
      double d = (static_cast<double>(g.bits() >> 11) / 9007199254740992.0 - 0.5) * std::pow(10.0, static_cast<double>(g.range(-6, 12)));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      value = lispValue = buf;
    } else {
      // A random 32-bit value, sign-extended to int64 and half the time shifted to a smaller
      // magnitude; the script masks x, X, o and u to 32 bits.
      int64_t x = static_cast<int32_t>(g.bits());
      if (g.range(0, 1)) x >>= g.range(1, 30);
      value = lispValue = std::to_string(x);
    }
    cases.push_back({"(format \"%" + spec + conv + "\" " + lispValue + ")",
                     std::string("format\t") + conv + "\t" + spec + "\t" + value});
  }
  return cases;
}

// Evaluates the source; the printed value, the bytes of a string value as hex
// for pack, or "ERR n".
std::string runCase(const Case& c) {
  // Pushing forms as a result lets cleanupResults(mark) free it along with whatever evaluation
  // left above the mark.
  size_t mark = gResultTop;
  Cell* forms = readLispAll(c.lisp);
  pushResult(forms);
  Cell* v = nullptr;
  int code = evalProtected(forms->contents.first, &v);
  std::string out;
  if (code) {
    out = "ERR " + std::to_string(code);
  } else {
    // pack results are compared as hex because their bytes may not be printable; format strings
    // are taken raw, without the quotes the printer would add.
    if (c.line.rfind("pack\t", 0) == 0 && v->type == T_STRING) out = hexOf(stringView(v));
    else if (c.line.rfind("format\t", 0) == 0 && v->type == T_STRING) out = std::string(stringView(v));
    else out = cellToString(v);
    deleteCell(v);
  }
  cleanupResults(mark);
  return out;
}

bool runPython(const std::string& input, std::vector<std::string>* lines) {
  namespace fs = std::filesystem;
  // A random stem keeps concurrent runs from sharing temporary files.
  std::string stem = "orv_listdiff_" + std::to_string(std::random_device{}());
  fs::path script = fs::temp_directory_path() / (stem + ".py");
  fs::path in = fs::temp_directory_path() / (stem + ".in");
  fs::path out = fs::temp_directory_path() / (stem + ".out");
  std::ofstream(script, std::ios::binary) << kPython;
  std::ofstream(in, std::ios::binary) << input;
  // The shell redirections feed the whole input file to the script and collect its answers in the
  // output file.
  std::string command = "/usr/bin/python3 " + script.string() + " < " + in.string() + " > " + out.string();
  int status = std::system(command.c_str());
  // The lines are read even when the command failed; the caller goes on only when the status is
  // zero.
  std::ifstream result(out, std::ios::binary);
  std::string line;
  while (std::getline(result, line)) lines->push_back(line);
  result.close();
  fs::remove(script);
  fs::remove(in);
  fs::remove(out);
  return status == 0;
}

TEST(ListDiffTest, AgreesWithPython) {
  // The test needs /usr/bin/python3 to exist.
  ORV_NEED_TOOL(std::ifstream("/usr/bin/python3").good(), "/usr/bin/python3");
  initRuntime();
  std::vector<Case> cases = makeCases();
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  std::vector<std::string> expected;
  ASSERT_TRUE(runPython(input, &expected));
  // Answers pair with cases by position, so the counts must match before any comparison.
  ASSERT_EQ(expected.size(), cases.size());
  int failures = 0;
  // Stops after 20 mismatches so that one broken built-in does not flood the output; each failure
  // shows the source and both answers.
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    std::string got = runCase(cases[i]);
    if (got != expected[i]) {
      ++failures;
      ADD_FAILURE() << cases[i].lisp << "\n  engine: " << got << "\n  python: " << expected[i];
    }
  }
}

}  // namespace
}  // namespace orv
