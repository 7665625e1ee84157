// Regular expressions over PCRE2 with JIT: the option table, a small LRU of
// compiled patterns, precompiled envelopes, group variables, the built-ins
// regex, regexComp, parse and search, and the search the list built-ins
// (find, findAll, member, replace, ...) and the listing built-ins call.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "lib/regex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "front/parse_state.h"
#include "front/reader.h"
#include "front/tokenizer.h"
#include "core/seams.h"
#include "lib/lists.h"
#include "platform/lazy_libraries.h"

namespace orv {

// Used only by search, for tell, seek and read on a file handle; while it is null, search returns
// nil.
const DescriptorIo* gDescriptorIo = nullptr;

// One compiled pattern, shared through a reference count: the cache holds one reference and each
// live RegexRef holds another, and releaseRegex frees the code when the count reaches zero.
struct Regex {
  pcre2_code* code = nullptr;
  uint32_t options = 0;  // classic bits the pattern was compiled with
  // Taken from the compiled pattern's full option set, so it is also true when the pattern text
  // itself turns UTF mode on.
  bool utf = false;
  int refs = 0;          // the cache and every RegexRef
  // The pattern text without any envelope; together with options it is the cache key.
  std::string text;
};

namespace {

// ---- option table: classic bits to PCRE2 compile flags

struct OptionRow {
  uint32_t classic;
  uint32_t pcre2;
};
// Rows mapping to 0 are accepted and have no effect: PCRE2 always treats
// unknown escapes as errors (E_INVALID_PARAMETER), and patterns and subjects are always
// checked for valid UTF-8 (8192) so invalid text can never reach the matcher.
constexpr OptionRow kOptionTable[] = {
    {RX_CASELESS, PCRE2_CASELESS},
    {RX_MULTILINE, PCRE2_MULTILINE},
    {RX_DOTALL, PCRE2_DOTALL},
    {RX_EXTENDED, PCRE2_EXTENDED},
    {RX_ANCHORED, PCRE2_ANCHORED},
    {RX_DOLLAR_ENDONLY, PCRE2_DOLLAR_ENDONLY},
    {RX_EXTRA, 0},
    {RX_UNGREEDY, PCRE2_UNGREEDY},
    {RX_UTF8, PCRE2_UTF},
    {RX_NO_AUTO_CAPTURE, PCRE2_NO_AUTO_CAPTURE},
    {RX_NO_UTF8_CHECK, 0},
    {0x4000, PCRE2_AUTO_CALLOUT},
    {0x40000, PCRE2_FIRSTLINE},
    {0x80000, PCRE2_DUPNAMES},
    {0x2000000, PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF},  // JavaScript compatibility
    {0x4000000, PCRE2_NO_START_OPTIMIZE},
    {0x20000000, PCRE2_UCP},
};
constexpr uint32_t NEWLINE_FIELD = 0x700000;  // 1 CR, 2 LF, 3 CRLF, 4 ANY, 5 ANYCRLF
// Setting this together with BSR_UNICODE makes translateOptions raise an error; with neither set,
// \R uses the Unicode rule.
constexpr uint32_t BSR_ANYCRLF = 0x800000;
constexpr uint32_t BSR_UNICODE = 0x1000000;

// Execution results reported with the classic numbers where one exists.
struct ExecErrorRow {
  int pcre2;
  int classic;
};
// exec replaces a PCRE2 code with the classic number from this table; a code that is not listed is
// reported unchanged.
constexpr ExecErrorRow kExecErrors[] = {
    {PCRE2_ERROR_NOMEMORY, -6},   {PCRE2_ERROR_HEAPLIMIT, -6},     {PCRE2_ERROR_MATCHLIMIT, -8},
    {PCRE2_ERROR_BADUTFOFFSET, -11}, {PCRE2_ERROR_DEPTHLIMIT, -21}, {PCRE2_ERROR_BADOFFSET, -24},
    {PCRE2_ERROR_JIT_STACKLIMIT, -27},
};

// The first four bytes of every envelope made by regexComp; decodeEnvelope refuses text that does
// not start with them.
constexpr char MAGIC[4] = {'E', 'R', 'C', 'P'};
constexpr size_t ENVELOPE_HEADER = 9;  // magic, version, options (little endian)
constexpr unsigned char ENVELOPE_VERSION = 1;
// Set on the shared match context, so every match gives up past this many steps and is reported as
// error -8.
constexpr uint32_t MATCH_LIMIT = 10000000;

// The message "word number text" is cut to fit the 512-byte buffer and raised as E_REGEX.
[[noreturn]] void regexError(const char* word, long long number, const char* text) {
  char buf[512];
  snprintf(buf, sizeof buf, "%s %lld %s", word, number, text);
  raiseError(E_REGEX, newString(buf), true);
}

// Set only by Engine::init, so any code using P must run after a compile, which is where init is
// called.
const Pcre2Api* P = nullptr;  // set with the engine

// The single matcher state for the whole program: every exec writes into the same match data, so a
// result has to be copied out before the next match runs.
struct Engine {
  pcre2_compile_context* compileContext = nullptr;
  pcre2_match_context* matchContext = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  pcre2_match_data* matchData = nullptr;
  Regex* cache[RX_CACHE_SIZE] = {};
  int cached = 0;

  // Runs once: the non-null matchData shows that an earlier call already finished the setup.
  void init() {
    if (matchData) return;
    P = pcre2Api();
    if (!P) raiseError(E_LIBRARY_LOAD, newString("libpcre2-8"), true);
    compileContext = P->pcre2_compile_context_create(nullptr);
    matchContext = P->pcre2_match_context_create(nullptr);
    // Room for RX_MAX_GROUPS offset pairs; a match that sets more groups makes pcre2_match return
    // 0, which exec handles.
    matchData = P->pcre2_match_data_create(RX_MAX_GROUPS, nullptr);
    if (!compileContext || !matchContext || !matchData) memoryExhausted();
    P->pcre2_set_match_limit(matchContext, MATCH_LIMIT);
    // The JIT stack starts at 32 KiB and may grow to 1 MiB; if it cannot be created, none is
    // assigned and JIT matching uses its default stack.
    jitStack = P->pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (jitStack) P->pcre2_jit_stack_assign(matchContext, nullptr, jitStack);
  }
};
Engine gEngine;

// Drops one reference; the pattern is freed only once the cache and every RegexRef have let go of
// it.
void releaseRegex(Regex* rx) {
  if (--rx->refs > 0) return;
  P->pcre2_code_free(rx->code);
  delete rx;
}

// Turns classic bits into PCRE2 flags through the table and returns the newline and \R choices
// through the pointers. Bits 20 to 22 select the newline: 0x300000 gives 3, so CRLF, and 0 gives
// LF. The values 6 and 7, any bit that neither the table nor these fields know, and both BSR bits
// together are all refused with an error.
uint32_t translateOptions(uint32_t options, uint32_t* newline, uint32_t* bsr) {
  uint32_t flags = 0;
  uint32_t known = NEWLINE_FIELD | BSR_ANYCRLF | BSR_UNICODE;
  for (const OptionRow& row : kOptionTable) {
    known |= row.classic;
    if (options & row.classic) flags |= row.pcre2;
  }
  if (options & ~known) regexError("offset", 0, "unknown option bit(s) set");
  static constexpr uint32_t kNewlines[] = {0, PCRE2_NEWLINE_CR, PCRE2_NEWLINE_LF, PCRE2_NEWLINE_CRLF,
                                           PCRE2_NEWLINE_ANY, PCRE2_NEWLINE_ANYCRLF};
  uint32_t nl = (options & NEWLINE_FIELD) >> 20;
  if (nl > 5 || ((options & BSR_ANYCRLF) && (options & BSR_UNICODE)))
    regexError("offset", 0, "inconsistent NEWLINE options");
  *newline = nl ? kNewlines[nl] : PCRE2_NEWLINE_LF;
  *bsr = (options & BSR_ANYCRLF) ? PCRE2_BSR_ANYCRLF : PCRE2_BSR_UNICODE;
  return flags;
}

// The newline and \R settings go onto the shared compile context right before each compile, so one
// pattern's settings never carry over to the next. The returned Regex has refs 0, and the caller
// sets the count.
Regex* compilePattern(std::string_view text, uint32_t options) {
  gEngine.init();
  uint32_t newline, bsr;
  uint32_t flags = translateOptions(options, &newline, &bsr);
  P->pcre2_set_newline(gEngine.compileContext, newline);
  P->pcre2_set_bsr(gEngine.compileContext, bsr);
  int errorCode;
  PCRE2_SIZE errorOffset;
  pcre2_code* code = P->pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), flags, &errorCode,
                                   &errorOffset, gEngine.compileContext);
  if (!code) {
    PCRE2_UCHAR message[256];
    // If PCRE2 has no text for the code, the message is just "?".
    if (P->pcre2_get_error_message(errorCode, message, sizeof message) < 0)
      strcpy(reinterpret_cast<char*>(message), "?");
    regexError("offset", static_cast<long long>(errorOffset), reinterpret_cast<const char*>(message));
  }
  // The result is ignored: the pattern still matches when JIT compilation fails.
  P->pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  uint32_t all = 0;
  P->pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all);
  Regex* rx = new Regex;
  rx->code = code;
  rx->options = options;
  rx->utf = (all & PCRE2_UTF) != 0;
  rx->text.assign(text);
  return rx;
}

// The compiled pattern for (text, options): most recently used first.
Regex* cachedPattern(std::string_view text, uint32_t options) {
  // The most recently used pattern is at index 0. A hit at index i moves the entries before it
  // down one place, so a hit on C in [A, B, C] gives [C, A, B]. A miss compiles the pattern, gives
  // the cache its reference, and drops the last entry when the cache is full; that entry stays
  // alive while some RegexRef still holds it.
  Engine& e = gEngine;
  for (int i = 0; i < e.cached; ++i) {
    Regex* rx = e.cache[i];
    if (rx->options == options && rx->text.size() == text.size() &&
        memcmp(rx->text.data(), text.data(), text.size()) == 0) {
      if (i > 0) {
        memmove(&e.cache[1], &e.cache[0], sizeof(Regex*) * i);
        e.cache[0] = rx;
      }
      return rx;
    }
  }
  Regex* rx = compilePattern(text, options);
  rx->refs = 1;
  if (e.cached == RX_CACHE_SIZE) releaseRegex(e.cache[--e.cached]);
  memmove(&e.cache[1], &e.cache[0], sizeof(Regex*) * e.cached);
  e.cache[0] = rx;
  ++e.cached;
  return rx;
}

// Needs at least the 9 header bytes, the magic and version 1. Bytes 5 to 8 are the options, least
// significant first, so 01 00 00 00 gives 1, and the text follows the header.
bool decodeEnvelope(std::string_view s, std::string_view* text, uint32_t* options) {
  if (s.size() < ENVELOPE_HEADER || memcmp(s.data(), MAGIC, 4) != 0 ||
      static_cast<unsigned char>(s[4]) != ENVELOPE_VERSION)
    return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + 5;
  *options = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  *text = s.substr(ENVELOPE_HEADER);
  return true;
}

// Builds the layout that decodeEnvelope reads: options 0x0102 become the bytes 02 01 00 00.
std::string encodeEnvelope(std::string_view text, uint32_t options) {
  std::string s(MAGIC, 4);
  s += static_cast<char>(ENVELOPE_VERSION);
  for (int i = 0; i < 4; ++i) s += static_cast<char>((options >> (8 * i)) & 0xFF);
  s.append(text);
  return s;
}

}  // namespace

// ---- RegexRef

RegexRef::RegexRef(std::string_view pattern, uint32_t options) {
  // RX_FIRST_ONLY is stripped before compiling, so it never enters the cache key or
  // translateOptions.
  options &= ~RX_FIRST_ONLY;
  std::string_view text = pattern;
  // For an envelope, the options stored in it replace the ones given by the caller.
  if (options & RX_PRECOMPILED) {
    if (!decodeEnvelope(pattern, &text, &options)) regexError("offset", 0, "not a compiled pattern");
    options &= ~(RX_FIRST_ONLY | RX_PRECOMPILED);
  }
  rx_ = cachedPattern(text, options);
  // This is the reference's own count, on top of the cache's, so evicting the pattern from the
  // cache cannot free it while this reference is still in use.
  ++rx_->refs;
}

// rx_ is null for a default-constructed reference or one that was moved from.
RegexRef::~RegexRef() {
  if (rx_) releaseRegex(rx_);
}

// The old pattern is released before the new one is taken; the check on this keeps a self-move
// from freeing the pattern it would keep.
RegexRef& RegexRef::operator=(RegexRef&& o) noexcept {
  if (this != &o) {
    if (rx_) releaseRegex(rx_);
    rx_ = o.rx_;
    o.rx_ = nullptr;
  }
  return *this;
}

// Reads through rx_, so it may be called only on a reference that holds a pattern.
bool RegexRef::utf() const { return rx_->utf; }

// The UTF check may be skipped only when offset is at the end or on a byte that does not start
// with the bits 10; 0xA9 & 0xC0 is 0x80, a continuation byte, so the check stays on there.
bool RegexRef::exec(std::string_view subject, size_t offset, RegexMatch& m, bool trusted) const {
  uint32_t flags = 0;
  // Only skip the check at a character boundary of an already checked text.
  if (trusted && rx_->utf &&
      (offset >= subject.size() || (static_cast<unsigned char>(subject[offset]) & 0xC0) != 0x80))
    flags = PCRE2_NO_UTF_CHECK;
  int rc = P->pcre2_match(rx_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, flags,
                       gEngine.matchData, gEngine.matchContext);
  // No match returns false; any other negative result raises an error. UTF-8 errors are all
  // reported as -10, and the codes in kExecErrors are translated.
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    int classic = rc;
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) classic = -10;
    for (const ExecErrorRow& row : kExecErrors)
      if (row.pcre2 == rc) classic = row.classic;
    regexError("error", classic, "when executing");
  }
  // 0: more groups were set than the vector holds; the first 16 are kept.
  m.count = rc == 0 ? RX_MAX_GROUPS : rc;
  const PCRE2_SIZE* ov = P->pcre2_get_ovector_pointer(gEngine.matchData);
  // Copies the offsets out of the shared match data, turning PCRE2_UNSET into RX_UNSET, so this
  // match outlives the next exec.
  for (int i = 0; i < 2 * m.count; ++i) m.ov[i] = ov[i] == PCRE2_UNSET ? RX_UNSET : ov[i];
  return true;
}

// Looks at the header only; whether the text compiles is found out when it is used.
bool isPrecompiled(std::string_view pattern) {
  std::string_view text;
  uint32_t options;
  return decodeEnvelope(pattern, &text, &options);
}

// Sets one variable per group up to m.count; variables for groups past the count keep the values
// they already had.
void setGroupVariables(std::string_view subject, const RegexMatch& m) {
  // Every text is taken before any variable changes: the subject may be the
  // value of one of them.
  Cell* texts[RX_MAX_GROUPS];
  int made = 0;
  // If building a string fails, the strings already built are freed and the error goes on before
  // any variable has changed.
  try {
    for (; made < m.count; ++made) {
      size_t s = m.ov[2 * made], e = m.ov[2 * made + 1];
      // A group that took no part in the match gets an empty string.
      texts[made] = s == RX_UNSET ? newStringN("", 0) : newStringN(subject.data() + s, e - s);
    }
  } catch (...) {
    while (made > 0) deleteCell(texts[--made]);
    throw;
  }
  for (int i = 0; i < m.count; ++i) setSymbolValue(gSymDollar[i], texts[i]);
}

// The group variables change only on a match; out is optional.
bool regexFind(std::string_view pattern, uint32_t options, std::string_view subject, size_t offset,
               RegexMatch* out) {
  RegexRef rx(pattern, options);
  RegexMatch local;
  RegexMatch& m = out ? *out : local;
  if (!rx.exec(subject, offset, m)) return false;
  setGroupVariables(subject, m);
  return true;
}

namespace {

// ---- argument helpers

// Whether evaluating e may run code that could change or free other values.
bool mayRunCode(const Cell* e) {
  // Returns true for dotted or bracketed names and for list, backquote and comma forms; every
  // other kind counts as not running code.
  uint32_t t = e->type;
  if (t == T_DYNSYM) {
    // A plain name only reads a variable; dotted or bracketed paths may call accessors.
    for (const char* c = e->contents.str, *end = c + e->aux.size - 1; c < end; ++c)
      if (*c == '.' || *c == '[') return true;
    return false;
  }
  return t == T_LIST || t == T_BACKQUOTE || t == T_COMMA || t == T_COMMAAT;
}

bool anyMayRunCode(const Cell* args) {
  for (; args != gNil; args = args->next)
    if (mayRunCode(args)) return true;
  return false;
}

// Text of an evaluated argument, copied when later arguments could free it.
struct ArgText {
  std::string_view view;
  std::string copy;
  // With keep set, view points into this object's own copy, so it stays valid only as long as this
  // ArgText lives.
  void set(const Cell* v, bool keep) {
    view = stringView(v);
    if (keep) {
      copy.assign(view);
      view = copy;
    }
  }
};

// The copy is made only when a later, still unevaluated argument could run code.
Cell* stringArg(Cell* arg, ArgText& out) {
  Cell* v;
  Cell* next = argStringCell(arg, &v);
  out.set(v, anyMayRunCode(next));
  return next;
}

// Only the low 32 bits of the number are kept.
uint32_t optionBits(const Cell* v) { return static_cast<uint32_t>(toInt64(v)); }

// Each group adds three entries: its text, offset and length. A group that did not take part gives
// "", -1 and 0, so "a(b)" on "xab" gives ("ab" 1 2 "b" 2 1).
Cell* groupList(std::string_view subject, const RegexMatch& m) {
  OwnedCell list(newList());
  for (int i = 0; i < m.count; ++i) {
    size_t s = m.ov[2 * i], e = m.ov[2 * i + 1];
    if (s == RX_UNSET) {
      appendCell(list.get(), newStringN("", 0));
      appendCell(list.get(), newInteger(-1));
      appendCell(list.get(), newInteger(0));
    } else {
      appendCell(list.get(), newStringN(subject.data() + s, e - s));
      appendCell(list.get(), newInteger(static_cast<int64_t>(s)));
      appendCell(list.get(), newInteger(static_cast<int64_t>(e - s)));
    }
  }
  return list.release();
}

// ---- built-ins

Cell* p_regex(Cell* args) {
  // A number as the third argument gives the options; nil there means 0, and any other true value
  // is an error. The offset is read only when that third argument is present.
  ArgText pattern, text;
  Cell* next = stringArg(args, pattern);
  next = stringArg(next, text);
  uint32_t options = 0;
  int64_t offset = 0;
  if (next != gNil) {
    Cell* o = evaluate(next);
    if (isNumber(o)) options = optionBits(o);
    else if (isTrue(o)) argError(E_VALUE_EXPECTED, next);
    if (next->next != gNil) argInteger64(next->next, &offset);
  }
  RegexRef rx(pattern.view, withPrecompiled(pattern.view, options));
  RegexMatch m;
  // Without a match the result is nil and the group variables keep their values.
  if (!rx.exec(text.view, static_cast<size_t>(offset), m)) return gNil;
  // The list first: setting the group variables may free the subject.
  OwnedCell list(groupList(text.view, m));
  setGroupVariables(text.view, m);
  return list.release();
}

// An envelope passed in is compiled once to check it and returned unchanged, and the given options
// are ignored. Otherwise the pattern is compiled so that syntax errors are raised here, and the
// result holds only the text and the options, to be compiled again through the cache when used.
Cell* p_regexComp(Cell* args) {
  ArgText pattern;
  Cell* next = stringArg(args, pattern);
  uint32_t options = 0;
  if (next != gNil) {
    int64_t o;
    argInteger64(next, &o);
    options = static_cast<uint32_t>(o);
  }
  if (isPrecompiled(pattern.view)) {
    RegexRef check(pattern.view, RX_PRECOMPILED);
    return newString(pattern.view);
  }
  options &= ~(RX_FIRST_ONLY | RX_PRECOMPILED);
  RegexRef check(pattern.view, options);
  return newString(encodeEnvelope(pattern.view, options));
}

// Splits the text with the script tokenizer, and end-of-line and continuation tokens are dropped.
Cell* parseTokens(std::string_view text) {
  ParseScope fresh;
  OwnedCell list(newList());
  TokenReader r;
  r.openText(text);
  for (;;) {
    int t = r.nextToken();
    if (t == TK_EOF) break;
    if (t == TK_CONTINUATION || t == TK_EOL) continue;
    appendCell(list.get(), newString(r.text()));
  }
  return list.release();
}

// With one argument the text is split into tokens. With a separator it is split on that literal
// text, and a number as the third argument or an envelope as the separator makes the separator a
// regular expression; a third argument that is not a number is ignored.
Cell* p_parse(Cell* args) {
  ArgText text, sep;
  Cell* next = stringArg(args, text);
  if (next == gNil) return parseTokens(text.view);
  next = stringArg(next, sep);
  bool regexMode = false;
  uint32_t options = 0;
  if (next != gNil) {
    Cell* o = evaluate(next);
    if (isNumber(o)) {
      options = optionBits(o);
      regexMode = true;
    }
  }
  if (isPrecompiled(sep.view)) {
    options |= RX_PRECOMPILED;
    regexMode = true;
  }
  OwnedCell list(newList());
  std::string_view s = text.view;
  // An empty text gives an empty list in both modes.
  if (s.empty()) return list.release();
  size_t pos = 0;
  if (!regexMode) {
    // This case has to end here: an empty separator would be found again at the same pos every
    // time, and the loop would never move on.
    if (sep.view.empty()) {
      appendCell(list.get(), newString(s));
      return list.release();
    }
    for (;;) {
      size_t hit = s.find(sep.view, pos);
      if (hit == std::string_view::npos) break;
      appendCell(list.get(), newStringN(s.data() + pos, hit - pos));
      pos = hit + sep.view.size();
    }
    // The piece after the last separator is always added, so "a,,b" split on "," gives ("a" ""
    // "b").
    appendCell(list.get(), newStringN(s.data() + pos, s.size() - pos));
    return list.release();
  }
  RegexRef rx(sep.view, options);
  RegexMatch m;
  // The first match checks the whole subject for valid UTF-8, and the matches after it may skip
  // that check.
  bool trusted = false;
  for (;;) {
    interruptPoint();
    if (!rx.exec(s, pos, m, trusted)) break;
    trusted = true;
    // An empty match would leave pos where it is, so the pieces found so far are returned and the
    // text from pos on is not added.
    if (m.empty()) return list.release();
    appendCell(list.get(), newStringN(s.data() + pos, m.start() - pos));
    pos = m.end();
  }
  appendCell(list.get(), newStringN(s.data() + pos, s.size() - pos));
  return list.release();
}

// A number as the third argument is taken as the options; otherwise the third argument is the
// after flag and a fourth gives the options. Matching starts at the file's current position and
// goes on one block at a time.
Cell* p_search(Cell* args) {
  int64_t fd;
  Cell* next = argInteger64(args, &fd);
  ArgText text;
  next = stringArg(next, text);
  bool after = false, regexMode = false;
  uint32_t options = 0;
  if (next != gNil) {
    Cell* v = evaluate(next);
    if (isNumber(v)) {
      options = optionBits(v);
      regexMode = true;
    } else {
      after = isTrue(v);
      if (next->next != gNil) {
        int64_t o;
        argInteger64(next->next, &o);
        options = static_cast<uint32_t>(o);
        regexMode = true;
      }
    }
  }
  std::string_view key = text.view;
  // An empty text is never searched for, and the file is not moved.
  if (key.empty()) return gNil;
  if (isPrecompiled(key)) {
    options |= RX_PRECOMPILED;
    regexMode = true;
  }
  const DescriptorIo* io = gDescriptorIo;
  int64_t pos;
  if (!io || !io->tell(fd, &pos)) return gNil;
  RegexRef rx;
  if (regexMode) rx = RegexRef(key, options);
  // A block at least twice the text keeps the overlap below the block size,
  // so every round moves forward and long plain texts can still be found.
  size_t block = std::max<size_t>(4096, 2 * key.size());
  std::vector<char> buffer(block);
  for (;;) {
    interruptPoint();
    if (!io->seek(fd, pos)) return gNil;
    int64_t n = io->read(fd, buffer.data(), block);
    // A failed read counts as zero bytes, so the short-block check below then returns nil.
    if (n < 0) n = 0;
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    size_t start = std::string_view::npos, end = 0;
    if (regexMode) {
      RegexMatch m;
      if (rx.exec(chunk, 0, m)) {
        // The group variables are taken from this block's text.
        setGroupVariables(chunk, m);
        start = m.start();
        end = m.end();
      }
    } else {
      start = chunk.find(key);
      end = start + key.size();
    }
    if (start != std::string_view::npos) {
      // The position in the file is the block start plus the match start, or plus the match end
      // when after is set; the file is left at that position.
      int64_t found = pos + static_cast<int64_t>(after ? end : start);
      io->seek(fd, found);
      return newFloat(static_cast<double>(found));
    }
    // A block shorter than requested means the end of the file: the file is left at the end and
    // nil is returned.
    if (static_cast<size_t>(n) < block) {
      io->seek(fd, pos + n);
      return gNil;
    }
    // The next block starts key.size() bytes before this one ended, so a text that crosses the
    // boundary is found; with block 4096 and a 10-byte key, pos moves on by 4086.
    pos += n - static_cast<int64_t>(key.size());
  }
}

}  // namespace

// A match test only: it sets no group variables.
bool nameMatchesPattern(std::string_view name, const Cell* pattern, int options) {
  std::string_view p = stringView(pattern);
  RegexRef rx(p, withPrecompiled(p, static_cast<uint32_t>(options)));
  RegexMatch m;
  return rx.exec(name, 0, m);
}

// The list built-ins' search: offset and length of the first match at or
// after start (group variables set), or -1. A precompiled envelope is
// recognised whatever the option number.
int64_t regexSearch(std::string_view pattern, int64_t options, std::string_view text, size_t start,
                    size_t* matchLength, Cell*) {
  // A start equal to the text length is allowed, so a pattern can still match empty at the end.
  if (start > text.size()) return -1;
  RegexRef rx(pattern, withPrecompiled(pattern, static_cast<uint32_t>(options)));
  // Callers step one byte past an empty match: move on to a character start.
  if (rx.utf())
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  RegexMatch m;
  if (!rx.exec(text, start, m)) return -1;
  setGroupVariables(text, m);
  *matchLength = m.end() - m.start();
  return static_cast<int64_t>(m.start());
}

namespace {

constexpr ErrorText kRegexErrors[] = {
    {E_REGEX_SYNTAX, "syntax in regular expression", "正则表达式语法错误"},
    {E_REGEX, "regular expression", "正则表达式"},
};

constexpr BuiltinRow rows[] = {
    {"regex", p_regex, 0, "(regex pattern text [options [offset]])",
     "a regular-expression match: text, offset and length of the match and each group, or nil"},
    {"regexComp", p_regexComp, 0, "(regexComp pattern [options])", "a compiled regular expression as a string"},
    {"parse", p_parse, 0, "(parse text) | (parse text separator) | (parse text separator options)",
     "the tokens of a text, or its pieces between separators"},
    {"search", p_search, 0, "(search file-handle text [after [options]]) | (search file-handle text options)",
     "moves an open file to the next match of text: its position, or nil"},
};

}  // namespace

// Registers the error texts and then the four built-ins under "Regular expressions".
void installRegexBuiltins() {
  ORV_ADD_ERROR_TEXTS(kRegexErrors);
  ORV_ADD_BUILTINS(rows, "Regular expressions");
}

}  // namespace orv
