// Regular expressions: option numbers, the compile cache, precompiled
// pattern strings, matching with 16 capture pairs and the group variables
// $0..$15. The list built-ins reach the engine through their search hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cell.h"

namespace orv {

// Option bits scripts pass (the classic numbering).
enum : uint32_t {
  RX_CASELESS = 1,
  RX_MULTILINE = 2,
  RX_DOTALL = 4,
  RX_EXTENDED = 8,
  RX_ANCHORED = 16,
  RX_DOLLAR_ENDONLY = 32,
  RX_EXTRA = 64,
  RX_UNGREEDY = 512,
  RX_UTF8 = 2048,
  RX_NO_AUTO_CAPTURE = 4096,
  RX_NO_UTF8_CHECK = 8192,
  RX_FIRST_ONLY = 32768,     // `replace`: only the first occurrence
  RX_PRECOMPILED = 65536,    // the pattern string is a precompiled envelope
};

constexpr int RX_MAX_GROUPS = 16;
constexpr size_t RX_UNSET = ~size_t(0);

// One match: `count` capture pairs (whole match first); unset groups hold RX_UNSET.
struct RegexMatch {
  int count = 0;
  size_t ov[2 * RX_MAX_GROUPS];
  size_t start() const { return ov[0]; }
  size_t end() const { return ov[1]; }
  bool empty() const { return ov[0] == ov[1]; }
};

// A compiled pattern owned by the cache and by every RegexRef using it.
struct Regex;

// Pins a compiled pattern while a search runs (later compilations may drop
// it from the cache meanwhile). Compiles through the cache; raises E_REGEX
// on a bad pattern, an invalid envelope or an option bit the compiler refuses.
class RegexRef {
 public:
  RegexRef() = default;
  // With RX_PRECOMPILED in options the pattern must be an envelope from
  // `regexComp`; RX_FIRST_ONLY is ignored.
  RegexRef(std::string_view pattern, uint32_t options);
  ~RegexRef();
  RegexRef(RegexRef&& o) noexcept : rx_(o.rx_) { o.rx_ = nullptr; }
  RegexRef& operator=(RegexRef&& o) noexcept;
  RegexRef(const RegexRef&) = delete;
  RegexRef& operator=(const RegexRef&) = delete;

  explicit operator bool() const { return rx_ != nullptr; }
  // Finds the first match at or after offset; false when there is none.
  // Raises E_REGEX on execution errors (bad offset, invalid UTF-8 subject,
  // match limit). `trusted` skips the UTF-8 check of a subject that an
  // earlier call on the same text has already validated.
  bool exec(std::string_view subject, size_t offset, RegexMatch& m, bool trusted = false) const;
  bool utf() const;

 private:
  Regex* rx_ = nullptr;
};

// True when the text is an envelope made by `regexComp`.
bool isPrecompiled(std::string_view pattern);
// options plus RX_PRECOMPILED when the pattern is an envelope: the rule of
// `regex`, `parse`, `search`, `replace`, `member` and `findAll`.
inline uint32_t withPrecompiled(std::string_view pattern, uint32_t options) {
  return isPrecompiled(pattern) ? (options | RX_PRECOMPILED) : options;
}

// Stores the texts of the captured groups in $0..$(count-1).
void setGroupVariables(std::string_view subject, const RegexMatch& m);

// One search: compile (through the cache), match at or after offset, set the
// group variables on success. False when there is no match.
bool regexFind(std::string_view pattern, uint32_t options, std::string_view subject, size_t offset,
               RegexMatch* m = nullptr);

// Positioned access to an open descriptor, supplied by the file built-ins
// (null until they register it: `search` then gives nil).
struct DescriptorIo {
  bool (*tell)(int64_t fd, int64_t* pos);
  bool (*seek)(int64_t fd, int64_t pos);
  int64_t (*read)(int64_t fd, char* buffer, size_t size);  // bytes read, 0 at the end, -1 on failure
};
extern const DescriptorIo* gDescriptorIo;

// Number of compiled patterns the cache keeps.
constexpr int RX_CACHE_SIZE = 8;

}  // namespace orv
