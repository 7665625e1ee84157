// The module container's key digest: MD5 for every length except positive
// multiples of 64 bytes, where its padding (no 0x80 byte) makes it differ.
#include <gtest/gtest.h>

#include <string>

#include "module/container.h"
#include "sys/misc.h"

using namespace orv;

namespace {
std::string hex(const std::string& raw) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
}  // namespace

TEST(ContainerDigest, EqualsMd5ExceptAfterWholeBlocks) {
  std::string data;
  for (size_t n = 0; n <= 300; ++n) {
    if (n) data.push_back(static_cast<char>(n * 37 + 11));
    std::string standard = hex(md5Digest(data)), scrambled = container::digestHex(data);
    if (n > 0 && n % 64 == 0) EXPECT_NE(scrambled, standard) << n;
    else EXPECT_EQ(scrambled, standard) << n;
  }
}
