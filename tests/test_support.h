// Helpers shared by the GoogleTest suites.
#pragma once

#include <utility>

#include "core/error.h"
#include "core/eval.h"

namespace orv {

// The error number f raises, 0 when it raises none. With reset, the
// evaluator goes back to top level after an error, as the REPL does.
template <typename F>
int raisedCode(F&& f, bool reset = false) {
  try {
    std::forward<F>(f)();
  } catch (const EvalJump& j) {
    if (reset) resetToTopLevel();
    return j.code;
  }
  return 0;
}

}  // namespace orv
