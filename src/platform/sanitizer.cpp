#include "platform/sanitizer.h"

#ifdef ORV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace orv {

namespace {
const char* gStackTop = nullptr;
}  // namespace

void setStackTop(const char* top) { gStackTop = top; }

#ifdef ORV_ASAN
void prepareDeepUnwind() {
  char probe;
  const char* here = &probe;
  // The sanitizer's own clean-up covers unwinds of up to 64 MiB.
  constexpr size_t kSanitizerCleanup = size_t(48) << 20;
  if (!gStackTop || here >= gStackTop || size_t(gStackTop - here) < kSanitizerCleanup) return;
  __asan_unpoison_memory_region(here, size_t(gStackTop - here));
}
#endif

}  // namespace orv
