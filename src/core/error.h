// Numbered errors, their bilingual texts, and the non-local exits that carry
// errors, `throw` and `reset` to the innermost catch point.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/cell.h"

namespace orv {

enum ErrorCode : int {
  E_NONE = 0,
  E_NOT_ENOUGH_MEMORY = 1,
  E_ENV_STACK_OVERFLOW = 2,
  E_STACK_OVERFLOW = 3,
  E_IO = 4,
  E_FILE_ACCESS = 5,
  E_FILE_SAVE = 6,
  E_ILLEGAL_TOKEN = 10,
  E_STRING_TOO_LONG = 11,
  E_MISSING_PAREN_OPEN = 12,
  E_MISSING_PAREN_CLOSE = 13,
  E_MISSING_BRACKET_OPEN = 14,
  E_MISSING_BRACKET_CLOSE = 15,
  E_MISSING_BRACE_OPEN = 16,
  E_MISSING_BRACE_CLOSE = 17,
  E_MISSING_COLON = 18,
  E_MISSING_COMMA = 19,
  E_MISSING_SEMICOLON = 20,
  E_MISSING_NEWLINE = 21,
  E_MISSING_END = 22,
  E_MISSING_THEN = 23,
  E_MISSING_BEGIN = 24,
  E_MISSING_TEXT_END = 25,
  E_MISSING_REGEX_END = 26,
  E_MISSING_ARGUMENT = 40,
  E_VALUE_EXPECTED = 41,
  E_STRING_EXPECTED = 42,
  E_NUMBER_OR_STRING_EXPECTED = 43,
  E_SYMBOL_EXPECTED = 44,
  E_LIST_EXPECTED = 45,
  E_LIST_OR_NUMBER_EXPECTED = 46,
  E_LIST_OR_STRING_EXPECTED = 47,
  E_LIST_OR_SYMBOL_EXPECTED = 48,
  E_LIST_OR_ARRAY_EXPECTED = 49,
  E_ARRAY_EXPECTED = 50,
  E_ARRAY_LIST_OR_STRING_EXPECTED = 51,
  E_LAMBDA_EXPECTED = 52,
  E_MACRO_EXPECTED = 53,
  E_MATRIX_EXPECTED = 54,
  E_INVALID_FUNCTION = 60,
  E_INVALID_LAMBDA = 61,
  E_INVALID_MACRO = 62,
  E_INVALID_LET = 63,
  E_INVALID_PARAMETER = 64,
  E_INVALID_PARAMETER_ZERO = 65,
  E_INVALID_PARAMETER_NAN = 66,
  E_INVALID_LIST_INDEX = 67,
  E_INVALID_STRING_INDEX = 68,
  E_ILLEGAL_PARAMETER_TYPE = 69,
  E_INVALID_PID = 70,
  E_INVALID_UTF8 = 71,
  E_BIGINT_NOT_APPLICABLE = 72,
  E_NUMBER_OVERFLOWS = 73,
  E_NOT_EXTENSIBLE = 74,
  E_DIVISION_BY_ZERO = 80,
  E_WRONG_DIMENSIONS = 81,
  E_MATRIX_SINGULAR = 82,
  E_REGEX_SYNTAX = 83,
  E_THROW_WITHOUT_CATCH = 84,
  E_LIBRARY_LOAD = 85,
  E_IMPORT_NOT_FOUND = 86,
  E_SYMBOL_PROTECTED = 87,
  E_NUMBER_OUT_OF_RANGE = 88,
  E_REGEX = 89,
  E_FORMAT_ARG_COUNT = 90,
  E_FORMAT_STRING = 91,
  E_FORMAT_TYPE = 92,
  E_ARRAY_INDEX_OUT_OF_BOUNDS = 96,
  E_NESTING_TOO_DEEP = 97,
  E_LIST_REFERENCE_CHANGED = 98,
  E_USER_ERROR = 99,
  E_USER_RESET = 100,
  E_SIGINT = 101,
  E_LOCAL_SYMBOL = 102,
  E_NO_REFERENCE = 103,
  E_LIST_EMPTY = 104,
  E_NO_WORKING_DIRECTORY = 105,
  E_SOCKET_PAIR = 106,
  E_FORK = 107,
  E_NO_COMM_CHANNEL = 108,
  E_MISSING_STRUCT = 109,
  E_ACTIVEX = 110,
  E_DOTNET = 111,
  E_UV = 112,
  E_FFI_PREP = 113,
  E_FFI_TYPE = 114,
  E_FFI_STRUCT = 115,
  ERROR_COUNT = 116,
};

// Jump codes other than error numbers.
constexpr int JUMP_THROW = -1;
constexpr int JUMP_RESET = 100;

// The one exception type: unwinds to the innermost catch point.
struct EvalJump {
  int code;
};

// Process exit requested by `exit` (caught only by the program's entry).
struct ExitRequest {
  int status;
};

// Pending-event flags.
enum : uint32_t {
  EV_INTERRUPT = 4096,
  EV_TIMER = 8192,
  EV_SIGNAL = 16384,
};

extern std::atomic<uint32_t> gPendingEvents;
extern std::atomic<int> gPendingSignal;

const char* errorText(int code, bool english);

// Builds the report (message, printing unless a catch takes over) and unwinds.
[[noreturn]] void raiseError(int code, Cell* culprit = nullptr, bool deleteCulprit = false);
// Errors from argument readers: a missing argument (nil) gives E_MISSING_ARGUMENT.
[[noreturn]] void argError(int code, Cell* culprit);
// Builds the report only; returns the message. Used by catch points that print.
void buildErrorReport(int code, const Cell* culprit, bool quoteCulprit);
// Writes a message to the REPL output, cut to 1,024 bytes, with a line end.
void printErrorMessage(const std::string& text, const char* before, const char* after);

// evaluate(), with an allocation failure outside any built-in (the evaluator,
// the readers) turned into E_NOT_ENOUGH_MEMORY; used under catch points.
Cell* evaluateChecked(Cell* expr);

// Evaluates under a local catch point; returns the error number (0 when none).
// On success *value holds an owned copy of the result.
int evalProtected(Cell* expr, Cell** value);

// Signal handling: handlers only record; dispatch happens at safe points.
void installInterruptHandler();
void dispatchPendingSignals();

// Events a safe point acts on: Ctrl-C and signals with a script handler.
constexpr uint32_t EV_SAFE_POINT = EV_INTERRUPT | EV_SIGNAL;
// Runs a pending signal's handler or raises E_SIGINT for a pending interrupt.
[[gnu::cold, gnu::noinline]] void serviceEvents();
// The check the evaluator, loop back-edges and long built-ins make: one load
// and a branch while nothing is pending.
inline void safePoint() {
  if (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) [[unlikely]]
    serviceEvents();
}
// For the inner loops of long built-ins that walk their own data: only a
// pending Ctrl-C acts there (E_SIGINT); script handlers wait for the evaluator.
[[gnu::cold, gnu::noinline]] void raiseInterrupt();
inline void interruptPoint() {
  if (gPendingEvents.load(std::memory_order_relaxed) & EV_INTERRUPT) [[unlikely]]
    raiseInterrupt();
}
// Whether a blocking wait that returned early (EINTR) should stop waiting.
inline bool interruptPending() { return (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) != 0; }

}  // namespace orv
