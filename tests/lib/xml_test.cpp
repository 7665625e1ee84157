// The XML parser against Python's xml.dom.minidom on a corpus of well-formed
// documents (mapped to the same list shape), malformed documents that both
// reject, hostile nesting, and a bounded random run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "lib/xml.h"
#include "test_support.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// ORV_FUZZ_SEED replaces the fixed seed for longer exploratory runs.
unsigned fuzzSeed(unsigned fallback) {
  // The variable is parsed as base 10; a value with no leading digits gives seed 0 rather than the
  // fallback, and an unset variable gives the fallback.
  const char* s = std::getenv("ORV_FUZZ_SEED");
  return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

// Each test gets a fresh runtime, and the evaluator is left at top level afterwards, so an error
// raised in one test cannot leak into the next.
class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initRuntime();
    // Registers the four node type names the parser puts in its result lists; they are the same
    // names the Python script writes, so both sides' canonical forms can match.
    evalToString("(xmlTypeTags \"TEXT\" \"CDATA\" \"COMMENT\" \"ELEMENT\")");
  }
  void TearDown() override { resetToTopLevel(); }
};

// Writes "s" followed by two lowercase hex digits per byte, high nibble first, matching the
// script's hexs. For example "A" (0x41) gives "s41", and the empty string gives just "s". Using
// unsigned char keeps bytes above 0x7f from sign-extending.
std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out = "s";
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Strings as hex, lists in parentheses: a form both sides can print exactly.
std::string canonical(const Cell* c) {
  // Anything that is neither a string nor a list prints as "?", which the script never produces,
  // so such a node can never compare equal.
  if (c->type == T_STRING) return hex(stringView(c));
  if (!isList(c)) return "?";
  std::string out = "(";
  for (const Cell* e = c->contents.first; e != gNil; e = e->next) {
    // A space goes only between elements, as in Python's ' '.join, so an empty list prints "()".
    if (e != c->contents.first) out += ' ';
    out += canonical(e);
  }
  return out + ")";
}

// A null parse result means the parse failed and becomes "ERROR", the same word the script prints
// when minidom raises. OwnedCell frees the tree when the function returns.
std::string parseCanonical(std::string_view doc, int options) {
  OwnedCell result(xmlParseText(doc, options));
  return result.get() ? canonical(result.get()) : "ERROR";
}

// argv[1] chooses the mode ("keep" keeps all text; anything else drops text made only of
// characters at or below 32); every later argument is a file. The script prints one line per file
// in argument order. Processing instructions and doctypes map to None and are left out. An element
// prints as (ELEMENT name (attributes) (children)).
const char* kMinidomScript = R"PY(
import sys
from xml.dom import minidom, Node
def hexs(s): return 's' + s.encode('utf-8').hex()
def blank(s): return all(ord(ch) <= 32 for ch in s)
def node(n, keep):
    t = n.nodeType
    if t == Node.TEXT_NODE:
        return None if (not keep and blank(n.data)) else '(%s %s)' % (hexs('TEXT'), hexs(n.data))
    if t == Node.CDATA_SECTION_NODE: return '(%s %s)' % (hexs('CDATA'), hexs(n.data))
    if t == Node.COMMENT_NODE: return '(%s %s)' % (hexs('COMMENT'), hexs(n.data))
    if t == Node.ELEMENT_NODE:
        attrs = ' '.join('(%s %s)' % (hexs(k), hexs(v)) for k, v in n.attributes.items())
        kids = [x for x in (node(c, keep) for c in n.childNodes) if x is not None]
        return '(%s %s (%s) (%s))' % (hexs('ELEMENT'), hexs(n.tagName), attrs, ' '.join(kids))
    return None
for path in sys.argv[2:]:
    keep = sys.argv[1] == 'keep'
    try:
        doc = minidom.parse(path)
    except Exception:
        print('ERROR'); continue
    kids = [x for x in (node(c, keep) for c in doc.childNodes) if x is not None]
    print('(' + ' '.join(kids) + ')')
)PY";

// Well-formed documents; no entity references (this parser keeps text as
// written) and no ">" inside attribute values (a tag ends at its first ">").
const char* const kCorpus[] = {
    "<a/>",
    "<a x=\"1\">hi<b/></a>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><item id='7' name=\"x y\">text</item><item/></root>",
    "<!DOCTYPE note [\n<!ELEMENT note (#PCDATA)>\n<!ATTLIST note lang CDATA #IMPLIED>\n]>\n<note lang=\"en\">Remember</note>",
    "<!DOCTYPE html SYSTEM \"about:legacy-compat\"><html><body><p>one</p><p>two <b>bold</b> end</p></body></html>",
    "<a><!-- a comment --><b>x</b><![CDATA[<raw> & stuff]]>tail</a>",
    "<!-- before --><doc><x:y xmlns:x=\"urn:x\" x:attr = \"v\">ns</x:y></doc>",
    "<a>\n  <b>\n    <c k=\"v\"/>\n  </b>\n  <d>text with > sign</d>\n</a>",
    "<menu><item price=\"3\">caf\xc3\xa9</item><item price=\"4\">\xe6\x97\xa5\xe6\x9c\xac</item></menu>",
    "<a b='x' c=\"y\" d = 'z'><e></e><f/><g>1<h>2</h>3</g></a>",
    "<r>a<!--m-->b<![CDATA[c]]>d</r>",
    "<deep><l1><l2><l3><l4><l5>bottom</l5></l4></l3></l2></l1></deep>",
    "<?pi data?><r><?inner pi?>x</r>",
    "<t>\xe2\x82\xac 100</t>",
};

// Documents that keep their white space identical on both sides (nothing
// after the root, no text between top-level nodes).
const bool kKeepComparable[] = {true, true, true, true, true, true, false, true, true, true, true, true, true, true};

// All documents go through one Python process, and output line i belongs to docs[i]. A nonzero
// exit gives an empty vector, so the callers' size assertion fails instead of comparing misaligned
// lines.
std::vector<std::string> runMinidom(const std::vector<std::string>& docs, bool keep, const fs::path& dir) {
  // The temporary stream is destroyed, and so flushed and closed, at the end of this statement,
  // before system runs the script.
  std::ofstream(dir / "dom.py") << kMinidomScript;
  std::string cmd = "/usr/bin/python3 " + (dir / "dom.py").string() + (keep ? " keep" : " strip");
  for (size_t i = 0; i < docs.size(); ++i) {
    fs::path p = dir / ("doc" + std::to_string(i) + ".xml");
    // Binary mode writes the document bytes exactly, including the UTF-8 sequences in the corpus.
    std::ofstream(p, std::ios::binary) << docs[i];
    cmd += " " + p.string();
  }
  cmd += " > " + (dir / "out.txt").string();
  std::vector<std::string> lines;
  // The script catches parse failures per file and prints ERROR, so a rejected document does not
  // make the exit status nonzero.
  if (system(cmd.c_str()) != 0) return lines;
  std::ifstream in(dir / "out.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks both the interpreter at this fixed path and the minidom import. Its output is discarded.
bool havePython() { return system("/usr/bin/python3 -c 'import xml.dom.minidom' >/dev/null 2>&1") == 0; }

TEST_F(XmlTest, AgreesWithMinidom) {
  ORV_NEED_TOOL(havePython(), "python3 with xml.dom.minidom");
  // A random suffix keeps concurrent runs from sharing files.
  fs::path dir = fs::temp_directory_path() / ("orv_xml_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::vector<std::string> docs(std::begin(kCorpus), std::end(kCorpus));
  // Dropping mode pairs XML_SKIP_WHITESPACE with the script's "strip" mode. Keeping mode pairs
  // option 0 with "keep".
  for (bool keep : {false, true}) {
    std::vector<std::string> expected = runMinidom(docs, keep, dir);
    ASSERT_EQ(expected.size(), docs.size());
    for (size_t i = 0; i < docs.size(); ++i) {
      // Documents whose white space differs between the two parsers are compared only in dropping
      // mode.
      if (keep && !kKeepComparable[i]) continue;
      EXPECT_EQ(parseCanonical(docs[i], keep ? 0 : XML_SKIP_WHITESPACE), expected[i])
          << (keep ? "keeping" : "dropping") << " white space in " << docs[i];
    }
  }
  fs::remove_all(dir);
}

// A document the parser must reject, with the message and offset xmlLastError should report
// afterwards.
struct Malformed {
  std::string doc;
  const char* message;
  int64_t offset;
};

TEST_F(XmlTest, MalformedDocumentsAreRejected) {
  // The offset is where the failing construct begins. For example "<r><a" reports 3, the position
  // of the unclosed "<a", and "<a x=\"1></a>" reports 5, the opening quote of the attribute value.
  const Malformed cases[] = {
      {"</a>", "closing tag has no opening", 0},
      {"<a", "expected closing tag: >", 0},
      {"<r><a", "expected closing tag: >", 3},
      {"<a x=\"1></a>", "incorrect attribute", 5},
      {"<a x='1\"></a>", "incorrect attribute", 5},
      {"<a></a", "missing closing >", 3},
      {"<?xml version=\"1.0\"", "expecting closing tag sequence '?>'", 0},
      {"<!DOCTYPE a", "error in DTD: expected '>'", 0},
      {"<!DOCTYPE a [ <!ELEMENT a ANY>", "expected: ]>", 0},
      {"<a><!-- open", "expected closing tag: >", 3},
      {"<" + std::string(300, 'n') + "/>", "tag name too long", 1},
      {"<a " + std::string(300, 'k') + "='1'/>", "attribute name too long", 3},
  };
  std::vector<std::string> docs;
  for (const Malformed& m : cases) {
    EXPECT_EQ(parseCanonical(m.doc, 0), "ERROR") << m.doc;
    std::string message;
    int64_t offset = -1;
    // After every failed parse, xmlLastError returns true and fills in the message and offset.
    EXPECT_TRUE(xmlLastError(&message, &offset)) << m.doc;
    EXPECT_EQ(message, m.message) << m.doc;
    EXPECT_EQ(offset, m.offset) << m.doc;
    docs.push_back(m.doc);
  }
  EXPECT_NE(parseCanonical("<ok/>", 0), "ERROR");
  // The successful parse just before this clears the last error, and null out-pointers are
  // accepted.
  EXPECT_FALSE(xmlLastError(nullptr, nullptr));
  ORV_NEED_TOOL(havePython(), "python3 with xml.dom.minidom");
  fs::path dir = fs::temp_directory_path() / ("orv_xmlbad_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  // Only minidom's verdict matters here, so keeping mode is enough.
  std::vector<std::string> verdicts = runMinidom(docs, true, dir);
  ASSERT_EQ(verdicts.size(), docs.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    // Only the two 300-character name cases exceed 250 bytes, so this skips exactly the documents
    // minidom would accept.
    if (docs[i].size() > 250) continue;  // long names are well-formed XML, refused here only by size
    EXPECT_EQ(verdicts[i], "ERROR") << "minidom accepted " << docs[i];
  }
  fs::remove_all(dir);
}

// Opens XML_MAX_DEPTH + 10 tags and expects E_NESTING_TOO_DEEP, raised as an EvalJump, instead of
// deeper recursion. Raising gCatchDepth around the parse marks the error as caught here.
TEST_F(XmlTest, HostileNestingRaisesAnError) {
  std::string doc;
  for (int i = 0; i < XML_MAX_DEPTH + 10; ++i) doc += "<a>";
  size_t cells = gCellsInUse;
  ++gCatchDepth;
  try {
    OwnedCell r(xmlParseText(doc, 0));
    ADD_FAILURE() << "no error";
  } catch (const EvalJump& j) {
    EXPECT_EQ(j.code, E_NESTING_TOO_DEEP);
  }
  --gCatchDepth;
  resetToTopLevel();
  // The cell count is taken before the failing parse. Allowing only 4 extra cells after the reset
  // shows that the partly built tree was released during the unwind.
  EXPECT_LE(gCellsInUse, cells + 4);
  // Nesting below the limit parses.
  std::string fine;
  // Tags left open at the end of input are accepted: 1000 unclosed "<b>" still give a result,
  // provided the depth stays under XML_MAX_DEPTH.
  for (int i = 0; i < 1000; ++i) fine += "<b>";
  OwnedCell r(xmlParseText(fine, 0));
  EXPECT_NE(r.get(), nullptr);
}

// Each round joins 0 to 23 random pieces, picks options 0 to 31, and passes the position callback
// on odd rounds only. Any EvalJump counts as a failure.
TEST_F(XmlTest, RandomDocumentsNeverCrash) {
  static const char* const kPieces[] = {"<a", "<b x=\"1\"", ">", "/>", "</a>", "</", "<!--", "-->", "<![CDATA[",
                                        "]]>", "<?", "?>", "<!DOCTYPE", "[", "]", "]>", "=", "\"", "'", "/",
                                        " ", "text", "<script>", "</script>", "<", "\xff\xfe", "\n", "k=v"};
  // xcheck raises an error whenever start + len is greater than xlimit. Because xlimit is set to
  // the document length before each parse, a callback call that reaches past the text fails the
  // round.
  evalToString("(setq xlimit 0) (define (xcheck node start len) (if (> (+ start len) xlimit) (throwError \"range\")))");
  // Taken once: the symbol keeps its function value for all rounds.
  Cell* callback = findSymbol("xcheck", gGlobal)->value;
  Symbol* limit = findSymbol("xlimit", gGlobal);
  std::mt19937 rng(fuzzSeed(4242));
  size_t cells = gCellsInUse;
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    for (size_t i = 0, n = rng() % 24; i < n; ++i) doc += kPieces[rng() % std::size(kPieces)];
    int options = static_cast<int>(rng() % 32);
    setSymbolValue(limit, newInteger(static_cast<int64_t>(doc.size())));
    try {
      OwnedCell r(xmlParseText(doc, options, (round & 1) ? callback : nullptr));
    } catch (const EvalJump& j) {
      resetToTopLevel();
      ADD_FAILURE() << "error " << j.code << " on " << doc;
    }
  }
  // After 3000 rounds at most 16 extra cells may remain, so every result released by OwnedCell
  // must really be freed.
  EXPECT_LE(gCellsInUse, cells + 16);
}

}  // namespace
