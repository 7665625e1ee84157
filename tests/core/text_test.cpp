#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

using namespace orv;

namespace {

// Splitting into characters: at most four-byte sequences; bytes that cannot
// lead one stand alone; a sequence cut by the end is one character.
TEST(TextTest, SplitsCharacters) {
  struct Case {
    std::string bytes;
    size_t count;
    size_t firstSize;
  };
  const Case cases[] = {
      {"abc", 3, 1},
      {"\xC3\xA9x", 2, 2},
      {"\xE4\xB8\xAD", 1, 3},
      {"\xF0\x9F\x98\x80!", 2, 4},
      {"\xF8\x88\x80\x80\x80", 5, 1},      // old five-byte form: five single bytes
      {"\xFC\x84\x80\x80\x80\x80", 6, 1},  // old six-byte form
      {"\xFE\xFF", 2, 1},
      {"\x80\xBF", 2, 1},                  // stray continuation bytes
      {"ab\xE4\xB8", 3, 1},                // cut at the end: one character
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8CharCount(c.bytes), c.count) << c.bytes;
    if (!c.bytes.empty()) {
      EXPECT_EQ(utf8CharSize(c.bytes.data(), c.bytes.size()), c.firstSize) << c.bytes;
    }
  }
  EXPECT_EQ(utf8ByteOffset("a\xC3\xA9z", 2), 3u);
  EXPECT_EQ(utf8ByteOffset("a\xC3\xA9z", 3), 4u);
  EXPECT_EQ(utf8ByteOffset("a\xC3\xA9z", 4), std::string::npos);
  size_t n;
  EXPECT_EQ(utf8DecodeOne("\xF9\x80", 2, &n), 0xF9u);
  EXPECT_EQ(n, 1u);
}

TEST(TextTest, WellFormedText) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFC\x84\x80\x80\x80\x80", false},
      {"\x80", false},
      {"\xE4\xB8", false},
      {"\xC3(", false},
  };
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(utf8WellFormed(bytes), ok) << bytes;
}

TEST(TextTest, AsciiCaseFolding) {
  EXPECT_TRUE(equalNoCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equalNoCase("abc", "abcd"));
  EXPECT_FALSE(equalNoCase("\xC9", "\xE9"));  // bytes beyond ASCII are not folded
  EXPECT_FALSE(equalNoCase("[", "{"));        // nor are the bytes next to the letters
  EXPECT_TRUE(startsWithNoCase("HTTP://x", "http://"));
  EXPECT_FALSE(startsWithNoCase("htt", "http://"));
  EXPECT_TRUE(containsNoCase("gzip, Chunked", "chunked"));
  EXPECT_FALSE(containsNoCase("chunk", "chunked"));
  EXPECT_TRUE(startsWithHttp("Http://host/"));
  EXPECT_FALSE(startsWithHttp("https://host/"));
}

}  // namespace
