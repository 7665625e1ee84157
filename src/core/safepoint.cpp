/*
 * Keeps a fixed table of up to sixteen hooks; runSafePoints calls each in the order it was first
 * registered.
 */
#include "core/safepoint.h"

#include <cstddef>

namespace orv {

namespace {
constexpr size_t kMaxHooks = 16;
SafePointFn gHooks[kMaxHooks];
size_t gHookCount = 0;
}  // namespace

void addSafePoint(SafePointFn fn) {
  for (size_t i = 0; i < gHookCount; ++i)
    if (gHooks[i] == fn) return;
  // Registering an already-stored hook does nothing, and once sixteen are stored further new hooks
  // are dropped.
  if (gHookCount < kMaxHooks) gHooks[gHookCount++] = fn;
}

void runSafePoints() {
  for (size_t i = 0; i < gHookCount; ++i) gHooks[i]();
}

}  // namespace orv
