#include "core/runtime.h"

#include <unordered_map>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/loops_extra.h"
#include "core/repl.h"
#include "core/settings.h"
#include "front/language.h"
#include "front/loader.h"
#include "front/parse_state.h"
#include "front/reader.h"
#include "platform/process.h"
#include "front/tokenizer.h"
#include "lib/arith.h"
#include "net/iohandle.h"
#include "platform/system.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv {

namespace {
bool gInitialised = false;

// ---- the start-up state resetRuntime returns to

struct SavedSymbol {
  Symbol* symbol;
  uint64_t generation;
  uint32_t flags;
  Symbol* prototype;
  int64_t expiry;
  Cell* value;        // the shared nil/true cell itself, else an owned copy
  Cell* live;         // the cell the symbol held at start-up
  std::string text;   // printed form of value, to notice changes
  std::string name;
};

struct StartupState {
  std::vector<SavedSymbol> symbols;            // parents before their members
  std::unordered_map<const Symbol*, uint64_t> known;  // symbol -> generation
  Settings settings;
  LanguageState language;
  PrinterState printer;
  size_t cellLimit = 0;
  size_t symbolLimit = 0;
  std::string locale;  // the C library's, as setLocale reports it
};
StartupState* gStartup = nullptr;

std::vector<void (*)()>& resetHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

inline bool isSharedCell(const Cell* v) { return v == gNil || v == gTrue; }

void recordStartup() {
  takeAllPendingBuiltins();
  StartupState* st = new StartupState;
  std::vector<Symbol*> todo{gGlobal};
  while (!todo.empty()) {
    Symbol* s = todo.back();
    todo.pop_back();
    Cell* v = s->value;
    SavedSymbol rec{s, s->generation, s->flags, s->prototype, s->expiry, nullptr, v, {}, qualifiedName(s)};
    if (v) {
      rec.value = isSharedCell(v) ? v : duplicateCell(v);
      rec.text = cellToString(v);
    }
    st->symbols.push_back(std::move(rec));
    st->known.emplace(s, s->generation);
    for (Symbol* m = s->members; m; m = m->nextMember)
      if (m != gGlobal) todo.push_back(m);
  }
  st->settings = gSettings;
  st->language = gLang;
  st->printer = gPrinter;
  st->cellLimit = gCellLimit;
  st->symbolLimit = gSymbolLimit;
  platformSetLocale(0, nullptr, st->locale);
  gStartup = st;
}

bool madeAtStartup(const Symbol* s) {
  auto it = gStartup->known.find(s);
  return it != gStartup->known.end() && it->second == s->generation;
}
}  // namespace

Cell* evalBracketText(std::string_view text) {
  Cell* forms = readLispAll(text);
  pushResult(forms);
  return evalSequence(forms->contents.first);
}

// The fixed install order: where two rows share a name the later one wins,
// and an alias names its function only if it comes first.
void installLibraries() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  installCellBuiltins();
  installContextBuiltins();
  installControlBuiltins();
  installErrorBuiltins();
  installEvalBuiltins();
  installFormBuiltins();
  installLoopBuiltins();
  installObjectBuiltins();
  installReplBuiltins();
  installLoaderBuiltins();
  installArithBuiltins();
  installFormatBuiltins();
  installListSearchBuiltins();
  installListBuiltins();
  installMatchBuiltins();
  installMatrixBuiltins();
  installNumberBuiltins();
  installPackBuiltins();
  installRegexBuiltins();
  installStringBuiltins();
  installXmlBuiltins();
  installResourceBuiltins();
  installBase64Builtins();
  installHttpClientBuiltins();
  installNetErrorBuiltins();
  installNetEvalBuiltins();
  installSocketBuiltins();
  installPrintBuiltins();
  installDateBuiltins();
  installDirectoryBuiltins();
  installEncodingBuiltins();
  installFileBuiltins();
  installIpcBuiltins();
  installMiscBuiltins();
  installProcessBuiltins();
  installTimerBuiltins();
  installHelpBuiltins();
}

void initRuntime(bool recordForReset) {
  if (gInitialised) return;
  gInitialised = true;
  initCells();
  initEvaluator();
  initSymbols();
  installLibraries();
  installBuiltins();
  initEventSymbols();
  // A reader that went away gives EPIPE on a write, never kills the process.
  platformIgnoreBrokenPipes();
  if (recordForReset) recordStartup();
}

void onRuntimeReset(void (*fn)()) {
  for (void (*hook)() : resetHooks())
    if (hook == fn) return;
  resetHooks().push_back(fn);
}

bool resetRuntime(std::string* problem) {
  if (!gInitialised) {
    initRuntime();
    return true;
  }
  if (!gStartup) {
    if (problem) *problem = "no start-up state recorded";
    return false;
  }
  resetToTopLevel();
  ioHandleCloseAll();
  setConsoleStream(nullptr);
  gSettings = gStartup->settings;
  gLang = gStartup->language;
  gPrinter = gStartup->printer;
  gPrintNestingLimit = DEFAULT_PRINT_NESTING_LIMIT;
  gCellLimit = gStartup->cellLimit;
  gSymbolLimit = gStartup->symbolLimit;
  gCurrentDevice = 0;
  gParse = ParseState();
  gSilentResult = false;
  gOpenLoops = 0;
  gLastError = 0;
  gErrorMessage.clear();
  seedRandom(1);  // the generator's state at start-up
  initEventSymbols();
  std::string locale;
  if (platformSetLocale(0, nullptr, locale) && locale != gStartup->locale)
    platformSetLocale(0, gStartup->locale.c_str(), locale);

  bool whole = true;
  // Values first: a start-up symbol may hold a function whose scope or
  // members refer to symbols deleted below.
  for (SavedSymbol& rec : gStartup->symbols) {
    Symbol* s = rec.symbol;
    if (s->generation != rec.generation) {
      whole = false;
      if (problem) *problem += (problem->empty() ? "" : " ") + rec.name;
      continue;
    }
    s->flags = rec.flags;
    s->prototype = rec.prototype;
    lookupsChanged();
    s->expiry = rec.expiry;
    Cell* v = s->value;
    if (!rec.value || v == rec.value) continue;
    // A built-in's own cell: nothing in it can have changed but its proto.
    if (v == rec.live && v->type == T_PRIMITIVE && v->contents.fn == rec.value->contents.fn) {
      v->proto = rec.value->proto;
      continue;
    }
    if (v && v->type == rec.value->type && cellToString(v) == rec.text) continue;
    setSymbolValue(s, isSharedCell(rec.value) ? rec.value : duplicateCell(rec.value));
  }
  // Then every member added since start-up, with its own members.
  // Deleting one may take another with it (a context owned by a value), so
  // each is checked again just before.
  std::vector<std::pair<Symbol*, uint64_t>> added;
  for (SavedSymbol& rec : gStartup->symbols) {
    Symbol* s = rec.symbol;
    if (s->generation != rec.generation) continue;
    added.clear();
    for (Symbol* m = s->members; m; m = m->nextMember)
      if (m != gGlobal && !madeAtStartup(m)) added.emplace_back(m, m->generation);
    for (auto [m, generation] : added)
      if (m->generation == generation) forceDeleteSymbol(m);
  }
  resetToTopLevel();
  forgetOwnNames();
  for (void (*hook)() : resetHooks()) hook();
  return whole;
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
