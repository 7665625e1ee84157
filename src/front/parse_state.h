// The parse state: everything the tokenizer, the readers and the statement
// parsers keep between tokens, in one record. The old names (gParser,
// gBlocks, gDirectivesEnabled, gAutoDetectPending) are references into it.
// A nested parse (a text parsed while another parse is suspended) opens a
// fresh state for its extent:
//
//   ParseScope fresh;   // saved here, restored on exit and on errors
//   TokenReader r; r.openText(text); ...
#pragma once

#include "front/reader.h"
#include "front/tokenizer.h"

namespace orv {

struct ParseState {
  ParserState parser;
  BlockState blocks = {{0}, 0, {0}, 0};
  bool directivesEnabled = true;
  bool autoDetectPending = false;
};

extern ParseState gParse;

// Saves the parse state and starts a fresh one (the reader nesting count
// carries over, so depth limits hold across nested parses).
class ParseScope {
 public:
  ParseScope();
  ~ParseScope();
  ParseScope(const ParseScope&) = delete;
  ParseScope& operator=(const ParseScope&) = delete;

 private:
  ParseState saved_;
};

}  // namespace orv
