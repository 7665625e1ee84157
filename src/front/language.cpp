/*
 * Keeps the language table of the front ends and turns "__" directive words into changes of the
 * shared gLang state: the input language, Orvalis mode, the output language, the echo and log
 * switches, an eval-server request and the current context gContext. One function both recognises
 * directive words and carries them out, so isDirectiveWord and handleDirective accept exactly the
 * same words. Setting an input language switches to it with useLanguage and records it on a
 * fixed-size ring stack, which a bare "__" pops. File extensions map to directive words, so
 * loading or saving a path runs through the same directive code.
 */
#include "front/language.h"

#include "core/cell.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "core/text.h"
#include "platform/system.h"

namespace orv {


namespace {

// One row per language: full and short names are what languageIndex accepts, and word and alias
// are the uppercase words matched after "__" in directives.
struct LanguageRow {
  const char* name;
  const char* shortName;
  const char* word;    // directive word
  const char* alias;   // second directive word, or null
};

// Row positions are the language indexes stored in gLang.input and compared with the LANG_
// constants, so the order must follow those constants; "__>" and "__<" also step through this
// order.
const LanguageRow kLanguages[LANG_COUNT] = {
    {"Lisp", "lsp", "LISP", "LSP"},
    {"JavaScript", "js", "JAVASCRIPT", "JS"},
    {"CoffeeScript", "coffee", "COFFEESCRIPT", "COFFEE"},
    {"Python", "py", "PYTHON", "PY"},
    {"Ruby", "rb", "RUBY", "RB"},
    {"Lua", "lua", "LUA", nullptr},
    {"Php", "php", "PHP", nullptr},
    {"Perl", "pl", "PERL", "PL"},
    {"C", "c", "C", nullptr},
    {"Pascal", "pas", "PASCAL", "PAS"},
    {"Basic", "bas", "BASIC", "BAS"},
};


// Index of a directive language word ("JS", "PYTHON", ...), or -1.
int directiveLanguage(std::string_view word) {
  // Matching ignores case, so "__js", "__Js" and "__JS" all give JavaScript's index.
  for (int i = 0; i < LANG_COUNT; i++) {
    if (equalNoCase(word, kLanguages[i].word)) return i;
    if (kLanguages[i].alias && equalNoCase(word, kLanguages[i].alias)) return i;
  }
  return -1;
}

void pushLanguage(int index) {
  // A ring: pushing more than LANGUAGE_STACK_SIZE entries overwrites the oldest, and stackCount
  // stops at the size, so popping past that many entries falls back to Lisp.
  gLang.stack[gLang.stackTop % LANGUAGE_STACK_SIZE] = index;
  gLang.stackTop = (gLang.stackTop + 1) % LANGUAGE_STACK_SIZE;
  if (gLang.stackCount < LANGUAGE_STACK_SIZE) gLang.stackCount++;
}

// The member context `name` of ctx, created when missing.
Symbol* memberContext(Symbol* ctx, std::string_view name) {
  // Looks the name up among the members of ctx's member home and creates it there when absent, so
  // "__.name" can enter a context that does not exist yet.
  Symbol* home = memberHome(ctx);
  Symbol* s = findSymbol(name, home);
  return s ? s : makeSymbol(name, home);
}

Symbol* parentContext(Symbol* ctx) {
  // A context without a parent, or whose parent is the global context, climbs to gMain, so "__.."
  // never lands on gGlobal.
  Symbol* p = ctx->context;
  return (p == nullptr || p == gGlobal) ? gMain : p;
}

void callHelp(std::string_view text) {
  // Builds and evaluates (help "text"); results pushed during the evaluation above the mark are
  // cleaned up afterwards.
  Cell* call = newList();
  OwnedCell hold(call);
  appendCell(call, symbolOrName("help"));
  appendCell(call, newString(text));
  size_t mark = gResultTop;
  evaluate(call);
  cleanupResults(mark);
}

}  // namespace

const char* languageFullName(int index) {
  // Indexes out of range give an empty string instead of reading past the table.
  return (index >= 0 && index < LANG_COUNT) ? kLanguages[index].name : "";
}

const char* languageShortName(int index) {
  return (index >= 0 && index < LANG_COUNT) ? kLanguages[index].shortName : "";
}

int languageIndex(std::string_view name) {
  // Either name matches in any case, so "python", "PY" and "py" all give Python's index.
  for (int i = 0; i < LANG_COUNT; i++)
    if (equalNoCase(name, kLanguages[i].name) || equalNoCase(name, kLanguages[i].shortName)) return i;
  return -1;
}

// Compares only with the full name of the input language, so a short name such as "js" gives
// false.
bool isLanguage(std::string_view name) { return equalNoCase(name, kLanguages[gLang.input].name); }

bool isOutputLanguage(std::string_view name) { return equalNoCase(name, kLanguages[gLang.output].name); }

void setLanguageIndex(int index) {
  // Switches first, then records the index so popLanguage can return to the language beneath it.
  useLanguage(index);
  pushLanguage(index);
}

bool setLanguage(std::string_view name) {
  int i = languageIndex(name);
  if (i < 0) return false;
  setLanguageIndex(i);
  return true;
}

void popLanguage() {
  // The top entry is the current language, so dropping it and switching to the new top returns to
  // the earlier one: Python pushed over JavaScript pops back to JavaScript.
  if (gLang.stackCount > 0) {
    gLang.stackTop = (gLang.stackTop + LANGUAGE_STACK_SIZE - 1) % LANGUAGE_STACK_SIZE;
    gLang.stackCount--;
  }
  int top = gLang.stackCount > 0 ? gLang.stack[(gLang.stackTop + LANGUAGE_STACK_SIZE - 1) % LANGUAGE_STACK_SIZE]
                                 : LANG_LISP;
  useLanguage(top);
}

// Orvalis mode takes precedence over the input language in the reported name.
const char* languageName() { return gLang.orvalisMode ? "Orvalis" : kLanguages[gLang.input].name; }

namespace {

// Recognises a directive word and, when `run` is set, carries it out.
bool directive(std::string_view word, bool run) {
  // Only words starting with two underscores qualify; the rest of the word is tried in a fixed
  // order, so a language word such as "__PL" is matched before the later prefix forms are checked.
  if (word.size() < 2 || word[0] != '_' || word[1] != '_') return false;
  std::string_view rest = word.substr(2);
  int lang = directiveLanguage(rest);
  if (lang >= 0) {
    if (run) {
      gLang.orvalisMode = false;
      setLanguageIndex(lang);
    }
    return true;
  }
  if (equalNoCase(rest, "ORVALIS") || equalNoCase(rest, "ORV") || equalNoCase(rest, "OV")) {
    if (run) gLang.orvalisMode = true;
    return true;
  }
  if (equalNoCase(rest, "ECHO")) {
    if (run) gLang.echoParsed = !gLang.echoParsed;
    return true;
  }
  // Matched on the whole word: "__LOG" alone sets log mode 0, and "__LOGrun.txt" sets mode 2, in
  // which echoResult also writes each value to the log device, with the file name after the
  // prefix.
  if (startsWithNoCase(word, "__LOG")) {
    if (!run) return true;
    if (word.size() == 5) {
      gLang.logMode = 0;
    } else {
      gLang.logMode = 2;
      // Relative names are kept against the working directory of now.
      std::string name(word.substr(5));
      std::string cwd = name.empty() || name[0] == '/' ? std::string() : platformWorkingDirectory();
      if (!cwd.empty() && cwd.back() != '/') cwd += '/';
      gLang.logFile = cwd + name;
    }
    return true;
  }
  // Only records the request, with the text after the prefix as the port; the server starts when
  // the loader's read loop ends.
  if (startsWithNoCase(word, "__EVALSERVER")) {
    if (run) {
      gLang.evalServerRequest = true;
      gLang.evalServerPort = std::string(word.substr(12));
    }
    return true;
  }
  // "__!" words set the output language, or with OV or ORV toggle chineseKeywords; any other "__!"
  // word is not a directive.
  if (!rest.empty() && rest[0] == '!') {
    std::string_view out = rest.substr(1);
    int o = directiveLanguage(out);
    if (o >= 0) {
      if (run) gLang.output = o;
      return true;
    }
    if (equalNoCase(out, "OV") || equalNoCase(out, "ORV")) {
      if (run) gLang.chineseKeywords = !gLang.chineseKeywords;
      return true;
    }
    return false;
  }
  if (rest.empty()) {
    if (run) popLanguage();
    return true;
  }
  if (rest == ">" || rest == "<") {
    // Adding LANG_COUNT - 1 steps back without going negative, so "__<" from Lisp (index 0) gives
    // LANG_COUNT - 1, the last row.
    if (run) setLanguageIndex((gLang.input + (rest == ">" ? 1 : LANG_COUNT - 1)) % LANG_COUNT);
    return true;
  }
  if (rest == ":") {
    if (run) gContext = gMain;
    return true;
  }
  // ".." is tested before "." so "__.." climbs to the parent, ignored at the main or global
  // context, and "__..name" then enters name under that parent.
  if (rest.substr(0, 2) == "..") {
    if (!run || gContext == gMain || gContext == gGlobal) return true;
    gContext = parentContext(gContext);
    if (rest.size() > 2) gContext = memberContext(gContext, rest.substr(2));
    return true;
  }
  // A lone "__." is accepted but changes nothing.
  if (rest[0] == '.') {
    if (run && rest.size() > 1) gContext = memberContext(gContext, rest.substr(1));
    return true;
  }
  if (rest[0] == '?') {
    if (run) callHelp(rest.substr(1));
    return true;
  }
  return false;
}

}  // namespace

bool handleDirective(std::string_view word) { return directive(word, true); }
bool isDirectiveWord(std::string_view word) { return directive(word, false); }

const char* extensionLanguageWord(std::string_view path) {
  static const struct {
    const char* ext;
    const char* word;
  } kExt[] = {
      {".lsp", "LISP"},   {".scm", "LISP"},      {".lson", "LISP"}, {".js", "JAVASCRIPT"},
      {".json", "JAVASCRIPT"}, {".coffee", "COFFEESCRIPT"}, {".py", "PYTHON"}, {".rb", "RUBY"},
      {".lua", "LUA"},    {".php", "PHP"},       {".pl", "PERL"},   {".c", "C"},
      {".pas", "PASCAL"}, {".bas", "BASIC"},
  };
  const char* word = "ORVALIS";
  for (const auto& e : kExt) {
    std::string_view ext = e.ext;
    // Suffixes compare without case and must be shorter than the path: "app.JS" matches ".js", but
    // a path that is only ".js" does not; unmatched paths give "ORVALIS".
    if (path.size() > ext.size() && equalNoCase(path.substr(path.size() - ext.size()), ext)) {
      word = e.word;
      break;
    }
  }
  return word;
}

void languageFromExtension(std::string_view path, bool forOutput) {
  const char* word = extensionLanguageWord(path);
  // For output an unmatched extension builds "__!ORVALIS", which is no directive, so the output
  // language stays as it was; for input "__ORVALIS" turns Orvalis mode on.
  std::string directive = forOutput ? "__!" : "__";
  directive += word;
  handleDirective(directive);
}

}  // namespace orv
