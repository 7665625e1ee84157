// Number built-ins whose checks depend on another library being present
// (the rest are transcripts in numbers.lsp).
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "lib/arith.h"

namespace orv {
namespace {

struct Row {
  int bigint;          // BIGINT setting while the row runs
  const char* source;
  const char* expect;  // printed result, or "ERR n"
};

std::string run(const Row& r) {
  gSettings.bigint = r.bigint;
  EvalState st;
  st.save();
  ++gCatchDepth;
  std::string out;
  try {
    out = evalToString(r.source);
  } catch (const EvalJump& j) {
    st.restore();
    out = "ERR " + std::to_string(j.code);
  }
  --gCatchDepth;
  gSettings.bigint = 0;
  return out;
}

class NumbersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initRuntime(); }
  void check(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(run(rows[i]), rows[i].expect) << rows[i].source;
  }
};

#define CHECK_ROWS(rows) check(rows, sizeof(rows) / sizeof(rows[0]))

// + hands lists to the list library's append.
TEST_F(NumbersTest, PlusAppendsLists) {
  if (!findBuiltin("append")) GTEST_SKIP() << "no append built-in";
  static const Row rows[] = {
      {0, "(+ '(1) '(2))", "(1 2)"},
      {0, "(+ '(1) 2.5 '(3))", "ERR 45"},
  };
  CHECK_ROWS(rows);
}

}  // namespace
}  // namespace orv
