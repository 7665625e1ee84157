// (help 'name): the usage and summary of a built-in, from its row. The name
// is an ordinary assignable global, so a script may define its own help.
#include <string>
#include <string_view>

#include "core/args.h"
#include "core/builtin.h"
#include "core/cell.h"
#include "core/symbol.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv {

namespace {

// The built-in a value names: a symbol, a string, or a built-in itself.
std::string_view helpTopic(const Cell* v) {
  if (isSymbolRef(v) && v->type == T_SYMBOL) return symbolName(v->contents.sym);
  if (isString(v)) return stringView(v);
  if (v->type == T_PRIMITIVE) {
    const char* name = primitiveName(v->contents.fn);
    if (name) return name;
  }
  return {};
}

Cell* p_help(Cell* args) {
  if (args == gNil) {
    printText(DEVICE_CURRENT, "(help 'name) shows how a built-in is called; docs/builtins.md lists them all\n");
    return gTrue;
  }
  Cell* v;
  argEvaluated(args, &v);
  const char* area = nullptr;
  const BuiltinRow* row = findBuiltinRow(helpTopic(v), &area);
  if (!row) return gNil;
  // One line per form, then the summary and the area.
  std::string text;
  std::string_view usage = row->usage ? row->usage : "";
  for (size_t start = 0;;) {
    size_t bar = usage.find(" | ", start);
    text.append(usage.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    text += '\n';
    if (bar == std::string_view::npos) break;
    start = bar + 3;
  }
  text += "  ";
  text += row->summary ? row->summary : "";
  text += " [";
  text += area ? area : "";
  text += "]\n";
  printText(DEVICE_CURRENT, text);
  return gTrue;
}

constexpr BuiltinRow rows[] = {
    {"help", p_help, BUILTIN_UNPROTECTED, "(help [name])", "prints how a built-in is called and what it gives"},
};

}  // namespace

void installHelpBuiltins() { ORV_ADD_BUILTINS(rows, "Start-up, command line and REPL"); }

}  // namespace orv
