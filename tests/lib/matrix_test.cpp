// Matrix built-ins and checksums, evaluated from Lisp text.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"

namespace orv {
namespace {

// Evaluates source and returns its printed value. On an EvalJump it restores the saved evaluator
// state and returns "ERR " plus the code, so table rows can expect values and errors alike.
std::string run(const char* source) {
  EvalState st;
  st.save();
  ++gCatchDepth;
  std::string out;
  try {
    out = evalToString(source);
  } catch (const EvalJump& j) {
    st.restore();
    out = "ERR " + std::to_string(j.code);
  }
  --gCatchDepth;
  return out;
}

class MatrixTest : public ::testing::Test {
 protected:
  // The runtime is initialised once for the whole suite, so rows share global state and run in
  // table order.
  static void SetUpTestSuite() { initRuntime(); }
};

TEST_F(MatrixTest, Table) {
  // Each row pairs Lisp source with the exact printed result or "ERR n". The crc rows use the
  // usual check input "123456789", and their results print as signed integers.
  static const struct {
    const char* source;
    const char* expect;
  } rows[] = {
      {"(det '((1 2) (3 4)))", "-2.0"},
      {"(det '((1 2) (3 4)) 256)", "-2.0"},
      {"(det '((2 0 0) (0 3 0) (0 0 4)))", "24.0"},
      {"(det '((0 1) (1 0)))", "-1.0"},
      {"(det '((1 2) (2 4)))", "nil"},
      {"(det '((0 0) (0 0)) 1e-20)", "nil"},
      {"(det '((0 1) (0 1)) 5)", "-5.0"},
      {"(det '((1 2 3) (4 5 6)))", "ERR 81"},
      {"(det '())", "ERR 81"},
      {"(det 5)", "ERR 54"},
      {"(invert '((2 0) (0 4)))", "((0.5 0.0) (0.0 0.25))"},
      {"(invert '((1 2) (2 4)))", "nil"},
      {"(invert [[2 0] [0 4]])", "[(0.5 0.0) (0.0 0.25)]"},
      {"(multiply '((1 2 3)) '((1) (2) (3)))", "((14.0))"},
      {"(multiply '((1 2) (3 4)) '((5 6) (7 8)))", "((19.0 22.0) (43.0 50.0))"},
      {"(multiply '((1 2)) '((1 2)))", "ERR 81"},
      {"(mat + '((1 2) (3 4)) 10)", "((11.0 12.0) (13.0 14.0))"},
      {"(mat / '((1 2)) '((0 2)))", "((inf 1.0))"},
      {"(mat '- [[1 2] [3 4]] [[1 1] [1 1]])", "[(0.0 1.0) (2.0 3.0)]"},
      {"(mat + '((1 \"a\") 7) 1)", "((2.0 1.0) (1.0 1.0))"},
      {"(mat + '((1 2) (3 4)) '((1 2)))", "ERR 81"},
      {"(mat % '((1)) 2)", "ERR 69"},
      {"(mat \"x\" '((1)) 2)", "ERR 69"},
      {"(transpose '((1 2 3) (4 5 6)))", "((1 4) (2 5) (3 6))"},
      {"(transpose '((a b) c))", "((a c) (b c))"},
      {"(transpose [[1 2] [3]])", "[(1 3) (2 nil)]"},
      {"(crc32 \"\")", "0"},
      {"(crc64 \"\")", "0"},
      {"(crc32 \"123456789\")", "-873187034"},
      {"(crc64 \"123456789\")", "-1601353934260610614"},
      {"(crc32 5)", "ERR 42"},
  };
  // The source is streamed with a failing comparison so that the mismatching row can be found.
  for (const auto& r : rows) EXPECT_EQ(run(r.source), r.expect) << r.source;
}

}  // namespace
}  // namespace orv
