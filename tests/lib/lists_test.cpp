// C++-level checks of the list and string helpers: UTF-8 stepping, encoding
// and decoding, case mapping, in-place string appends and element walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/runtime.h"
#include "lib/lists.h"
#include "lib/strings.h"

namespace orv {
namespace {

TEST(Utf8Test, CountsAndOffsets) {
  struct Row {
    std::string text;
    size_t count;
    size_t offsetOf2;  // byte offset of character 2 (npos when beyond)
  };
  const Row rows[] = {
      {"", 0, std::string::npos},
      {"abc", 3, 2},
      {"a\xC3\xA9" "b", 3, 3},
      {"\xE2\x82\xAC\xE2\x82\xAC", 2, 6},
      {"\xF0\x9F\x98\x80x", 2, 5},
      {"\x80\x80\x80", 3, 2},           // stray continuation bytes count one each
      {"a\xE2", 2, 2},                  // a lead byte cut short ends the text
  };
  for (const Row& r : rows) {
    EXPECT_EQ(utf8CharCount(r.text), r.count) << r.text;
    EXPECT_EQ(utf8ByteOffset(r.text, 2), r.offsetOf2) << r.text;
  }
}

// Values beyond the four-byte range still encode (five and six bytes), but
// their lead bytes read back as single bytes.
TEST(Utf8Test, EncodesUpToSixBytesDecodesUpToFour) {
  const uint32_t points[] = {0, 0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF,
                             0x10000, 0x1F600, 0x10FFFF, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
  const size_t lengths[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6};
  for (size_t i = 0; i < sizeof points / sizeof points[0]; ++i) {
    std::string s;
    utf8Append(s, points[i]);
    EXPECT_EQ(s.size(), lengths[i]) << points[i];
    size_t n = 0;
    uint32_t cp = utf8DecodeOne(s.data(), s.size(), &n);
    if (lengths[i] <= 4) {
      EXPECT_EQ(cp, points[i]);
      EXPECT_EQ(n, s.size());
    } else {
      EXPECT_EQ(cp, static_cast<unsigned char>(s[0]));
      EXPECT_EQ(n, 1u);
    }
  }
}

TEST(CaseTest, MapsPairsBothWays) {
  const uint32_t pairs[][2] = {{'a', 'A'}, {0xE9, 0xC9}, {0x101, 0x100}, {0x13A, 0x139}, {0x3C9, 0x3A9},
                               {0x436, 0x416}, {0x451, 0x401}, {0x561, 0x531}, {0xFF41, 0xFF21}};
  for (auto& p : pairs) {
    EXPECT_EQ(upperCodePoint(p[0]), p[1]) << std::hex << p[0];
    EXPECT_EQ(lowerCodePoint(p[1]), p[0]) << std::hex << p[1];
  }
  EXPECT_EQ(upperCodePoint(0xF7), 0xF7u);   // division sign has no case
  EXPECT_EQ(upperCodePoint(0x1F600), 0x1F600u);
  EXPECT_EQ(upperCodePoint(0xFF), 0x178u);
}

TEST(StringAppendTest, GrowsInPlace) {
  initRuntime();
  OwnedCell s(newString("ab"));
  std::string expect = "ab";
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i);
    appendToString(s.get(), piece.data(), piece.size());
    expect += piece;
  }
  EXPECT_EQ(stringView(s.get()), expect);
  EXPECT_EQ(s.get()->contents.str[stringLength(s.get())], '\0');
  setStringBytes(s.get(), std::string_view("x\0y", 3));
  EXPECT_EQ(stringLength(s.get()), 3u);
}

TEST(ElementWalkTest, FollowsChangesOfTheChain) {
  initRuntime();
  OwnedCell list(newList());
  for (int i = 0; i < 100; ++i) appendCell(list.get(), newInteger(i));
  EXPECT_EQ(elementAt(list.get(), 50)->contents.i, 50);
  EXPECT_EQ(elementAt(list.get(), 60)->contents.i, 60);
  EXPECT_EQ(elementAt(list.get(), 20)->contents.i, 20);  // backwards: walks from the start
  EXPECT_EQ(elementAt(list.get(), 100), nullptr);
  // Appending changes the remembered last element: the walk starts afresh.
  appendCell(list.get(), newInteger(100));
  EXPECT_EQ(elementAt(list.get(), 100)->contents.i, 100);
  // Reordering through the list helpers forgets the position.
  EXPECT_EQ(elementAt(list.get(), 30)->contents.i, 30);
  std::vector<Cell*> cells = detachElements(list.get());
  std::reverse(cells.begin(), cells.end());
  attachElements(list.get(), cells);
  EXPECT_EQ(elementAt(list.get(), 30)->contents.i, 70);
  EXPECT_EQ(elementAt(list.get(), 99)->contents.i, 1);
}

}  // namespace
}  // namespace orv
