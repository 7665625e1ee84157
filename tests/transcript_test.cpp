// Script transcripts: source files with the expected result written after
// each chunk of code, behind the syntax's comment opener:
//   =>  the printed (quoted) value of the chunk's last expression
//   !>  the error number the chunk raises
//   ->  a line the chunk prints (several such lines accumulate)
// A chunk is every line since the previous expectation. Files live in the
// per-area folders below tests/ and are read in the language of their extension.
//
// The driver is strict, so a transcript cannot pass by accident:
//   - a marker written with a space after the comment opener, an unknown
//     marker, "=" or "!" right after the opener without ">", an empty `=>`
//     or an `!>` that is not a number is an error;
//   - code or `->` lines after the last expectation fail the file;
//   - an expectation with no code before it fails;
//   - a chunk that prints what no `->` line expects fails, unless the file
//     holds the line "<comment> transcript: printed output not checked";
//   - an area folder listed below that is missing or holds no transcript fails.
// Error reports are not printed output: the `!>` marker checks the error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/eval.h"
#include "core/host.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "front/language.h"
#include "front/loader.h"
#include "print/output.h"
#include "print/printer.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// The transcript folders below tests/; adding an area is adding its name here.
const char* const kAreas[] = {"lang", "lib", "syntax", "limits", "sys", "net"};

const char kOutputOptOut[] = "transcript: printed output not checked";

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

// Transcripts of the areas (relative to dir), sorted; each area missing or
// without a transcript adds a problem.
std::vector<std::string> transcriptFiles(const fs::path& dir, const std::vector<std::string>& areas,
                                         std::vector<std::string>* problems) {
  std::vector<std::string> files;
  for (const std::string& area : areas) {
    fs::path folder = dir / area;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      problems->push_back("transcript area " + folder.string() + " does not exist");
      continue;
    }
    size_t found = 0;
    for (auto& e : fs::recursive_directory_iterator(folder))
      // Process-level drivers (*_test.py) live beside the transcripts.
      if (e.is_regular_file() && syntaxOf(e.path()) && e.path().filename().string().find("_test.") == std::string::npos) {
        files.push_back(fs::relative(e.path(), dir).string());
        ++found;
      }
    if (found == 0) problems->push_back("transcript area " + folder.string() + " holds no transcript");
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> listedAreas() { return {std::begin(kAreas), std::end(kAreas)}; }

std::vector<std::string> areaFiles() {
  std::vector<std::string> ignored;
  return transcriptFiles(ORV_TEST_DIR, listedAreas(), &ignored);
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? "" : s.substr(i);
}

bool isMarker(std::string_view m) { return m == "=>" || m == "!>" || m == "->"; }

// Error reports go here, not to the captured console: they are checked by `!>`.
std::string* gReports = nullptr;
void collectReport(const char* bytes, size_t n) {
  if (gReports) gReports->append(bytes, n);
}

struct MarkerScan {
  size_t at = std::string::npos;  // where the marker's comment opener starts
  std::string problem;            // a malformed marker
};

// Finds the last expectation marker on a line (code may stand before it)
// and reports markers written wrongly.
MarkerScan scanMarkers(const std::string& t, const std::string& comment) {
  MarkerScan scan;
  for (size_t p = t.find(comment); p != std::string::npos; p = t.find(comment, p + 1)) {
    size_t q = p + comment.size();
    if (q + 2 <= t.size() && isMarker(std::string_view(t).substr(q, 2))) {
      scan.at = p;
      continue;
    }
    size_t r = q;
    while (r < t.size() && (t[r] == ' ' || t[r] == '\t')) ++r;
    if (r > q && r + 2 <= t.size() && isMarker(std::string_view(t).substr(r, 2)) &&
        (r + 2 == t.size() || t[r + 2] == ' ')) {
      scan.problem = "marker written with a space after \"" + comment + "\": " + t.substr(p);
    } else if (q + 2 <= t.size() && t[q + 1] == '>' && !isalnum(static_cast<unsigned char>(t[q])) &&
               !isspace(static_cast<unsigned char>(t[q])) && t.compare(q, comment.size(), comment) != 0) {
      scan.problem = "unknown marker " + t.substr(p, comment.size() + 2);
    } else if (q < t.size() && (t[q] == '=' || t[q] == '!') && (q + 1 == t.size() || t[q + 1] != '>') &&
               t.compare(p, 3, "#!/") != 0) {
      scan.problem = "marker without its \">\": " + t.substr(p);
    }
  }
  return scan;
}

// Runs one transcript; the failures it finds, each naming file and line.
std::vector<std::string> runTranscript(const fs::path& path, const std::string& name) {
  std::vector<std::string> failures;
  const Syntax* syntax = syntaxOf(path);
  if (!syntax) return {name + ": no transcript syntax for this extension"};
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) return {name + ": cannot be read"};
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string comment = syntax->comment;
  bool checkOutput = true;
  for (const std::string& l : lines) {
    std::string t = trim(l);
    if (t.rfind(comment, 0) == 0 && trim(t.substr(comment.size())) == kOutputOptOut) checkOutput = false;
  }

  CaptureStream capture;
  std::string reports;
  Settings savedSettings = gSettings;
  LanguageGuard savedLanguage;
  setConsoleStream(&capture);
  gReports = &reports;
  auto savedWriter = gHost.writeError;
  gHost.writeError = collectReport;
  gSettings.err = 0;
  gLang.orvalisMode = syntax->language < 0;
  gLang.input = syntax->language < 0 ? LANG_LISP : syntax->language;

  std::string chunk, expectedOutput;
  bool chunkHasCode = false;
  int lineNo = 0;
  auto runChunk = [&](const std::string& marker, const std::string& expected) {
    std::string where = name + ":" + std::to_string(lineNo);
    if (!chunkHasCode) failures.push_back(where + ": expectation with no code before it");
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
    if (marker == "=>") {
      if (code != 0)
        failures.push_back(where + ": raised " + std::to_string(code) + " (" + gErrorMessage + ") instead of " +
                           expected + "\n" + chunk);
      else if (value != expected)
        failures.push_back(where + ": gave " + value + " instead of " + expected + "\n" + chunk);
    } else if (code != atoi(expected.c_str())) {
      failures.push_back(where + ": raised " + std::to_string(code) + " (" + gErrorMessage + ") instead of " +
                         expected + "\n" + chunk);
    }
    if (capture.text != expectedOutput && (checkOutput || !expectedOutput.empty()))
      failures.push_back(where + ": printed \"" + capture.text + "\" instead of \"" + expectedOutput + "\"\n" + chunk);
    chunk.clear();
    expectedOutput.clear();
    chunkHasCode = false;
  };
  auto addCode = [&](const std::string& text) {
    chunk += text;
    chunk += '\n';
    std::string t = trim(text);
    if (!t.empty() && t.rfind(comment, 0) != 0) chunkHasCode = true;
  };
  for (const std::string& line : lines) {
    ++lineNo;
    std::string t = trim(line);
    MarkerScan scan = scanMarkers(t, comment);
    if (!scan.problem.empty()) {
      failures.push_back(name + ":" + std::to_string(lineNo) + ": " + scan.problem);
      continue;
    }
    if (scan.at == std::string::npos) {
      addCode(line);
      continue;
    }
    if (scan.at > 0) addCode(t.substr(0, scan.at));
    std::string marker = t.substr(scan.at + comment.size(), 2);
    std::string rest = t.substr(scan.at + comment.size() + 2);
    if (marker == "->") {
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      expectedOutput += rest + "\n";
      continue;
    }
    std::string expected = trim(rest);
    std::string where = name + ":" + std::to_string(lineNo);
    if (expected.empty()) {
      failures.push_back(where + ": " + marker + " with nothing expected");
    } else if (marker == "!>" && expected.find_first_not_of("0123456789") != std::string::npos) {
      failures.push_back(where + ": error marker expects a number, not \"" + expected + "\"");
    } else {
      runChunk(marker, expected);
      continue;
    }
    // A malformed expectation still ends its chunk.
    chunk.clear();
    expectedOutput.clear();
    chunkHasCode = false;
  }
  if (chunkHasCode) failures.push_back(name + ":" + std::to_string(lineNo) + ": code after the last expectation");
  if (!expectedOutput.empty())
    failures.push_back(name + ":" + std::to_string(lineNo) + ": printed-output lines after the last expectation");

  gHost.writeError = savedWriter;
  gReports = nullptr;
  setConsoleStream(nullptr);
  gSettings = savedSettings;
  resetToTopLevel();
  return failures;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, Runs) {
  initRuntime();
  for (const std::string& f : runTranscript(fs::path(ORV_TEST_DIR) / GetParam(), GetParam())) ADD_FAILURE() << f;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Transcript, ::testing::ValuesIn(areaFiles()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Transcript);

TEST(TranscriptAreas, EveryListedAreaHoldsTranscripts) {
  std::vector<std::string> problems;
  std::vector<std::string> files = transcriptFiles(ORV_TEST_DIR, listedAreas(), &problems);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_FALSE(files.empty());
}

// ---- the driver's own rules, each shown failing a small broken transcript
// (tests/transcripts_broken/), and the cases that must pass.

struct DriverCase {
  const char* file;
  const char* failure;  // a text the driver's report must hold; null: no failure
};

const DriverCase kDriverCases[] = {
    {"marker_with_space.lsp", "marker written with a space"},
    {"marker_with_space.py", "marker written with a space"},
    {"unknown_marker.lsp", "unknown marker ;~>"},
    {"marker_without_arrow.lsp", "marker without its \">\": ;= 3"},
    {"error_marker_not_a_number.lsp", "error marker expects a number, not \"forty-two\""},
    {"empty_expectation.lsp", "=> with nothing expected"},
    {"code_after_last_marker.lsp", "code after the last expectation"},
    {"output_after_last_marker.lsp", "printed-output lines after the last expectation"},
    {"expectation_without_code.lsp", "expectation with no code before it"},
    {"unexpected_output.lsp", "printed \"surprise\n\" instead of \"\""},
    {"missing_output.lsp", "printed \"\" instead of \"promised\n\""},
    {"wrong_value.lsp", "gave 3 instead of 4"},
    {"wrong_error.lsp", "raised 60 "},
    {"error_instead_of_value.lsp", "raised 60 "},
    {"output_not_checked.lsp", nullptr},
    {"well_formed.lua", nullptr},
};

TEST(TranscriptDriver, BrokenTranscriptsFailWhereTheyMust) {
  initRuntime();
  fs::path dir = fs::path(ORV_TEST_DIR) / "transcripts_broken";
  for (const DriverCase& c : kDriverCases) {
    std::vector<std::string> failures = runTranscript(dir / c.file, c.file);
    std::string all;
    for (const std::string& f : failures) all += f + "\n";
    if (!c.failure) {
      EXPECT_TRUE(failures.empty()) << c.file << "\n" << all;
      continue;
    }
    ASSERT_FALSE(failures.empty()) << c.file << " passed the driver";
    EXPECT_NE(all.find(c.failure), std::string::npos) << c.file << ": no \"" << c.failure << "\" in\n" << all;
    // The failure names the file and a line.
    EXPECT_EQ(failures[0].rfind(std::string(c.file) + ":", 0), 0u) << failures[0];
  }
  // Every broken transcript kept is listed above.
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, std::size(kDriverCases));
}

TEST(TranscriptDriver, MissingOrEmptyAreasFail) {
  fs::path root = fs::temp_directory_path() / ("orv_areas_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                              "_" + std::to_string(reinterpret_cast<uintptr_t>(&root)));
  fs::create_directories(root / "empty");
  fs::create_directories(root / "full" / "deeper");
  std::ofstream(root / "full" / "deeper" / "one.lsp") << "(+ 1 2) ;=> 3\n";
  std::ofstream(root / "empty" / "notes.txt") << "not a transcript\n";
  std::vector<std::string> problems;
  std::vector<std::string> files = transcriptFiles(root, {"full", "empty", "absent"}, &problems);
  EXPECT_EQ(files, std::vector<std::string>{"full/deeper/one.lsp"});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("holds no transcript"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("does not exist"), std::string::npos) << problems[1];
  fs::remove_all(root);
}

}  // namespace
