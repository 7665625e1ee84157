// The module container's digest: MD5 for every length except positive
// multiples of 64 bytes, where its padding (no 0x80 byte) makes it differ.
#include <gtest/gtest.h>

#include <string>

#include "sys/misc.h"

using namespace orv;

TEST(ContainerDigest, EqualsMd5ExceptAfterWholeBlocks) {
  std::string data;
  for (size_t n = 0; n <= 300; ++n) {
    if (n) data.push_back(static_cast<char>(n * 37 + 11));
    std::string standard = md5Digest(data), container = md5ContainerDigest(data);
    if (n > 0 && n % 64 == 0) EXPECT_NE(container, standard) << n;
    else EXPECT_EQ(container, standard) << n;
  }
}
