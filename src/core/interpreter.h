// The one interpreter state: evaluator, result stack, contexts, error and
// language state in a single record. The old global names stay as
// references into it (no extra indirection: they are bound to fixed
// addresses), so code reads `gResultTop` as before and the whole state is
// visible in one place.
//
//   if (!onInterpreterThread()) { queue the work instead of evaluating; }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace orv {

struct Cell;
struct Symbol;

enum SourceLanguage : int {
  LANG_LISP = 0,
  LANG_JAVASCRIPT,
  LANG_COFFEESCRIPT,
  LANG_PYTHON,
  LANG_RUBY,
  LANG_LUA,
  LANG_PHP,
  LANG_PERL,
  LANG_C,
  LANG_PASCAL,
  LANG_BASIC,
  LANG_COUNT
};

constexpr int LANGUAGE_STACK_SIZE = 256;

struct LanguageState {
  int input = LANG_LISP;
  bool orvalisMode = false;
  int stack[LANGUAGE_STACK_SIZE] = {};
  int stackTop = 0;              // entries pushed (ring index = stackTop % size)
  int stackCount = 0;            // live entries, at most the ring size
  int output = LANG_LISP;
  bool chineseKeywords = false;
  bool echoParsed = false;
  int logMode = 0;
  std::string logFile;
  bool evalServerRequest = false;
  std::string evalServerPort;
  bool keywordNoCase = false;    // Pascal and Basic compare keywords in any case
};

struct Interpreter {
  // result stack of temporaries
  Cell** results = nullptr;
  size_t resultTop = 0;
  // evaluator
  size_t depth = 0;
  Symbol* lastSymbol = nullptr;    // symbol last read (owner of a returned reference)
  Symbol* callerThis = nullptr;    // `this` of the code calling the running primitive
  Cell* primitive = nullptr;       // running primitive (for " in function ")
  bool resultIsTemp = true;        // cleared by a primitive that returns a reference
  uint32_t lambdaSerial = 0;       // serial of the running lambda
  uint32_t nextSerial = 1;         // definition counter
  int macroNesting = 0;
  int macroExpandLimit = 0;        // > 0 while macroexpand is active
  const char* stackLimit = nullptr;
  size_t envTop = 0;
  Cell** userCalls = nullptr;      // heads of active lambda and macro calls
  size_t userCallTop = 0;
  // current context, scope and `this`
  Symbol* context = nullptr;
  Symbol* scope = nullptr;
  Symbol* thisObject = nullptr;
  // errors
  int lastError = 0;
  std::string errorMessage;        // the last complete message
  int catchDepth = 0;
  Cell* thrown = nullptr;          // value travelling with a throw
  // source languages
  LanguageState language;
  // the thread that runs evaluation (set by initRuntime)
  std::thread::id thread;
};

extern Interpreter gInterp;

// Whether the caller runs on the interpreter thread. Callbacks arriving on
// other threads must queue their work instead of evaluating.
inline bool onInterpreterThread() { return std::this_thread::get_id() == gInterp.thread; }

inline Cell**& gResults = gInterp.results;
inline size_t& gResultTop = gInterp.resultTop;
inline size_t& gDepth = gInterp.depth;
inline Symbol*& gLastSymbol = gInterp.lastSymbol;
inline Symbol*& gCallerThis = gInterp.callerThis;
inline Cell*& gPrimitive = gInterp.primitive;
inline bool& gResultIsTemp = gInterp.resultIsTemp;
inline uint32_t& gLambdaSerial = gInterp.lambdaSerial;
inline uint32_t& gNextSerial = gInterp.nextSerial;
inline int& gMacroNesting = gInterp.macroNesting;
inline int& gMacroExpandLimit = gInterp.macroExpandLimit;
inline const char*& gStackLimit = gInterp.stackLimit;
inline size_t& gEnvTop = gInterp.envTop;
inline Cell**& gUserCalls = gInterp.userCalls;
inline size_t& gUserCallTop = gInterp.userCallTop;
inline Symbol*& gContext = gInterp.context;
inline Symbol*& gScope = gInterp.scope;
inline Symbol*& gThis = gInterp.thisObject;
inline int& gLastError = gInterp.lastError;
inline std::string& gErrorMessage = gInterp.errorMessage;
inline int& gCatchDepth = gInterp.catchDepth;
inline Cell*& gThrown = gInterp.thrown;
inline LanguageState& gLang = gInterp.language;

}  // namespace orv
