// The built-in table: every library file's install function contributes its
// rows even though the engine is linked from a static library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "core/builtin.h"
#include "core/error.h"
#include "core/symbol.h"

using namespace orv;

namespace {

// One built-in per install function, with the area it reports.
struct Sample {
  const char* name;
  const char* area;
};
// Each sample is looked up by name in the row table. Its area is the text that the installing file
// passed to ORV_ADD_BUILTINS, so the timer row reports the same area that timer.cpp registers.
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

// Each sample is checked three ways: a row with its name exists, builtinArea of that row's index
// gives the expected area, and the global symbol of that name holds a primitive cell whose
// function pointer is the row's fn.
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
  // Installing a second time must add nothing. Because rows is a reference to the live table, the
  // names loop below also sees any row this call would have added.
  installLibraries();
  EXPECT_EQ(builtinRows().size(), before);
  std::set<std::string> names;
  // std::set::insert returns false in .second when the name is already present, so each name that
  // appears twice is reported once per repeat.
  for (const BuiltinRow& r : rows) EXPECT_TRUE(names.insert(r.name).second) << r.name << " registered twice";
}

// findBuiltinRow on an alias returns a row whose fn, passed to primitiveName, gives the first name
// registered for that function. The floor-to-floor pair checks that a name which is itself the
// first name reports itself.
TEST(BuiltinTable, AliasesReportTheFirstName) {
  const std::pair<const char*, const char*> kAliases[] = {
      {"begin", "progn"}, {"do", "progn"}, {"Math.floor", "floor"}, {"&&", "and"}, {"floor", "floor"}};
  for (const auto& [alias, first] : kAliases) {
    const BuiltinRow* row = findBuiltinRow(alias);
    ASSERT_NE(row, nullptr) << alias;
    EXPECT_STREQ(primitiveName(row->fn), first) << alias;
  }
}

// Every row says how it is called: each form starts with the row's name.
TEST(BuiltinDocs, EveryRowHasUsageAndSummary) {
  for (const BuiltinRow& r : builtinRows()) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.usage, nullptr);
    ASSERT_NE(r.summary, nullptr);
    EXPECT_NE(r.summary[0], '\0');
    // head is "(" plus the name. For example, "(timer) | (timer handler) | (timer handler
    // seconds)" splits into three forms, and each of them must begin with "(timer".
    std::string usage = r.usage, head = std::string("(") + r.name;
    for (size_t start = 0;;) {
      size_t bar = usage.find(" | ", start);
      std::string form = usage.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      EXPECT_EQ(form.compare(0, head.size(), head), 0) << form;
      // The character after head must be a space, unless the form is exactly head plus ")". For
      // example, "(timer)" has size 7, which is 6 + 1, while a form beginning "(timerX" fails.
      EXPECT_TRUE(form.size() == head.size() + 1 || form[head.size()] == ' ') << form;
      EXPECT_EQ(form.back(), ')') << form;
      if (bar == std::string::npos) break;
      // Moves past the three-character " | " separator to the start of the next form.
      start = bar + 3;
    }
  }
}

// docs/builtins.md is the generated reference; ORV_WRITE_DOCS=1 rewrites it.
TEST(BuiltinDocs, ReferenceIsCurrent) {
  const std::string path = std::string(ORV_TEST_DIR) + "/../docs/builtins.md";
  const std::string expected = builtinsMarkdown();
  if (const char* w = std::getenv("ORV_WRITE_DOCS"); w && std::strcmp(w, "1") == 0) {
    // The temporary ofstream is closed at the end of this statement, so the text is flushed before
    // the file is read back below, and the comparison then passes.
    std::ofstream(path, std::ios::binary) << expected;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(text.str() == expected) << path << " is out of date: run ORV_WRITE_DOCS=1 orvalis_tests "
                                      << "--gtest_filter='BuiltinDocs.*' and commit the file";
}

// Each subsystem adds its error texts at install: every code keeps its text
// in both languages.
TEST(ErrorTexts, EverySubsystemAddsItsCodes) {
  int withText = 0;
  for (int code = 0; code < ERROR_COUNT; ++code) {
    // errorText gives an empty string for a code without text. A code counts as having text only
    // if both languages agree, and the expectation fails on any code with text in just one of
    // them.
    bool en = errorText(code, true)[0] != '\0', zh = errorText(code, false)[0] != '\0';
    EXPECT_EQ(en, zh) << code;
    withText += en;
  }
  // The total is pinned, so a subsystem that stops adding its texts at install changes this count.
  EXPECT_EQ(withText, 86);
  const std::pair<int, const char*> kSamples[] = {
      {E_NOT_ENOUGH_MEMORY, "not enough memory"},     {E_MISSING_PAREN_CLOSE, "missing )  before"},
      {E_FILE_SAVE, "problem saving file"},            {E_DIVISION_BY_ZERO, "division by zero"},
      {E_MATRIX_SINGULAR, "matrix is singular"},       {E_REGEX, "regular expression"},
      {E_FORMAT_TYPE, "data type and format don't match"}, {E_NO_WORKING_DIRECTORY, "no working directory found"},
      {E_FORK, "cannot fork process"},                 {E_FFI_STRUCT, "ffi struct expected"},
  };
  for (const auto& [code, text] : kSamples) EXPECT_STREQ(errorText(code, true), text) << code;
  EXPECT_STREQ(errorText(E_MISSING_PAREN_CLOSE, false), "前面缺少 )");
  // ERROR_COUNT itself is outside the range and yields an empty string instead of failing.
  EXPECT_STREQ(errorText(ERROR_COUNT, true), "");
}

}  // namespace
