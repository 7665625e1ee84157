// The console REPL's line source on a terminal: an editable prompt, a
// history kept in ~/.orvalis_history and completion of names.
#include "core/console_editor.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/repl.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "platform/lineedit.h"

namespace orv {

namespace {

constexpr int kHistoryLimit = 1000;

void addMatches(Symbol* ctx, std::string_view prefix, std::string_view lead, std::vector<std::string>& out) {
  if (memberHome(ctx) == gGlobal) takeAllPendingBuiltins();
  for (Symbol* m = memberHome(ctx)->members; m; m = m->nextMember) {
    std::string_view name = symbolName(m);
    if (name.substr(0, prefix.size()) != prefix || name.empty()) continue;
    if (m->value && m->value->type == T_UNDEFINED && !m->members) continue;  // never assigned
    std::string full(lead);
    full += name;
    out.push_back(std::move(full));
  }
}

// The context a dotted path before the last dot names, or null.
Symbol* dottedOwner(std::string_view path) {
  Symbol* s = nullptr;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return nullptr;
    if (!s) {
      s = findSymbol(part, gContext);
      if (!s && gContext != gGlobal) s = findSymbol(part, gGlobal);
    } else {
      s = findSymbol(part, s);
    }
    if (!s) return nullptr;
    if (!s->members && s->value && s->value->type == T_SYMBOL) s = cellSymbol(s->value);
    if (dot == std::string_view::npos) return s;
    start = dot + 1;
  }
}

void completeName(const std::string& word, std::vector<std::string>& out) {
  size_t dot = word.find_last_of(".:");
  if (dot != std::string::npos && dot > 0) {
    std::string_view path = std::string_view(word).substr(0, dot);
    // ctx:name names a member of a context; a.b.c walks members.
    Symbol* owner = word[dot] == ':' ? findSymbol(path, gGlobal) : dottedOwner(path);
    if (owner) addMatches(owner, std::string_view(word).substr(dot + 1), std::string_view(word).substr(0, dot + 1), out);
  } else {
    addMatches(gContext, word, "", out);
    if (memberHome(gContext) != gGlobal) addMatches(gGlobal, word, "", out);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

class EditorSource : public LineSource {
 public:
  bool readLine(std::string& line) override {
    std::string prompt;
    prompt.swap(prompt_);  // continuation lines read without a prompt
    for (;;) {
      ReadStatus st = platform::lineEditRead(prompt, line, interruptPending);
      if (st == ReadStatus::Line) break;
      if (st == ReadStatus::End) return false;
      // Ctrl-C: 101 (or the script's handler); a handler that returns asks again.
      serviceEvents();
    }
    platform::lineEditRemember(line);
    return true;
  }
  bool isStandardInput() const override { return true; }
  bool takePrompt(const std::string& prompt) override {
    prompt_ = prompt;
    return true;
  }

 private:
  std::string prompt_;
};
EditorSource gEditor;

}  // namespace

bool startConsoleEditing() {
  std::string home = platform::homeDirectory();
  std::string history = home.empty() ? std::string() : home + "/.orvalis_history";
  if (!platform::lineEditStart(history, kHistoryLimit, completeName)) return false;
  setReplInput(&gEditor);
  return true;
}

}  // namespace orv
