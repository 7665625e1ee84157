// The built-in table: every library file's install function contributes its
// rows even though the engine is linked from a static library.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/builtin.h"
#include "core/symbol.h"

using namespace orv;

namespace {

// One built-in per install function, with the area it reports.
struct Sample {
  const char* name;
  const char* area;
};
const Sample kSamples[] = {
    {"malloc", "Cells and memory"},
    {"symbols", "Symbols and contexts"},
    {"while", "Core special forms"},
    {"catch", "Errors and non-local exits"},
    {"apply", "Evaluator"},
    {"setq", "Core special forms"},
    {"doWhile", "Core special forms"},
    {"new", "Object model"},
    {"exit", "Start-up, command line and REPL"},
    {"load", "Source languages and loading"},
    {"+", "Types and arithmetic"},
    {"format", "Strings"},
    {"sort", "Lists"},
    {"push", "Lists"},
    {"unify", "Association lists, matching and unification"},
    {"multiply", "Matrices and checksums"},
    {"integer?", "Types and arithmetic"},
    {"pack", "Strings"},
    {"regex", "Regular expressions"},
    {"trim", "Strings"},
    {"xmlParse", "XML parser"},
    {"orvmfile?", "Module files and resource container"},
    {"base64Enc", "HTTP client"},
    {"getUrl", "HTTP client"},
    {"netError", "Sockets"},
    {"netEval", "Distributed evaluation"},
    {"netConnect", "Sockets"},
    {"println", "Printer"},
    {"dateValue", "Dates and miscellany"},
    {"makeDir", "Files and directories"},
    {"utf8len", "Files and directories"},
    {"readFile", "Files and directories"},
    {"pipe", "Processes and inter-process communication"},
    {"md5", "Dates and miscellany"},
    {"exec", "Processes and inter-process communication"},
    {"timer", "Processes and inter-process communication"},
};

TEST(BuiltinTable, EveryLibraryFileIsInstalled) {
  const auto& rows = builtinRows();
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    size_t i = 0;
    while (i < rows.size() && std::strcmp(rows[i].name, s.name) != 0) ++i;
    ASSERT_LT(i, rows.size());
    EXPECT_STREQ(builtinArea(i), s.area);
    Symbol* sym = findSymbol(s.name, gGlobal);
    ASSERT_NE(sym, nullptr);
    ASSERT_EQ(sym->value->type, T_PRIMITIVE);
    EXPECT_EQ(sym->value->contents.fn, rows[i].fn);
  }
  // Each file's rows arrive once, however often the list is asked to install.
  size_t before = rows.size();
  installLibraries();
  EXPECT_EQ(builtinRows().size(), before);
  std::set<std::string> names;
  for (const BuiltinRow& r : rows) EXPECT_TRUE(names.insert(r.name).second) << r.name << " registered twice";
}

TEST(BuiltinTable, AliasesReportTheFirstName) {
  EXPECT_STREQ(primitiveName(findSymbol("begin", gGlobal)->value->contents.fn), "progn");
  EXPECT_STREQ(primitiveName(findSymbol("Math.floor", gGlobal)->value->contents.fn), "floor");
}

}  // namespace
