// Deep input costs no more per level than shallow input: every walk over
// user data and every parser path is linear, or stops at the nesting limit
// (97) quickly. Times are compared per level between a deep and a shallow
// case, never against a wall-clock budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "front/language.h"
#include "front/loader.h"
#include "print/output.h"

using namespace orv;

namespace {

class Discard : public ConsoleStream {
 public:
  void write(const char*, size_t) override {}
  std::string_view lineEnd() const override { return "\n"; }
};

struct Outcome {
  int code;
  double seconds;
};

// Best of three runs of text in a language; the error number it raised.
Outcome timeText(const std::string& text, int language) {
  Discard quiet;
  setConsoleStream(&quiet);
  Outcome best{0, 1e9};
  for (int round = 0; round < 3; ++round) {
    gLang.input = language;
    gLang.orvalisMode = false;
    int code = 0;
    auto start = std::chrono::steady_clock::now();
    try {
      Cell* v = evaluateText(text, gGlobal, nullptr, 0, false);
      deleteCell(v);
    } catch (const EvalJump& j) {
      code = j.code;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    resetToTopLevel();
    best.code = code;
    best.seconds = std::min(best.seconds, s);
  }
  gLang.input = LANG_LISP;
  setConsoleStream(nullptr);
  return best;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Deep costs at most `slack` times the shallow cost per level (a quadratic
// path would cost deep/shallow = 10 times as much). The shallow time has a
// floor so that timer resolution does not decide.
void expectLinear(const Outcome& shallow, size_t shallowLevels, const Outcome& deep, size_t deepLevels,
                  const std::string& what) {
  double perShallow = std::max(shallow.seconds, 2e-3) / double(shallowLevels);
  double perDeep = deep.seconds / double(deepLevels);
  EXPECT_LT(perDeep, 4 * perShallow) << what << ": " << deep.seconds << " s for " << deepLevels << " levels, "
                                     << shallow.seconds << " s for " << shallowLevels;
}

struct DeepCase {
  const char* name;
  int language;
  std::string open, middle, close;
};

class DeepSource : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepSource, CostsTheSamePerLevel) {
  initRuntime();
  gSettings.err = 0;
  const DeepCase& c = GetParam();
  auto text = [&](size_t n) { return "x = " + repeat(c.open, n) + c.middle + repeat(c.close, n) + "\n"; };
  Outcome shallow = timeText(text(10000), c.language);
  Outcome deep = timeText(text(100000), c.language);
  EXPECT_EQ(deep.code, E_NESTING_TOO_DEEP) << c.name;
  expectLinear(shallow, 10000, deep, 100000, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DeepSource,
    ::testing::Values(DeepCase{"python_parentheses", LANG_PYTHON, "(", "1", ")"},
                      DeepCase{"coffeescript_parentheses", LANG_COFFEESCRIPT, "(", "1", ")"},
                      DeepCase{"coffeescript_calls", LANG_COFFEESCRIPT, "f(", "1", ")"},
                      DeepCase{"javascript_parentheses", LANG_JAVASCRIPT, "(", "1", ")"},
                      DeepCase{"lua_calls", LANG_LUA, "f(", "1", ")"},
                      DeepCase{"ruby_brackets", LANG_RUBY, "[", "1", "]"}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

// A list nested `depth` levels around the symbol x, built directly.
Cell* nestedList(size_t depth) {
  Cell* inner = newSymbolCell(makeSymbol("x", gGlobal));
  for (size_t i = 0; i < depth; ++i) {
    Cell* l = newList();
    appendCell(l, inner);
    inner = l;
  }
  return inner;
}

Outcome timeExpand(size_t depth) {
  setSymbolValue(makeSymbol("deep", gGlobal), nestedList(depth));
  Outcome o = timeText("(setq x 1) (length (expand deep 'x))", LANG_LISP);
  setSymbolValue(makeSymbol("deep", gGlobal), gNil);
  return o;
}

TEST(DeepValues, ExpandIsLinearAndBounded) {
  initRuntime();
  Outcome shallow = timeExpand(900);
  Outcome deep = timeExpand(9000);
  EXPECT_EQ(shallow.code, 0);
  EXPECT_EQ(deep.code, 0);
  expectLinear(shallow, 900, deep, 9000, "expand");
  Outcome tooDeep = timeExpand(100000);
  EXPECT_EQ(tooDeep.code, E_NESTING_TOO_DEEP);
}

}  // namespace
