// String built-ins and the helpers other built-ins use to change a string
// cell in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cell.h"

namespace orv {

// Appends bytes to a string cell in place; the buffer grows geometrically,
// so repeated appends cost amortised constant time per byte.
void appendToString(Cell* s, const char* bytes, size_t n);
// Replaces a string cell's bytes in place.
void setStringBytes(Cell* s, std::string_view bytes);


// Case mapping of one code point (values above U+FFFF unchanged).
uint32_t upperCodePoint(uint32_t cp);
uint32_t lowerCodePoint(uint32_t cp);

}  // namespace orv
