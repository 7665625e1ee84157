// Creating the runtime and evaluating text: shared by the program entry and tests.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Cells, symbols, contexts, built-ins and stacks; once per process.
void initRuntime();
// Reads Lisp text, evaluates every expression in order, returns the printed
// form of the last value. Errors propagate as EvalJump.
std::string evalToString(std::string_view text);

}  // namespace orv
