/*
 * Defines the one live parse state, binds the older global names to its fields, and swaps it out
 * around nested parses.
 */
#include "front/parse_state.h"

namespace orv {

ParseState gParse;
ParserState& gParser = gParse.parser;
BlockState& gBlocks = gParse.blocks;
bool& gDirectivesEnabled = gParse.directivesEnabled;
bool& gAutoDetectPending = gParse.autoDetectPending;

ParseScope::ParseScope() : saved_(gParse) {
  gParse = ParseState();
  gParse.parser.nesting = saved_.parser.nesting;
}

ParseScope::~ParseScope() { gParse = saved_; }

}  // namespace orv
