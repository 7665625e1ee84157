// Differential test: arithmetic, shifts, comparisons, conversions and number
// printing checked against Python's integers and floats (and `bc` for long
// division of big integers). Cases come from a fixed seed; the expressions are
// built as cells and evaluated in-process.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "lib/bigint.h"
#include "print/printer.h"
#include "test_support.h"

namespace orv {
namespace {

// Operand text is what goes both to the Python reference and to operandCell. Floats are kept in %a
// hex form, so both sides read the exact same double.
struct Operand {
  char kind;          // 'i' 64-bit integer, 'f' float (hex text), 'b' bigint literal, 's' string
  std::string text;
};

// bigint becomes gSettings.bigint while the case runs, and it is also the second field Python
// reads to choose between 64-bit wrapping and exact results.
struct Case {
  std::string op;
  std::vector<Operand> args;
  int bigint = 0;
};

// A fixed seed makes every run produce the same sequence of cases. below(n) yields a value in [0,
// n) and needs n above zero.
class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  uint64_t bits() { return rng_(); }
  uint64_t below(uint64_t n) { return rng_() % n; }

  // Four equally likely sources: the edge table, a small value in -1000..1000, a random 64-bit
  // value shifted right by 0 to 63 bits with a random sign, or raw 64 random bits read as signed.
  // For example, a shift of 60 leaves at most 15.
  Operand integer() {
    static const int64_t edges[] = {0, 1, -1, 2, -2, 7, -7, 10, 63, 64, 1000000000, -1000000000,
                                    INT32_MAX, INT32_MIN, 4294967295LL, 4294967296LL,
                                    (1LL << 53), -(1LL << 53), (1LL << 53) + 1,
                                    INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1};
    int64_t v;
    switch (below(4)) {
      case 0: v = edges[below(sizeof edges / sizeof edges[0])]; break;
      case 1: v = static_cast<int64_t>(below(2001)) - 1000; break;
      case 2: v = static_cast<int64_t>(bits() >> below(64)); if (below(2)) v = -v; break;
      default: v = static_cast<int64_t>(bits()); break;
    }
    return {'i', std::to_string(v)};
  }

  // A 53-bit random mantissa is scaled down by up to 2^-79 (case 1) or up by up to 2^39 (case 2).
  // The default case spreads values in [-0.5, 0.5) over factors 10^-5 to 10^19. A quarter of all
  // values are then negated.
  Operand floating() {
    double d;
    switch (below(6)) {
      case 0: d = (static_cast<double>(below(2001)) - 1000.0) / 4.0; break;
      case 1: d = std::ldexp(static_cast<double>(bits() >> 11), -static_cast<int>(below(80))); break;
      case 2: d = std::ldexp(static_cast<double>(bits() >> 11), static_cast<int>(below(40))); break;
      case 3: {
        static const double edges[] = {0.0, -0.0, 0.5, -0.5, 1e300, -1e300, 9223372036854775808.0,
                                       -9223372036854775808.0, 9007199254740992.0, 1e-300,
                                       HUGE_VAL, -HUGE_VAL, NAN, 1e20, 123.456};
        d = edges[below(sizeof edges / sizeof edges[0])];
        break;
      }
      default: d = (static_cast<double>(bits() >> 11) / 9007199254740992.0 - 0.5) * std::pow(10.0, static_cast<double>(below(25)) - 5); break;
    }
    if (below(4) == 0) d = -d;
    char buf[64];
    // %a writes the double exactly, so strtod on the engine side and float.fromhex in Python
    // rebuild the same bits.
    std::snprintf(buf, sizeof buf, "%a", d);
    return {'f', buf};
  }

  // The first digit is 1 to 9, so there is never a leading zero. One time in five, the digits from
  // a random position to the end are overwritten with all 9s or all 0s; for n = 5 and position 3
  // with '9', "12345" becomes "12399".
  std::string digits(size_t n) {
    std::string s;
    s.push_back(char('1' + below(9)));
    for (size_t i = 1; i < n; ++i) s.push_back(char('0' + below(10)));
    if (below(5) == 0) {
      // Runs of nines and zeros stress carries and borrows.
      char c = below(2) ? '9' : '0';
      for (size_t i = 1 + below(n); i < n; ++i) s[i] = c;
    }
    return s;
  }

  // Gives 1 to maxDigits digits, negative half of the time, as kind 'b' so operandCell builds a
  // bigint.
  Operand big(size_t maxDigits = 60) {
    std::string s = digits(1 + below(maxDigits));
    if (below(2)) s.insert(s.begin(), '-');
    return {'b', s};
  }

  // One time in five a float, one in five a bigint, and otherwise a 64-bit integer.
  Operand number() {
    switch (below(5)) {
      case 0: return floating();
      case 1: return big();
      default: return integer();
    }
  }

 private:
  std::mt19937_64 rng_;
};

// All groups draw from one generator in this fixed order, so changing any count or draw shifts
// every later case; the Python input is built from the same list, so the two always agree.
std::vector<Case> makeCases() {
  Gen g(20261215);
  std::vector<Case> cases;
  const char* generic[] = {"+", "-", "*", "/", "%"};
  // Generic operators get 1 to 3 arguments, each an integer two times in three and otherwise any
  // kind of number, with a random BIGINT setting.
  for (int i = 0; i < 1500; ++i) {
    Case c;
    c.op = generic[g.below(5)];
    c.bigint = static_cast<int>(g.below(2));
    size_t n = 1 + g.below(3);
    for (size_t k = 0; k < n; ++k) c.args.push_back(g.below(3) ? g.integer() : g.number());
    cases.push_back(c);
  }
  const char* intOps[] = {"addI", "subI", "mulI", "divI", "modI", "&", "|", "^", "<<", ">>", ">>>"};
  for (int i = 0; i < 600; ++i) {
    Case c;
    c.op = intOps[g.below(11)];
    c.bigint = static_cast<int>(g.below(2));
    c.args.push_back(g.integer());
    // Shift counts run from 0 to 139, so counts of 64 and above occur; the reference reduces them
    // modulo 64.
    bool shift = c.op[0] == '<' || c.op[0] == '>';
    c.args.push_back(shift ? Operand{'i', std::to_string(g.below(140))} : g.integer());
    cases.push_back(c);
  }
  for (int i = 0; i < 40; ++i) cases.push_back({"~", {g.integer()}, 0});
  const char* floatOps[] = {"add", "sub", "mul", "div", "mod"};
  for (int i = 0; i < 300; ++i) {
    Case c;
    c.op = floatOps[g.below(5)];
    c.args = {g.number(), g.number()};
    cases.push_back(c);
  }
  const char* cmpOps[] = {"<", ">", "<=", ">=", "=", "!=", "<=>"};
  for (int i = 0; i < 700; ++i) {
    Case c;
    c.op = cmpOps[g.below(7)];
    c.args = {g.number(), g.number()};
    // A quarter of comparisons use the same operand twice to hit equality, and for NaN the
    // always-false result. All operators except <=> may get a third operand for chained
    // comparison.
    if (g.below(4) == 0) c.args[1] = c.args[0];
    if (c.op != "<=>" && g.below(3) == 0) c.args.push_back(g.number());
    cases.push_back(c);
  }
  // Conversion cases: int of a float, int of a bigint of up to 22 digits (around the 64-bit edge),
  // float of an integer or of a bigint of up to 330 digits (past the double range), bigint of a
  // float or of a string, and round with digit counts -5 to 3.
  for (int i = 0; i < 200; ++i) {
    switch (g.below(6)) {
      case 0: cases.push_back({"int", {g.floating()}, 0}); break;
      case 1: cases.push_back({"int", {g.big(22)}, 0}); break;
      case 2: cases.push_back({"float", {g.below(2) ? g.integer() : g.big(330)}, 0}); break;
      case 3: cases.push_back({"bigint", {g.floating()}, 0}); break;
      case 4: cases.push_back({"bigint", {{'s', g.big().text}}, 0}); break;
      default: cases.push_back({"round", {g.floating(), {'i', std::to_string(static_cast<int>(g.below(9)) - 5)}}, 0}); break;
    }
  }
  // factor over products of small numbers and large primes.
  static const int64_t bigPrimes[] = {65537, 1000003, 999999937, 1000000007, 2147483647,
                                      4294967291LL, 4294967311LL, 3037000493LL, 9223372036854775783LL};
  // Builds a product of 1 to 4 factors, each either 2..1999 or one of bigPrimes. The Python
  // reference trial-divides by exactly those numbers, so its factor list is exact. One case in ten
  // is replaced by 0, 1 or 2 to reach the "nil" branch.
  for (int i = 0; i < 120; ++i) {
    uint64_t n = 1;
    for (int k = 0, parts = 1 + static_cast<int>(g.below(4)); k < parts; ++k) {
      uint64_t f = g.below(3) ? 2 + g.below(1998) : static_cast<uint64_t>(bigPrimes[g.below(9)]);
      // Stops before multiplying once n * f would pass INT64_MAX, so n stays a valid 64-bit
      // operand.
      if (n > static_cast<uint64_t>(INT64_MAX) / f) break;
      n *= f;
    }
    if (g.below(10) == 0) n = g.below(3);
    cases.push_back({"factor", {{'i', std::to_string(n)}}, 0});
  }
  // Large operands: long division and Karatsuba products.
  const char* bigOps[] = {"+", "-", "*", "/", "%"};
  // Dividends reach 1200 digits and divisors 600 or 30, so both long division and large products
  // run.
  for (int i = 0; i < 120; ++i) {
    Case c;
    c.op = bigOps[g.below(5)];
    c.args = {g.big(1200), g.big(g.below(2) ? 600 : 30)};
    cases.push_back(c);
  }
  return cases;
}

// Kind 'i' parses with stoll, 'f' parses the hex text exactly with strtod, 's' makes a string, and
// any other kind becomes a bigint.
Cell* operandCell(const Operand& o) {
  switch (o.kind) {
    case 'i': return newInteger64(std::stoll(o.text));
    case 'f': return newFloat(std::strtod(o.text.c_str(), nullptr));
    case 's': return newString(o.text);
    default: return newBigint(o.text);
  }
}

// Builds the call (op arg ...) as cells and evaluates it with evalProtected. A nonzero code prints
// as "ERR code"; otherwise the value is printed and then deleted. BIGINT is reset to 0 afterwards,
// and a missing built-in returns a message that cannot equal any Python line.
std::string runCase(const Case& c) {
  gSettings.bigint = c.bigint;
  Cell* call = newList();
  Symbol* s = findSymbol(c.op, gGlobal);
  if (!s) return "no such built-in " + c.op;
  appendCell(call, newSymbolCell(s));
  for (const Operand& o : c.args) appendCell(call, operandCell(o));
  Cell* value = nullptr;
  int code = evalProtected(call, &value);
  std::string out;
  if (code) {
    out = "ERR " + std::to_string(code);
  } else {
    out = cellToString(value);
    deleteCell(value);
  }
  deleteCell(call);
  gSettings.bigint = 0;
  return out;
}

// Reference model, one output line per input line of op, BIGINT and kind:text operands. Results
// wrap to 64 bits unless BIGINT is set, division truncates toward zero, and division by zero gives
// ERR 80 while OverflowError gives ERR 73. fmtf prints integral floats with ".0" and others with
// %.16g. Any float operand makes + (first four operands) or the other generic operators (first
// two) use float arithmetic.
const char* kPython = R"PY(
import sys, math
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)
M = 1 << 64
def wrap(v):
    v %= M
    return v - M if v >= 1 << 63 else v
def fits(v): return -(1 << 63) <= v < (1 << 63)
def fmtf(v):
    if math.isnan(v): return "nan"
    if math.isinf(v): return "inf" if v > 0 else "-inf"
    if v == math.floor(v): return "%.1f" % v
    s = "%.16g" % v
    if s.lstrip("-").isdigit(): s += ".0"
    return s
def tofloat(v):
    if isinstance(v, float): return v
    try: return float(v)
    except OverflowError: return math.inf if v > 0 else -math.inf
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q
def fop(op, a, b):
    if op == "+": return a + b
    if op == "-": return a - b
    if op == "*": return a * b
    if op == "/":
        if b == 0:
            if a == 0 or a != a: return math.nan
            return math.copysign(math.inf, a) * math.copysign(1.0, b)
        return a / b
    if op == "%":
        try: return math.fmod(a, b)
        except ValueError: return math.nan
def iop(op, a, b, big):
    if op in ("/", "%") and b == 0: raise ZeroDivisionError
    if op == "+": r = a + b
    elif op == "-": r = a - b
    elif op == "*": r = a * b
    elif op == "/": r = tdiv(a, b)
    else: r = a - tdiv(a, b) * b
    return r if big else wrap(r)
def num(o):
    k, t = o
    if k == "f": return float.fromhex(t)
    return int(t)
def to64(v):
    if isinstance(v, float):
        if v != v: return 0
        if v >= 2.0 ** 63: return (1 << 63) - 1
        if v < -2.0 ** 63: return -(1 << 63)
        return int(v)
    if not fits(v): raise OverflowError
    return v
def cmp(a, b):
    return 0 if a == b else (-1 if a < b else 1)
def solve(op, big, ops):
    vals = [num(o) for o in ops]
    kinds = [o[0] for o in ops]
    if op in ("+", "-", "*", "/", "%"):
        kinds = kinds[:4 if op == "+" else 2]
        if "f" in kinds:
            fs = [tofloat(v) for v in vals]
            if len(fs) == 1:
                x = fs[0]
                return fmtf({"+": x, "-": -x, "*": x, "/": 1.0 / x if x != 0 else math.copysign(math.inf, x), "%": x - math.trunc(x) if math.isfinite(x) else math.nan}[op])
            acc = fs[0]
            for x in fs[1:]: acc = fop(op, acc, x)
            return fmtf(acc)
        if "b" in kinds:
            def tobig(v):
                if isinstance(v, float):
                    if math.isinf(v): raise OverflowError
                    return int(v) if v == v else 0
                return v
            acc = tobig(vals[0])
            if len(vals) == 1: return str(-acc if op == "-" else acc)
            for x in vals[1:]:
                x = tobig(x)
                if op in ("/", "%") and x == 0: return "ERR 80"
                acc = iop(op, acc, x, True)
            return str(acc)
        acc = to64(vals[0])
        if len(vals) == 1:
            if op == "-": return str(-acc if big else wrap(-acc))
            return str(acc)
        try:
            for x in vals[1:]: acc = iop(op, acc, to64(x), big)
        except ZeroDivisionError: return "ERR 80"
        return str(acc)
    if op in ("addI", "subI", "mulI", "divI", "modI"):
        return solve({"addI": "+", "subI": "-", "mulI": "*", "divI": "/", "modI": "%"}[op], big, ops)
    if op in ("&", "|", "^"):
        a, b = vals
        return str({"&": a & b, "|": a | b, "^": a ^ b}[op])
    if op == "~": return str(~vals[0])
    if op in ("<<", ">>", ">>>"):
        a, n = vals[0], vals[1] % 64
        if op == "<<": return str(wrap(a << n))
        if op == ">>": return str(a >> n)
        return str(wrap((a % M) >> n))
    if op in ("add", "sub", "mul", "div", "mod"):
        a, b = (tofloat(v) for v in vals)
        return fmtf(fop({"add": "+", "sub": "-", "mul": "*", "div": "/", "mod": "%"}[op], a, b))
    if op == "<=>":
        a, b = vals
        if any(isinstance(v, float) and v != v for v in vals): return "1"
        return str(cmp(a, b))
    if op in ("<", ">", "<=", ">=", "=", "!="):
        for a, b in zip(vals, vals[1:]):
            if any(isinstance(v, float) and v != v for v in (a, b)):
                return "true" if op == "!=" else "nil"
            c = cmp(a, b)
            ok = {"<": c < 0, ">": c > 0, "<=": c <= 0, ">=": c >= 0, "=": c == 0, "!=": c != 0}[op]
            if not ok: return "nil"
        return "true"
    if op == "int":
        try: return str(to64(vals[0]))
        except OverflowError: return "ERR 73"
    if op == "float": return fmtf(tofloat(vals[0]))
    if op == "bigint":
        v = vals[0]
        if isinstance(v, float):
            if math.isinf(v): return "ERR 73"
            if v != v: return "0"
            return str(int(v))
        return str(v)
    if op == "factor":
        n = vals[0]
        if n < 2: return "nil"
        out = []
        for p in list(range(2, 2000)) + [65537, 1000003, 999999937, 1000000007, 2147483647, 4294967291, 4294967311, 3037000493, 9223372036854775783]:
            while n % p == 0:
                out.append(p)
                n //= p
        if n > 1: out.append(n)
        return "(" + " ".join(str(f) for f in sorted(out)) + ")"
    if op == "round":
        x, d = vals
        if d >= 1:
            p = 10.0 ** min(d, 20)
            if not math.isfinite(x): return fmtf(x)
            return fmtf(math.floor(x / p + 0.5) * p)
        return fmtf(float("%.*f" % (min(-d, 16), x)))
    return "?"
for line in sys.stdin:
    parts = line.rstrip("\n").split("\t")
    op, big = parts[0], int(parts[1])
    ops = [(p[0], p[2:]) for p in parts[2:]]
    try:
        print(solve(op, big, ops))
    except OverflowError:
        print("ERR 73")
)PY";

// Runs a shell command over the given input; false when it could not run.
bool runTool(const std::string& command, const std::string& input, std::vector<std::string>* lines) {
  namespace fs = std::filesystem;
  // The serial number and random_device value give names that differ between calls and between
  // processes sharing the temp directory.
  static int serial = 0;
  std::string stem = "orv_numdiff_" + std::to_string(std::random_device{}()) + "_" + std::to_string(++serial);
  fs::path in = fs::temp_directory_path() / (stem + ".in");
  fs::path out = fs::temp_directory_path() / (stem + ".out");
  // The temporary stream is destroyed at the end of this statement, so the input is flushed and
  // closed before the command reads it.
  std::ofstream(in, std::ios::binary) << input;
  std::string full = command + " < " + in.string() + " > " + out.string();
  // Output lines are collected even when the command fails, and both files are removed either way;
  // only a zero status counts as success.
  int status = std::system(full.c_str());
  std::ifstream result(out, std::ios::binary);
  std::string line;
  while (std::getline(result, line)) lines->push_back(line);
  result.close();
  fs::remove(in);
  fs::remove(out);
  return status == 0;
}

// Gives the form shown in failure messages, for example "(+ i:1 f:0x1p+0) BIGINT=1".
std::string describe(const Case& c) {
  std::string s = "(" + c.op;
  for (const Operand& o : c.args) s += " " + std::string(1, o.kind) + ":" + o.text;
  return s + ") BIGINT=" + std::to_string(c.bigint);
}

class NumberDiffTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initRuntime(); }
};

TEST_F(NumberDiffTest, AgreesWithPython) {
  // The test depends on /usr/bin/python3 existing and goes through ORV_NEED_TOOL when it does not.
  ORV_NEED_TOOL(std::ifstream("/usr/bin/python3").good(), "/usr/bin/python3");
  std::vector<Case> cases = makeCases();
  std::string input;
  // Each case becomes op, BIGINT and kind:text operands separated by tabs; the script takes the
  // kind from the first character and the text after the colon.
  for (const Case& c : cases) {
    input += c.op + "\t" + std::to_string(c.bigint);
    for (const Operand& o : c.args) input += "\t" + std::string(1, o.kind) + ":" + o.text;
    input += "\n";
  }
  std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("orv_numdiff_" + std::to_string(std::random_device{}()) + ".py");
  std::ofstream(script, std::ios::binary) << kPython;
  std::vector<std::string> expected;
  bool ran = runTool("/usr/bin/python3 " + script.string(), input, &expected);
  std::filesystem::remove(script);
  ASSERT_TRUE(ran);
  // Expected line i must belong to case i, so a missing or extra line would misalign every later
  // comparison.
  ASSERT_EQ(expected.size(), cases.size());
  int failures = 0;
  // Reporting stops after 20 mismatches so that one systematic error does not flood the output.
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    std::string got = runCase(cases[i]);
    if (got != expected[i]) {
      ++failures;
      ADD_FAILURE() << describe(cases[i]) << "\n  engine: " << got << "\n  python: " << expected[i];
    }
  }
}

TEST_F(NumberDiffTest, LongDivisionAgreesWithBc) {
  ORV_NEED_TOOL(std::ifstream("/usr/bin/bc").good(), "/usr/bin/bc");
  // The seed differs from makeCases, and dividends reach 900 digits. Divisors are never zero,
  // because digits always starts with 1 to 9. bc at its default scale of 0 gives truncated
  // quotients and matching remainders, and BC_LINE_LENGTH=0 keeps each long result on one line so
  // line counts match.
  Gen g(77);
  std::vector<Case> cases;
  std::string input;
  for (int i = 0; i < 60; ++i) {
    Operand a = g.big(900), b = g.big(g.below(3) ? 400 : 12);
    const char* op = i % 2 ? "%" : "/";
    cases.push_back({op, {a, b}, 0});
    input += a.text + op + b.text + "\n";
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(runTool("BC_LINE_LENGTH=0 /usr/bin/bc -q", input, &lines));
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(runCase(cases[i]), lines[i]) << describe(cases[i]);
}

}  // namespace
}  // namespace orv
