#include "core/runtime.h"

#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/repl.h"
#include "front/reader.h"
#include "platform/process.h"
#include "print/printer.h"

namespace orv {

namespace {
bool gInitialised = false;

Cell* evalBracketText(std::string_view text) {
  Cell* forms = readLispAll(text);
  pushResult(forms);
  return evalSequence(forms->contents.first);
}
}  // namespace

void initRuntime() {
  if (gInitialised) return;
  gInitialised = true;
  initCells();
  initEvaluator();
  initSymbols();
  installBuiltins();
  initEventSymbols();
  gEvalTextHook = evalBracketText;
  // A reader that went away gives EPIPE on a write, never kills the process.
  platformIgnoreBrokenPipes();
}

std::string evalToString(std::string_view text) {
  size_t mark = gResultTop;
  Cell* forms = readLispAll(text);
  pushResult(forms);
  Cell* v = gNil;
  for (Cell* e = forms->contents.first; e != gNil; e = e->next) {
    v = evaluate(e);
    gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
  }
  std::string out = cellToString(v);
  cleanupResults(mark);
  return out;
}

}  // namespace orv
