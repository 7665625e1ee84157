// libFuzzer entry point for the built-ins that read outside data: the first
// byte picks the call, the rest is split at the first zero byte into two
// strings handed over as arguments. Any input must end in a value or a
// numbered error, never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"

using namespace orv;

namespace {

Cell* call(const char* name, std::initializer_list<Cell*> args) {
  Cell* expr = newList();
  appendCell(expr, symbolOrName(name));
  for (Cell* a : args) appendCell(expr, a);
  return expr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (initRuntime(), true);
  (void)ready;
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t zero = rest.find('\0');
  std::string_view a = rest.substr(0, zero);
  std::string_view b = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
  Cell* expr = nullptr;
  switch (data[0] % 6) {
    case 0: expr = call("xmlParse", {newString(a), newInteger(data[0] >> 3)}); break;
    case 1: expr = call("unpack", {newString(a), newString(b)}); break;
    case 2: expr = call("replace", {newString(a), newString(b), newString("<$1>"), newInteger(data[0] >> 3)}); break;
    case 3: expr = call("format", {newString(a), newString(b), newInteger(42), newFloat(1.5)}); break;
    case 4: expr = call("regex", {newString(a), newString(b), newInteger(data[0] >> 3)}); break;
    case 5: expr = call("find", {newString(a), newString(b), newInteger(data[0] >> 3)}); break;
  }
  size_t mark = gResultTop;
  try {
    evaluate(expr);
  } catch (const EvalJump&) {
    resetToTopLevel();
  }
  cleanupResults(mark);
  deleteCell(expr);
  return 0;
}
