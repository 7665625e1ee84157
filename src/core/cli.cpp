// Command-line options: usage, version, translation into another syntax,
// syntax check, and the message language from the locale.
#include "core/cli.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/cell.h"
#include "core/error.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "core/text.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/tokenizer.h"
#include "platform/files.h"
#include "platform/system.h"
#include "print/emitter.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv {

namespace {

// Printed whole by -h and --help; the option handling below decides which of these forms actually
// apply.
constexpr const char* kUsage =
    "Usage: orvalis [-n] [file | URL | -e text] ...\n"
    "       orvalis --translate FILE --to LANG\n"
    "       orvalis --check FILE\n"
    "\n"
    "Without arguments the REPL starts; files and http:// URLs are loaded in\n"
    "order, then the REPL reads standard input.\n"
    "\n"
    "Options:\n"
    "  -e text             evaluate the text as one REPL line and exit\n"
    "  -n                  (first argument) do not start linked programs\n"
    "  --translate FILE --to LANG\n"
    "                      print FILE rewritten in another syntax (lisp, js,\n"
    "                      coffee, py, rb, lua, php, pl, c, pas, bas or full names)\n"
    "  --check FILE        parse FILE only; report the first syntax error\n"
    "  -h, --help          show this text\n"
    "  -v, --version       show the version\n"
    "  --                  end of options: what follows is files and their arguments\n"
    "\n"
    "Examples:\n"
    "  orvalis script.lsp arg1 arg2\n"
    "  orvalis -e '(println (+ 1 2))'\n"
    "\n"
    "More: README.md in the source tree.\n";

// Case-insensitive test of the first two characters only, so "zh_CN.UTF-8" and "ZH" match while
// "z" or "en_US" do not.
bool startsWithZh(const std::string& v) { return v.size() >= 2 && (v[0] == 'z' || v[0] == 'Z') && (v[1] == 'h' || v[1] == 'H'); }

// Flushes at once, so the text is out before the caller acts on the returned status.
void writeOut(std::string_view s) {
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

// Language index of a name or an extension with or without its dot.
int languageOfName(std::string_view name) {
  // Drops one leading dot, so ".py" and "py" resolve alike.
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  int i = languageIndex(name);
  if (i >= 0) return i;
  struct Alias {
    const char* name;
    int language;
  };
  static const Alias kAliases[] = {
      {"lisp", LANG_LISP},        {"javascript", LANG_JAVASCRIPT}, {"coffee", LANG_COFFEESCRIPT},
      {"python", LANG_PYTHON},    {"ruby", LANG_RUBY},             {"perl", LANG_PERL},
      {"pascal", LANG_PASCAL},    {"basic", LANG_BASIC},           {"h", LANG_C},
      {"cpp", LANG_C},            {"pm", LANG_PERL},               {"vb", LANG_BASIC},
  };
  // Aliases are tried only when languageIndex rejects the name, and they match without regard to
  // case, so "Python" and "PM" work.
  for (const Alias& a : kAliases)
    if (equalNoCase(name, a.name)) return a.language;
  return -1;
}

// 1-based column of a byte offset.
size_t columnOf(const std::string& text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t nl = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  if (offset == 0 || nl == std::string::npos) return offset + 1;
  return offset - nl;
}

// errorCode stays 0 unless parsing raised, which is how callers tell success from failure.
struct ParsedFile {
  std::string text;
  int errorCode = 0;
  std::string errorMessage;
  int errorLine = 0;
  size_t errorColumn = 0;
};

// Reads every top-level item of a file in the language its extension names;
// each is handed to `each`. Syntax errors stop the walk and are recorded.
template <typename F>
void parseFile(const std::string& path, ParsedFile& pf, F each) {
  LanguageGuard language;
  // Starts from Lisp with orvalis mode off before the file's extension is consulted.
  gLang.orvalisMode = false;
  useLanguage(LANG_LISP);
  languageFromExtension(path, false);
  TokenReader reader;
  reader.openText(pf.text);
  // Each item's holder and parsed forms are temporaries released back to this mark after `each`
  // runs, so a callback must not keep form pointers.
  size_t mark = gResultTop;
  ++gCatchDepth;  // a catch point: the report is built, not printed
  try {
    for (;;) {
      Cell* holder = newList();
      pushResult(holder);
      // Returns false at the end of the text; that last holder is released by the cleanup after
      // the loop.
      if (!parseTopLevel(reader, holder)) break;
      for (Cell* form = holder->contents.first; form != gNil; form = form->next) each(form);
      cleanupResults(mark);
    }
  } catch (const EvalJump& j) {
    // Line and column are the reader's position when the error was raised, not necessarily where
    // the bad form began.
    pf.errorCode = j.code;
    pf.errorMessage = gErrorMessage;
    pf.errorLine = reader.line;
    pf.errorColumn = columnOf(pf.text, static_cast<size_t>(reader.position()));
  }
  --gCatchDepth;
  cleanupResults(mark);
}

// Prints "path:line:column: message", then the offending line with a caret, and yields exit status
// 1.
int reportParseError(const std::string& path, const ParsedFile& pf) {
  std::string msg = pf.errorMessage;
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  fprintf(stderr, "%s:%d:%zu: %s\n", path.c_str(), pf.errorLine, pf.errorColumn, msg.c_str());
  // The line with a caret under the column.
  size_t start = 0;
  // Skips errorLine - 1 newlines to find where that line starts; a line number past the end stops
  // at the last line found.
  for (int l = 1; l < pf.errorLine && start < pf.text.size(); ++l) {
    size_t nl = pf.text.find('\n', start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  size_t end = pf.text.find('\n', start);
  std::string line = pf.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) {
    std::string caret;
    // Tabs are copied into the padding so the caret lines up under tabbed text; column 3 gives two
    // padding characters.
    for (size_t i = 0; i + 1 < pf.errorColumn && i < line.size(); ++i) caret += line[i] == '\t' ? '\t' : ' ';
    fprintf(stderr, "  %s\n  %s^\n", line.c_str(), caret.c_str());
  }
  return 1;
}

// The `version` number (major * 10000 + minor * 100 + patch) as "major.minor.patch".
std::string versionText() {
  Symbol* v = findSymbol("version", gGlobal);
  if (!v || !v->value || (v->value->type != T_INT && v->value->type != T_INT64)) return "?";
  int64_t n = v->value->contents.i;
  // For example 10203 gives 10203/10000 = 1, 102 % 100 = 2 and 3, hence "1.2.3".
  return std::to_string(n / 10000) + "." + std::to_string(n / 100 % 100) + "." + std::to_string(n % 100);
}

// Status 2 marks a command-line mistake, apart from the 1 of a syntax error.
int usageError(const char* fmt, const char* arg) {
  fprintf(stderr, "orvalis: ");
  fprintf(stderr, fmt, arg);
  fprintf(stderr, "\nTry 'orvalis --help'.\n");
  return 2;
}

int runCheck(const std::string& path) {
  ParsedFile pf;
  if (!platform::readWholeFile(path.c_str(), pf.text)) return usageError("cannot read %s", path.c_str());
  // The callback ignores every form: only a recorded error matters here.
  parseFile(path, pf, [](Cell*) {});
  if (pf.errorCode) return reportParseError(path, pf);
  return 0;
}

// Output goes to a buffer and reaches stdout only when the whole file parsed, so a syntax error
// prints the report and no partial translation.
int runTranslate(const std::string& path, int output) {
  ParsedFile pf;
  if (!platform::readWholeFile(path.c_str(), pf.text)) return usageError("cannot read %s", path.c_str());
  TextBuffer buffer;
  Device d = bufferDevice(buffer);
  int savedOutput = gLang.output;
  gLang.output = output;
  try {
    parseFile(path, pf, [&](Cell* form) {
      // Printer state is reset per form so each top-level item starts at column 0 with no leftover
      // nesting.
      resetPrinter();
      gPrinter.column = 0;
      gPrinter.lineStartDepth = 0;
      gPrinter.lastChar = 0;
      printCell(form, true, d);
      if (output == LANG_LISP) printLineEnd(d);
      else statementBreak(d);
    });
  } catch (...) {
    gLang.output = savedOutput;
    throw;
  }
  gLang.output = savedOutput;
  if (pf.errorCode) return reportParseError(path, pf);
  writeOut(buffer.view());
  return 0;
}

}  // namespace

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides: a value starting
// with "zh" selects messages 1, anything else 0; an empty variable is skipped.
void messageLanguageFromLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v;
    if (platformGetEnv(name, v) && !v.empty()) {
      gSettings.err = startsWithZh(v) ? 1 : 0;
      return;
    }
  }
  gSettings.err = 0;
}

// Returns true when an option was fully handled and *status holds the exit code; false means
// normal startup should run on the same arguments.
bool runCommandLineOptions(int argc, char** argv, int* status) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Only as the first argument, and matched by prefix, so "-nx" is skipped as well.
    if (i == 1 && strncmp(a, "-n", 2) == 0) continue;
    if (strncmp(a, "-e", 2) == 0) return false;  // the text and the rest belong to -e
    if (strcmp(a, "--") == 0) return false;      // ends the options
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      writeOut(kUsage);
      *status = 0;
      return true;
    }
    if (strcmp(a, "-v") == 0 || strcmp(a, "--version") == 0) {
      writeOut("orvalis " + versionText() + "\n");
      *status = 0;
      return true;
    }
    if (strcmp(a, "--check") == 0) {
      // A missing file name gives status 2 without reading anything.
      if (i + 1 >= argc) *status = usageError("%s needs a file", a);
      else *status = runCheck(argv[i + 1]);
      return true;
    }
    if (strcmp(a, "--translate") == 0) {
      const char* file = i + 1 < argc ? argv[i + 1] : nullptr;
      // "--to" must come right after the file, as in "--translate a.lsp --to py".
      const char* to = i + 3 < argc && strcmp(argv[i + 2], "--to") == 0 ? argv[i + 3] : nullptr;
      if (!file || !to) {
        *status = usageError("%s needs FILE --to LANG", a);
        return true;
      }
      int output = languageOfName(to);
      if (output < 0) {
        *status = usageError("unknown language %s", to);
        return true;
      }
      *status = runTranslate(file, output);
      return true;
    }
    // Only double-dash words are rejected here; a single-dash word such as "-x" falls through and
    // is taken as a file.
    if (strncmp(a, "--", 2) == 0) {
      *status = usageError("unknown option %s", a);
      return true;
    }
    // A file or URL: the arguments after it are the script's own.
    return false;
  }
  // No arguments at all: the REPL starts.
  return false;
}

}  // namespace orv
