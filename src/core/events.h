// The REPL's event hooks: handler symbols installed by scripts.
#pragma once

#include "core/symbol.h"

namespace orv {

// Each holds the handler symbol, or the symbol nil when the event is off.
extern Symbol* gReaderEvent;
extern Symbol* gTransferEvent;
extern Symbol* gCommandEvent;
extern Symbol* gPromptEvent;
extern Symbol* gErrorEvent;

inline bool eventOn(const Symbol* handler) { return handler && handler != gSymNil; }

}  // namespace orv
