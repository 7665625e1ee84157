// libFuzzer entry point for the source readers: the first byte picks the
// syntax (and Orvalis mode), the rest is the source text. Any input must end
// in a value or a numbered error, never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/reader.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (initRuntime(), true);
  (void)ready;
  if (size == 0) return 0;
  int language = data[0] % LANG_COUNT;
  bool orvalis = (data[0] & 0x80) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  LanguageState saved = gLang;
  try {
    Cell* c = (language == LANG_LISP && !orvalis) ? readLispAll(text) : readAll(text, language, orvalis);
    deleteCell(c);
  } catch (const EvalJump&) {
    resetToTopLevel();
  }
  gLang = saved;
  gContext = gMain;
  return 0;
}
