// Start-up, the command line, the read-evaluate-print loop and its hooks,
// and the settings table.
#include "core/repl.h"

#include <cstring>
#include <new>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/cli.h"
#include "core/console_editor.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/events.h"
#include "core/runtime.h"
#include "core/safepoint.h"
#include "core/settings.h"
#include "core/text.h"
#include "front/language.h"
#include "front/loader.h"
#include "front/tokenizer.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/system.h"
#include "print/printer.h"
#include "core/host.h"

namespace orv {

// Handler slots for the five events. initEventSymbols points each at gSymNil, and installHandler
// replaces one with the symbol whose value is the handler. Callers then go through eventOn or
// handlerHasValue before calling one.
Symbol* gReaderEvent;
Symbol* gTransferEvent;
Symbol* gCommandEvent;
Symbol* gPromptEvent;
Symbol* gErrorEvent;

// Set in runMain to a lambda that reports whether `$error-event` has a usable handler.
extern bool (*gHasErrorHandler)();

namespace {

// ---- REPL state
struct ReplState {
  // Read from isStdinTerminal in runMain, after the command-line scripts have run. It enables the
  // coloured prompt and lets an empty line open a block.
  bool interactive = false;
  bool editing = false;  // the line editor reads the console
  bool skipPrompt = false;
  bool errorReachedTop = false;  // decides the status at the end of input
  // Null until runMain, setReplInput or handleLine sets it, and each of them falls back to gStdin.
  LineSource* input = nullptr;
  std::string prompt;  // the last prompt shown, for the log
  bool looping = false;  // lines come from the input, not from -e
};
// The one REPL state shared by the prompt, line handling and the loop.
ReplState gRepl;

class StdinSource : public LineSource {
 public:
  // Ctrl-C while waiting for a line acts at once (101, or the script's handler).
  bool readLine(std::string& line) override {
    // An interrupted read is not an end of input: pending events are serviced and the read starts
    // again. Only a real line returns true.
    for (;;) {
      ReadStatus st = platformReadStdinLine(line, interruptPending);
      if (st != ReadStatus::Interrupted) return st == ReadStatus::Line;
      serviceEvents();
    }
  }
  bool isStandardInput() const override { return true; }
};
StdinSource gStdin;

// The process ends when the stream does: status 0, or 1 once an error
// reached the top level or the input ended inside an unfinished block.
[[noreturn]] void endOfInput(bool unfinished) { throw ExitRequest{gRepl.errorReachedTop || unfinished ? 1 : 0}; }

// Output waiting in the buffer is shown before the program waits for input.
bool readInputLine(std::string& line) {
  consoleStream().flush();
  return gRepl.input->readLine(line);
}

// Used where a construct spans lines, so a stream that ends inside a block exits with status 1.
// Returning at all means a line was read.
bool readLineOrEnd(std::string& line) {
  if (!readInputLine(line)) endOfInput(true);
  return true;
}

// True only when the event is on and its symbol holds a value that is not empty.
bool handlerHasValue(const Symbol* h) {
  if (!eventOn(h)) return false;
  const Cell* v = h->value;
  return v && !isEmptyValue(v);
}

// ---- the prompt
std::string promptText() {
  // Set by evalInput after a silent result. It suppresses exactly one prompt and clears itself.
  if (gRepl.skipPrompt) {
    gRepl.skipPrompt = false;
    return "";
  }
  // The handler gets the current context as a symbol cell. A string result becomes the prompt, cut
  // to 63 bytes; any other result falls back to the built-in prompt.
  if (eventOn(gPromptEvent)) {
    OwnedCell ctx(newSymbolCell(gContext));
    Cell* r = callHandler(gPromptEvent, ctx.get());
    if (r) {
      OwnedCell hold(r);
      if (r->type == T_STRING) return std::string(stringView(r).substr(0, 63));
    }
  }
  // A waiting interrupt is dispatched before the prompt is built, so it does not stay pending
  // across the read.
  if (gPendingEvents & EV_INTERRUPT) dispatchPendingSignals();
  std::string ctx = gContext == gGlobal ? "" : qualifiedName(gContext);
  const char* lang = languageName();
  // The evaluation depth is shown only while events are waiting. Example: at global context in
  // Orvalis, nothing pending, the prompt is "> "; with a timer pending at depth 3 it is " 3> ".
  bool pending = (gPendingEvents & (EV_INTERRUPT | EV_SIGNAL | EV_TIMER)) != 0;
  std::string out;
  char depth[32];
  snprintf(depth, sizeof depth, "%zu", gDepth);
  if (strcmp(lang, "Orvalis") == 0) {
    out = ctx;
    if (pending) out += std::string(" ") + depth;
  } else {
    out = std::string(lang) + " " + ctx;
    if (pending) out += std::string(" ") + depth;
  }
  out += "> ";
  // The cut to 63 bytes can drop the trailing "> " after a long context name.
  return out.substr(0, 63);
}

// The source sees the prompt first (takePrompt) when interactive. A non-terminal standard input
// gets no prompt, and other non-interactive sources get it uncoloured. gRepl.prompt keeps it for
// handleLine to log.
void showPrompt() {
  gRepl.input->beforePrompt();
  std::string p = promptText();
  gRepl.prompt = p;
  if (gRepl.interactive && gRepl.input->takePrompt(p)) return;
  if (gRepl.interactive) {
    setConsoleColor(2);
    writeToDevice(DEVICE_CONSOLE, p);
    setConsoleColor(COLOR_NORMAL);
    consoleStream().flush();
  } else if (!gRepl.input->isStandardInput()) {
    writeToDevice(DEVICE_CONSOLE, p);
    consoleStream().flush();
  }
}

// ---- bracket balance across lines
enum class CommentStyle { None, Lisp, CLike, Own };

CommentStyle commentStyle() {
  if (gLang.orvalisMode) return CommentStyle::Own;
  switch (gLang.input) {
    case LANG_LISP: return CommentStyle::Lisp;
    case LANG_C: case LANG_JAVASCRIPT: case LANG_PHP: return CommentStyle::CLike;
    default: return CommentStyle::None;
  }
}

// Its state persists across calls, so a string or block comment can span lines. depth counts all
// opening brackets minus all closing ones, whatever their kind. An extra closer makes it negative,
// and that also ends the collection in handleLine.
struct BalanceScanner {
  int depth = 0;
  bool inString = false;
  bool inBlock = false;       // inside /* */ or ;| |;
  char blockCloser = 0;       // '*' for */, '|' for |;

  void scan(std::string_view line, CommentStyle style) {
    bool lisp = style == CommentStyle::Lisp;
    bool blockBar = lisp || style == CommentStyle::Own;
    bool clike = style == CommentStyle::CLike || style == CommentStyle::Own;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      char n = i + 1 < line.size() ? line[i + 1] : 0;
      // Inside a block only its closer pair matters; brackets and quotes there are ignored.
      if (inBlock) {
        if (c == blockCloser && n == (blockCloser == '*' ? '/' : ';')) {
          inBlock = false;
          ++i;
        }
        continue;
      }
      // A backslash skips the following character, so an escaped quote does not end the string.
      if (inString) {
        if (c == '\\') ++i;
        else if (c == '"') inString = false;
        continue;
      }
      if (c == '"') {
        inString = true;
      } else if (blockBar && c == ';' && n == '|') {
        inBlock = true;
        blockCloser = '|';
        ++i;
      } else if (lisp && c == ';') {
        // A line comment ends the scan of this line; any brackets after it do not count.
        return;
      } else if (clike && c == '/' && n == '/') {
        return;
      } else if (clike && c == '/' && n == '*') {
        inBlock = true;
        blockCloser = '*';
        ++i;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
      }
    }
  }
};

// These languages are not gathered by bracket balance. Their lines go through as single lines or,
// at a terminal, as blank-line-delimited blocks.
bool balancedLanguage() {
  switch (gLang.input) {
    case LANG_COFFEESCRIPT: case LANG_PYTHON: case LANG_RUBY: case LANG_LUA: case LANG_PASCAL: case LANG_BASIC:
      return false;
    default:
      return true;
  }
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Input text goes to the log only in log mode 2.
void logInput(const std::string& text) {
  if (gLang.logMode != 2) return;
  writeToDevice(DEVICE_LOG, text);
  writeToDevice(DEVICE_LOG, platform::NATIVE_LINE_END);
}

// Reads and evaluates the collected text in the current language.
void evalInput(const std::string& text) {
  logInput(text);
  TokenReader reader;
  reader.openText(text);
  // The result of reading and evaluating is not needed here and is freed.
  Cell* r = readEvalLoop(reader, DEVICE_CONSOLE, false);
  if (r) deleteCell(r);
  if (gSilentResult) gRepl.skipPrompt = true;
}

// "METHOD /target HTTP/x.y", or a method this server answers followed by
// " /": an HTTP request line in any language, never evaluated as code.
// Returns the request kind (GET 0, HEAD 1, PUT 2, POST 4, DELETE 5, other
// methods -1) and the text after the method's "/"; false for any other line.
bool httpRequestLine(std::string_view line, int& kind, std::string& rest, bool& versioned) {
  static const struct {
    const char* name;
    int kind;
  } kMethods[] = {{"GET", 0}, {"HEAD", 1}, {"PUT", 2}, {"POST", 4}, {"DELETE", 5}};
  // The method must be 1 to 16 characters, followed by a space and a "/".
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp == 0 || sp > 16 || sp + 1 >= line.size() || line[sp + 1] != '/') return false;
  for (size_t i = 0; i < sp; ++i)
    if (line[i] < 'A' || line[i] > 'Z') return false;
  // Uppercase methods not in the table get kind -1 and are accepted only with a version.
  kind = -1;
  for (const auto& m : kMethods)
    if (line.substr(0, sp) == m.name) kind = m.kind;
  // target starts after the "/". rest receives all of it, version included: "GET /a HTTP/1.1\r"
  // gives kind 0 and rest "a HTTP/1.1\r".
  std::string_view target = line.substr(sp + 2);
  size_t sp2 = target.find(' ');
  versioned = false;
  // After a second space only "HTTP/d.d" may follow, with trailing CR and spaces trimmed. Any
  // other text means the line is not a request.
  if (sp2 != std::string_view::npos) {
    std::string_view v = target.substr(sp2 + 1);
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
    versioned = v.size() == 8 && v.substr(0, 5) == "HTTP/" && isdigit(static_cast<unsigned char>(v[5])) && v[6] == '.' &&
                isdigit(static_cast<unsigned char>(v[7]));
    if (!versioned) return false;
  }
  // "GET /x" passes with kind 0. "PATCH /x" fails, but "PATCH /x HTTP/1.0" passes with kind -1.
  if (!versioned && kind < 0) return false;
  rest.assign(target);
  return true;
}

// A request line that reached the REPL (the served console answers its own
// before): handed to the HTTP hook when one is installed; otherwise its
// header lines are read and dropped, and a note says it was not served.
void consoleHttpRequest(const std::string& line) {
  int kind;
  std::string rest;
  bool versioned;
  httpRequestLine(line, kind, rest, versioned);
  // The hook receives only requests of known methods.
  if (gHost.httpRequest && kind >= 0) {
    gHost.httpRequest(rest, kind);
    return;
  }
  // Headers arrive on a stream (nobody types them at a terminal); at most 100.
  if (versioned && gRepl.looping && !gRepl.interactive) {
    std::string header;
    for (int n = 0; n < 100 && readInputLine(header) && !header.empty() && header != "\r"; ++n) {
    }
  }
  // The note's language follows the ERR setting, and at most 200 bytes of the request line are
  // quoted.
  std::string note = gSettings.err ? "HTTP 请求只在服务器模式中应答: " : "HTTP requests are answered in server mode only: ";
  printErrorMessage(note + line.substr(0, 200), "", "\n");
}

}  // namespace

// A null source restores standard input.
void setReplInput(LineSource* source) { gRepl.input = source ? source : &gStdin; }

void handleLine(std::string line) {
  if (!gRepl.input) gRepl.input = &gStdin;
  // The prompt shown before this line is logged once, then cleared.
  if (gLang.logMode == 2 && !gRepl.prompt.empty()) writeToDevice(DEVICE_LOG, gRepl.prompt);
  gRepl.prompt.clear();
  {
    int kind;
    std::string rest;
    bool versioned;
    // Request lines are handled before the command event and before any evaluation.
    if (httpRequestLine(line, kind, rest, versioned)) {
      logInput(line);
      consoleHttpRequest(line);
      return;
    }
  }
  // Four modes. A "[cmd]" line collects up to a "[/cmd]" line. Languages with balanced brackets
  // collect until brackets and strings close. In the others, an empty line at a terminal collects
  // up to the next empty line; anything else is one line.
  bool commandBlock = startsWith(line, "[cmd]");
  bool balanced = !commandBlock && balancedLanguage();
  bool openBlock = !commandBlock && !balanced && gRepl.interactive && line.empty();
  bool single = !commandBlock && !balanced && !openBlock;
  // The command event sees only single lines; a string result replaces the line.
  if (single && eventOn(gCommandEvent)) {
    OwnedCell arg(newString(line));
    Cell* r = callHandler(gCommandEvent, arg.get());
    if (r) {
      OwnedCell hold(r);
      if (r->type == T_STRING) line.assign(stringView(r));
    }
  }
  // An empty line from a stream is skipped. At a terminal it may still be evaluated as empty text.
  if (!gRepl.interactive && line.empty()) return;
  // "!cmd" goes to the shell. "! x" does not, so `!` followed by a space can still start code.
  if (line.size() >= 2 && line[0] == '!' && line[1] != ' ') {
    consoleStream().flush();
    platformShell(line.substr(1));
    return;
  }
  std::string text;
  std::string next;
  if (commandBlock) {
    // Text after "[cmd]" on the opening line is dropped, and the "[/cmd]" line is not included.
    for (;;) {
      readLineOrEnd(next);
      if (startsWith(next, "[/cmd]")) break;
      text += next;
      text += '\n';
    }
  } else if (openBlock) {
    for (;;) {
      readLineOrEnd(next);
      if (next.empty()) break;
      text += next;
      text += '\n';
    }
  } else if (balanced) {
    BalanceScanner scan;
    CommentStyle style = commentStyle();
    text = line;
    scan.scan(line, style);
    // Example: "(f (g" leaves depth 2, so lines are added, each after a newline, until the depth
    // drops to 0 or below.
    while (scan.depth > 0 || scan.inString) {
      readLineOrEnd(next);
      text += '\n';
      text += next;
      scan.scan("\n", style);
      scan.scan(next, style);
    }
  } else {
    text = line;
  }
  evalInput(text);
}

// A console line naming the file and line of an error raised in a loaded file.
static void reportErrorPlace() {
  std::string place = errorPlaceLine();
  if (!place.empty()) printErrorMessage(place, "", "\n");
}

// Runs one top-level step; an allocation failure becomes E_NOT_ENOUGH_MEMORY.
template <class F>
static void checkedStep(F&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    memoryExhausted();
  }
}

// Even the report of E_NOT_ENOUGH_MEMORY ran out of memory: start afresh, then report.
static void recoverFromExhaustion() {
  // Resetting first frees the evaluation state, so building the report has room to run.
  resetToTopLevel();
  resetPrinter();
  buildErrorReport(E_NOT_ENOUGH_MEMORY, nullptr, false);
  printErrorMessage(gErrorMessage, "", "\n");
}

// Runs `$error-event` at top level after an error brought control back.
static void runErrorHandler() {
  // The handler receives gLastError as an integer. An error inside it resets to top level instead
  // of being handled again.
  if (!handlerHasValue(gErrorEvent)) return;
  try {
    OwnedCell arg(newInteger(gLastError));
    Cell* r = callHandler(gErrorEvent, arg.get());
    if (r) deleteCell(r);
  } catch (const EvalJump&) {
    resetToTopLevel();
  }
}

// The outer loop restarts the line loop after each caught error. Only ExitRequest, thrown at end
// of input or by exit, leaves it.
[[noreturn]] static void replLoop() {
  gRepl.looping = true;
  for (;;) {
    try {
      for (;;) {
        // Results left by the previous line are cleaned up before the next prompt.
        cleanupResults(0);
        std::string line;
        showPrompt();
        gRepl.skipPrompt = false;
        // A stream that ends between lines gives status 0, unless an error already reached the top
        // level.
        if (!readInputLine(line)) endOfInput(false);
        checkedStep([&] { handleLine(line); });
        // Signals and safe points are serviced once per handled line.
        dispatchPendingSignals();
        runSafePoints();
      }
    } catch (const EvalJump& j) {
      reportErrorPlace();
      // Code 0 and JUMP_RESET do not count as errors for the final exit status.
      if (j.code != 0 && j.code != JUMP_RESET) gRepl.errorReachedTop = true;
      // The interrupt handler is installed again before the state is reset.
      installInterruptHandler();
      resetToTopLevel();
      resetPrinter();
      runErrorHandler();
    } catch (const std::bad_alloc&) {
      gRepl.errorReachedTop = true;
      recoverFromExhaustion();
    }
  }
}

void endProcess(int status) {
  // The line editor may hold the terminal: it restores it at a full exit.
  if (gRepl.editing) std::exit(status);
  platformQuickExit(status);
}

namespace {
const char* gProgramName = "";

// The running executable's full path (argv[0] when the system cannot tell).
std::string executablePath() {
  std::string exe = platformExecutablePath();
  return exe.empty() ? std::string(gProgramName) : exe;
}
}  // namespace

int runMain(int argc, char** argv) {
  initRuntime(false);
  gHasErrorHandler = [] { return handlerHasValue(gErrorEvent); };
  std::string dir;
  // When OrvalisDIR is unset, it becomes the programs directory (cut to 260 bytes) plus
  // "/Orvalis", or just the relative name "Orvalis".
  if (!platformGetEnv("OrvalisDIR", dir)) {
    std::string pf;
    if (platformProgramsDirectory(pf)) platformSetEnv("OrvalisDIR", pf.substr(0, 260) + "/Orvalis");
    else platformSetEnv("OrvalisDIR", "Orvalis");
  }
  std::string locale;
  // With a deferred locale, high-byte escaping is left for the printer to set when it first needs
  // it.
  switch (platformStartLocale(locale)) {
    case StartLocale::Loaded: setEscapeHighBytesForLocale(locale.c_str()); break;
    case StartLocale::Failed: setEscapeHighBytesForLocale("C"); break;
    case StartLocale::Deferred: break;  // the printer asks when it first needs to
  }
  gRepl.input = &gStdin;
  // Started by the file server for a CGI script: its standard input is the
  // request's data for the script, never code, so the run ends with the
  // script. Grandchildren do not inherit the mark.
  std::string cgiMark;
  // Only the exact value "1" marks a CGI run. It is cleared at once, so processes started from the
  // script do not see it.
  bool cgiScript = platformGetEnv("ORVALIS_CGI", cgiMark) && cgiMark == "1";
  if (cgiScript) platformPutEnv("ORVALIS_CGI", "");
  messageLanguageFromLocale();
  // Some command-line options end the run here with their own status.
  if (int status; runCommandLineOptions(argc, argv, &status)) return status;

  // $main-args, __filename, __dirname
  Cell* args = newList();
  // Every argument, argv[0] included, goes into `$main-args`.
  for (int i = 0; i < argc; ++i) appendCell(args, newString(argv[i]));
  setSymbolValue(gSymMainArgs, args);
  // The executable's path is asked of the system when a script first names them.
  gProgramName = argc > 0 ? argv[0] : "";
  // Both globals are built on first use, so the system is asked for the executable path only if a
  // script names one.
  addLazyGlobal("__filename", [](Symbol* s) {
    setSymbolValue(s, newString(executablePath()));
    s->flags = SF_GLOBAL;
  });
  addLazyGlobal("__dirname", [](Symbol* s) {
    std::string exe = executablePath();
    // The directory ends before the last "/" or "\". Example: "/opt/orv/orv" gives "/opt/orv"; a
    // path with no separator gives an empty string.
    size_t slash = exe.find_last_of("/\\");
    setSymbolValue(s, newString(slash == std::string::npos ? std::string() : exe.substr(0, slash)));
    s->flags = SF_GLOBAL;
  });

  try {
    try {
      installInterruptHandler();
      // Linked programs run unless the first argument starts with "-n"; the loop below skips "-n"
      // only in that position.
      if (gHost.runLinkedPrograms && !(argc > 1 && strncmp(argv[1], "-n", 2) == 0)) {
        gHost.runLinkedPrograms();
        cleanupResults(0);
      }
      for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (i == 1 && strncmp(a, "-n", 2) == 0) continue;
        // "-e" takes its text attached ("-e(f)") or from the next argument. It runs as one line in
        // Orvalis mode and ends the process, so later arguments are never used. The status is 255
        // for an error with no handler, else 0.
        if (strncmp(a, "-e", 2) == 0) {
          const char* text = a[2] ? a + 2 : (i + 1 < argc ? argv[i + 1] : nullptr);
          if (!text) {
            printf(gSettings.err ? "缺少参数 %s\n" : "missing parameter for %s\n", a);
            fflush(stdout);
            return 255;
          }
          gLang.orvalisMode = true;
          try {
            checkedStep([&] { handleLine(text); });
          } catch (const EvalJump&) {
            reportErrorPlace();
            if (!handlerHasValue(gErrorEvent)) return finishStandardOutput(255);
            resetToTopLevel();
            runErrorHandler();
          } catch (const std::bad_alloc&) {
            recoverFromExhaustion();
            if (!handlerHasValue(gErrorEvent)) return finishStandardOutput(255);
          }
          return finishStandardOutput(0);
        }
        std::string path(a);
        // Arguments that are neither URLs nor readable files are skipped without a message.
        if (!startsWithHttp(path) && !platformFileReadable(path)) continue;
        // A script's values are not kept: nothing reads them.
        checkedStep([&] {
          Cell* r = evaluateSource(path, 0, 0, gGlobal, false);
          if (r) deleteCell(r);
        });
        cleanupResults(0);
      }
    } catch (const std::bad_alloc&) {
      recoverFromExhaustion();
      if (!handlerHasValue(gErrorEvent)) return finishStandardOutput(255);
      gRepl.errorReachedTop = true;
    } catch (const EvalJump&) {
      reportErrorPlace();
      if (!handlerHasValue(gErrorEvent)) return finishStandardOutput(255);
      gRepl.errorReachedTop = true;
      resetToTopLevel();
      runErrorHandler();
    }
    // A CGI run ends after its scripts and never reads standard input as code.
    if (cgiScript) return finishStandardOutput(gRepl.errorReachedTop ? 1 : 0);
    gRepl.interactive = platform::isStdinTerminal();
    if (gRepl.interactive) gRepl.editing = startConsoleEditing();
    gLang.orvalisMode = true;
    resetToTopLevel();
    replLoop();
  } catch (const ExitRequest& e) {
    return finishStandardOutput(e.status);
  }
}

// ---- built-ins

namespace {

// field is a pointer to an int32_t member of Settings, so one table serves both reading and
// writing.
struct SettingRow {
  const char* name;
  int32_t Settings::*field;
};
const SettingRow kSettings[] = {
    {"ERR", &Settings::err},       {"STATICSCOPE", &Settings::staticScope}, {"LAMBDASHOW", &Settings::lambdaShow},
    {"BIGINT", &Settings::bigint}, {"TCO", &Settings::tco},                 {"DOTNET", &Settings::dotnet},
    {"JNI", &Settings::jni},
};

// With no argument it returns a list of (name value) pairs. A name must match a row's name
// exactly, while setvar ignores case; an unknown name gives nil.
Cell* p_getvar(Cell* args) {
  if (args == gNil) {
    // The list is owned while pairs are added, so a failed allocation frees what was built. Each
    // pair is appended before it is filled.
    OwnedCell list(newList());
    for (const SettingRow& s : kSettings) {
      Cell* pair = newList();
      appendCell(list.get(), pair);
      appendCell(pair, newString(s.name));
      appendCell(pair, newInteger(gSettings.*s.field));
    }
    return list.release();
  }
  char* name;
  argString(args, &name);
  for (const SettingRow& s : kSettings)
    if (strcmp(name, s.name) == 0) return newInteger(gSettings.*s.field);
  return gNil;
}

// The first row matching without regard to case is set. False when no row matches.
bool setSetting(const char* name, int32_t value) {
  for (const SettingRow& s : kSettings) {
    if (equalNoCase(name, s.name)) {
      gSettings.*s.field = value;
      return true;
    }
  }
  return false;
}

// With one argument, it must evaluate to a list of (name value) pairs. Pairs that are not lists,
// or lack a string name or numeric value, are skipped. The result is true when at least one name
// matched.
Cell* p_setvar(Cell* args) {
  if (args == gNil) return gNil;
  bool any = false;
  if (args->next == gNil) {
    Cell* v = evaluate(args);
    if (v->type != T_LIST) return gNil;
    for (Cell* p = v->contents.first; p != gNil; p = p->next) {
      if (p->type != T_LIST) continue;
      Cell* n = p->contents.first;
      Cell* val = n->next;
      if (n->type != T_STRING || val == gNil || !isNumber(val)) continue;
      any |= setSetting(n->contents.str, toInt32(val));
    }
    return any ? gTrue : gNil;
  }
  // Otherwise arguments are read as name/value pairs, in turn, until none are left.
  for (Cell* a = args; a != gNil;) {
    char* name;
    int32_t value;
    a = argString(a, &name);
    std::string n(name);
    a = argInteger(a, &value);
    any |= setSetting(n.c_str(), value);
  }
  return any ? gTrue : gNil;
}

// With no argument it returns the current handler. A symbol is used directly. A function is stored
// in the named global symbol, duplicated unless that symbol already holds this cell. Nil or
// undefined turns the event off, and any other value raises E_INVALID_PARAMETER.
Cell* installHandler(Symbol** slot, const char* name, Cell* args) {
  if (args == gNil) return newSymbolCell(*slot);
  Cell* v = evaluate(args);
  if (v->type == T_SYMBOL) {
    *slot = cellSymbol(v);
  } else if (v->type == T_DYNSYM) {
    *slot = resolveDynamic(v).symbol;
  } else if (v->type == T_LAMBDA || v->type == T_MACRO || v->type == T_PRIMITIVE) {
    Symbol* s = makeSymbol(name, gGlobal);
    if (s->value != v) setSymbolValue(s, duplicateCell(v));
    // The handler symbol is made global, and the SF_SET and SF_DEL flags are cleared.
    s->flags = (s->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);
    *slot = s;
  } else if (v->type == T_NIL || v->type == T_UNDEFINED) {
    *slot = gSymNil;
  } else {
    raiseError(E_INVALID_PARAMETER, copyCell(v), true);
  }
  return newSymbolCell(*slot);
}

Cell* p_promptEvent(Cell* a) { return installHandler(&gPromptEvent, "$prompt-event", a); }
Cell* p_commandEvent(Cell* a) { return installHandler(&gCommandEvent, "$command-event", a); }
Cell* p_readerEvent(Cell* a) { return installHandler(&gReaderEvent, "$reader-event", a); }
Cell* p_xferEvent(Cell* a) { return installHandler(&gTransferEvent, "$transfer-event", a); }
Cell* p_errorEvent(Cell* a) { return installHandler(&gErrorEvent, "$error-event", a); }

// Symbols are not evaluated: their current value is taken. Values that are not functions are
// ignored, and the result is always true.
Cell* p_lambdaHide(Cell* args) {
  for (Cell* a = args; a != gNil; a = a->next) {
    Cell* f = a->type == T_SYMBOL ? cellSymbol(a)->value : a->type == T_DYNSYM ? resolveDynamic(a).symbol->value : evaluate(a);
    if (isFunction(f)) f->flags |= CF_HIDE_BODY;
  }
  return gTrue;
}

// With no argument it queries category 0. On success the result is a list of the locale name and
// ".". High-byte escaping is updated only when categories 0 or 2 are set.
Cell* p_setLocale(Cell* args) {
  std::string localeText;
  bool query = true;
  int32_t category = 0;
  if (args != gNil) {
    char* text;
    Cell* next = argString(args, &text);
    localeText = text;
    query = false;
    if (next != gNil) argInteger(next, &category);
  }
  std::string name;
  if (!platformSetLocale(category, query ? nullptr : localeText.c_str(), name)) return gNil;
  if (!query && (category == 0 || category == 2)) setEscapeHighBytesForLocale(name.c_str());
  OwnedCell list(newList());
  appendCell(list.get(), newString(name));
  appendCell(list.get(), newString("."));
  return list.release();
}

Cell* p_exit(Cell* args) {
  int32_t code = 0;
  if (args != gNil) argInteger(args, &code);
  // In a served connection the exit ends only that connection, by a reset jump.
  if (gHost.exitServedConnection && gHost.exitServedConnection()) throw EvalJump{JUMP_RESET};
  // When the outermost item is this very call (its head symbol holds gPrimitive and its arguments
  // are these), the process ends at once. Otherwise ExitRequest unwinds to runMain.
  const Cell* item = gOutermostItem;
  if (item && item->type == T_LIST && item->contents.first->type == T_SYMBOL &&
      cellSymbol(item->contents.first)->value == gPrimitive && item->contents.first->next == args)
    endProcess(finishStandardOutput(code));
  throw ExitRequest{code};
}

// A negative n counts from the end. With arguments "orv a b", n = -1 gives "b" and n = 3 gives
// nil. Results are duplicates of the stored list.
Cell* p_mainArgs(Cell* args) {
  Cell* all = gSymMainArgs->value;
  if (args == gNil) return duplicateCell(all);
  int32_t n;
  argInteger(args, &n);
  int64_t len = static_cast<int64_t>(listLength(all->contents.first));
  int64_t i = n < 0 ? len + n : n;
  if (i < 0 || i >= len) return gNil;
  Cell* e = all->contents.first;
  while (i-- > 0) e = e->next;
  return duplicateCell(e);
}

// One row per built-in: name, function, a flag passed as 0 here, usage text and description.
constexpr BuiltinRow rows[] = {
    {"getvar", p_getvar, 0, "(getvar [name])", "the settings table, or one setting"},
    {"setvar", p_setvar, 0, "(setvar name value [name value ...]) | (setvar ((name value) ...))", "changes settings"},
    {"promptEvent", p_promptEvent, 0, "(promptEvent handler)", "installs the handler of $prompt-event"},
    {"commandEvent", p_commandEvent, 0, "(commandEvent handler)", "installs the handler of $command-event"},
    {"readerEvent", p_readerEvent, 0, "(readerEvent handler)", "installs the handler of $reader-event"},
    {"xferEvent", p_xferEvent, 0, "(xferEvent handler)", "installs the handler of $transfer-event"},
    {"errorEvent", p_errorEvent, 0, "(errorEvent handler)", "installs the handler of $error-event"},
    {"lambdaHide", p_lambdaHide, 0, "(lambdaHide function ...)", "hides the bodies of the functions when printed"},
    {"setLocale", p_setLocale, 0, "(setLocale [locale [category]])", "selects the C library locale"},
    {"exit", p_exit, 0, "(exit [code])", "ends the process (or the served connection) with the code"},
    {"mainArgs", p_mainArgs, 0, "(mainArgs [n])", "the command-line arguments, or one of them"},
};

}  // namespace

void installReplBuiltins() { ORV_ADD_BUILTINS(rows, "Start-up, command line and REPL"); }

// Every slot starts at gSymNil, the same value installHandler uses for an event with no handler.
void initEventSymbols() {
  gReaderEvent = gTransferEvent = gCommandEvent = gPromptEvent = gErrorEvent = gSymNil;
}

}  // namespace orv
