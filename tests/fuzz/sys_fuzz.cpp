// libFuzzer entry point for the system built-ins that read texts: the
// file-name helpers, dateParse, encode and the UTF-8/UTF-32 helpers. The
// first byte picks the call, the rest is split at the first zero byte into
// two strings. Any input must end in a value or a numbered error.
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
  static const int pages[] = {0, 936, 950, 1200, 1201, 20936, 65001, 12000, 1252};
  int page = pages[(data[0] >> 4) % 9];
  Cell* expr = nullptr;
  switch (data[0] % 10) {
    case 0: expr = call("filenameDirectory", {newString(rest)}); break;
    case 1: expr = call("filenameBase", {newString(rest)}); break;
    case 2: expr = call("filenameExtension", {newString(rest)}); break;
    case 3: expr = call("dateParse", {newString(a), newString(b)}); break;
    case 4: expr = call("encode", {newString(a), newInteger(page), newInteger(pages[data[0] % 9])}); break;
    case 5: expr = call("utf8len", {newString(rest)}); break;
    case 6: expr = call("unicode", {newString(rest)}); break;
    case 7: expr = call("utf8", {newString(rest)}); break;
    case 8:  // the wide copy is the caller's to free
      expr = call("begin", {call("setq", {symbolOrName("fzWide"), call("wchar", {newString(a), newInteger(page)})}),
                            call("getWchar", {symbolOrName("fzWide"), newInteger(page)}),
                            call("free", {symbolOrName("fzWide")})});
      break;
    case 9: expr = call("date", {newInteger(static_cast<int32_t>(size * 7919)), newInteger(0), newString(a)}); break;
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
