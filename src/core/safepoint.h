// Work done on the interpreter thread at safe points: between top-level
// forms, after each REPL line and while the REPL waits for input (reaping
// child processes, running a timer handler that fell due).
#pragma once

namespace orv {

using SafePointFn = void (*)();

// Registers a hook (from its library's install function; once each).
void addSafePoint(SafePointFn fn);

// Runs every hook. A hook may evaluate code, so errors can unwind from here.
void runSafePoints();

}  // namespace orv
