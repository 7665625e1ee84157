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

// Structure layouts of the native interface: `pack` and `unpack` with a
// structure definition as format hand over here (null: E_INVALID_PARAMETER). The pack
// hook gets the unevaluated value arguments; both return an owned result, or
// null when the format is not a structure definition.
extern Cell* (*gPackStructHook)(Cell* format, Cell* valueArgs);
extern Cell* (*gUnpackStructHook)(Cell* format, Cell* data);

// Case mapping of one code point (values above U+FFFF unchanged).
uint32_t upperCodePoint(uint32_t cp);
uint32_t lowerCodePoint(uint32_t cp);

}  // namespace orv
