/*
 * Tests loading source text from files. Each test writes files into its own temporary folder with
 * file(), evaluates Lisp text that calls load or require on their paths, and checks the printed
 * results or raised error codes. SetUp starts the runtime and sets the global gLang to Lisp input
 * outside orvalis mode. TearDown returns to top level, deletes the folder and sets gLang back the
 * same way, so a test that changes the input language does not leak it into the next test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "front/language.h"
#include "front/loader.h"
#include "print/printer.h"
#include "test_support.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

class LoaderTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    initRuntime();
    // One folder per test and run: tests of this file (and of other build trees) run side by side.
    dir = fs::temp_directory_path() /
          (std::string("orv-loader-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    gLang.input = LANG_LISP;
    gLang.orvalisMode = false;
  }
  void TearDown() override {
    resetToTopLevel();
    fs::remove_all(dir);
    gLang.input = LANG_LISP;
    gLang.orvalisMode = false;
  }
  // Writes the text in binary mode, so line ends reach the file exactly as given, and replaces any
  // earlier file of that name; the tests paste the returned full path into Lisp string literals.
  std::string file(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is used.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string run(const std::string& text) { return evalToString(text); }
  int errorOf(const std::string& text) {
    return raisedCode([&] { evalToString(text); }, true);
  }
};

// The upper-case .PY file and the unlisted .txt extension both still read their infix assignment.
// Each assignment lands in the global scope, giving 1+2=3, 2*5=10, 6*7=42, 3+4=7 and 10-1=9.
TEST_F(LoaderTest, LoadChoosesTheSyntaxByExtension) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"a.lsp", "(setq ldLisp (+ 1 2))"},
      {"b.js", "ldJs = 2 * 5;"},
      {"c.PY", "ldPy = 6 * 7\n"},
      {"d.rb", "ldRb = 3 + 4\n"},
      {"e.txt", "ldOrv = 10 - 1"},
  };
  for (const Case& c : cases) {
    std::string path = file(c.name, c.text);
    run("(load \"" + path + "\")");
    EXPECT_EQ(gLang.input, LANG_LISP) << c.name;  // restored after load
  }
  EXPECT_EQ(run("(list ldLisp ldJs ldPy ldRb ldOrv)"), "(3 10 42 7 9)");
  EXPECT_EQ(errorOf("(load \"" + (dir / "missing.lsp").string() + "\")"), E_FILE_ACCESS);
}

// load returns main's result, 0, and addUp sums xs through nth with N taken from the #define:
// 4+5+6=15.
TEST_F(LoaderTest, CProgramRunsItsMainAfterLoading) {
  std::string prog = file("prog.c",
                          "#define N 3\n"
                          "int addUp(int a[], int n) {\n  int total = 0;\n"
                          "  for (int i = 0; i < n; i++) total += nth(i, a);\n  return total;\n}\n"
                          "int main(void) {\n  int xs[3] = {4, 5, 6};\n  cMainRan = addUp(xs, N);\n  return 0;\n}\n");
  EXPECT_EQ(run("(list (load \"" + prog + "\") cMainRan)"), "(0 15)");
  // Without a main, or with one defined by an earlier file, nothing runs.
  std::string lib = file("lib.c", "int cLibLoaded = 1;\n");
  // The main from prog.c is still defined at this point, yet loading lib.c leaves cMainRan nil.
  EXPECT_EQ(run("(setq cMainRan nil) (load \"" + lib + "\") (list cLibLoaded cMainRan)"), "(1 nil)");
}

// Unlike load, require leaves gLang.input at the module's language and returns the module's
// exports object; a second require of the same path loads nothing.
TEST_F(LoaderTest, RequireKeepsTheLanguageAndLoadsOnce) {
  std::string path = file("mod.py", "exports.answer = 42\ncounter = 1\n");
  EXPECT_EQ(run("(setq m (require \"" + path + "\")) m.answer"), "42");
  EXPECT_EQ(gLang.input, LANG_PYTHON);
  gLang.input = LANG_LISP;
  run("(require \"" + path + "\")");
  EXPECT_EQ(gLang.input, LANG_LISP);  // not loaded again
}

TEST_F(LoaderTest, FailedRequireLeavesNothingBehind) {
  std::string path = file("bad.lsp", "(setq partial 1) (sym)");
  // (sym) without arguments raises E_MISSING_ARGUMENT. The rewritten file is then loaded by the
  // next require, so the failed path was not recorded as loaded.
  EXPECT_EQ(errorOf("(require \"" + path + "\")"), E_MISSING_ARGUMENT);
  file("bad.lsp", "(setq exports.ok 1)");
  EXPECT_EQ(run("(setq m2 (require \"" + path + "\")) m2.ok"), "1");
}

// evalString yields the value of its last form, and its third argument is the result when
// evaluation fails. readExpr reads only the first datum and sets $count to the characters
// consumed, 5 for "(a b)". Passing 5 as the start offset reads (c d), and the third argument is
// returned when reading fails.
TEST_F(LoaderTest, EvalStringAndReadExpr) {
  EXPECT_EQ(run("(evalString \"(+ 1 2) (* 2 5)\")"), "10");
  EXPECT_EQ(run("(evalString \"(sym)\" nil \"fallback\")"), "\"fallback\"");
  EXPECT_EQ(run("(readExpr \"(a b) (c d)\")"), "(a b)");
  EXPECT_EQ(run("$count"), "5");
  EXPECT_EQ(run("(readExpr \"(a b) (c d)\" nil nil 5)"), "(c d)");
  EXPECT_EQ(run("(readExpr \"(unclosed\" nil 'broken)"), "broken");
}

TEST_F(LoaderTest, SaveObjectWritesJavaScriptThatLoadsBack) {
  std::string old = fs::current_path().string();
  // saveObject writes cfg.json into the working directory, so the test works inside its own folder
  // and restores the old directory at the end.
  fs::current_path(dir);
  run("(setq cfg.port 8080 cfg.name \"svc\")");
  EXPECT_EQ(run("(saveObject 'cfg)"), "true");
  std::ifstream in(dir / "cfg.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("port: 8080"), std::string::npos) << text;
  // The file reads back as a JavaScript object literal.
  gLang.input = LANG_JAVASCRIPT;
  // The caller owns the evaluated object and frees it with deleteCell below.
  Cell* back = evaluateText(text, gGlobal, nullptr, 0, false);
  gLang.input = LANG_LISP;
  EXPECT_EQ(back->type, T_OBJECT);
  EXPECT_EQ(cellToString(back), "{:name \"svc\", :port 8080}");
  deleteCell(back);
  fs::current_path(old);
}

}  // namespace
