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

// The text members of a table's row, in the order they are packed.
template <auto... Fields>
struct PackedFields {
  // Room for every row's texts, each with its zero.
  template <class Row, size_t N>
  static constexpr size_t size(const Row (&rows)[N]) {
    size_t n = 0;
    for (const Row& r : rows) n += ((packedTextLength(r.*Fields) + 1) + ...);
    return n;
  }
  template <class Row>
  static constexpr void append(char* out, size_t& at, const Row& r) {
    (appendPackedText(out, at, r.*Fields), ...);
  }
};

}  // namespace orv
