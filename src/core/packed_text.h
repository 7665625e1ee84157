// Compile-time packing of table texts into one zero-separated block, so
// that tables of names and messages hold no pointers to relocate at load.
#pragma once

#include <cstddef>

namespace orv {

// Length of a text (0 for none).
constexpr size_t packedTextLength(const char* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Appends s and its terminating zero to out at *at.
constexpr void appendPackedText(char* out, size_t& at, const char* s) {
  for (size_t i = 0, n = packedTextLength(s); i < n; ++i) out[at++] = s[i];
  out[at++] = 0;
}

}  // namespace orv
