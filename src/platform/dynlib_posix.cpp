/*
 * Wraps dlopen, dlsym and dlclose so that each failure leaves the loader's message in a per-thread
 * string, which dynlibLastError copies out. dynlibOpenFirst and dynlibResolve loop over the single
 * calls, so after one of them fails the recorded text belongs to the last name tried.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/system.h"

namespace orv {

namespace {
thread_local std::string gLastError;

void recordError() {
  platformCompleteLocale();  // the text is in the messages' language
  const char* e = dlerror();
  gLastError = e ? e : "";
}
}  // namespace

DynLib* dynlibOpen(const char* name) {
  // Clearing any stale loader error first means the text recorded after a failure belongs to this
  // call.
  dlerror();
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) recordError();
  return static_cast<DynLib*>(h);
}

void* dynlibSymbol(DynLib* lib, const char* name) {
  dlerror();
  void* p = dlsym(lib, name);
  if (!p) recordError();
  return p;
}

bool dynlibClose(DynLib* lib) {
  if (dlclose(lib) == 0) return true;
  recordError();
  return false;
}

std::string dynlibLastError() { return gLastError; }

DynLib* dynlibOpenFirst(const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (DynLib* lib = dynlibOpen(names[i])) return lib;
  return nullptr;
}

bool dynlibResolve(DynLib* lib, void** slots, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    slots[i] = dynlibSymbol(lib, names[i]);
    if (!slots[i]) return false;
  }
  return true;
}

}  // namespace orv
