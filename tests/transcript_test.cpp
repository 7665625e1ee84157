// Script transcripts: source files with the expected result written after
// each chunk of code, behind the syntax's comment opener:
//   =>  the printed (quoted) value of the chunk's last expression
//   !>  the error number the chunk raises
//   ->  a line the chunk prints (several such lines accumulate)
// A chunk is every line since the previous expectation. Files live in the
// per-area folders below tests/ and are read in the language of their extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "front/language.h"
#include "front/loader.h"
#include "print/output.h"
#include "print/printer.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

class CaptureStream : public ConsoleStream {
 public:
  std::string text;
  void write(const char* bytes, size_t n) override { text.append(bytes, n); }
  std::string_view lineEnd() const override { return "\n"; }
};

struct Syntax {
  const char* extension;
  const char* comment;
  int language;
};
const Syntax kSyntaxes[] = {
    {".lsp", ";", LANG_LISP},      {".js", "//", LANG_JAVASCRIPT}, {".coffee", "#", LANG_COFFEESCRIPT},
    {".py", "#", LANG_PYTHON},     {".rb", "#", LANG_RUBY},         {".lua", "--", LANG_LUA},
    {".php", "//", LANG_PHP},      {".pl", "#", LANG_PERL},         {".c", "//", LANG_C},
    {".pas", "//", LANG_PASCAL},   {".bas", "'", LANG_BASIC},       {".orv", "//", -1},
};

const Syntax* syntaxOf(const fs::path& p) {
  for (const Syntax& s : kSyntaxes)
    if (p.extension() == s.extension) return &s;
  return nullptr;
}

std::vector<std::string> transcriptFiles() {
  std::vector<std::string> files;
  for (const char* area : {"lang", "lib", "syntax", "limits"}) {
    fs::path dir = fs::path(ORV_TEST_DIR) / area;
    if (!fs::exists(dir)) continue;
    for (auto& e : fs::recursive_directory_iterator(dir))
      // Process-level drivers (*_test.py) live beside the transcripts.
      if (e.is_regular_file() && syntaxOf(e.path()) && e.path().filename().string().find("_test.") == std::string::npos)
        files.push_back(fs::relative(e.path(), ORV_TEST_DIR).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? "" : s.substr(i);
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, Runs) {
  initRuntime();
  fs::path path = fs::path(ORV_TEST_DIR) / GetParam();
  const Syntax* syntax = syntaxOf(path);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  CaptureStream capture;
  setConsoleStream(&capture);
  Settings savedSettings = gSettings;
  gSettings.err = 0;
  gLang.orvalisMode = syntax->language < 0;
  gLang.input = syntax->language < 0 ? LANG_LISP : syntax->language;
  std::string comment = syntax->comment;
  std::string chunk, line, expectedOutput;
  int lineNo = 0, chunkStart = 1;
  auto runChunk = [&](const std::string& marker, const std::string& expected) {
    capture.text.clear();
    int code = 0;
    std::string value;
    try {
      Cell* v = evaluateText(chunk, gGlobal, nullptr, 0, false);
      value = cellToString(v);
      deleteCell(v);
    } catch (const EvalJump& j) {
      code = j.code;
      resetToTopLevel();
    }
    std::string where = GetParam() + ":" + std::to_string(lineNo);
    if (marker == "=>") {
      EXPECT_EQ(code, 0) << where << " raised " << code << ": " << gErrorMessage << "\n" << chunk;
      EXPECT_EQ(value, expected) << where << "\n" << chunk;
    } else {
      EXPECT_EQ(code, atoi(expected.c_str())) << where << " (" << gErrorMessage << ")\n" << chunk;
    }
    if (!expectedOutput.empty()) {
      EXPECT_EQ(capture.text, expectedOutput) << where << " printed output\n" << chunk;
    }
    chunk.clear();
    expectedOutput.clear();
    chunkStart = lineNo + 1;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = trim(line);
    // A marker may also follow code on the same line.
    size_t at = std::string::npos;
    for (const char* m : {"=>", "!>", "->"}) {
      size_t p = t.rfind(comment + m);
      if (p != std::string::npos && (at == std::string::npos || p > at)) at = p;
    }
    if (at != std::string::npos && at > 0) {
      chunk += t.substr(0, at);
      chunk += '\n';
      t = t.substr(at);
    }
    bool isMarker = t.rfind(comment, 0) == 0 && t.size() >= comment.size() + 2;
    std::string marker = isMarker ? t.substr(comment.size(), 2) : "";
    if (marker == "=>" || marker == "!>") {
      runChunk(marker, trim(t.substr(comment.size() + 2)));
    } else if (marker == "->") {
      std::string rest = t.substr(comment.size() + 2);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      expectedOutput += rest + "\n";
    } else {
      chunk += line;
      chunk += '\n';
    }
  }
  (void)chunkStart;
  setConsoleStream(nullptr);
  gSettings = savedSettings;
  gLang.input = LANG_LISP;
  gLang.orvalisMode = false;
  resetToTopLevel();
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Transcript, ::testing::ValuesIn(transcriptFiles()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Transcript);

}  // namespace
