// The error texts: each subsystem declares the rows of its own error codes
// beside its code and adds them when it is installed; errorText reads them.
#pragma once
#include "platform/startup.h"

#include <cstddef>
#include <cstdint>

#include "core/packed_text.h"

namespace orv {

struct ErrorText {
  int code;  // an ErrorCode
  const char* english;
  const char* chinese;
};

// A table packed at compile time into text and numbers (per row: English,
// then Chinese, each zero-terminated): nothing in it is relocated at load.
template <size_t Size, size_t N>
struct PackedErrorTexts {
  char text[Size];
  int code[N];
  uint32_t offset[N];
};

using ErrorTextFields = PackedFields<&ErrorText::english, &ErrorText::chinese>;
template <size_t Size, size_t N>
constexpr PackedErrorTexts<Size, N> packErrorTexts(const ErrorText (&rows)[N]) {
  PackedErrorTexts<Size, N> p{};
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    p.code[i] = rows[i].code;
    p.offset[i] = static_cast<uint32_t>(at);
    ErrorTextFields::append(p.text, at, rows[i]);
  }
  return p;
}

ORV_STARTUP void addPackedErrorTexts(const char* text, const int* code, const uint32_t* offset, size_t count);

// In an install function, with the rows declared `constexpr ErrorText rows[] = {...}`.
#define ORV_ADD_ERROR_TEXTS(ROWS)                                                                       \
  do {                                                                                                 \
    static constexpr auto kPackedErrors_ = ::orv::packErrorTexts<::orv::ErrorTextFields::size(ROWS)>(ROWS); \
    ::orv::addPackedErrorTexts(kPackedErrors_.text, kPackedErrors_.code, kPackedErrors_.offset,         \
                               sizeof(ROWS) / sizeof(ROWS[0]));                                        \
  } while (0)

}  // namespace orv
