// Dynamic libraries: open by name or path, look up a symbol, close.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

struct DynLib;  // opaque handle of an open library

// Null when the library cannot be opened (see dynlibLastError).
DynLib* dynlibOpen(const char* name);
// The address of a symbol, null when the library exports none by that name.
void* dynlibSymbol(DynLib* lib, const char* name);
// False when the system refused (the handle is gone either way).
bool dynlibClose(DynLib* lib);
// Text of the last failure of this thread's dynlib calls ("" when none).
std::string dynlibLastError();

// Opens the first library of names that opens, or null.
DynLib* dynlibOpenFirst(const char* const* names, size_t count);
// Fills a record of function pointers from the exported names, in order;
// false when one is missing.
bool dynlibResolve(DynLib* lib, void** slots, const char* const* names, size_t count);

}  // namespace orv
