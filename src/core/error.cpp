/*
 * Builds the bilingual report for a numbered error and unwinds to the innermost catch point by
 * throwing EvalJump. It also provides the catch points `evalProtected` and `catch`, and the script
 * built-ins `throw`, `throwError`, `lastError`, `signal` and `reset`. `gCatchDepth` decides who
 * prints a message: `raiseError` prints only when no catch is active, and `catch` prints when it
 * rethrows from the outermost level. OS signals are only recorded as bits in `gPendingEvents` by
 * `onSignal`. They are acted on later by `serviceEvents` at the evaluator's safe points, which
 * runs script handlers or raises E_SIGINT.
 */
#include "core/error.h"
#include "core/seams.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "platform/signals.h"
#include "core/host.h"

namespace orv {

// A set of EV_* bits. `onSignal` sets them in signal context, `runSignalHandlers` and
// `raiseInterrupt` clear them, and `safePoint` reads them.
std::atomic<uint32_t> gPendingEvents{0};
// Number of the most recently recorded signal, written by `onSignal`.
std::atomic<int> gPendingSignal{0};

// Where unhandled error messages go (the REPL output); replaced by the console layer.
// Whether `$error-event` has a handler (then nothing is printed here).
bool (*gHasErrorHandler)() = nullptr;

namespace {
// Texts of the core's own errors; the other subsystems add theirs at install.
constexpr ErrorText kCoreErrors[] = {
    {E_NOT_ENOUGH_MEMORY, "not enough memory", "内存不足"},
    {E_ENV_STACK_OVERFLOW, "environment stack overflow", "环境栈溢出"},
    {E_STACK_OVERFLOW, "call or result stack overflow", "调用栈溢出"},
    {E_IO, "I/O error", "I/O 出错"},
    {E_MISSING_ARGUMENT, "missing argument", "缺少参数"},
    {E_VALUE_EXPECTED, "value expected", "期待数值"},
    {E_STRING_EXPECTED, "string expected", "期待字符串"},
    {E_NUMBER_OR_STRING_EXPECTED, "number or string expected", "期待数值或字符串"},
    {E_SYMBOL_EXPECTED, "symbol expected", "期待符号"},
    {E_LIST_EXPECTED, "list expected", "期待列表"},
    {E_LIST_OR_NUMBER_EXPECTED, "list or number expected", "期待列表或数值"},
    {E_LIST_OR_STRING_EXPECTED, "list or string expected", "期待列表或字符串"},
    {E_LIST_OR_SYMBOL_EXPECTED, "list or symbol expected", "期待列表或符号"},
    {E_LIST_OR_ARRAY_EXPECTED, "list or array expected", "期待列表或数组"},
    {E_ARRAY_EXPECTED, "array expected", "期待数组"},
    {E_ARRAY_LIST_OR_STRING_EXPECTED, "array, list or string expected", "期待数组、列表或字符串"},
    {E_LAMBDA_EXPECTED, "lambda expected", "期待函数"},
    {E_MACRO_EXPECTED, "macro expected", "期待宏"},
    {E_INVALID_FUNCTION, "invalid function", "无效的函数"},
    {E_INVALID_LAMBDA, "invalid lambda expression", "无效的匿名函数表达式"},
    {E_INVALID_MACRO, "invalid macro expression", "无效的宏表达式"},
    {E_INVALID_LET, "invalid let parameter list", "无效的let参数表"},
    {E_INVALID_PARAMETER, "invalid parameter", "无效参数"},
    {E_INVALID_PARAMETER_ZERO, "invalid parameter: 0.0", "无效参数: 0.0"},
    {E_INVALID_PARAMETER_NAN, "invalid parameter: NaN", "无效参数: NaN"},
    {E_INVALID_LIST_INDEX, "invalid list index", "无效的列表索引"},
    {E_INVALID_STRING_INDEX, "invalid string index", "无效的字符串索引"},
    {E_ILLEGAL_PARAMETER_TYPE, "illegal parameter type", "非法参数类型"},
    {E_INVALID_UTF8, "invalid UTF8", "无效的UTF8"},
    {E_BIGINT_NOT_APPLICABLE, "bigint type not applicable", "大整数类型没有应用"},
    {E_NUMBER_OVERFLOWS, "number overflows", "数值溢出"},
    {E_NOT_EXTENSIBLE, "symbol cannot extensible", "符号不能扩展"},
    {E_THROW_WITHOUT_CATCH, "throw without catch", "抛出没有捕获函数"},
    {E_LIBRARY_LOAD, "problem loading library", "加载库出现问题"},
    {E_IMPORT_NOT_FOUND, "import function not found", "未发现import函数"},
    {E_SYMBOL_PROTECTED, "symbol is protected", "符号已被写保护"},
    {E_NUMBER_OUT_OF_RANGE, "number out of range", "数值超出范围"},
    {E_ARRAY_INDEX_OUT_OF_BOUNDS, "array index out of bounds", "数组索引超出范围"},
    {E_NESTING_TOO_DEEP, "nesting level to deep", "嵌套层太深"},
    {E_LIST_REFERENCE_CHANGED, "list reference changed", "列表引用被改变"},
    {E_USER_ERROR, "user error", "用户错误"},
    {E_USER_RESET, "user reset -", "用户重置 -"},
    {E_SIGINT, "received SIGINT -", "接收到信号 SIGINT -"},
    {E_LOCAL_SYMBOL, "not allowed on local symbol", "不能对局部变量符号写保护"},
    {E_NO_REFERENCE, "no reference found", "引用未发现"},
    {E_LIST_EMPTY, "list is empty", "列表为空"},
    {E_MISSING_STRUCT, "missing struct define", "缺少结构定义"},
    {E_ACTIVEX, "Microsoft ActiveX Error", "Microsoft ActiveX 接口错误"},
    {E_DOTNET, "Microsoft.NET Error", "Microsoft.NET 接口错误"},
    {E_UV, "UV Error", "UV 接口错误"},
    {E_FFI_PREP, "ffi preparation failed", "ffi 准备失败"},
    {E_FFI_TYPE, "invalid ffi type", "无效的 ffi 类型"},
    {E_FFI_STRUCT, "ffi struct expected", "期待 ffi 结构"},
};

// Packed at compile time. `offset[i]` is where row i's English text starts in `text`, and its
// Chinese text follows right after the English zero terminator.
constexpr auto kCoreTexts = packErrorTexts<ErrorTextFields::size(kCoreErrors)>(kCoreErrors);

// The English text of each code the subsystems added (the Chinese follows it).
std::array<const char*, ERROR_COUNT> gErrorTexts{};

// Linear search of the core rows. Returns the English text, or nullptr for a code the core table
// lacks.
const char* coreText(int code) {
  for (size_t i = 0; i < std::size(kCoreErrors); ++i)
    if (kCoreTexts.code[i] == code) return kCoreTexts.text + kCoreTexts.offset[i];
  return nullptr;
}

// Zero in `gSettings.err` selects English; any other value selects Chinese.
bool english() { return gSettings.err == 0; }

void defaultWriter(const char* bytes, size_t n) { writeErrorReport(bytes, n); }

// False when no hook is set; otherwise the hook decides.
bool errorHandlerInstalled() { return gHasErrorHandler && gHasErrorHandler(); }
}  // namespace

// A text registered by a subsystem wins over the core's. Out-of-range or unknown codes give "".
// For Chinese it skips past the English terminator: code 4's English "I/O error" is 9 bytes, so
// the Chinese starts at english + 10.
const char* errorText(int code, bool inEnglish) {
  if (code < 0 || code >= ERROR_COUNT) return "";
  const char* english = gErrorTexts[code] ? gErrorTexts[code] : coreText(code);
  if (!english) return "";
  return inEnglish ? english : english + std::strlen(english) + 1;
}

// Codes outside 1..ERROR_COUNT-1 are ignored, and a later registration of a code overwrites an
// earlier one. Only pointers are stored, so `text` must stay alive, as the macro's static table
// does.
void addPackedErrorTexts(const char* text, const int* code, const uint32_t* offset, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (code[i] > 0 && code[i] < ERROR_COUNT) gErrorTexts[code[i]] = text + offset[i];
}

// Only `text` is cut to 1,024 bytes, so a 2,000-byte message becomes 1,024 bytes plus `before` and
// `after`. Log mode 2 also copies the message to the log.
void printErrorMessage(const std::string& text, const char* before, const char* after) {
  std::string out(before);
  out.append(text, 0, std::min<size_t>(text.size(), 1024));
  out += after;
  (gHost.writeError ? gHost.writeError : defaultWriter)(out.data(), out.size());
  if (gLang.logMode == 2) writeToLog(out.data(), out.size());
}

// Records the code in `gLastError` and rebuilds `gErrorMessage` from its parts. These are a
// prefix, the text, the current primitive's name (except for user errors), the printed culprit,
// and one line per active user function call.
void buildErrorReport(int code, const Cell* culprit, bool quoteCulprit) {
  bool en = english();
  gLastError = code;
  gErrorMessage.clear();
  gErrorMessage += en ? "ERR: " : "错误: ";
  gErrorMessage += errorText(code, en);
  if (gPrimitive && code != E_USER_ERROR) {
    gErrorMessage += en ? " in function " : " ";
    // Falls back to the name stored in the cell when `primitiveName` finds none.
    const char* name = primitiveName(gPrimitive->contents.fn);
    gErrorMessage += name ? name : gPrimitive->aux.name;
  }
  if (culprit) {
    gErrorMessage += " : ";
    // Printing the culprit can itself unwind. Catching that here ends the report with "..."
    // instead of losing it.
    try {
      printCell(gErrorMessage, culprit, quoteCulprit);
    } catch (const EvalJump&) {
      gErrorMessage += "...";
    }
  }
  // Walks from the top down, so the innermost user function comes first. Writing `i-- > 0` also
  // handles an empty stack without underflow.
  for (size_t i = gUserCallTop; i-- > 0;) {
    Cell* head = gUserCalls[i];
    if (head->type == T_SYMBOL) {
      Symbol* s = head->contents.sym;
      gErrorMessage += "\n";
      gErrorMessage += en ? "called from user defined function " : "从用户定义函数中调用: ";
      // A context prefix is added only outside the global context, giving "Ctx.name".
      if (s->context && s->context != gGlobal) {
        gErrorMessage.append(s->context->name(), s->context->nameLen);
        gErrorMessage += ".";
      }
      gErrorMessage.append(s->name(), s->nameLen);
    } else if (head->type == T_DYNSYM) {
      gErrorMessage += "\n";
      gErrorMessage += en ? "called from user defined function " : "从用户定义函数中调用: ";
      gErrorMessage.append(head->contents.str, head->aux.size - 1);
    }
  }
}

// A stray throw code becomes E_THROW_WITHOUT_CATCH. Code 0 clears `gLastError` and unwinds with no
// report.
void raiseError(int code, Cell* culprit, bool deleteCulprit) {
  if (code == JUMP_THROW) code = E_THROW_WITHOUT_CATCH;
  if (code == 0) {
    gLastError = 0;
    if (culprit && deleteCulprit) deleteCell(culprit);
    throw EvalJump{0};
  }
  // The quote flag passed to `printCell` is false only for E_USER_ERROR.
  buildErrorReport(code, culprit, code != E_USER_ERROR);
  // Deleted only after the report is built, because the report prints the culprit.
  if (culprit && deleteCulprit) deleteCell(culprit);
  gPrimitive = nullptr;
  gMacroExpandLimit = 0;
  // An interrupt passes every catch on its way to the top level.
  if ((gCatchDepth == 0 || code == E_SIGINT) && !errorHandlerInstalled()) printErrorMessage(gErrorMessage, "", "\n");
  throw EvalJump{code};
}

// A nil culprit means the argument was absent. Otherwise `raiseError` deletes the cell that
// `copyCell` returned, not the caller's argument.
void argError(int code, Cell* culprit) {
  if (culprit == gNil) raiseError(E_MISSING_ARGUMENT);
  raiseError(code, copyCell(culprit), true);
}

Cell* evaluateChecked(Cell* expr) {
  try {
    return evaluate(expr);
  } catch (const std::bad_alloc&) {
    memoryExhausted();
  }
}

// Raising `gCatchDepth` keeps `raiseError` from printing. On failure the saved state is restored,
// and any thrown value is discarded.
int evalProtected(Cell* expr, Cell** value) {
  EvalState st;
  st.save();
  ++gCatchDepth;
  try {
    Cell* v = evaluateChecked(expr);
    *value = copyCell(v);
    // The depth is decremented on both paths, so the counter stays balanced.
    --gCatchDepth;
    return 0;
  } catch (const EvalJump& j) {
    st.restore();
    --gCatchDepth;
    // An interrupt is rethrown so it reaches the top level.
    if (j.code == E_SIGINT) throw;
    *value = nullptr;
    if (j.code == JUMP_THROW && gThrown) {
      deleteCell(gThrown);
      gThrown = nullptr;
    }
    // Since JUMP_RESET equals E_USER_RESET, a reset returns 100.
    return j.code == JUMP_THROW ? E_THROW_WITHOUT_CATCH : j.code;
  }
}

// ---- signals

namespace {
// Indexed directly by signal number 1..32, so slot 0 is unused. Null means never touched; gSymNil
// means no handler.
Symbol* gSignalHandlers[33];
// One bit per signal 1..32 recorded while evaluation ran.
std::atomic<uint32_t> gPendingSignalBits{0};
// Set while handlers run, so a safe point inside a handler does not start another pass.
bool gInSignalHandler = false;

bool hasHandler(int sig) { return gSignalHandlers[sig] && gSignalHandlers[sig] != gSymNil; }

// A SIGINT with no script handler becomes EV_INTERRUPT, which raises E_SIGINT at the next safe
// point. Any other signal sets bit sig-1, so signal 15 sets bit 14 (0x4000).
void onSignal(int sig) {
  // Runs in signal context: only record.
  if (sig < 1 || sig > 32) return;
  if (sig == 2 && !hasHandler(2)) {
    gPendingEvents.fetch_or(EV_INTERRUPT);
    return;
  }
  gPendingSignal = sig;
  gPendingSignalBits.fetch_or(1u << (sig - 1));
  gPendingEvents.fetch_or(EV_SIGNAL);
}

// Calls the script's handler of every recorded signal, lowest number first.
void runSignalHandlers() {
  if (gInSignalHandler) return;  // a handler's own evaluation does not nest another
  // The flag is cleared before the bits are taken. A signal arriving in between then keeps both
  // its bit and the flag, costing at most one extra pass. The reverse order could leave a bit with
  // no flag.
  gPendingEvents.fetch_and(~uint32_t(EV_SIGNAL));
  uint32_t bits = gPendingSignalBits.exchange(0);
  // Resets the flag even when a handler unwinds.
  struct Guard {
    Guard() { gInSignalHandler = true; }
    ~Guard() { gInSignalHandler = false; }
  } guard;
  for (int sig = 1; sig <= 32; ++sig) {
    // A bit whose handler has since been removed is dropped.
    if (!(bits & (1u << (sig - 1))) || !hasHandler(sig)) continue;
    OwnedCell arg(newInteger(sig));
    Cell* r = callHandler(gSignalHandlers[sig], arg.get());
    if (r) deleteCell(r);
  }
}
}  // namespace

void installInterruptHandler() {
  // A failure is only reported on stderr.
  if (!platformSetSignalHandler(2, onSignal)) fprintf(stderr, "Error setting signal:%d handler\n", 2);
}

void raiseInterrupt() {
  // The flag is cleared first, so the unwinding and later safe points do not raise the interrupt
  // again.
  gPendingEvents.fetch_and(~uint32_t(EV_INTERRUPT));
  raiseError(E_SIGINT);
}

void serviceEvents() {
  // Signal handlers run first. A Ctrl-C that arrives while they run is raised right after, because
  // the flags are loaded again.
  if (gPendingEvents.load() & EV_SIGNAL) runSignalHandlers();
  if (gPendingEvents.load() & EV_INTERRUPT) raiseInterrupt();
}

void dispatchPendingSignals() { serviceEvents(); }

// ---- built-ins

namespace {
// With a symbol, the symbol gets the value, thrown value or error message. Then true is returned,
// or nil for an error. Without a symbol, a value or thrown value is returned and errors propagate.
Cell* p_catch(Cell* args) {
  Cell* expr = args;
  Cell* symArg = args->next;
  Symbol* target = nullptr;
  if (symArg != gNil) {
    // The symbol is checked before `expr` runs, so a protected symbol fails without side effects.
    argSymbol(symArg, &target);
    checkWritable(target);
  }
  EvalState st;
  st.save();
  setSymbolValue(gSymIt, gNil);
  ++gCatchDepth;
  Cell* value;
  try {
    value = copyCell(evaluateChecked(expr));
    --gCatchDepth;
  } catch (const EvalJump& j) {
    st.restore();
    --gCatchDepth;
    if (j.code == E_SIGINT) throw;
    if (j.code == JUMP_THROW) {
      // Takes ownership of the thrown value; gNil stands in when none was stored.
      Cell* thrown = gThrown ? gThrown : gNil;
      gThrown = nullptr;
      if (target) {
        setSymbolValue(target, thrown);
        return gTrue;
      }
      return thrown;
    }
    // A reset always passes through, even with a target.
    if (target && j.code != JUMP_RESET) {
      setSymbolValue(target, newString(gErrorMessage));
      return gNil;
    }
    // When this catch was the only one, `raiseError` saw depth 1 and did not print. The message is
    // printed here before rethrowing.
    if (gCatchDepth == 0 && j.code != JUMP_RESET && !errorHandlerInstalled())
      printErrorMessage(gErrorMessage, "\n", "\n");
    throw;
  }
  if (target) {
    setSymbolValue(target, value);
    return gTrue;
  }
  return value;
}

Cell* p_throw(Cell* args) {
  // Throwing outside every catch is an immediate error.
  if (gCatchDepth == 0) raiseError(E_THROW_WITHOUT_CATCH);
  Cell* v = copyCell(evaluate(args));
  // Replaces a thrown value that no catch claimed.
  if (gThrown) deleteCell(gThrown);
  gThrown = v;
  throw EvalJump{JUMP_THROW};
}

Cell* p_throwError(Cell* args) {
  Cell* v = copyCell(evaluate(args));
  // Clearing the primitive keeps the "in function" part out of the report.
  gPrimitive = nullptr;
  raiseError(E_USER_ERROR, v, true);
}

// With no argument, returns (code message) of the last error, or nil if there was none. With n,
// returns (n text): (lastError 4) gives (4 "I/O error") in English. A valid code with no
// registered text gets "".
Cell* p_lastError(Cell* args) {
  bool en = english();
  if (args == gNil) {
    if (gLastError == 0) return gNil;
    Cell* l = newList();
    appendCell(l, newInteger(gLastError));
    appendCell(l, newString(gErrorMessage));
    return l;
  }
  int32_t n;
  argInteger(args, &n);
  if (n == 0) return gNil;
  Cell* l = newList();
  appendCell(l, newInteger(n));
  appendCell(l, newString(n < 0 || n >= ERROR_COUNT ? "Unknown error" : errorText(n, en)));
  return l;
}

// Numbers outside 1..32 give nil. With no second argument, returns the current handler symbol. A
// string's first letter, I, D or R, picks ignore, default or record. Any other letter changes
// nothing at the OS level and returns true. Every string clears the script handler.
Cell* p_signal(Cell* args) {
  int32_t n;
  Cell* next = argInteger(args, &n);
  if (n < 1 || n > 32) return gNil;
  // Filled lazily, so the symbol returned is never null.
  if (!gSignalHandlers[n]) gSignalHandlers[n] = gSymNil;
  if (next == gNil) return newSymbolCell(gSignalHandlers[n]);
  Cell* h = evaluate(next);
  if (h->type == T_STRING) {
    char mode = static_cast<char>(toupper(static_cast<unsigned char>(h->contents.str[0])));
    bool ok = true;
    if (mode == 'I') ok = platformIgnoreSignal(n);
    else if (mode == 'D') ok = platformDefaultSignal(n);
    else if (mode == 'R') ok = platformSetSignalHandler(n, onSignal);
    gSignalHandlers[n] = gSymNil;
    return ok ? gTrue : gNil;
  }
  Symbol* handler;
  if (h->type == T_SYMBOL) {
    handler = h->contents.sym;
  } else if (h->type == T_DYNSYM) {
    handler = resolveDynamic(h).symbol;
  } else if (isFunction(h)) {
    char name[32];
    // A function value gets a global symbol of its own, such as "$signal-15".
    snprintf(name, sizeof name, "$signal-%d", n);
    handler = makeSymbol(name, gGlobal);
    setSymbolValue(handler, copyCell(h));
    handler->flags = (handler->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);
  } else {
    raiseError(E_INVALID_PARAMETER, copyCell(h), true);
  }
  // The handler is stored only after the OS accepts it. On failure nil is returned and the
  // previous handler stays.
  if (!platformSetSignalHandler(n, onSignal)) return gNil;
  gSignalHandlers[n] = handler;
  return newSymbolCell(handler);
}

// With no argument, unwinds with JUMP_RESET, which `catch` lets through. With an argument, memory
// is compacted only when that argument is not true.
Cell* p_reset(Cell* args) {
  if (args == gNil) {
    gLastError = E_USER_RESET;
    throw EvalJump{JUMP_RESET};
  }
  Cell* v = evaluate(args);
  if (!isTrue(v)) compactMemory();
  return gTrue;
}

// Name, function, usage and description of each built-in this file adds.
constexpr BuiltinRow rows[] = {
    {"catch", p_catch, 0, "(catch expr) | (catch expr symbol)",
     "the value of expr, or what a throw or an error ended it with"},
    {"throw", p_throw, 0, "(throw expr)", "ends the innermost catch with the value"},
    {"throwError", p_throwError, 0, "(throwError expr)", "raises a user error with the value"},
    {"lastError", p_lastError, 0, "(lastError) | (lastError n)",
     "the last error as (number text), or the text of error n"},
    {"signal", p_signal, 0, "(signal n [handler-or-text])", "the handler of signal n, or sets it"},
    {"reset", p_reset, 0, "(reset) | (reset x)", "returns to the top level, or compacts memory"},
};
}  // namespace

void installErrorBuiltins() { ORV_ADD_BUILTINS(rows, "Errors and non-local exits"); }

}  // namespace orv
