// Helpers shared by the GoogleTest suites.
#pragma once

#include <cstdlib>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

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

// tools/test.sh installs every reference tool the tests compare against and
// sets ORV_REQUIRE_TOOLS: there a missing tool is a failure, elsewhere a skip.
inline bool referenceToolsRequired() {
  const char* v = std::getenv("ORV_REQUIRE_TOOLS");
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace orv

// Ends the test when a reference tool is missing: skipped, or failed when the
// tools are required. Checks made before it still count.
#define ORV_NEED_TOOL(available, what)                                                 \
  do {                                                                                 \
    if (!(available)) {                                                                \
      if (::orv::referenceToolsRequired()) FAIL() << what << " missing (ORV_REQUIRE_TOOLS)"; \
      GTEST_SKIP() << what << " not available";                                         \
    }                                                                                  \
  } while (0)
