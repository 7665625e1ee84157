// The one-shot timer and single keys: timer, readKey. The timer's thread only
// marks the event and wakes the REPL; the handler runs on the interpreter
// thread at the next safe point with no evaluation in progress.
#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/safepoint.h"
#include "core/symbol.h"
#include "platform/alarm.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "print/output.h"

namespace orv {

namespace {

Cell* gTimerHandler = nullptr;    // owned symbol cell, or null when none
int64_t gTimerStart = -1;         // monotonic microseconds of the last start

Symbol* timerHandler() {
  if (!gTimerHandler) return nullptr;
  Symbol* s = cellSymbol(gTimerHandler);
  return s == gSymNil ? nullptr : s;
}

void setTimerHandler(Symbol* s) {
  if (gTimerHandler) deleteCell(gTimerHandler);
  gTimerHandler = s ? newSymbolCell(s) : nullptr;
}

// Runs on the alarm thread: flags only.
void timerFired() {
  gPendingEvents |= EV_TIMER;
  platformWakeStdinReader();
}

void runDueTimer() {
  if (!(gPendingEvents & EV_TIMER) || gDepth != 0) return;
  gPendingEvents &= ~EV_TIMER;
  Symbol* handler = timerHandler();
  if (!handler) return;
  TempMark mark;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(handler));
  evaluate(call.get());
  mark.free();
}


// Work done while the REPL waits for input: what a handler printed is shown
// at once, not with the next result.
void runWhileWaiting() {
  runSafePoints();
  consoleStream().flush();
}

Symbol* handlerOf(Cell* h) {
  switch (h->type) {
    case T_NIL:
    case T_UNDEFINED: return nullptr;
    case T_SYMBOL: {
      Symbol* s = cellSymbol(h);
      return s == gSymNil ? nullptr : s;
    }
    case T_DYNSYM: return resolveDynamic(h).symbol;
    default: break;
  }
  if (!isFunction(h)) raiseError(E_INVALID_PARAMETER, copyCell(h), true);
  Symbol* s = makeSymbol("$timer", gGlobal);
  if (s->value != h) setSymbolValue(s, duplicateCell(h));
  s->flags = (s->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);
  return s;
}

Cell* p_timer(Cell* args) {
  if (args == gNil) {
    Symbol* s = timerHandler();
    return s ? newSymbolCell(s) : gNil;
  }
  Symbol* handler = handlerOf(evaluate(args));
  if (args->next == gNil) {
    setTimerHandler(handler);
    if (gTimerStart < 0) return newFloat(0.0);
    return newFloat(static_cast<double>(platformMonotonicMicros() - gTimerStart) / 1e6);
  }
  double seconds;
  argFloat(args->next, &seconds);
  setTimerHandler(handler);
  // Whole milliseconds; NaN and anything not positive start nothing.
  int64_t millis = seconds == seconds ? clampDoubleTo64(seconds * 1000.0) : 0;
  // A new timer replaces the pending one, even one that already fell due.
  platformAlarmCancel();
  gPendingEvents &= ~EV_TIMER;
  if (millis > 0) {
    gTimerStart = platformMonotonicMicros();
    platformSetStdinWakeHook(runWhileWaiting);
    if (!platformAlarmStart(millis, timerFired)) return gNil;
  }
  return newFloat(static_cast<double>(millis) / 1000.0);
}

bool signalPending() { return (gPendingEvents & (EV_INTERRUPT | EV_SIGNAL)) != 0; }

Cell* p_readKey(Cell*) {
  consoleStream().flush();
  for (;;) {
    int c = platformReadKey(signalPending);
    if (c == -2) {
      dispatchPendingSignals();  // Ctrl-C raises; a signal handler runs, then wait on
      continue;
    }
    return c < 0 ? gNil : newInteger(c);
  }
}

constexpr BuiltinRow rows[] = {
    {"timer", p_timer, 0, "(timer) | (timer handler) | (timer handler seconds)",
     "the timer handler, or sets it and starts a one-shot timer"},
    {"readKey", p_readKey, 0, "(readKey)", "the code of the next key pressed on the console (no echo)"},
};

}  // namespace

void installTimerBuiltins() {
  addSafePoint(runDueTimer);
  ORV_ADD_BUILTINS(rows, "Processes and inter-process communication");
}
}  // namespace orv
