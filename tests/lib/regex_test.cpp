// The regular-expression engine against Perl on a shared table, the pattern
// cache, `search` over a descriptor, and a bounded random run of the
// built-ins that loop over matches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "lib/regex.h"
#include "test_support.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// ORV_FUZZ_SEED replaces the fixed seed for longer exploratory runs.
unsigned fuzzSeed(unsigned fallback) {
  // An unset variable gives the fallback; text that strtoul cannot read gives seed 0.
  const char* s = std::getenv("ORV_FUZZ_SEED");
  return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

// Each test starts from initRuntime and ends with resetToTopLevel.
class RegexTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  // Printed result, or "ERR n" (messages stay quiet under the catch depth).
  std::string run(const std::string& text) {
    // Only the error path restores the saved state; gErrorMessage keeps the message, which later
    // checks read after run returns.
    EvalState st;
    st.save();
    ++gCatchDepth;
    std::string out;
    try {
      out = evalToString(text);
    } catch (const EvalJump& j) {
      st.restore();
      out = "ERR " + std::to_string(j.code);
    }
    --gCatchDepth;
    return out;
  }

  // Binds a global symbol to a string cell, so raw bytes reach the built-ins without Lisp string
  // escaping.
  static void setString(const char* name, std::string_view value) {
    setSymbolValue(makeSymbol(name, gGlobal), newString(value));
  }
};

// ---- against Perl

struct PerlCase {
  const char* pattern;
  uint32_t options;  // 1 i, 2 m, 4 s, 8 x, 2048 UTF-8
  const char* subject;
};

// Case i is compared with output line i of the Perl script, so the order here is the order of the
// results.
const PerlCase kPerlCases[] = {
    {"b(c)", 0, "abcd"},
    {"x", 0, "abc"},
    {"B", 1, "abc"},
    {"^b", 2, "a\nb"},
    {"^b", 0, "a\nb"},
    {"a.c", 4, "a\nc"},
    {"a.c", 0, "a\nc"},
    {"a b c # spaced", 8, "xabc"},
    {"(a)|(b)", 0, "b"},
    {"(a)|b", 0, "b"},
    {"(?:(a)|b)(c)", 0, "bc"},
    {"(\\d+)-(\\d+)", 0, "tel 555-1234 x"},
    {"(\\w+)@(\\w+)\\.com", 0, "mail bob@example.com now"},
    {"a*", 0, "baaa"},
    {"a*?b", 0, "aaab"},
    {"(a+)(a*)", 0, "aaaa"},
    {"(a|ab)(c|bcd)(d*)", 0, "abcd"},
    {"\\bfoo\\b", 0, "a foo b"},
    {"(?i)FoO", 0, "xfoo"},
    {"[[:alpha:]]+", 0, "12abc34"},
    {"(?<y>\\d{4})-(?<m>\\d\\d)", 0, "on 2024-06-01"},
    {"(x)?y", 0, "y"},
    {"((a)(b))?c", 0, "c"},
    {"(a)(?=b)", 0, "ab"},
    {"(?<=a)b", 0, "ab"},
    {"(\\w)\\1", 0, "abccd"},
    {"^$", 0, ""},
    {"$", 0, "abc\n"},
    {"\\s+", 0, "a \t b"},
    {"[^a-c]+", 0, "abcdef"},
    {"é+", 2048, "aééb"},
    {".", 2048, "€x"},
    {"(.)(.)", 2048, "日本語"},
    {"\\w+", 2048 | 0x20000000, "héllo wörld"},  // Unicode classes, as Perl has them
    {"[à-ÿ]+", 2048, "abcàéîz"},
    {"本", 2048, "日本語"},
    {"(?i)É", 2048, "é"},
    {"x*", 2048, "日本"},
    {"\\x{263A}", 2048, "a☺b"},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)", 0, "abcdefghijklmno"},
};

// Two lowercase hex digits per byte, so "ab" gives "6162". Empty input gives "-", which keeps
// three space-separated fields on the line; the script's unhex maps it back to empty.
std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out.empty() ? "-" : out;
}

// Option bits become inline modifiers. With bit 2048, pattern and subject are decoded as UTF-8 and
// each offset is turned back into a byte offset by encoding the prefix before it. Every group
// prints as start:end, or -1:-1 when it took no part, and a failed match prints "nomatch". Other
// option bits are not read.
const char* kPerlScript = R"PERL(
use strict; use warnings; use Encode;
sub unhex { my $h = shift; return '' if $h eq '-'; return pack('H*', $h); }
while (my $line = <STDIN>) {
  chomp $line;
  my ($p, $o, $s) = split / /, $line;
  $p = unhex($p); $s = unhex($s);
  my $utf = $o & 2048;
  if ($utf) { $p = decode('UTF-8', $p); $s = decode('UTF-8', $s); }
  my $flags = '';
  $flags .= 'i' if $o & 1; $flags .= 'm' if $o & 2; $flags .= 's' if $o & 4; $flags .= 'x' if $o & 8;
  my $re = $flags ? "(?$flags)$p" : $p;
  if ($s =~ /$re/) {
    my @out;
    for my $i (0 .. $#-) {
      if (!defined $-[$i]) { push @out, "-1:-1"; next; }
      my ($a, $b) = ($-[$i], $+[$i]);
      if ($utf) { $a = length(encode('UTF-8', substr($s, 0, $a))); $b = length(encode('UTF-8', substr($s, 0, $b))); }
      push @out, "$a:$b";
    }
    print join(' ', @out), "\n";
  } else {
    print "nomatch\n";
  }
}
)PERL";

// Gives the same line format as the Perl script, using m.count groups starting with the whole
// match and showing RX_UNSET starts as -1:-1.
std::string ourResult(const PerlCase& c) {
  RegexRef rx(c.pattern, c.options);
  RegexMatch m;
  if (!rx.exec(c.subject, 0, m)) return "nomatch";
  std::string out;
  for (int i = 0; i < m.count; ++i) {
    if (i) out += ' ';
    if (m.ov[2 * i] == RX_UNSET) out += "-1:-1";
    else out += std::to_string(m.ov[2 * i]) + ":" + std::to_string(m.ov[2 * i + 1]);
  }
  return out;
}

TEST_F(RegexTest, MatchesAgreeWithPerl) {
  ORV_NEED_TOOL(system("perl -e 1 >/dev/null 2>&1") == 0, "perl");
  // A randomly named directory holds the script, the cases and the output, and it is removed at
  // the end.
  fs::path dir = fs::temp_directory_path() / ("orv_regex_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::ofstream(dir / "check.pl") << kPerlScript;
  {
    // The inner scope closes the cases file so it is complete before perl runs.
    std::ofstream in(dir / "cases.txt");
    for (const PerlCase& c : kPerlCases) in << hex(c.pattern) << ' ' << c.options << ' ' << hex(c.subject) << '\n';
  }
  std::string cmd = "perl " + (dir / "check.pl").string() + " < " + (dir / "cases.txt").string() + " > " +
                    (dir / "out.txt").string();
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream out(dir / "out.txt");
  std::string line;
  size_t i = 0;
  // The loop ends when either Perl's output or the table runs out; the count check after it
  // catches Perl printing fewer lines.
  for (; std::getline(out, line) && i < std::size(kPerlCases); ++i)
    EXPECT_EQ(ourResult(kPerlCases[i]), line) << "pattern " << kPerlCases[i].pattern << " on " << kPerlCases[i].subject;
  EXPECT_EQ(i, std::size(kPerlCases));
  fs::remove_all(dir);
}

// ---- compilation, cache, errors

TEST_F(RegexTest, CompileErrorsNameTheOffset) {
  // "a(" leaves a group open, so compiling fails and the message names offset 2.
  EXPECT_EQ(run("(regex \"a(\" \"a\")"), "ERR 89");
  EXPECT_NE(gErrorMessage.find("offset 2 "), std::string::npos) << gErrorMessage;
  // Nested repetition over 40 a's followed by b fails at match time, reported as ERR 89 with the
  // execution error code in the message.
  EXPECT_EQ(run("(regex \"(a+)+$\" (append (dup \"a\" 40) \"b\"))"), "ERR 89");
  EXPECT_NE(gErrorMessage.find("error -8 when executing"), std::string::npos) << gErrorMessage;
  EXPECT_EQ(run("(regex \"a\" \"b\" 65536)"), "ERR 89");  // not an envelope
  EXPECT_EQ(run("(regex \"a\" \"a\" 0x300000)"), "(\"a\" 0 1)");  // CRLF newlines are accepted
  EXPECT_EQ(run("(regex \"a\" \"a\" 0x600000)"), "ERR 89");
}

TEST_F(RegexTest, PinnedPatternSurvivesEviction) {
  // held stays alive while four cache-fulls of other patterns are compiled and dropped, and it
  // must still match at offset 2 with one group.
  RegexRef held("h(e)ld", 0);
  for (int i = 0; i < 4 * RX_CACHE_SIZE; ++i) RegexRef other("p" + std::to_string(i), 0);
  RegexMatch m;
  ASSERT_TRUE(held.exec("a held b", 0, m));
  EXPECT_EQ(m.start(), 2u);
  EXPECT_EQ(m.count, 2);
  // A pattern used again and again stays compiled across other patterns.
  for (int i = 0; i < 100; ++i) {
    // The same pattern alternates with three rotating others, and it must keep matching each time.
    EXPECT_TRUE(regexFind("k[0-9]", 0, "xk5", 0));
    EXPECT_FALSE(regexFind("other" + std::to_string(i % 3), 0, "xk5", 0));
  }
}

TEST_F(RegexTest, EnvelopesCarryTheirOptions) {
  // The envelope is compiled with option 1, so later option arguments (2048 here, 4 below) leave
  // it case-insensitive.
  evalToString("(setq rcI (regexComp \"a(b)\" 1))");
  EXPECT_EQ(run("(regex rcI \"xAB\")"), "(\"AB\" 1 2 \"B\" 2 1)");
  EXPECT_EQ(run("(regex rcI \"xAB\" 2048)"), "(\"AB\" 1 2 \"B\" 2 1)");
  EXPECT_EQ(run("(parse \"1AB2ab3\" rcI)"), "(\"1\" \"2\" \"3\")");
  EXPECT_EQ(run("(findAll rcI \"xabyAB\")"), "(\"ab\" \"AB\")");
  // An envelope compiled again keeps its own options: magic, version, options 1, pattern.
  EXPECT_EQ(run("rcI"), "\"ERCP\\001\\001\\000\\000\\000a(b)\"");
  EXPECT_EQ(run("(regexComp rcI 4)"), "\"ERCP\\001\\001\\000\\000\\000a(b)\"");
  // A text that only starts like an envelope is an ordinary pattern.
  EXPECT_EQ(run("(regex \"ERCPx\" \"aERCPx\")"), "(\"ERCPx\" 1 5)");
}

TEST_F(RegexTest, GroupVariables) {
  // A trailing group that took no part is not reported; its variable keeps its value.
  evalToString("(setq $2 \"keep\")");
  // The leading group that took no part is reported as an empty string, unlike a trailing one.
  EXPECT_EQ(run("(regex \"(a)(b)?\" \"a\") (list $0 $1 $2)"), "(\"a\" \"a\" \"keep\")");
  EXPECT_EQ(run("(regex \"(a)?(b)\" \"b\") (list $0 $1 $2)"), "(\"b\" \"\" \"b\")");
  // The C++ source "\\\\d" becomes the Lisp string "\\d", which holds the pattern \d.
  EXPECT_EQ(run("(find \"(\\\\d)(\\\\d)\" \"ab12\" 0) (list $0 $1 $2)"), "(\"12\" \"1\" \"2\")");
}

// ---- search over a descriptor

struct MemoryFile {
  // The fake file's bytes and read position, shared with the callbacks through gFile.
  std::string data;
  int64_t pos = 0;
};
MemoryFile gFile;

// The position callback succeeds only for descriptor 7, so descriptor 8 fails; seeking sets the
// position for any descriptor; reading copies up to size bytes from the position, advances it, and
// returns 0 at the end.
const DescriptorIo kMemoryIo = {
    [](int64_t fd, int64_t* pos) {
      if (fd != 7) return false;
      *pos = gFile.pos;
      return true;
    },
    [](int64_t, int64_t pos) {
      gFile.pos = pos;
      return true;
    },
    [](int64_t, char* buffer, size_t size) -> int64_t {
      if (gFile.pos >= static_cast<int64_t>(gFile.data.size())) return 0;
      size_t n = std::min(size, gFile.data.size() - static_cast<size_t>(gFile.pos));
      memcpy(buffer, gFile.data.data() + gFile.pos, n);
      gFile.pos += static_cast<int64_t>(n);
      return static_cast<int64_t>(n);
    },
};

struct SearchCase {
  size_t startAt;
  const char* call;
  std::string expect;
  // Where the fake file's position must stand after the search.
  int64_t posAfter;  // -1: not checked
};

TEST_F(RegexTest, SearchReadsBlocks) {
  // The memory descriptor replaces the current one for this test, and the saved one is put back at
  // the end.
  const DescriptorIo* saved = gDescriptorIo;
  gDescriptorIo = &kMemoryIo;
  std::string filler(5000, '.');
  std::string longKey(6000, 'k');
  // "needle" straddles the first 4096-byte block boundary.
  gFile.data = std::string(4093, '.') + "needle" + filler + "X12Y" + filler + longKey + "end";
  size_t needle = 4093, x12 = 4093 + 6 + 5000, longAt = x12 + 4 + 5000;
  setString("longKey", longKey);
  const SearchCase cases[] = {
      {0, "(search 7 \"needle\")", "4093.0", int64_t(needle)},
      {0, "(search 7 \"needle\" true)", "4099.0", int64_t(needle + 6)},
      {needle + 1, "(search 7 \"needle\")", "nil", -1},
      {0, "(search 7 \"X[0-9]+Y\" 0)", "9099.0", int64_t(x12)},
      {0, "(search 7 \"x[0-9]+y\" true 1)", "9103.0", int64_t(x12 + 4)},
      {0, "(search 7 (regexComp \"[0-9]{2}\"))", "9100.0", int64_t(x12 + 1)},
      {0, "(search 7 longKey)", std::to_string(longAt) + ".0", int64_t(longAt)},
      {0, "(search 7 \"absent\")", "nil", -1},
      {0, "(search 7 \"\")", "nil", 0},
      {0, "(search 8 \"needle\")", "nil", -1},
      {0, "(search 7 \"(\" 0)", "ERR 89", -1},
  };
  for (const SearchCase& c : cases) {
    // Each case starts from its own position in the fake file, so earlier cases do not move later
    // ones.
    gFile.pos = static_cast<int64_t>(c.startAt);
    EXPECT_EQ(run(c.call), c.expect) << c.call;
    if (c.posAfter >= 0) {
      EXPECT_EQ(gFile.pos, c.posAfter) << c.call;
    }
  }
  // With no descriptor callbacks installed, search finds nothing and returns nil.
  gDescriptorIo = nullptr;
  EXPECT_EQ(run("(search 7 \"needle\")"), "nil");
  gDescriptorIo = saved;
}

// ---- bounded random run: no crash, no leak of cells

TEST_F(RegexTest, RandomPatternsAndSubjects) {
  // The fragments include unbalanced brackets, a stray \xff byte and a back-reference, so many
  // patterns fail to compile. Subjects use only the first five fragments.
  static const char* const kPieces[] = {"a", "b", "é", "€", ".", "*", "+", "?", "(", ")", "|", "[", "]", "^",
                                        "$", "\\", "\\d", "\\w", "{2}", "{1,}", "(?:", "(?=", "x*", "\xff",
                                        "\\1", "(?i)", "[^a]", "-", "\\b", "(*UTF)"};
  static const int kOptions[] = {0, 1, 2, 4, 8, 512, 2048, 2048 | 32768, 32768, 2049, 4096};
  std::mt19937 rng(fuzzSeed(12345));
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Only crashes and the cell count after reset are checked, with at most 64 cells left over; the
  // results of the calls are not compared.
  size_t cells = gCellsInUse;
  for (int round = 0; round < 1500; ++round) {
    std::string pattern, subject;
    // Patterns join 1 to 6 fragments and subjects 0 to 11.
    for (size_t i = 0, n = 1 + pick(6); i < n; ++i) pattern += kPieces[pick(std::size(kPieces))];
    for (size_t i = 0, n = pick(12); i < n; ++i) subject += kPieces[pick(5)];
    if (pick(8) == 0) subject += "\xc3";  // truncated character
    setString("fzP", pattern);
    setString("fzS", subject);
    int options = kOptions[pick(std::size(kOptions))];
    std::string o = std::to_string(options);
    run("(replace fzP fzS \"<\" " + o + ")");
    run("(replace fzP fzS (string \"[\" $it $1 \"]\") " + o + ")");
    run("(findAll fzP fzS $it " + o + ")");
    run("(parse fzS fzP " + o + ")");
    // Start offsets go up to one past the end of the subject.
    run("(regex fzP fzS " + o + " " + std::to_string(pick(subject.size() + 2)) + ")");
    run("(find fzP fzS " + o + " " + std::to_string(pick(subject.size() + 2)) + ")");
  }
  resetToTopLevel();
  EXPECT_LE(gCellsInUse, cells + 64);
}

}  // namespace
