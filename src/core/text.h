// Byte-text helpers shared by every area: ASCII case-insensitive comparison
// and the UTF-8 codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// ---- ASCII case folding (bytes outside A-Z are compared as they are)

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

inline bool containsNoCase(std::string_view s, std::string_view word) {
  for (size_t i = 0; i + word.size() <= s.size(); ++i)
    if (equalNoCase(s.substr(i, word.size()), word)) return true;
  return false;
}

// Whether a name is an http:// address (any case).
inline bool startsWithHttp(std::string_view s) { return startsWithNoCase(s, "http://"); }

// ---- UTF-8
// Sequences are at most four bytes. A byte that cannot lead a sequence
// (0x80-0xBF, 0xF8-0xFF) is a character of its own; a sequence cut short by
// the end of the text is one character made of the bytes that are left.

inline size_t utf8SeqLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}
// Length of the character at p, never past `left` bytes.
inline size_t utf8CharSize(const char* p, size_t left) {
  size_t n = utf8SeqLength(static_cast<unsigned char>(*p));
  return n > left ? left : n;
}
size_t utf8CharCount(std::string_view s);
// Byte offset where character i starts; s.size() when i is the count;
// npos when i lies beyond.
size_t utf8ByteOffset(std::string_view s, size_t i);
// Code point of the character at p (at most `left` bytes); *size gets its
// length. A single byte gives its own value.
uint32_t utf8DecodeOne(const char* p, size_t left, size_t* size);
std::vector<uint32_t> utf8Decode(std::string_view s);
// Shortest form of a code point. Values beyond the four-byte range (above
// 0x1FFFFF) keep the five- and six-byte forms so that no value is lost; the
// decoder reads those lead bytes as single bytes.
void utf8Append(std::string& out, uint32_t cp);
// Whether every sequence is complete and well formed (at most four bytes).
bool utf8WellFormed(std::string_view s);

}  // namespace orv
