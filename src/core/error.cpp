#include "core/error.h"

#include <cstdio>
#include <new>

#include "core/builtin.h"
#include "core/eval.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "front/language.h"
#include "platform/signals.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv {

int gLastError = 0;
std::string gErrorMessage;
int gCatchDepth = 0;
Cell* gThrown = nullptr;
std::atomic<uint32_t> gPendingEvents{0};
std::atomic<int> gPendingSignal{0};

// Where unhandled error messages go (the REPL output); replaced by the console layer.
void (*gErrorWriter)(const char* bytes, size_t n) = nullptr;
// Whether `$error-event` has a handler (then nothing is printed here).
bool (*gHasErrorHandler)() = nullptr;

namespace {
struct ErrorText {
  int code;
  const char* english;
  const char* chinese;
};

const ErrorText kErrors[] = {
    {1, "not enough memory", "内存不足"},
    {2, "environment stack overflow", "环境栈溢出"},
    {3, "call or result stack overflow", "调用栈溢出"},
    {4, "I/O error", "I/O 出错"},
    {5, "problem accessing file", "访问文件出现问题"},
    {6, "problem saving file", "保存文件出现问题"},
    {10, "illegal token or expression", "非法标记或表达式"},
    {11, "string token too long", "字符串太长"},
    {12, "missing (  before", "前面缺少 ("},
    {13, "missing )  before", "前面缺少 )"},
    {14, "missing [  before", "前面缺少 ["},
    {15, "missing ]  before", "前面缺少 ]"},
    {16, "missing {  before", "前面缺少 {"},
    {17, "missing }  before", "前面缺少 }"},
    {18, "missing :  before", "前面缺少 :"},
    {19, "missing ,  before", "前面缺少 ,"},
    {20, "missing ;  before", "前面缺少 ;"},
    {21, "missing \\n  before", "前面缺少 \\n"},
    {22, "missing end  before", "前面缺少 end"},
    {23, "missing then  before", "前面缺少 then"},
    {24, "missing begin  before", "前面缺少 begin"},
    {25, "missing end of text [/text]", "前面缺少文本结束符[/text]"},
    {26, "missing end of regexp /  before", "前面缺少 end of regexp /"},
    {40, "missing argument", "缺少参数"},
    {41, "value expected", "期待数值"},
    {42, "string expected", "期待字符串"},
    {43, "number or string expected", "期待数值或字符串"},
    {44, "symbol expected", "期待符号"},
    {45, "list expected", "期待列表"},
    {46, "list or number expected", "期待列表或数值"},
    {47, "list or string expected", "期待列表或字符串"},
    {48, "list or symbol expected", "期待列表或符号"},
    {49, "list or array expected", "期待列表或数组"},
    {50, "array expected", "期待数组"},
    {51, "array, list or string expected", "期待数组、列表或字符串"},
    {52, "lambda expected", "期待函数"},
    {53, "macro expected", "期待宏"},
    {54, "matrix expected", "期待矩阵"},
    {60, "invalid function", "无效的函数"},
    {61, "invalid lambda expression", "无效的匿名函数表达式"},
    {62, "invalid macro expression", "无效的宏表达式"},
    {63, "invalid let parameter list", "无效的let参数表"},
    {64, "invalid parameter", "无效参数"},
    {65, "invalid parameter: 0.0", "无效参数: 0.0"},
    {66, "invalid parameter: NaN", "无效参数: NaN"},
    {67, "invalid list index", "无效的列表索引"},
    {68, "invalid string index", "无效的字符串索引"},
    {69, "illegal parameter type", "非法参数类型"},
    {70, "invalid PID", "无效的进程ID"},
    {71, "invalid UTF8", "无效的UTF8"},
    {72, "bigint type not applicable", "大整数类型没有应用"},
    {73, "number overflows", "数值溢出"},
    {74, "symbol cannot extensible", "符号不能扩展"},
    {80, "division by zero", "被除数为零"},
    {81, "wrong dimensions", "维数错误"},
    {82, "matrix is singular", "矩阵只是单数"},
    {83, "syntax in regular expression", "正则表达式语法错误"},
    {84, "throw without catch", "抛出没有捕获函数"},
    {85, "problem loading library", "加载库出现问题"},
    {86, "import function not found", "未发现import函数"},
    {87, "symbol is protected", "符号已被写保护"},
    {88, "number out of range", "数值超出范围"},
    {89, "regular expression", "正则表达式"},
    {90, "mismatch in number of arguments", "参数个数不匹配"},
    {91, "problem in format string", "格式化字符串出现问题"},
    {92, "data type and format don't match", "数据类型和格式不匹配"},
    {96, "array index out of bounds", "数组索引超出范围"},
    {97, "nesting level to deep", "嵌套层太深"},
    {98, "list reference changed", "列表引用被改变"},
    {99, "user error", "用户错误"},
    {100, "user reset -", "用户重置 -"},
    {101, "received SIGINT -", "接收到信号 SIGINT -"},
    {102, "not allowed on local symbol", "不能对局部变量符号写保护"},
    {103, "no reference found", "引用未发现"},
    {104, "list is empty", "列表为空"},
    {105, "no working directory found", "工作目录未发现"},
    {106, "cannot open socket pair", "不能打开套接字对"},
    {107, "cannot fork process", "不能创建新进程"},
    {108, "no comm channel found", "comm 频道未发现"},
    {109, "missing struct define", "缺少结构定义"},
    {110, "Microsoft ActiveX Error", "Microsoft ActiveX 接口错误"},
    {111, "Microsoft.NET Error", "Microsoft.NET 接口错误"},
    {112, "UV Error", "UV 接口错误"},
    {113, "ffi preparation failed", "ffi 准备失败"},
    {114, "invalid ffi type", "无效的 ffi 类型"},
    {115, "ffi struct expected", "期待 ffi 结构"},
};

struct ErrorTable {
  const ErrorText* byCode[ERROR_COUNT] = {};
  ErrorTable() {
    for (const ErrorText& e : kErrors) byCode[e.code] = &e;
  }
};
const ErrorTable kTable;

bool english() { return gSettings.err == 0; }

void defaultWriter(const char* bytes, size_t n) { writeErrorReport(bytes, n); }

bool errorHandlerInstalled() { return gHasErrorHandler && gHasErrorHandler(); }
}  // namespace

const char* errorText(int code, bool inEnglish) {
  if (code < 0 || code >= ERROR_COUNT || !kTable.byCode[code]) return "";
  return inEnglish ? kTable.byCode[code]->english : kTable.byCode[code]->chinese;
}

void printErrorMessage(const std::string& text, const char* before, const char* after) {
  std::string out(before);
  out.append(text, 0, std::min<size_t>(text.size(), 1024));
  out += after;
  (gErrorWriter ? gErrorWriter : defaultWriter)(out.data(), out.size());
  if (gLang.logMode == 2) writeToDevice(DEVICE_LOG, out);
}

void buildErrorReport(int code, const Cell* culprit, bool quoteCulprit) {
  bool en = english();
  gLastError = code;
  gErrorMessage.clear();
  gErrorMessage += en ? "ERR: " : "错误: ";
  gErrorMessage += errorText(code, en);
  if (gPrimitive && code != E_USER_ERROR) {
    gErrorMessage += en ? " in function " : " ";
    const char* name = primitiveName(gPrimitive->contents.fn);
    gErrorMessage += name ? name : gPrimitive->aux.name;
  }
  if (culprit) {
    gErrorMessage += " : ";
    try {
      printCell(gErrorMessage, culprit, quoteCulprit);
    } catch (const EvalJump&) {
      gErrorMessage += "...";
    }
  }
  for (size_t i = gUserCallTop; i-- > 0;) {
    Cell* head = gUserCalls[i];
    if (head->type == T_SYMBOL) {
      Symbol* s = head->contents.sym;
      gErrorMessage += "\n";
      gErrorMessage += en ? "called from user defined function " : "从用户定义函数中调用: ";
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

void raiseError(int code, Cell* culprit, bool deleteCulprit) {
  if (code == JUMP_THROW) code = E_THROW_WITHOUT_CATCH;
  if (code == 0) {
    gLastError = 0;
    if (culprit && deleteCulprit) deleteCell(culprit);
    throw EvalJump{0};
  }
  buildErrorReport(code, culprit, code != E_USER_ERROR);
  if (culprit && deleteCulprit) deleteCell(culprit);
  gPrimitive = nullptr;
  gMacroExpandLimit = 0;
  // An interrupt passes every catch on its way to the top level.
  if ((gCatchDepth == 0 || code == E_SIGINT) && !errorHandlerInstalled()) printErrorMessage(gErrorMessage, "", "\n");
  throw EvalJump{code};
}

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

int evalProtected(Cell* expr, Cell** value) {
  EvalState st;
  st.save();
  ++gCatchDepth;
  try {
    Cell* v = evaluateChecked(expr);
    *value = copyCell(v);
    --gCatchDepth;
    return 0;
  } catch (const EvalJump& j) {
    st.restore();
    --gCatchDepth;
    if (j.code == E_SIGINT) throw;
    *value = nullptr;
    if (j.code == JUMP_THROW && gThrown) {
      deleteCell(gThrown);
      gThrown = nullptr;
    }
    return j.code == JUMP_THROW ? E_THROW_WITHOUT_CATCH : j.code;
  }
}

// ---- signals

namespace {
Symbol* gSignalHandlers[33];
// One bit per signal 1..32 recorded while evaluation ran.
std::atomic<uint32_t> gPendingSignalBits{0};
bool gInSignalHandler = false;

bool hasHandler(int sig) { return gSignalHandlers[sig] && gSignalHandlers[sig] != gSymNil; }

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
  gPendingEvents.fetch_and(~uint32_t(EV_SIGNAL));
  uint32_t bits = gPendingSignalBits.exchange(0);
  struct Guard {
    Guard() { gInSignalHandler = true; }
    ~Guard() { gInSignalHandler = false; }
  } guard;
  for (int sig = 1; sig <= 32; ++sig) {
    if (!(bits & (1u << (sig - 1))) || !hasHandler(sig)) continue;
    OwnedCell arg(newInteger(sig));
    Cell* r = callHandler(gSignalHandlers[sig], arg.get());
    if (r) deleteCell(r);
  }
}
}  // namespace

void installInterruptHandler() {
  if (!platformSetSignalHandler(2, onSignal)) fprintf(stderr, "Error setting signal:%d handler\n", 2);
}

void raiseInterrupt() {
  gPendingEvents.fetch_and(~uint32_t(EV_INTERRUPT));
  raiseError(E_SIGINT);
}

void serviceEvents() {
  if (gPendingEvents.load() & EV_SIGNAL) runSignalHandlers();
  if (gPendingEvents.load() & EV_INTERRUPT) raiseInterrupt();
}

void dispatchPendingSignals() { serviceEvents(); }

// ---- built-ins

namespace {
Cell* p_catch(Cell* args) {
  Cell* expr = args;
  Cell* symArg = args->next;
  Symbol* target = nullptr;
  if (symArg != gNil) {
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
      Cell* thrown = gThrown ? gThrown : gNil;
      gThrown = nullptr;
      if (target) {
        setSymbolValue(target, thrown);
        return gTrue;
      }
      return thrown;
    }
    if (target && j.code != JUMP_RESET) {
      setSymbolValue(target, newString(gErrorMessage));
      return gNil;
    }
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
  if (gCatchDepth == 0) raiseError(E_THROW_WITHOUT_CATCH);
  Cell* v = copyCell(evaluate(args));
  if (gThrown) deleteCell(gThrown);
  gThrown = v;
  throw EvalJump{JUMP_THROW};
}

Cell* p_throwError(Cell* args) {
  Cell* v = copyCell(evaluate(args));
  gPrimitive = nullptr;
  raiseError(E_USER_ERROR, v, true);
}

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

Cell* p_signal(Cell* args) {
  int32_t n;
  Cell* next = argInteger(args, &n);
  if (n < 1 || n > 32) return gNil;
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
    snprintf(name, sizeof name, "$signal-%d", n);
    handler = makeSymbol(name, gGlobal);
    setSymbolValue(handler, copyCell(h));
    handler->flags = (handler->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);
  } else {
    raiseError(E_INVALID_PARAMETER, copyCell(h), true);
  }
  if (!platformSetSignalHandler(n, onSignal)) return gNil;
  gSignalHandlers[n] = handler;
  return newSymbolCell(handler);
}

Cell* p_reset(Cell* args) {
  if (args == gNil) {
    gLastError = E_USER_RESET;
    throw EvalJump{JUMP_RESET};
  }
  Cell* v = evaluate(args);
  if (!isTrue(v)) compactMemory();
  return gTrue;
}

const BuiltinRow rows[] = {
    {"catch", p_catch, 0},
    {"throw", p_throw, 0},
    {"throwError", p_throwError, 0},
    {"lastError", p_lastError, 0},
    {"signal", p_signal, 0},
    {"reset", p_reset, 0},
};
ORV_BUILTINS(rows);
}  // namespace

}  // namespace orv
