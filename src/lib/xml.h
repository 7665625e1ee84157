// The XML (and loose HTML) parser: text to nested lists in one pass, no
// validation, with configurable node-kind tags and a per-node callback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"

namespace orv {

// Option bits of xmlParse.
enum : int {
  XML_SKIP_WHITESPACE = 1,   // drop text nodes of white space only
  XML_SKIP_EMPTY_ATTRS = 2,  // leave out an empty attribute list
  XML_SKIP_COMMENTS = 4,
  XML_SYMBOL_NAMES = 8,      // element and attribute names as dynamic symbols
  XML_ATTR_MARK = 16,        // attribute lists start with the symbol @
};

// Element nesting deeper than this raises E_NESTING_TOO_DEEP.
constexpr int XML_MAX_DEPTH = 5000;

// Parses text; an owned list of the top-level nodes, or null after a parse
// error (see xmlLastError). callback, when not null, is a function value
// called as (callback 'node start length) after each node is built.
Cell* xmlParseText(std::string_view text, int options, Cell* callback = nullptr);

// The last parse error; false when the last parse succeeded.
bool xmlLastError(std::string* message, int64_t* offset);

}  // namespace orv
