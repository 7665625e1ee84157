/*
 * Implements the numeric, bitwise, increment and comparison built-ins and registers them at
 * startup. The generic operators evaluate their first arguments, rank their kinds with classOf and
 * fold every argument with the highest kind found: 64-bit integer, big integer, float, string
 * concatenation or list append. Held and Cursor keep evaluated values usable while later arguments
 * run code that could replace the variables they came from. Two-integer calls take an inlined path
 * that never builds Held records. Comparisons walk neighbouring pairs through compareValues, and a
 * NaN makes every operator but != false. installArithBuiltins must run before the rows are usable;
 * it maps the main operators to fast opcodes and adds the error texts and built-in rows.
 */
#include "lib/arith.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "core/fast_call.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "lib/bigint.h"
#include "print/printer.h"

namespace orv {

// ---------------------------------------------------------------- conversions

int64_t doubleToInt64(double d) {
  // Only NaN differs from itself, and NaN maps to 0. 2^63 is exact as a double, so values at or
  // above it saturate to INT64_MAX and values below -2^63 saturate to INT64_MIN; -2^63 itself
  // converts exactly.
  if (d != d) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  // Truncates toward zero: -2.7 gives -2.
  return static_cast<int64_t>(d);
}

// Machine integers are read directly and floats go through doubleToInt64. A big integer is
// accepted only when it fits in 64 bits, else E_NUMBER_OVERFLOWS is raised with culprit; any other
// kind raises E_VALUE_EXPECTED.
int64_t valueToInt64(const Cell* v, Cell* culprit) {
  switch (v->type) {
    case T_INT:
    case T_INT64: return v->contents.i;
    case T_FLOAT: return doubleToInt64(v->contents.f);
    case T_BIGINT: {
      int64_t r;
      if (bigintCellToInt64(v, &r)) return r;
      raiseError(E_NUMBER_OVERFLOWS, culprit);
    }
    default: raiseError(E_VALUE_EXPECTED, culprit);
  }
}

double valueToDouble(const Cell* v, Cell* culprit) {
  switch (v->type) {
    case T_INT:
    case T_INT64: return static_cast<double>(v->contents.i);
    case T_FLOAT: return v->contents.f;
    case T_BIGINT: return bigintCellToDouble(v);
    default: raiseError(E_VALUE_EXPECTED, culprit);
  }
}

// Evaluates one argument and returns the next argument cell, so callers walk an argument list one
// value at a time; the argument expression itself is the culprit in errors.
Cell* readInt64(Cell* arg, int64_t* out) {
  Cell* v;
  Cell* next = argValue(arg, &v);
  *out = valueToInt64(v, arg);
  return next;
}

Cell* readDouble(Cell* arg, double* out) {
  Cell* v;
  Cell* next = argValue(arg, &v);
  *out = valueToDouble(v, arg);
  return next;
}

// Linear scan of builtinRows by name; nullptr when no row matches. delegate caches its results.
PrimFn findBuiltin(const char* name) {
  for (const BuiltinRow& row : builtinRows())
    if (std::strcmp(row.name, name) == 0) return row.fn;
  return nullptr;
}

// ---------------------------------------------------------------- random

namespace {
// State of the linear congruential generator; seedRandom replaces it, and unseeded it starts at 1.
uint32_t gRandomState = 1;
}

int nextRandom() {
  // Unsigned arithmetic wraps modulo 2^32; the result keeps bits 16 to 30 of the new state, so it
  // lies in 0..32767.
  gRandomState = gRandomState * 1103515245u + 12345u;
  return static_cast<int>((gRandomState >> 16) & 0x7FFF);
}

void seedRandom(uint32_t seed) { gRandomState = seed; }

int scaledRandom() {
  int r;
  // Draws again on 32767, so results lie in 0..32766.
  do r = nextRandom(); while (r == 32767);
  return r;
}

// ---------------------------------------------------------------- numeric order

namespace {

// NaN sorts after every number and equal to another NaN, giving a total order: cmpDoubles(NaN,
// 1.0) is 1.
int cmpDoubles(double x, double y) {
  bool nx = x != x, ny = y != y;
  if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Exact comparison of an integer with a double.
int cmpInt64Double(int64_t i, double d) {
  // A NaN counts as above the integer. A double at or above 2^63 exceeds every int64 and one below
  // -2^63 is under every int64.
  if (d != d) return -1;
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  int64_t t = static_cast<int64_t>(d);
  // Integer parts decide first; when they match the fraction settles it: i=3, d=3.5 gives frac 0.5
  // and -1; i=-3, d=-3.5 gives frac -0.5 and 1.
  if (i != t) return i < t ? -1 : 1;
  double frac = d - static_cast<double>(t);
  return frac > 0 ? -1 : (frac < 0 ? 1 : 0);
}

// A big integer that fits is compared as an int64. One that does not fit lies outside ±2^63, so
// infinities and any double of smaller magnitude are decided by signs alone; only large finite
// doubles need a full big-integer comparison.
int cmpBigDouble(const Cell* big, double d) {
  if (d != d) return -1;
  int64_t i;
  if (bigintCellToInt64(big, &i)) return cmpInt64Double(i, d);
  int s = bigintCellSign(big);
  if (std::isinf(d)) return d > 0 ? -1 : 1;
  if (std::fabs(d) < 9223372036854775808.0) return s;
  return bigCompare(bigFromCell(big), bigFromDouble(d));
}

// A big integer outside the int64 range is beyond every int64 v, so its sign alone gives the
// order.
int cmpBigInt64(const Cell* big, int64_t v) {
  int64_t i;
  if (bigintCellToInt64(big, &i)) return i < v ? -1 : (i > v ? 1 : 0);
  return bigintCellSign(big);
}

}  // namespace

// Floats win over big integers, which win over machine integers. When only a is a float the call
// swaps the operands and negates, so the following lines see the float only as b.
int compareNumbers(const Cell* a, const Cell* b) {
  uint32_t ta = a->type, tb = b->type;
  if (ta == T_FLOAT || tb == T_FLOAT) {
    if (ta == T_FLOAT && tb == T_FLOAT) return cmpDoubles(a->contents.f, b->contents.f);
    if (ta == T_FLOAT) return -compareNumbers(b, a);
    if (tb == T_BIGINT) return 0;  // unreachable: b is the float
    if (ta == T_BIGINT) return cmpBigDouble(a, b->contents.f);
    return cmpInt64Double(a->contents.i, b->contents.f);
  }
  if (ta == T_BIGINT || tb == T_BIGINT) {
    if (ta == T_BIGINT && tb == T_BIGINT) return compareBigintCells(a, b);
    if (ta == T_BIGINT) return cmpBigInt64(a, b->contents.i);
    return -cmpBigInt64(b, a->contents.i);
  }
  int64_t x = a->contents.i, y = b->contents.i;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------- argument holding

namespace {

// An evaluated argument kept valid while later arguments run code that
// might replace the variable it came from.
struct Held {
  // Value in use: the evaluated cell, the snapshot or the owned copy.
  Cell* v = nullptr;
  // Argument expression the value came from, named in error reports.
  Cell* expr = nullptr;
  // Bitwise copy for values without side memory; v may point here, so a Held must not move while v
  // is in use.
  Cell snap;
  // Deep copy owned by this record; reset frees it, and delegate can release it into its argument
  // list.
  OwnedCell own;
  void reset() {
    if (own.c) deleteCell(own.release());
    v = nullptr;
  }
};

// True when evaluating this argument expression can run code.
inline bool runsCode(const Cell* e) {
  // Calls, dynamic symbols and backquote or comma forms count as able to run code; plain symbols
  // and literals do not.
  uint32_t t = e->type;
  return t == T_LIST || t == T_DYNSYM || t == T_BACKQUOTE || t == T_COMMA || t == T_COMMAAT;
}

// Checks every remaining argument, not just the next one.
bool anyRunsCode(const Cell* arg) {
  for (; arg != gNil; arg = arg->next)
    if (runsCode(arg)) return true;
  return false;
}

// Evaluates *arg into h and advances *arg.
// Keeps a value read in place valid while later arguments run code: a
// snapshot of a value without side memory, a copy of any other.
void keepHeld(Held& h) {
  // Temporary values are left as they are; only values read in place are protected.
  if (isTemporary(h.v)) return;
  uint32_t t = h.v->type;
  if ((isNumber(h.v) && t != T_BIGINT) || t == T_NIL || t == T_TRUE || t == T_UNDEFINED ||
      t == T_SYMBOL || t == T_PRIMITIVE) {
    std::memcpy(&h.snap, h.v, sizeof(Cell));
    h.v = &h.snap;
  } else {
    h.own.c = copyCell(h.v);
    h.v = h.own.c;
  }
}

// Records the expression before argEvaluated advances arg. laterCode says whether arguments still
// to come can run code, and only then is the value snapshotted or copied.
void evalHeld(Cell*& arg, Held& h, bool laterCode) {
  h.expr = arg;
  arg = argEvaluated(arg, &h.v);
  if (laterCode) keepHeld(h);
}

// Ranks kinds for the generic operators: 0 for machine integers and other kinds, 1 big integer, 2
// float, 3 string, 4 list. The highest rank among the inspected arguments picks the fold, so 1 and
// 2.5 fold as floats and "a" with 2.5 concatenates.
int classOf(const Cell* v) {
  switch (v->type) {
    case T_BIGINT: return 1;
    case T_FLOAT: return 2;
    case T_STRING: return 3;
    default: return isList(v) ? 4 : 0;
  }
}

// Values first from held arguments, then by evaluating the rest.
struct Cursor {
  Held* held;
  int count;
  int pos;
  Cell* rest;
  // True while held values remain unread or unevaluated arguments remain.
  bool more() const { return pos < count || rest != gNil; }
  // Held values come first; later ones are evaluated on demand and are not held, so each must be
  // used before the next is evaluated. e receives the expression for error reports.
  void next(const Cell** v, Cell** e) {
    if (pos < count) {
      *v = held[pos].v;
      *e = held[pos].expr;
      ++pos;
      return;
    }
    Cell* val;
    *e = rest;
    rest = argEvaluated(rest, &val);
    *v = val;
  }
};

// The first five FOp members follow this order, and genericHeld maps between them by index.
enum Op { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD };

inline bool bigintMode() { return gSettings.bigint != 0; }

// Division by zero is checked by callers before they reach here.
BigNum bigStep(Op op, const BigNum& a, const BigNum& b) {
  switch (op) {
    case OP_ADD: return bigAdd(a, b);
    case OP_SUB: return bigSub(a, b);
    case OP_MUL: return bigMul(a, b);
    case OP_DIV: { BigNum q; bigDivMod(a, b, &q, nullptr); return q; }
    case OP_MOD: { BigNum r; bigDivMod(a, b, nullptr, &r); return r; }
  }
  return a;
}

// 64-bit integer fold; wraps in two's complement, or continues with big
// integers from the first overflowing step when BIGINT is set.
Cell* intFold(Op op, Cursor& cur) {
  const Cell* v;
  Cell* e;
  cur.next(&v, &e);
  int64_t acc = valueToInt64(v, e);
  // One argument: subtraction negates it and the other operators return it. Negating INT64_MIN
  // gives the big integer 2^63 in bigint mode and wraps back to INT64_MIN otherwise.
  if (!cur.more()) {
    if (op == OP_SUB) {
      if (acc == INT64_MIN && bigintMode()) return bigNarrow(bigSub(BigNum{}, bigFromInt64(acc)));
      return newInteger64(static_cast<int64_t>(0 - static_cast<uint64_t>(acc)));
    }
    return newInteger64(acc);
  }
  // Once set, every later step runs on bacc.
  bool big = false;
  BigNum bacc;
  while (cur.more()) {
    cur.next(&v, &e);
    int64_t x = valueToInt64(v, e);
    if (big) {
      bacc = bigStep(op, bacc, bigFromInt64(x));
      continue;
    }
    int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case OP_ADD: overflow = __builtin_add_overflow(acc, x, &r); break;
      case OP_SUB: overflow = __builtin_sub_overflow(acc, x, &r); break;
      case OP_MUL: overflow = __builtin_mul_overflow(acc, x, &r); break;
      case OP_DIV:
        if (x == 0) raiseError(E_DIVISION_BY_ZERO, e);
        // Dividing INT64_MIN by -1 overflows in C++, so division by -1 is done as 0 - acc with an
        // overflow check.
        if (x == -1) overflow = __builtin_sub_overflow(int64_t(0), acc, &r);
        else r = acc / x;
        break;
      case OP_MOD:
        if (x == 0) raiseError(E_DIVISION_BY_ZERO, e);
        // INT64_MIN % -1 is undefined in C++, so remainder by -1 is taken as 0 directly.
        r = x == -1 ? 0 : acc % x;
        break;
    }
    // Without bigint mode the wrapped result in r is kept: INT64_MAX + 1 gives INT64_MIN. With it,
    // the overflowing step is redone exactly on big integers.
    if (overflow && bigintMode()) {
      big = true;
      bacc = bigStep(op, bigFromInt64(acc), bigFromInt64(x));
      continue;
    }
    acc = r;
  }
  return big ? bigNarrow(bacc) : newInteger64(acc);
}

Cell* bigFold(Op op, Cursor& cur) {
  // Exactly two held values and nothing further: the big operand is swapped into a, and when
  // bigintCellMulSmall returns null the general path below runs.
  if (op == OP_MUL && cur.count == 2 && cur.pos == 0 && cur.rest == gNil) {
    // A big integer times a machine integer, without the working form.
    const Cell* a = cur.held[0].v;
    const Cell* b = cur.held[1].v;
    if (a->type != T_BIGINT) std::swap(a, b);
    if (a->type == T_BIGINT && (b->type == T_INT || b->type == T_INT64))
      if (Cell* r = bigintCellMulSmall(a, b->contents.i)) return r;
  }
  const Cell* v;
  Cell* e;
  cur.next(&v, &e);
  BigNum acc = bigFromValue(v, e);
  if (!cur.more()) {
    if (op == OP_SUB) acc = bigSub(BigNum{}, acc);
    return bigNarrow(acc);
  }
  while (cur.more()) {
    cur.next(&v, &e);
    BigNum x = bigFromValue(v, e);
    // The zero test runs before bigStep, so division by zero always raises here.
    if ((op == OP_DIV || op == OP_MOD) && x.isZero()) raiseError(E_DIVISION_BY_ZERO, e);
    acc = bigStep(op, acc, x);
  }
  return bigNarrow(acc);
}

enum FOp { F_ADD, F_SUB, F_MUL, F_DIV, F_MOD, F_POW, F_MAX, F_MIN };

// One-argument float results: (- x) is -x, (/ x) is 1/x, (% x) keeps the fraction with its sign
// (2.75 gives 0.75, -2.75 gives -0.75), (pow x) is x*x, and the other operators return x.
double floatOne(FOp op, double x) {
  switch (op) {
    case F_SUB: return -x;
    case F_DIV: return 1.0 / x;
    case F_MOD: return x - std::trunc(x);
    case F_POW: return x * x;
    default: return x;
  }
}

double floatStep(FOp op, double a, double b) {
  switch (op) {
    case F_ADD: return a + b;
    case F_SUB: return a - b;
    case F_MUL: return a * b;
    case F_DIV: return a / b;
    case F_MOD: return std::fmod(a, b);
    case F_POW: return std::pow(a, b);
    // Comparisons with NaN are false, so a NaN b is passed over and a NaN a is kept.
    case F_MAX: return b > a ? b : a;
    case F_MIN: return b < a ? b : a;
  }
  return a;
}

Cell* floatFold(FOp op, Cursor& cur) {
  const Cell* v;
  Cell* e;
  cur.next(&v, &e);
  double acc = valueToDouble(v, e);
  if (!cur.more()) return newFloat(floatOne(op, acc));
  while (cur.more()) {
    cur.next(&v, &e);
    acc = floatStep(op, acc, valueToDouble(v, e));
  }
  return newFloat(acc);
}

// Hands the evaluated values (quoted) and the remaining argument expressions
// to another built-in, so nothing is evaluated twice.
Cell* delegate(const char* name, Held* held, int count, Cell* rest) {
  // Each of the two targets is looked up once and the pointer cached; any name but "string" uses
  // the append slot.
  static PrimFn stringFn = nullptr, appendFn = nullptr;
  bool isString = std::strcmp(name, "string") == 0;
  PrimFn& fn = isString ? stringFn : appendFn;
  if (!fn) fn = findBuiltin(name);
  // Without a string built-in the values are printed one after another into a new string; without
  // the append built-in an error is raised.
  if (!fn) {
    if (!isString) raiseError(E_VALUE_EXPECTED, held[0].expr);
    std::string text;
    Cursor cur{held, count, 0, rest};
    while (cur.more()) {
      const Cell* v;
      Cell* e;
      cur.next(&v, &e);
      printCell(text, v, false);
    }
    return newString(text);
  }
  OwnedCell list(newList());
  for (int i = 0; i < count; ++i) {
    // Values travel quoted, so the target's own evaluation yields them without running their code
    // again; owned copies move into the list and the others are copied.
    Cell* v = held[i].own.c ? held[i].own.release() : copyCell(held[i].v);
    appendCell(list.get(), newCellWith(T_QUOTE, v));
  }
  // Unevaluated arguments are copied as expressions, and the target evaluates them itself.
  for (; rest != gNil; rest = rest->next) appendCell(list.get(), copyCell(rest));
  Cell* r = fn(list.get()->contents.first);
  return ownedCallResult(r);
}

inline bool isIntCell(const Cell* v) { return v->type == T_INT || v->type == T_INT64; }

// One step of 64-bit integer arithmetic; false when it overflowed.
inline bool intStep(Op op, int64_t a, int64_t b, int64_t* r, Cell* e) {
  switch (op) {
    case OP_ADD: return !__builtin_add_overflow(a, b, r);
    case OP_SUB: return !__builtin_sub_overflow(a, b, r);
    case OP_MUL: return !__builtin_mul_overflow(a, b, r);
    case OP_DIV:
      if (b == 0) raiseError(E_DIVISION_BY_ZERO, e);
      if (b == -1) return !__builtin_sub_overflow(int64_t(0), a, r);
      *r = a / b;
      return true;
    case OP_MOD:
      if (b == 0) raiseError(E_DIVISION_BY_ZERO, e);
      *r = b == -1 ? 0 : a % b;
      return true;
  }
  return true;
}

// Declared ahead because the out-of-line helpers below call it.
Cell* genericHeld(Held* held, int n, int cls, Cell* arg, Op op);

// The cell for an integer result of two arguments: a temporary argument on
// top of the result stack (b, or a when b is no temporary: a stayed valid
// then) becomes the result instead of a new cell.
inline Cell* integerResult(int64_t r, const Cell* a, const Cell* b) {
  if (Cell* top = takeTemporaryOf(a, b)) {
    // Reused only for a plain integer cell with no index and the number prototype; any other
    // temporary goes back through returnTemporary and a new cell is made.
    if (isIntCell(top) && top->index == nullptr && top->proto == gNumber) {
      top->type = T_INT64;
      top->contents.i = r;
      top->next = gNil;
      return top;
    }
    returnTemporary(top);
  }
  return newInteger64(r);
}

// An integer cell on the machine stack, standing for a value read earlier.
void integerStandIn(Cell& c, uint32_t type, int64_t value) {
  // Zeroed first so that every field not set below is zero; the cell lives in the caller's frame
  // and is valid only there.
  std::memset(&c, 0, sizeof(Cell));
  c.type = type;
  c.contents.i = value;
  c.aux.last = gNil;
  c.next = gNil;
  c.proto = gNumber;
}

// Two arguments, the first an integer and the second not.
[[gnu::noinline]] Cell* integerThenOther(Cell* args, Op op, uint32_t firstType, int64_t first, Cell* b) {
  // The first value is rebuilt from its kind and value because its cell may have been freed; b
  // needs no holding since nothing runs after it.
  Held held[2];
  held[0].expr = args;
  integerStandIn(held[0].snap, firstType, first);
  held[0].v = &held[0].snap;
  held[1].expr = args->next;
  held[1].v = b;
  return genericHeld(held, 2, std::max(classOf(held[0].v), classOf(b)), gNil, op);
}

// Two arguments, the first (evaluated to a) not an integer.
[[gnu::noinline]] Cell* otherFirst(Cell* args, Op op, Cell* a) {
  Held held[2];
  Cell* arg = args;
  held[0].expr = arg;
  held[0].v = a;
  arg = arg->next;
  if (runsCode(arg)) keepHeld(held[0]);  // the second may reassign the first's variable
  // Not kept: no argument is evaluated after the second.
  evalHeld(arg, held[1], false);
  return genericHeld(held, 2, std::max(classOf(held[0].v), classOf(held[1].v)), gNil, op);
}

[[gnu::noinline]] Cell* otherCount(Cell* args, Op op) {
  // Addition looks at up to four arguments before choosing a kind, the others at two. Later
  // arguments fold with that kind, so (+ 1 2 3 4 "a") folds as integers and raises
  // E_VALUE_EXPECTED at "a".
  const int inspect = op == OP_ADD ? 4 : 2;
  Held held[4];
  int n = 0, cls = 0;
  // Computed once over all arguments; each held value except the last is then protected when any
  // argument can run code.
  bool code = anyRunsCode(args);
  Cell* arg = args;
  while (n < inspect && arg != gNil) {
    evalHeld(arg, held[n], code && arg->next != gNil);
    cls = std::max(cls, classOf(held[n].v));
    ++n;
  }
  return genericHeld(held, n, cls, arg, op);
}

// Redoes an overflowing two-integer step exactly on big integers.
[[gnu::noinline]] Cell* bigResult(Op op, int64_t a, int64_t b) {
  return bigNarrow(bigStep(op, bigFromInt64(a), bigFromInt64(b)));
}

// + - * / % : the kind is chosen from the first arguments.
[[gnu::always_inline]] inline Cell* genericOp(Cell* args, Op op) {
  // Two integers: the common case, computed without the general machinery.
  if (args == gNil || args->next == gNil || args->next->next != gNil) return otherCount(args, op);
  // Exactly two arguments reach this point.
  Cell* a = evaluateArg(args);
  if (!isIntCell(a)) return otherFirst(args, op, a);
  // Only the integer is kept: evaluating the second argument may free a.
  const uint32_t firstType = a->type;
  const int64_t first = a->contents.i;
  Cell* b = evaluateArg(args->next);
  if (!isIntCell(b)) return integerThenOther(args, op, firstType, first, b);
  int64_t r;
  // Without bigint mode an overflow keeps the wrapped value in r.
  if (intStep(op, first, b->contents.i, &r, args->next) || !bigintMode()) return integerResult(r, a, b);
  return bigResult(op, first, b->contents.i);
}

// The rest of a generic operation once the first arguments are evaluated.
Cell* genericHeld(Held* held, int n, int cls, Cell* arg, Op op) {
  // n is 0 only for an empty argument list: (+) is 0, (*) is 1, and the other operators raise.
  if (n == 0) {
    if (op == OP_ADD) return newInteger64(0);
    if (op == OP_MUL) return newInteger64(1);
    raiseError(E_VALUE_EXPECTED);
  }
  // Only addition concatenates or appends; a string or list with another operator falls through to
  // intFold, where valueToInt64 raises.
  if (op == OP_ADD && cls == 3) return delegate("string", held, n, arg);
  if (op == OP_ADD && cls == 4) return delegate("append", held, n, arg);
  Cursor cur{held, n, 0, arg};
  if (cls == 2) {
    static const FOp fops[] = {F_ADD, F_SUB, F_MUL, F_DIV, F_MOD};
    return floatFold(fops[op], cur);
  }
  if (cls == 1) return bigFold(op, cur);
  return intFold(op, cur);
}

// Every argument is evaluated by the cursor and read as int64 with no kind choice: floats truncate
// and big integers must fit.
Cell* intOnly(Cell* args, Op op) {
  if (args == gNil) {
    if (op == OP_ADD) return newInteger64(0);
    if (op == OP_MUL) return newInteger64(1);
    raiseError(E_VALUE_EXPECTED);
  }
  Cursor cur{nullptr, 0, 0, args};
  return intFold(op, cur);
}

// Unlike intOnly, an empty call to any operator but add or mul raises E_MISSING_ARGUMENT.
Cell* floatOnly(Cell* args, FOp op) {
  if (args == gNil) {
    if (op == F_ADD) return newFloat(0.0);
    if (op == F_MUL) return newFloat(1.0);
    raiseError(E_MISSING_ARGUMENT);
  }
  Cursor cur{nullptr, 0, 0, args};
  return floatFold(op, cur);
}

enum BitOp { B_AND, B_OR, B_XOR, B_SHL, B_SAR, B_SHR };

// With one argument, the shifts move by 1 and and, or and xor return x.
Cell* bitOp(Cell* args, BitOp op) {
  if (args == gNil) raiseError(E_VALUE_EXPECTED);
  int64_t x;
  Cell* arg = readInt64(args, &x);
  uint64_t acc = static_cast<uint64_t>(x);
  if (arg == gNil) {
    switch (op) {
      case B_SHL: acc <<= 1; break;
      case B_SAR: acc = static_cast<uint64_t>(x >> 1); break;
      case B_SHR: acc >>= 1; break;
      default: break;
    }
    return newInteger64(static_cast<int64_t>(acc));
  }
  while (arg != gNil) {
    arg = readInt64(arg, &x);
    // Shift counts are masked to 0..63: 65 shifts by 1 and -1 by 63.
    unsigned n = static_cast<unsigned>(x) & 63;
    switch (op) {
      case B_AND: acc &= static_cast<uint64_t>(x); break;
      case B_OR: acc |= static_cast<uint64_t>(x); break;
      case B_XOR: acc ^= static_cast<uint64_t>(x); break;
      case B_SHL: acc <<= n; break;
      // The signed shift copies the sign bit; B_SHR shifts zeros in.
      case B_SAR: acc = static_cast<uint64_t>(static_cast<int64_t>(acc) >> n); break;
      case B_SHR: acc >>= n; break;
    }
  }
  return newInteger64(static_cast<int64_t>(acc));
}

// ---------------------------------------------------------------- increment

// Stores a number into a place cell, keeping its position in its list.
void storeNumber(Cell* place, Cell* value) {
  // Moves the number's fields into place but leaves place->next alone, so the cell keeps its
  // position in its list.
  releaseCellContents(place);
  place->type = value->type;
  place->aux = value->aux;
  place->contents = value->contents;
  place->proto = value->proto;
  // Resetting value's kind stops deleteCell from freeing contents that now belong to place.
  value->type = T_INT64;   // the contents moved
  value->contents.i = 0;
  deleteCell(value);
}

Cell* increment(Cell* args, int dir, bool floatOnly) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* expr = args;
  Cell* place = evaluate(expr);
  // Read straight after evaluating the place, before any other code can change it.
  Symbol* owner = gLastSymbol;
  bool symbolPlace = expr->type == T_SYMBOL || expr->type == T_DYNSYM;
  // Any expression that is not a symbol, call or quasi-quote form counts as a literal: the result
  // is returned and nothing is stored.
  bool literal = !symbolPlace && expr->type != T_LIST && expr->type != T_COMMA &&
                 expr->type != T_COMMAAT && expr->type != T_BACKQUOTE;
  // The shared nil and true cells are accepted only as a symbol's value; the result is then bound
  // with setSymbolValue rather than written into them.
  if ((place == gNil || place == gTrue) && !(symbolPlace && owner)) raiseError(E_INVALID_PARAMETER, expr);
  if (!literal && owner && (symbolPlace || !isTemporary(place))) checkWritable(owner);

  // Read the place's value now: evaluating the step may replace it.
  uint32_t pt = place->type;
  bool pFloat = pt == T_FLOAT, pBig = pt == T_BIGINT;
  int64_t pi = 0;
  double pf = 0;
  BigNum pb;
  // Nil and undefined count as 0: (++ x) with x nil binds x to 1.
  if (pt == T_NIL || pt == T_UNDEFINED) {
    // counts as 0
  } else if (pFloat) {
    pf = place->contents.f;
  } else if (pBig) {
    pb = bigFromCell(place);
  } else if (!floatOnly && classOf(place) >= 3) {
    raiseError(E_VALUE_EXPECTED, expr);
  } else if (floatOnly) {
    pf = valueToDouble(place, expr);
  } else {
    pi = valueToInt64(place, expr);
  }

  Cell* stepExpr = args->next;
  Cell* step = nullptr;
  if (stepExpr != gNil) argEvaluated(stepExpr, &step);
  // Re-read because evaluating the step may have rebound the symbol.
  if (symbolPlace && owner) place = owner->value;

  // inc and dec always use floats; ++ and -- use them when the place or the step is a float.
  bool useFloat = floatOnly || pFloat || (step && step->type == T_FLOAT);
  Cell* result;
  if (useFloat) {
    if (pBig) pf = bigToDouble(pb);
    else if (!floatOnly && !pFloat) pf = static_cast<double>(pi);
    double s = step ? valueToDouble(step, stepExpr) : 1.0;
    double r = pf + s * dir;
    // A float place is updated in place and the caller gets a fresh cell.
    if (!literal && place->type == T_FLOAT) {
      place->contents.f = r;
      return newFloat(r);
    }
    result = newFloat(r);
  } else if (bigintMode() && (pBig || (step && step->type == T_BIGINT))) {
    if (step && step->type == T_STRING) raiseError(E_VALUE_EXPECTED, stepExpr);
    BigNum s = step ? bigFromValue(step, stepExpr) : bigFromInt64(1);
    if (!pBig) pb = bigFromInt64(pi);
    result = bigToCell(dir > 0 ? bigAdd(pb, s) : bigSub(pb, s));
  } else {
    // Outside bigint mode a big place must fit in int64.
    if (pBig && !bigFitsInt64(pb, &pi)) raiseError(E_NUMBER_OVERFLOWS, expr);
    int64_t s = step ? valueToInt64(step, stepExpr) : 1;
    int64_t r;
    bool overflow = dir > 0 ? __builtin_add_overflow(pi, s, &r) : __builtin_sub_overflow(pi, s, &r);
    // Without bigint mode the wrapped value is stored: INT64_MAX plus 1 gives INT64_MIN.
    if (overflow && bigintMode()) {
      BigNum a = bigFromInt64(pi), b = bigFromInt64(s);
      result = bigToCell(dir > 0 ? bigAdd(a, b) : bigSub(a, b));
    } else {
      // An int64 place is updated in place; other places go through storeNumber below.
      if (!literal && place->type == T_INT64) {
        place->contents.i = r;
        return newInteger64(r);
      }
      result = newInteger64(r);
    }
  }
  if (literal) return result;
  if (place == gNil || place == gTrue) {
    setSymbolValue(owner, result);
    return copyCell(owner->value);
  }
  storeNumber(place, result);
  return copyCell(place);
}

// ---------------------------------------------------------------- comparison

enum CmpOp { C_LT, C_GT, C_LE, C_GE, C_EQ, C_NE };

// Turns a three-way result (negative, zero, positive) into the operator's truth.
inline bool holds(CmpOp op, int c) {
  switch (op) {
    case C_LT: return c < 0;
    case C_GT: return c > 0;
    case C_LE: return c <= 0;
    case C_GE: return c >= 0;
    case C_EQ: return c == 0;
    case C_NE: return c != 0;
  }
  return false;
}

// A default of the value's own kind for one-argument comparisons; false
// when the kind has none.
bool defaultFor(const Cell* v, Cell* out) {
  // Numbers are compared with 0, strings with an empty string and lists with an empty list: (< 5)
  // compares 5 with 0 and gives nil.
  std::memset(out, 0, sizeof(Cell));
  out->next = gNil;
  if (isNumber(v)) {
    out->type = T_INT64;
    return true;
  }
  if (isString(v)) {
    static char empty[1] = {0};
    out->type = T_STRING;
    out->contents.str = empty;
    out->aux.size = 1;
    return true;
  }
  if (isList(v)) {
    out->type = T_LIST;
    out->contents.first = gNil;
    out->aux.last = gNil;
    return true;
  }
  return false;
}

// Two arguments, the first (evaluated to a) not an integer.
[[gnu::noinline]] Cell* otherFirstCompared(Cell* args, CmpOp op, Cell* a) {
  Held h[2];
  h[0].v = a;
  Cell* arg = args->next;
  if (runsCode(arg)) keepHeld(h[0]);  // the second may reassign the first's variable
  evalHeld(arg, h[1], false);
  if (isNaNCell(h[0].v) || isNaNCell(h[1].v)) return op == C_NE ? gTrue : gNil;
  return holds(op, compareValues(h[0].v, h[1].v)) ? gTrue : gNil;
}

// Two arguments, the first an integer (kept by kind and value: evaluating
// the second may have freed its cell) and the second not.
[[gnu::noinline]] Cell* integerThenOtherCompared(CmpOp op, uint32_t firstType, int64_t x, Cell* b) {
  Cell first;
  integerStandIn(first, firstType, x);
  if (isNaNCell(b)) return op == C_NE ? gTrue : gNil;
  return holds(op, compareValues(&first, b)) ? gTrue : gNil;
}

// Handles one argument or three or more. The two Held slots alternate between the previous and the
// new value, and reset frees the old copy before reuse. The chain stops at the first failing pair
// without evaluating further arguments: (< 1 3 2) fails at 3 < 2. Only neighbours are compared, so
// (!= 1 2 1) is true.
[[gnu::noinline]] Cell* compareMany(Cell* args, CmpOp op) {
  Held h[2];
  int cur = 0;
  Cell* arg = args;
  // The value is protected only when the next argument can run code.
  evalHeld(arg, h[0], arg->next != gNil && runsCode(arg->next));
  if (arg == gNil) {
    Cell def;
    // A single value of a kind without a default compares as true.
    if (!defaultFor(h[0].v, &def)) return gTrue;
    if (isNaNCell(h[0].v)) return op == C_NE ? gTrue : gNil;
    return holds(op, compareValues(h[0].v, &def)) ? gTrue : gNil;
  }
  while (arg != gNil) {
    int other = cur ^ 1;
    h[other].reset();
    evalHeld(arg, h[other], arg->next != gNil && runsCode(arg->next));
    const Cell* a = h[cur].v;
    const Cell* b = h[other].v;
    if (isNaNCell(a) || isNaNCell(b)) return op == C_NE ? gTrue : gNil;
    if (!holds(op, compareValues(a, b))) return gNil;
    cur = other;
  }
  return gTrue;
}

[[gnu::always_inline]] inline Cell* compareChain(Cell* args, CmpOp op) {
  // No arguments is true.
  if (args == gNil) return gTrue;
  // One argument, or three and more, goes through compareMany.
  if (args->next == gNil || args->next->next != gNil) return compareMany(args, op);
  // Two integers: compared directly.
  Cell* a = evaluateArg(args);
  if (!isIntCell(a)) return otherFirstCompared(args, op, a);
  const uint32_t firstType = a->type;
  const int64_t x = a->contents.i;
  Cell* b = evaluateArg(args->next);
  if (isIntCell(b)) return holds(op, x < b->contents.i ? -1 : x > b->contents.i ? 1 : 0) ? gTrue : gNil;
  return integerThenOtherCompared(op, firstType, x, b);
}

// ---------------------------------------------------------------- built-ins

Cell* p_add(Cell* a) { return genericOp(a, OP_ADD); }
Cell* p_sub(Cell* a) { return genericOp(a, OP_SUB); }
Cell* p_mul(Cell* a) { return genericOp(a, OP_MUL); }
Cell* p_div(Cell* a) { return genericOp(a, OP_DIV); }
Cell* p_mod(Cell* a) { return genericOp(a, OP_MOD); }

// Strict 64-bit folds with no kind selection.
Cell* p_addI(Cell* a) { return intOnly(a, OP_ADD); }
Cell* p_subI(Cell* a) { return intOnly(a, OP_SUB); }
Cell* p_mulI(Cell* a) { return intOnly(a, OP_MUL); }
Cell* p_divI(Cell* a) { return intOnly(a, OP_DIV); }
Cell* p_modI(Cell* a) { return intOnly(a, OP_MOD); }

// Float folds: every argument is converted with valueToDouble.
Cell* p_fadd(Cell* a) { return floatOnly(a, F_ADD); }
Cell* p_fsub(Cell* a) { return floatOnly(a, F_SUB); }
Cell* p_fmul(Cell* a) { return floatOnly(a, F_MUL); }
Cell* p_fdiv(Cell* a) { return floatOnly(a, F_DIV); }
Cell* p_fmod(Cell* a) { return floatOnly(a, F_MOD); }
Cell* p_pow(Cell* a) { return floatOnly(a, F_POW); }
Cell* p_max(Cell* a) { return floatOnly(a, F_MAX); }
Cell* p_min(Cell* a) { return floatOnly(a, F_MIN); }

Cell* p_and(Cell* a) { return bitOp(a, B_AND); }
Cell* p_or(Cell* a) { return bitOp(a, B_OR); }
Cell* p_xor(Cell* a) { return bitOp(a, B_XOR); }
Cell* p_shl(Cell* a) { return bitOp(a, B_SHL); }
Cell* p_sar(Cell* a) { return bitOp(a, B_SAR); }
Cell* p_shr(Cell* a) { return bitOp(a, B_SHR); }

Cell* p_not(Cell* a) {
  if (a == gNil) raiseError(E_VALUE_EXPECTED);
  int64_t x;
  // Only the first argument is read.
  readInt64(a, &x);
  return newInteger64(static_cast<int64_t>(~static_cast<uint64_t>(x)));
}

// inc and dec always produce floats; ++ and -- keep the integer or big-integer kind where they
// can.
Cell* p_inc(Cell* a) { return increment(a, 1, true); }
Cell* p_dec(Cell* a) { return increment(a, -1, true); }
Cell* p_plusplus(Cell* a) { return increment(a, 1, false); }
Cell* p_minusminus(Cell* a) { return increment(a, -1, false); }

Cell* p_lt(Cell* a) { return compareChain(a, C_LT); }
Cell* p_gt(Cell* a) { return compareChain(a, C_GT); }
Cell* p_le(Cell* a) { return compareChain(a, C_LE); }
Cell* p_ge(Cell* a) { return compareChain(a, C_GE); }
Cell* p_eq(Cell* a) { return compareChain(a, C_EQ); }
Cell* p_ne(Cell* a) { return compareChain(a, C_NE); }

Cell* p_spaceship(Cell* args) {
  // No arguments gives 0, as does one argument of a kind without a default. A NaN on either side
  // gives 1, and only the first two arguments are used.
  if (args == gNil) return newInteger(0);
  Held h[2];
  Cell* arg = args;
  evalHeld(arg, h[0], arg->next != gNil && runsCode(arg->next));
  const Cell* b;
  Cell def;
  if (arg == gNil) {
    if (!defaultFor(h[0].v, &def)) return newInteger(0);
    b = &def;
  } else {
    evalHeld(arg, h[1], false);
    b = h[1].v;
  }
  const Cell* a = h[0].v;
  if (isNaNCell(a) || isNaNCell(b)) return newInteger(1);
  int c = compareValues(a, b);
  return newInteger(c < 0 ? -1 : (c > 0 ? 1 : 0));
}

// Error texts added by installArithBuiltins.
constexpr ErrorText kArithErrors[] = {
    {E_DIVISION_BY_ZERO, "division by zero", "被除数为零"},
};

constexpr BuiltinRow kArithRows[] = {
    {"+", p_add, 0, "(+ x ...)", "sum, string concatenation or list append"},
    {"-", p_sub, 0, "(- x ...)", "difference"},
    {"*", p_mul, 0, "(* x ...)", "product"},
    {"/", p_div, 0, "(/ x ...)", "quotient"},
    {"%", p_mod, 0, "(% x ...)", "remainder"},
    {"addI", p_addI, 0, "(addI x ...)", "64-bit integer sum"},
    {"subI", p_subI, 0, "(subI x ...)", "64-bit integer difference"},
    {"mulI", p_mulI, 0, "(mulI x ...)", "64-bit integer product"},
    {"divI", p_divI, 0, "(divI x ...)", "64-bit integer truncating quotient"},
    {"modI", p_modI, 0, "(modI x ...)", "64-bit integer remainder"},
    {"add", p_fadd, 0, "(add x ...)", "float sum"},
    {"sub", p_fsub, 0, "(sub x ...)", "float difference"},
    {"mul", p_fmul, 0, "(mul x ...)", "float product"},
    {"div", p_fdiv, 0, "(div x ...)", "float quotient"},
    {"mod", p_fmod, 0, "(mod x ...)", "float remainder with the sign of the dividend"},
    {"pow", p_pow, 0, "(pow x ...)", "power, left to right"},
    {"**", p_pow, 0, "(** x ...)", "power, left to right"},
    {"Math.pow", p_pow, 0, "(Math.pow x ...)", "power, left to right"},
    {"max", p_max, 0, "(max x ...)", "the largest argument as a float"},
    {"Math.max", p_max, 0, "(Math.max x ...)", "the largest argument as a float"},
    {"min", p_min, 0, "(min x ...)", "the smallest argument as a float"},
    {"Math.min", p_min, 0, "(Math.min x ...)", "the smallest argument as a float"},
    {"&", p_and, 0, "(& x y ...)", "bitwise and"},
    {"|", p_or, 0, "(| x y ...)", "bitwise or"},
    {"^", p_xor, 0, "(^ x y ...)", "bitwise exclusive or"},
    {"<<", p_shl, 0, "(<< x [n ...])", "shift left"},
    {">>", p_sar, 0, "(>> x [n ...])", "arithmetic shift right"},
    {">>>", p_shr, 0, "(>>> x [n ...])", "logical shift right"},
    {"~", p_not, 0, "(~ x)", "bitwise complement"},
    {"inc", p_inc, 0, "(inc place [step])", "adds step (default 1) to the place, as a float"},
    {"dec", p_dec, 0, "(dec place [step])", "subtracts step (default 1) from the place, as a float"},
    {"++", p_plusplus, 0, "(++ place [step])", "adds step (default 1) to the place"},
    {"--", p_minusminus, 0, "(-- place [step])", "subtracts step (default 1) from the place"},
    {"<", p_lt, 0, "(< x y ...)", "true when each argument is less than the next"},
    {">", p_gt, 0, "(> x y ...)", "true when each argument is greater than the next"},
    {"<=", p_le, 0, "(<= x y ...)", "true when each argument is less than or equal to the next"},
    {">=", p_ge, 0, "(>= x y ...)", "true when each argument is greater than or equal to the next"},
    {"=", p_eq, 0, "(= x y ...)", "true when each argument is equal to the next"},
    {"==", p_eq, 0, "(== x y ...)", "true when each argument is equal to the next"},
    {"===", p_eq, 0, "(=== x y ...)", "true when each argument is equal to the next"},
    {"!=", p_ne, 0, "(!= x y ...)", "true when each argument is not equal to the next"},
    {"/=", p_ne, 0, "(/= x y ...)", "true when each argument is not equal to the next"},
    {"!==", p_ne, 0, "(!== x y ...)", "true when each argument is not equal to the next"},
    {"<=>", p_spaceship, 0, "(<=> x y)", "-1, 0 or 1 as x is below, equal to or above y"},
};

}  // namespace

void installArithBuiltins() {
  // Pairs each generic operator and comparison with its fast opcode for registerFastOp.
  static constexpr struct {
    PrimFn fn;
    FastOp op;
  } fastOps[] = {{p_add, FOP_ADD}, {p_sub, FOP_SUB}, {p_mul, FOP_MUL}, {p_div, FOP_DIV}, {p_mod, FOP_MOD},
                 {p_lt, FOP_LT},   {p_gt, FOP_GT},   {p_le, FOP_LE},   {p_ge, FOP_GE},  {p_eq, FOP_EQ},
                 {p_ne, FOP_NE}};
  for (const auto& f : fastOps) registerFastOp(f.fn, f.op);
  ORV_ADD_ERROR_TEXTS(kArithErrors);
  ORV_ADD_BUILTINS(kArithRows, "Types and arithmetic");
}

}  // namespace orv
