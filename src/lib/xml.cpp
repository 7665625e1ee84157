// The XML parser: a recursive-descent scanner over the text building nested
// lists; parse errors are recorded for xmlError instead of raised.
#include "lib/xml.h"

#include <cstdio>
#include <cstring>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"

namespace orv {

namespace {

// Tag and attribute names longer than this many bytes end the parse with an error.
constexpr size_t MAX_NAME = 256;
// Raised when xmlParseText is entered while a parse is running, for example from a callback.
constexpr int E_XML_REENTERED = 55;

// Also the index into gTags.
enum NodeKind { NODE_TEXT, NODE_CDATA, NODE_COMMENT, NODE_ELEMENT };

// Type tags; null until first used (then the four default strings).
Cell* gTags[4] = {nullptr, nullptr, nullptr, nullptr};
// gBusy blocks nested parses. The other three hold the last failure, which xmlError reports.
bool gBusy = false;
bool gHasError = false;
std::string gErrorText;
int64_t gErrorOffset = 0;

void ensureTags() {
  // Tags are created, set and reset all four together, so a set gTags[0] means all of them are
  // set.
  if (gTags[0]) return;
  static const char* const kDefaults[4] = {"TEXT", "CDATA", "COMMENT", "ELEMENT"};
  for (int i = 0; i < 4; ++i) gTags[i] = newString(kDefaults[i]);
}

// The new tag is installed before the old one is deleted.
void setTag(int i, Cell* owned) {
  Cell* old = gTags[i];
  gTags[i] = owned;
  if (old) deleteCell(old);
}

// A runtime reset brings back the default tags and forgets the last error.
void resetXmlState() {
  for (Cell*& tag : gTags) {
    if (tag) deleteCell(tag);
    tag = nullptr;
  }
  // gErrorText is left in place, but with the flag cleared it is no longer reported.
  gHasError = false;
}

// A list element never is the shared nil cell: nil tags are copied as fresh nil cells.
Cell* copyTag(const Cell* tag) { return duplicateCell(const_cast<Cell*>(tag)); }

// Any byte up to 32 counts as blank, control bytes and NUL included. The unsigned cast keeps bytes
// at or above 0x80 from counting as blank.
inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool allBlank(std::string_view s) {
  for (char c : s)
    if (!isBlank(c)) return false;
  return true;
}

// Only `s` is folded to upper case, so the prefix must be given in upper case: "<!doctype" matches
// "<!DOCTYPE".
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (a != b) return false;
  }
  return true;
}

Symbol* atSymbol() {
  static Symbol* at = nullptr;
  // The lookup is retried on later calls for as long as "@" is not found.
  if (!at) at = findSymbol("@", gGlobal);
  return at;
}

// Walks text_ with a single cursor pos_ that only moves forward. On a failure it stores the
// message and offset in error and errorPos, and returns false up the call chain.
class XmlParser {
 public:
  XmlParser(std::string_view text, int options, Cell* callback)
      : text_(text), options_(options), callback_(callback) {}

  // Content of the top level (top) or of an element, until the end of the
  // text, the element's closing tag, or an error (false).
  bool content(Cell* list, bool top, bool script, int depth);

  std::string error;
  size_t errorPos = 0;

 private:
  // Returns false so callers can write `return fail(...)`.
  bool fail(const char* message, size_t at) {
    error = message;
    errorPos = at;
    return false;
  }
  bool failMarker(const char* format, const char* marker, size_t at) {
    char buf[64];
    snprintf(buf, sizeof buf, format, marker);
    return fail(buf, at);
  }
  bool doctype();
  bool element(Cell* list, int depth);
  // Finds marker after `from`, falling back to a plain ">"; sets *end to the
  // marker's position and *after past it.
  bool findEnd(std::string_view marker, size_t from, size_t* end, size_t* after);

  Cell* name(std::string_view s) const {
    return (options_ & XML_SYMBOL_NAMES) ? newDynamicSymbol(s) : newStringN(s.data(), s.size());
  }
  Cell* leaf(NodeKind kind, std::string_view s) const;
  void add(Cell* list, Cell* node, size_t start, size_t length);

  std::string_view text_;
  size_t pos_ = 0;
  int options_;
  Cell* callback_;
};

// With a nil tag the node is just the text. Otherwise it is the list (tag text).
Cell* XmlParser::leaf(NodeKind kind, std::string_view s) const {
  const Cell* tag = gTags[kind];
  if (tag->type == T_NIL) return newStringN(s.data(), s.size());
  OwnedCell node(newList());
  appendCell(node.get(), copyTag(tag));
  appendCell(node.get(), newStringN(s.data(), s.size()));
  return node.release();
}

// The node joins the list before the callback sees it. The callback gets (node start length),
// where start and length are byte positions in the text. Temporaries the callback creates are
// released afterwards.
void XmlParser::add(Cell* list, Cell* node, size_t start, size_t length) {
  appendCell(list, node);
  if (!callback_) return;
  TempMark mark;
  OwnedCell s(newInteger(static_cast<int64_t>(start)));
  OwnedCell n(newInteger(static_cast<int64_t>(length)));
  Cell* values[3] = {node, s.get(), n.get()};
  callFunction(callback_, values, 3);
  mark.free();
}

bool XmlParser::findEnd(std::string_view marker, size_t from, size_t* end, size_t* after) {
  // When the marker is missing, the first '>' ends the construct. So "<!-- a >" gives the comment
  // " a ". A failure is reported at the construct's start.
  size_t e = text_.find(marker, from);
  if (e != std::string_view::npos) {
    *end = e;
    *after = e + marker.size();
    return true;
  }
  e = text_.find('>', from);
  if (e == std::string_view::npos) return failMarker("expected closing tag: %s", ">", pos_);
  *end = e;
  *after = e + 1;
  return true;
}

bool XmlParser::doctype() {
  // A '[' before the first '>' means an internal subset, which must end with "]>".
  size_t gt = text_.find('>', pos_);
  if (gt == std::string_view::npos) return fail("error in DTD: expected '>'", pos_);
  size_t bracket = text_.find('[', pos_);
  const char* marker = (bracket != std::string_view::npos && bracket < gt) ? "]>" : ">";
  size_t m = text_.find(marker, pos_);
  while (m != std::string_view::npos && m > pos_ && text_[m - 1] == ']') m = text_.find(marker, m + 1);
  if (m == std::string_view::npos) return failMarker("expected: %s", marker, pos_);
  pos_ = m + strlen(marker);
  return true;
}

bool XmlParser::content(Cell* list, bool top, bool script, int depth) {
  const size_t n = text_.size();
  for (;;) {
    // Running out of text ends the content without an error, even inside an unclosed element.
    if (pos_ >= n) return true;
    // Inside a script element only "</script>" ends the text, so a '<' in script code stays text.
    size_t lt = script ? text_.find("</script>", pos_) : text_.find('<', pos_);
    if (lt == std::string_view::npos) {
      pos_ = n;
      return true;
    }
    if (lt > pos_) {
      std::string_view t = text_.substr(pos_, lt - pos_);
      // Text before the first top-level node is dropped. With XML_SKIP_WHITESPACE, runs made only
      // of blanks are dropped too.
      bool leading = top && list->contents.first == gNil;
      if (!leading && !((options_ & XML_SKIP_WHITESPACE) && allBlank(t))) add(list, leaf(NODE_TEXT, t), pos_, t.size());
    }
    pos_ = lt;
    std::string_view rest = text_.substr(pos_);
    if (startsWithNoCase(rest, "<!DOCTYPE")) {
      if (!doctype()) return false;
      continue;
    }
    if (rest.starts_with("<?")) {
      size_t e = text_.find("?>", pos_ + 2);
      if (e == std::string_view::npos) return fail("expecting closing tag sequence '?>'", pos_);
      pos_ = e + 2;
      continue;
    }
    if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
      // The third character tells "<!--" from "<![CDATA[". The body starts after the 4- or 9-byte
      // opener.
      bool comment = rest[2] == '-';
      size_t start = pos_, body = pos_ + (comment ? 4 : 9), end, after;
      if (!findEnd(comment ? "-->" : "]]>", body, &end, &after)) return false;
      pos_ = after;
      // XML_SKIP_COMMENTS drops only comments, never CDATA sections.
      if (comment && (options_ & XML_SKIP_COMMENTS)) continue;
      add(list, leaf(comment ? NODE_COMMENT : NODE_CDATA, text_.substr(body, end - body)), start, after - start);
      continue;
    }
    if (rest.starts_with("</")) {
      // The name on the closing tag is ignored, and the first "</...>" ends the current element.
      size_t gt = text_.find('>', pos_);
      if (gt == std::string_view::npos) return fail("missing closing >", pos_);
      if (top) return fail("closing tag has no opening", pos_);
      pos_ = gt + 1;
      return true;
    }
    if (!element(list, depth)) return false;
  }
}

// The tag runs to the first '>'. A '/' just before it, with at least one byte after '<', makes the
// element empty. For "<br/>" the name is "br" and no children are parsed.
bool XmlParser::element(Cell* list, int depth) {
  size_t start = pos_;
  size_t gt = text_.find('>', pos_);
  if (gt == std::string_view::npos) return failMarker("expected closing tag: %s", ">", pos_);
  bool empty = gt > pos_ + 1 && text_[gt - 1] == '/';
  size_t bodyEnd = empty ? gt - 1 : gt;
  size_t p = pos_ + 1;
  while (p < bodyEnd && !isBlank(text_[p])) ++p;
  if (p - (pos_ + 1) > MAX_NAME) return fail("tag name too long", pos_ + 1);
  std::string_view tagName = text_.substr(pos_ + 1, p - (pos_ + 1));

  OwnedCell attrs(newList());
  for (;;) {
    while (p < bodyEnd && isBlank(text_[p])) ++p;
    // A '=' with no name before it ends the attribute scan, and the rest of the tag is ignored.
    if (p >= bodyEnd || text_[p] == '=') break;
    size_t ns = p;
    while (p < bodyEnd && !isBlank(text_[p]) && text_[p] != '=') ++p;
    if (p - ns > MAX_NAME) return fail("attribute name too long", ns);
    OwnedCell pair(newList());
    appendCell(pair.get(), name(text_.substr(ns, p - ns)));
    size_t q = p;
    while (q < bodyEnd && isBlank(text_[q])) ++q;
    // A value may be quoted, and its closing quote must come before the tag's end, or unquoted up
    // to the next blank. An attribute without '=' becomes a one-element (name) pair.
    if (q < bodyEnd && text_[q] == '=') {
      ++q;
      while (q < bodyEnd && isBlank(text_[q])) ++q;
      if (q < bodyEnd && (text_[q] == '"' || text_[q] == '\'')) {
        size_t close = text_.find(text_[q], q + 1);
        if (close == std::string_view::npos || close >= bodyEnd) return fail("incorrect attribute", q);
        appendCell(pair.get(), newStringN(text_.data() + q + 1, close - q - 1));
        p = close + 1;
      } else {
        size_t vs = q;
        while (q < bodyEnd && !isBlank(text_[q])) ++q;
        appendCell(pair.get(), newStringN(text_.data() + vs, q - vs));
        p = q;
      }
    }
    appendCell(attrs.get(), pair.release());
  }

  OwnedCell children(newList());
  pos_ = gt + 1;
  if (!empty) {
    // Too deep a nesting is raised as an error rather than recorded for xmlError.
    if (depth >= XML_MAX_DEPTH) raiseError(E_NESTING_TOO_DEEP);
    checkStack();
    if (!content(children.get(), false, tagName == "script", depth + 1)) return false;
  }

  bool hasAttrs = attrs.get()->contents.first != gNil;
  bool keepAttrs = hasAttrs || !(options_ & XML_SKIP_EMPTY_ATTRS);
  // The '@' mark goes in front of the attributes. When there are none, aux.last, the tail, must
  // point at the mark as well.
  if (keepAttrs && (options_ & XML_ATTR_MARK)) {
    Symbol* at = atSymbol();
    Cell* mark = at ? newSymbolCell(at) : newDynamicSymbol("@");
    mark->next = attrs.get()->contents.first;
    attrs.get()->contents.first = mark;
    if (!hasAttrs) attrs.get()->aux.last = mark;
  }
  // With an element tag the node is (tag name [attrs] children). With a nil tag the children are
  // linked straight after the name, giving (name [attrs] child ...).
  OwnedCell node(newList());
  const Cell* tag = gTags[NODE_ELEMENT];
  if (tag->type != T_NIL) appendCell(node.get(), copyTag(tag));
  appendCell(node.get(), name(tagName));
  if (keepAttrs) appendCell(node.get(), attrs.release());
  if (tag->type != T_NIL) {
    appendCell(node.get(), children.release());
  } else {
    Cell* first = children.get()->contents.first;
    Cell* last = children.get()->aux.last;
    // The children list is emptied so it no longer refers to the cells now linked into node.
    children.get()->contents.first = gNil;
    children.get()->aux.last = gNil;
    if (first != gNil) {
      // The node holds at least the name, so its tail is a real cell.
      Cell* tail = node.get()->aux.last;
      tail->next = first;
      node.get()->aux.last = last;
    }
  }
  // The recorded length runs from '<' to just past the closing tag.
  add(list, node.release(), start, pos_ - start);
  return true;
}

// Clears gBusy on every way out of xmlParseText, unwinding included, so a failed parse does not
// block later ones.
struct BusyScope {
  BusyScope() { gBusy = true; }
  ~BusyScope() { gBusy = false; }
};

// ---- built-ins

Cell* p_xmlParse(Cell* args) {
  Cell* t;
  argStringCell(args, &t);
  std::string_view text = stringView(t);
  std::string copy;
  Cell* next = args->next;
  int options = 0;
  OwnedCell callback;
  if (next != gNil) {
    // Later arguments may run code that frees the text.
    copy.assign(text);
    text = copy;
    Cell* o = evaluate(next);
    // A number gives the options, nil leaves them at 0, and any other true value is an argument
    // error.
    if (isNumber(o)) options = toInt32(o);
    else if (isTrue(o)) argError(E_VALUE_EXPECTED, next);
    next = next->next;
    if (next != gNil) {
      Cell* context;
      next = argEvaluated(next, &context);  // accepted; names are not created in it
      if (next != gNil) {
        Cell* fn = evaluate(next);
        // The callback is duplicated and held until the parse is over.
        if (!isNil(fn)) callback.c = duplicateCell(fn);
      }
    }
  }
  Cell* result = xmlParseText(text, options, callback.get());
  return result ? result : gNil;
}

Cell* p_xmlError(Cell*) {
  if (!gHasError) return gNil;
  OwnedCell list(newList());
  appendCell(list.get(), newString(gErrorText));
  appendCell(list.get(), newInteger(gErrorOffset));
  return list.release();
}

Cell* p_xmlTypeTags(Cell* args) {
  ensureTags();
  // With fewer than four arguments the current tags are only returned. All four values are
  // evaluated and copied before any tag is replaced, so an error leaves the old tags in effect.
  if (listLength(args) >= 4) {
    OwnedCell values[4];
    Cell* a = args;
    for (int i = 0; i < 4; ++i, a = a->next) {
      Cell* v = evaluate(a);
      // A nil value is stored as the shared nil cell. copyTag later hands out fresh nil cells for
      // it.
      values[i].c = v->type == T_NIL ? gNil : copyCell(v);
    }
    for (int i = 0; i < 4; ++i) setTag(i, values[i].release());
  }
  OwnedCell list(newList());
  for (int i = 0; i < 4; ++i) appendCell(list.get(), copyTag(gTags[i]));
  return list.release();
}

constexpr BuiltinRow rows[] = {
    {"xmlParse", p_xmlParse, 0, "(xmlParse text [options [context [callback]]])", "the list of top-level nodes"},
    {"xmlError", p_xmlError, 0, "(xmlError)", "the last XML error as (message offset), or nil"},
    {"xmlTypeTags", p_xmlTypeTags, 0, "(xmlTypeTags [text-tag cdata-tag comment-tag element-tag])",
     "the tags used for XML text, CDATA, comment and element nodes"},
};

}  // namespace

void installXmlBuiltins() {
  // Registers the reset hook, so a runtime reset restores the default tags.
  onRuntimeReset(resetXmlState);
  ORV_ADD_BUILTINS(rows, "XML parser");
}

// Returns null on a parse error and records the message and offset. A successful parse clears the
// recorded error.
Cell* xmlParseText(std::string_view text, int options, Cell* callback) {
  if (gBusy) raiseError(E_XML_REENTERED);
  BusyScope busy;
  ensureTags();
  XmlParser parser(text, options, callback);
  OwnedCell list(newList());
  if (!parser.content(list.get(), true, false, 0)) {
    gHasError = true;
    gErrorText = parser.error;
    gErrorOffset = static_cast<int64_t>(parser.errorPos);
    return nullptr;
  }
  gHasError = false;
  return list.release();
}

// Either out pointer may be null; only the ones given are filled.
bool xmlLastError(std::string* message, int64_t* offset) {
  if (!gHasError) return false;
  if (message) *message = gErrorText;
  if (offset) *offset = gErrorOffset;
  return true;
}

}  // namespace orv
