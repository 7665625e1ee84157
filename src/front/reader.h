// Reading source text into cells.
#pragma once

#include <string_view>

#include "core/cell.h"

namespace orv {

// Reads every expression of a Lisp text; returns an owned list of them.
// Malformed text raises the reader's numbered errors.
Cell* readLispAll(std::string_view text);

}  // namespace orv
