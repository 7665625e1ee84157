/*
 * Reads and evaluates source text from files, URLs and strings, and installs the load, require,
 * evalString, readExpr and saveObject builtins. Each reader parses one top-level item into a
 * holder list with parseTopLevel, passes each form through the reader-event hook, evaluates it and
 * clears the break, return and recur flags, using gResultTop marks to bound the temporaries of
 * each item. readEvalLoop drives files; evaluateText drives strings, optionally catching errors
 * with an expression; evaluateSource adds a nesting limit, a language chosen from the extension,
 * HTTP fetches and the recording of an error place that errorPlaceLine prints once.
 */
#include "front/loader.h"

#include <algorithm>
#include <cstring>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "core/events.h"
#include "core/safepoint.h"
#include "core/settings.h"
#include "core/text.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/tokenizer.h"
#include "print/emitter.h"
#include "print/printer.h"
#include "core/host.h"
#include "platform/files.h"

namespace orv {

// Reset before each top-level form in readEvalLoop; when it is set during evaluation, that form's
// value is not echoed.
bool gSilentResult = false;
// Module files (compiled programs) are loaded by the module library when present.

namespace {

// One top-level item's forms, after `$reader-event` when installed.
Cell* readerEventForm(Cell* form) {
  // A handler's non-null reply replaces the form and is pushed on the result stack above the
  // item's mark; a null reply keeps the original form.
  if (!eventOn(gReaderEvent)) return form;
  Cell* r = callHandler(gReaderEvent, form);
  if (!r) return form;
  pushResult(r);
  return r;
}

void echoResult(Cell* v, Device echo) {
  // In log mode 2 the value is also written, prefixed "=> ", to the log device; the console color
  // is set back to normal at the end.
  setConsoleColor(10);
  printCell(v, true, echo);
  printLineEnd(echo);
  if (gLang.logMode == 2) {
    std::string text = "=> " + cellToString(v) + "\n";
    writeToDevice(DEVICE_LOG, text);
  }
  setConsoleColor(COLOR_NORMAL);
}

void runServerRequest() {
  // The flag is cleared before starting, so each __EVALSERVER request starts at most one server;
  // without a host startServer hook the request is dropped.
  if (!gLang.evalServerRequest) return;
  gLang.evalServerRequest = false;
  if (gHost.startServer) gHost.startServer(gLang.evalServerPort);
}
}  // namespace

namespace {
// Set on the first call to errorPlace, so the read loop clears a stale place only when the static
// has already been constructed.
bool gErrorPlaceMade = false;
}  // namespace

// Made on first use: start-up need not construct its strings.
SourcePlace& errorPlace() {
  static SourcePlace place;
  gErrorPlaceMade = true;
  return place;
}

namespace {
int gItemLine = 0;  // first line of the top-level item being evaluated

// The column (1-based, in bytes) of file offset `at` on its line, and the
// line's text; `start` is where the reader began (its line 1).
void syntaxErrorPlace(const std::string& path, uint64_t start, uint64_t at, size_t& column, std::string& text) {
  // Reads from at most 4096 bytes before the offset, never before start, to 4096 bytes past it; at
  // = start + 10000 reads from at - 4096. When the file cannot be opened, column and text are left
  // untouched.
  constexpr uint64_t kLook = 4096;
  uint64_t from = at > start + kLook ? at - kLook : start;
  int fd = platform::openSourceFile(path.c_str());
  if (fd < 0) return;
  std::string chunk(static_cast<size_t>(at - from + kLook), '\0');
  chunk.resize(platform::readSourceAt(fd, from, chunk.data(), chunk.size()));
  platform::closeSourceFile(fd);
  size_t pos = std::min<size_t>(static_cast<size_t>(at - from), chunk.size());
  // The backward search starts at the byte before pos, so an offset on a line end reports the line
  // it ends; a line longer than the window is cut to its part inside the chunk.
  size_t nl = pos == 0 ? std::string::npos : chunk.rfind('\n', pos - 1);
  size_t lineStart = nl == std::string::npos ? 0 : nl + 1;
  size_t lineEnd = chunk.find('\n', pos);
  if (lineEnd == std::string::npos) lineEnd = chunk.size();
  column = pos - lineStart + 1;
  text = chunk.substr(lineStart, lineEnd - lineStart);
  // Drops the carriage return of CRLF lines so it is not shown.
  if (!text.empty() && text.back() == '\r') text.pop_back();
}
}  // namespace

std::string errorPlaceLine() {
  SourcePlace& place = errorPlace();
  // Prints only while the place still belongs to the current error message; clearing the message
  // at the end makes each place print once.
  if (place.message.empty() || place.message != gErrorMessage) return "";
  std::string out = gSettings.err ? "  位置 " : "  at ";
  out += place.path;
  out += ':';
  out += std::to_string(place.line);
  if (place.column > 0) {
    out += ':';
    out += std::to_string(place.column);
    // The line (a window of it when long) with a caret under the column.
    const std::string& text = place.sourceLine;
    size_t col = place.column - 1;
    // Past column 100 the shown window starts 60 bytes before the column and spans 160 bytes:
    // column 151 shows from byte 90, with the caret 60 positions in.
    size_t first = col > 100 ? col - 60 : 0;
    std::string shown = text.substr(std::min(first, text.size()), 160);
    if (!shown.empty()) {
      out += "\n  ";
      out += shown;
      out += "\n  ";
      // Tabs are copied into the padding so the caret lines up under tab-indented text.
      for (size_t i = first; i < col && i - first < shown.size(); ++i) out += shown[i - first] == '\t' ? '\t' : ' ';
      out += '^';
    }
  }
  place.message.clear();
  return out;
}

namespace {
// Depth of nested readEvalLoop calls; only the loop at depth 1 marks gOutermostItem.
int gReadLoops = 0;

// Marks the items of the outermost loop; nested loops hide them.
struct OutermostItemScope {
  // Restored on exit, so a loop nested inside an item, such as a load, gives back the outer
  // marking when it returns.
  const Cell* saved = gOutermostItem;
  bool outermost = ++gReadLoops == 1;
  OutermostItemScope() { gOutermostItem = nullptr; }
  ~OutermostItemScope() {
    --gReadLoops;
    gOutermostItem = saved;
  }
};
}  // namespace

// Each item is parsed into a fresh holder and its forms are evaluated before the next item is
// read. With keep set, a copy of the last value is held outside the result stack and returned to
// the caller; otherwise the result is null.
Cell* readEvalLoop(TokenReader& reader, Device echo, bool keep) {
  OutermostItemScope outermost;
  gPrinter.lastChar = 0;
  size_t mark = gResultTop;
  OwnedCell last;
  for (;;) {
    Cell* holder = newList();
    pushResult(holder);
    reader.firstLine = 0;
    gItemLine = 0;  // a syntax error names the line the reader reached
    if (gErrorPlaceMade) errorPlace().message.clear();  // a place recorded by an earlier item is stale
    // Zero means the end of the text; the holder pushed for it is released by the cleanup.
    if (!parseTopLevel(reader, holder)) {
      cleanupResults(mark);
      break;
    }
    // firstLine, set by the parser, becomes the item's line for error places; while it is nonzero,
    // an error names the item's line instead of the reader's position.
    gItemLine = reader.firstLine;
    for (Cell* form = holder->contents.first; form != gNil; form = form->next) {
      Cell* item = readerEventForm(form);
      // The previous copy is deleted just before the next form runs, so only the copy of the last
      // form's value survives.
      if (keep && last.get()) deleteCell(last.release());
      gSilentResult = false;
      if (outermost.outermost) gOutermostItem = item;
      Cell* v = evaluate(item);
      gOutermostItem = nullptr;
      // Flags left by a top-level break, return or recur are cleared so they do not carry into the
      // next form.
      gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
      if (echo != DEVICE_NONE && !gSilentResult) echoResult(v, echo);
      // Copied because results above the mark are released when the item ends.
      if (keep) last.c = duplicateCell(v);
      runSafePoints();
    }
    cleanupResults(mark);
  }
  // A __EVALSERVER request made while reading takes effect only after the whole text has been read
  // and run.
  runServerRequest();
  return last.release();
}

// Runs text from offset, clamped to its length, in ctx's member home or the global context. With
// errorExpr, gCatchDepth is raised for the duration, and an EvalJump restores the saved evaluation
// state and returns a copy of errorExpr's value; without it, the jump is rethrown after that
// restore. Empty text returns gNil.
Cell* evaluateText(std::string_view text, Symbol* ctx, Cell* errorExpr, size_t offset, bool readOnly) {
  if (offset > text.size()) offset = text.size();
  TokenReader reader;
  reader.openText(text.substr(offset));
  Symbol* savedContext = gContext;
  gContext = ctx ? memberHome(ctx) : gGlobal;
  EvalState st;
  st.save();
  if (errorExpr) ++gCatchDepth;
  OwnedCell last;
  try {
    size_t mark = gResultTop;
    for (;;) {
      Cell* holder = newList();
      pushResult(holder);
      if (!parseTopLevel(reader, holder)) break;
      // readOnly returns the first form unevaluated, detached from its holder, and sets gSymCount
      // to the position just past it within the whole text; reading "(a) (b)" from 0 gives the end
      // of (a), which a caller can pass back as the next offset.
      if (readOnly) {
        Cell* first = holder->contents.first;
        // An item without forms is skipped and reading goes on.
        if (first == gNil) continue;
        holder->contents.first = first->next;
        first->next = gNil;
        OwnedCell form(first);
        Cell* chosen = readerEventForm(first);
        // An unreplaced form passes to the result; a replacement from the reader event is copied
        // instead, and the detached original stays with form.
        last.c = chosen == first ? form.release() : duplicateCell(chosen);
        setSymbolValue(gSymCount, newInteger64(static_cast<int64_t>(offset + reader.position())));
        break;
      }
      for (Cell* form = holder->contents.first; form != gNil; form = form->next) {
        Cell* v = evaluate(readerEventForm(form));
        gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
        if (last.get()) deleteCell(last.release());
        last.c = duplicateCell(v);
      }
      cleanupResults(mark);
    }
    cleanupResults(mark);
  } catch (const EvalJump&) {
    st.restore();
    gContext = savedContext;
    if (!errorExpr) throw;
    --gCatchDepth;
    if (last.get()) deleteCell(last.release());
    // errorExpr runs after gContext is put back, so it sees the caller's context.
    return duplicateCell(evaluate(errorExpr));
  }
  if (errorExpr) --gCatchDepth;
  gContext = savedContext;
  return last.c ? last.release() : gNil;
}

namespace {
// Depth of evaluateSource calls; LoadNesting raises E_NESTING_TOO_DEEP before going past
// MAX_LOAD_NESTING, so a file that loads itself ends with that error.
int gLoadNesting = 0;
struct LoadNesting {
  LoadNesting() {
    if (gLoadNesting >= MAX_LOAD_NESTING) raiseError(E_NESTING_TOO_DEEP);
    ++gLoadNesting;
  }
  ~LoadNesting() { --gLoadNesting; }
};
}  // namespace

namespace {

// Calls `main` when the program just read defined it (its value changed);
// its result becomes the file's.
Cell* runMain(Cell* last, const Cell* before, bool keep) {
  // main runs only when its value is a lambda and differs, by pointer, from its value before
  // reading, so a file that leaves an earlier main alone keeps last. When main runs, last is
  // dropped, and with keep a copy of main's value is returned, else null.
  Symbol* s = findSymbol("main", gContext);
  if (!s || !s->value || s->value == before || s->value->type != T_LAMBDA) return last;
  OwnedCell held(last);
  size_t mark = gResultTop;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(s));
  Cell* v = evaluate(call.get());
  gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
  Cell* result = keep ? duplicateCell(v) : nullptr;
  cleanupResults(mark);
  return result;
}

}  // namespace

// Loads a window of a file (size 0 uses DEFAULT_WINDOW), or an http URL, into ctx's member home
// after choosing the input language from the extension. Returns null when the source cannot be
// read, so callers raise their own error; gNil for an empty readable file; else the kept last
// value or gNil.
Cell* evaluateSource(const std::string& path, uint64_t offset, size_t size, Symbol* ctx, bool keepLast) {
  LoadNesting nesting;
  Symbol* savedContext = gContext;
  gContext = memberHome(ctx ? ctx : gGlobal);
  languageFromExtension(path, false);
  try {
    if (startsWithHttp(path)) {
      // Without a host HTTP hook a URL counts as unreadable.
      if (!gHost.httpGet) {
        gContext = savedContext;
        return nullptr;
      }
      OwnedCell reply(gHost.httpGet(path));
      std::string_view text = stringView(reply.get());
      // A reply starting "ERR:" is a failed fetch and raises E_FILE_ACCESS with the reply text.
      if (text.substr(0, 4) == "ERR:") raiseError(E_FILE_ACCESS, newString(text), true);
      Cell* r = evaluateText(text, gContext, nullptr, 0, false);
      gContext = savedContext;
      return r;
    }
    TokenReader reader;
    if (!reader.openFile(path, offset, size ? size : DEFAULT_WINDOW)) {
      gContext = savedContext;
      // An empty but readable file loads as nothing.
      int fd = platform::openSourceFile(path.c_str());
      if (fd < 0) return nullptr;
      char byte;
      bool empty = platform::readSourceAt(fd, 0, &byte, 1) == 0;
      platform::closeSourceFile(fd);
      return empty ? gNil : nullptr;
    }
    Cell* r;
    // Put back after a successful read, so a nested load does not leave its own item line for the
    // outer file.
    int outerItemLine = gItemLine;
    // A C program runs the main function it defines once it has been read.
    bool cProgram = inLanguage(LANG_C) && !gLang.orvalisMode;
    Symbol* mainSym = cProgram ? findSymbol("main", gContext) : nullptr;
    // main's value before reading, compared after the loop to tell whether this file defined main.
    const Cell* mainBefore = mainSym ? mainSym->value : nullptr;
    try {
      gItemLine = 0;
      r = readEvalLoop(reader, DEVICE_NONE, keepLast);
      if (cProgram) r = runMain(r, mainBefore, keepLast);
      gItemLine = outerItemLine;
    } catch (const EvalJump& j) {
      // The innermost file names the place; outer files keep it.
      if (SourcePlace& place = errorPlace(); j.code > 0 && j.code != JUMP_RESET && place.message != gErrorMessage) {
        place.path = path;
        // An error during evaluation names the item's first line; one raised while parsing
        // (gItemLine 0) names the reader's line and also looks up the column and the text of that
        // line.
        place.line = gItemLine ? gItemLine : reader.line;
        place.column = 0;
        place.sourceLine.clear();
        if (!gItemLine) syntaxErrorPlace(path, offset, reader.position(), place.column, place.sourceLine);
        place.message = gErrorMessage;
      }
      throw;
    }
    gContext = savedContext;
    return r ? r : gNil;
  } catch (...) {
    gContext = savedContext;
    throw;
  }
}

namespace {

Cell* loadOne(const std::string& name, Symbol* ctx) {
  if (gHost.loadModule) {
    // A host module loader gets the first try; otherwise the name is read as source, and an
    // unreadable one raises E_FILE_ACCESS naming it.
    if (Cell* r = gHost.loadModule(name, ctx)) return r;
  }
  Cell* r = evaluateSource(name, 0, 0, ctx);
  if (!r) raiseError(E_FILE_ACCESS, newString(name), true);
  return r;
}

Cell* p_load(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  // The last argument is evaluated first: a string means that every argument is a file loaded into
  // the global context; anything else must be a context symbol and cannot be the only argument.
  // (load "a" "b" Ctx) loads a and b into Ctx and returns b's value.
  Cell* lastArg = args;
  while (lastArg->next != gNil) lastArg = lastArg->next;
  Cell* lastValue = evaluate(lastArg);
  Symbol* ctx = gGlobal;
  bool lastIsName = lastValue->type == T_STRING;
  if (!lastIsName) {
    if (lastArg == args) argError(E_STRING_EXPECTED, lastArg);
    argSymbol(lastArg, &ctx);
  }
  // Restores the input language and Orvalis mode that the extension of each file changes, also
  // when a load fails.
  LanguageGuard language;
  OwnedCell result;
  for (Cell* a = args; a != gNil; a = a->next) {
    if (a == lastArg && !lastIsName) break;
    char* name;
    argString(a, &name);
    std::string path(name);
    // Each file's value replaces the previous one, so only the last is returned.
    if (result.get()) deleteCell(result.release());
    result.c = loadOne(path, ctx);
  }
  return result.release();
}

std::string moduleContextName(std::string_view path) {
  // Dots, colons, spaces and control bytes become underscores: "lib/util.js" gives "lib/util_js".
  std::string name(path);
  for (char& ch : name)
    if (ch == '.' || ch == ':' || static_cast<unsigned char>(ch) < '!') ch = '_';
  return name;
}

Cell* exportsLiteral(Symbol* module) {
  // The object's prototype is the module context; its entries are ("name" value) pairs copied from
  // the members of the module's exports context in sorted order, skipping unset and undefined
  // values. A module without exports gives an empty object.
  OwnedCell obj(newCell(T_OBJECT));
  obj.get()->proto = module;
  Symbol* exports = findSymbol("exports", module);
  if (exports) {
    for (Symbol* m : sortedMembers(exports)) {
      if (!m->value || m->value->type == T_UNDEFINED) continue;
      Cell* pair = newList();
      appendCell(obj.get(), pair);
      appendCell(pair, newString(symbolName(m)));
      appendCell(pair, duplicateCell(m->value));
    }
  }
  return obj.release();
}

Cell* p_require(Cell* args) {
  char* name;
  argString(args, &name);
  std::string path(name);
  std::string ctxName = moduleContextName(path);
  // The module's context in gGlobal marks it as loaded: a later require of the same name skips
  // loading and only rebuilds the exports object.
  Symbol* module = findSymbol(ctxName, gGlobal);
  if (!module) {
    module = makeSymbol(ctxName, gGlobal);
    Cell* r;
    try {
      r = gHost.loadModule ? gHost.loadModule(path, module) : nullptr;
      if (!r) r = evaluateSource(path, 0, 0, module);
    } catch (...) {
      // A failed load leaves nothing behind, so a later require tries again.
      clearContext(module);
      deleteSymbol(module);
      throw;
    }
    if (!r) {
      clearContext(module);
      deleteSymbol(module);
      raiseError(E_FILE_ACCESS, newString(path), true);
    }
    // The load's own value is unused; only the exports matter.
    deleteCell(r);
  }
  return exportsLiteral(module);
}

// Shared argument handling of evalString and readExpr.
Cell* evalTextBuiltin(Cell* args, bool readOnly) {
  // Arguments after the text: an optional context (nil keeps the global context), an error
  // expression passed on unevaluated, and an offset where negatives become 0.
  char* text;
  size_t size;
  Cell* next = argStringSize(args, &text, &size);
  std::string source(text, size);
  Symbol* ctx = gGlobal;
  Cell* errorExpr = nullptr;
  int64_t offset = 0;
  if (next != gNil) {
    Cell* v = evaluate(next);
    if (v->type != T_NIL) argSymbol(next, &ctx);
    next = next->next;
  }
  if (next != gNil) {
    errorExpr = next;
    next = next->next;
  }
  if (next != gNil) {
    argInteger64(next, &offset);
    if (offset < 0) offset = 0;
  }
  return evaluateText(source, ctx, errorExpr, static_cast<size_t>(offset), readOnly);
}

Cell* p_evalString(Cell* args) { return evalTextBuiltin(args, false); }
Cell* p_readExpr(Cell* args) { return evalTextBuiltin(args, true); }

void printObjectOf(Symbol* s, Device d) {
  // Prints the listed members of one symbol, in sorted order and with unset or undefined values
  // skipped, as an object literal of ("name" value) pairs.
  OwnedCell obj(newCell(T_OBJECT));
  for (Symbol* m : sortedMembers(s)) {
    if (!isListed(m) || !m->value || m->value->type == T_UNDEFINED) continue;
    Cell* pair = newList();
    appendCell(obj.get(), pair);
    appendCell(pair, newString(symbolName(m)));
    appendCell(pair, duplicateCell(m->value));
  }
  printCell(obj.get(), true, d);
  printLineEnd(d);
}

Cell* p_saveObject(Cell* args) {
  // A lone symbol is saved to its name plus ".json"; a lone argument evaluating to a string saves
  // the global context source to that file; a file name followed by symbols saves each symbol as
  // an object. A lone value of another kind falls back to gLastSymbol.
  LanguageGuard language;
  int savedOutput = gLang.output;
  Symbol* savedContext = gContext;
  gContext = gGlobal;
  std::string fileName;
  std::vector<Symbol*> symbols;
  try {
    Cell* single = nullptr;
    if (args->next == gNil && args->type != T_SYMBOL && args->type != T_DYNSYM) single = evaluate(args);
    if (args->next == gNil && (!single || single->type != T_STRING)) {
      // One symbol: saved to its name with ".json".
      Symbol* s;
      if (!single) argSymbol(args, &s);
      else if (single->type == T_SYMBOL) s = cellSymbol(single);
      else if (single->type == T_DYNSYM) s = resolveDynamic(single).symbol;
      else if (gLastSymbol) s = gLastSymbol;
      else argError(E_SYMBOL_EXPECTED, args);
      fileName = std::string(symbolName(s)) + ".json";
      symbols.push_back(s);
    } else if (single) {
      fileName.assign(stringView(single));
    } else {
      char* name;
      Cell* a = argString(args, &name);
      fileName = name;
      while (a != gNil) {
        Symbol* s;
        a = argSymbol(a, &s);
        symbols.push_back(s);
      }
    }
    // ".json" sets the output language to JavaScript; an unmatched extension leaves it unchanged.
    // The saved output language is put back afterwards.
    languageFromExtension(fileName, true);
    TextBuffer buffer;
    Device d = bufferDevice(buffer);
    for (Symbol* s : symbols) printObjectOf(s, d);
    if (symbols.empty()) saveContextSource(gContext, d);
    std::string_view text = buffer.view();
    if (startsWithHttp(fileName)) {
      // URLs go through the host httpPut hook; a missing hook or a failed put raises E_FILE_SAVE.
      if (!gHost.httpPut || !gHost.httpPut(fileName, text)) raiseError(E_FILE_SAVE, newString(fileName), true);
    } else {
      if (!platform::writeWholeFile(fileName.c_str(), text.data(), text.size(), false))
        raiseError(E_FILE_SAVE, newString(fileName), true);
    }
  } catch (...) {
    gLang.output = savedOutput;
    gContext = savedContext;
    throw;
  }
  gLang.output = savedOutput;
  gContext = savedContext;
  return gTrue;
}

// Message rows, in English and in Chinese, for the file and parser error codes, added to the error
// table by installLoaderBuiltins.
constexpr ErrorText kSourceErrors[] = {
    {E_FILE_ACCESS, "problem accessing file", "访问文件出现问题"},
    {E_FILE_SAVE, "problem saving file", "保存文件出现问题"},
    {E_ILLEGAL_TOKEN, "illegal token or expression", "非法标记或表达式"},
    {E_STRING_TOO_LONG, "string token too long", "字符串太长"},
    {E_MISSING_PAREN_OPEN, "missing (  before", "前面缺少 ("},
    {E_MISSING_PAREN_CLOSE, "missing )  before", "前面缺少 )"},
    {E_MISSING_BRACKET_OPEN, "missing [  before", "前面缺少 ["},
    {E_MISSING_BRACKET_CLOSE, "missing ]  before", "前面缺少 ]"},
    {E_MISSING_BRACE_OPEN, "missing {  before", "前面缺少 {"},
    {E_MISSING_BRACE_CLOSE, "missing }  before", "前面缺少 }"},
    {E_MISSING_COLON, "missing :  before", "前面缺少 :"},
    {E_MISSING_COMMA, "missing ,  before", "前面缺少 ,"},
    {E_MISSING_SEMICOLON, "missing ;  before", "前面缺少 ;"},
    {E_MISSING_NEWLINE, "missing \\n  before", "前面缺少 \\n"},
    {E_MISSING_END, "missing end  before", "前面缺少 end"},
    {E_MISSING_THEN, "missing then  before", "前面缺少 then"},
    {E_MISSING_BEGIN, "missing begin  before", "前面缺少 begin"},
    {E_MISSING_TEXT_END, "missing end of text [/text]", "前面缺少文本结束符[/text]"},
    {E_MISSING_REGEX_END, "missing end of regexp /  before", "前面缺少 end of regexp /"},
};

constexpr BuiltinRow rows[] = {
    {"load", p_load, 0, "(load file-or-url ... [context])", "loads and evaluates source files or URLs"},
    {"require", p_require, 0, "(require file-or-url)", "loads a module: an object of its exports"},
    {"evalString", p_evalString, 0, "(evalString text [context [error-expr [offset]]])",
     "evaluates source text: the value of its last form"},
    {"readExpr", p_readExpr, 0, "(readExpr text [context [error-expr [offset]]])",
     "reads the first form of source text, unevaluated"},
    {"saveObject", p_saveObject, 0, "(saveObject symbol) | (saveObject file-or-url symbol ...)",
     "saves symbols as source text"},
};

}  // namespace

void installLoaderBuiltins() {
  ORV_ADD_ERROR_TEXTS(kSourceErrors);
  ORV_ADD_BUILTINS(rows, "Source languages and loading");
}
}  // namespace orv
