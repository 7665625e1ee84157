// Creating the runtime and evaluating text: shared by the program entry and tests.
#pragma once
#include "platform/startup.h"

#include <string>
#include <string_view>

namespace orv {

// Cells, symbols, contexts, built-ins and stacks; once per process. The
// state it leaves is recorded for resetRuntime unless recordForReset is false
// (the program itself never resets).
ORV_STARTUP void initRuntime(bool recordForReset = true);

// Puts the interpreter back to the state initRuntime left: symbols made since
// are deleted; the symbols made then get back their values, attributes,
// prototypes and expiry; settings, language, parser and printer state, the
// random generator and the error state are reset and every open handle is
// closed; each registered reset hook runs. False (with the names in
// *problem) when a symbol made at start-up was deleted and cannot come back.
bool resetRuntime(std::string* problem = nullptr);

// State kept outside symbols registers its reset from its library's
// install function: onRuntimeReset(resetMyTables);
void onRuntimeReset(void (*fn)());

// Reads Lisp text, evaluates every expression in order, returns the printed
// form of the last value. Errors propagate as EvalJump.
std::string evalToString(std::string_view text);

}  // namespace orv
