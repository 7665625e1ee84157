/*
 * Loads the PCRE2 and LZF shared libraries on first request and resolves their entry points into
 * static tables of function pointers. Each loader tries its file names in order through
 * dynlibOpenFirst, then dynlibResolve fills the table from a parallel list of names. A
 * function-local static caches each loader's answer, so loading runs once and every later call
 * gets the same table or null. The LZF wrappers call through lzfApi() unchecked, so callers need
 * platformLzfAvailable() true first.
 */
#include "platform/lazy_libraries.h"

#include "platform/dynlib.h"

namespace orv {

namespace {
#define ORV_TEXT(f) #f
#define ORV_API_NAME(f) ORV_TEXT(f),
// The names come from the same list macro as Pcre2Api's members, so name i belongs to member i.
const char* const kPcre2Names[] = {ORV_PCRE2_FUNCTIONS(ORV_API_NAME)};
#undef ORV_API_NAME
// dynlibResolve fills the struct as a plain array of pointers, so the name count must equal the
// member count.
static_assert(sizeof(kPcre2Names) / sizeof(char*) == sizeof(Pcre2Api) / sizeof(void*));

const Pcre2Api* loadPcre2() {
  static Pcre2Api api;
  static const char* const files[] = {"libpcre2-8.so.0", "libpcre2-8.so"};
  DynLib* lib = dynlibOpenFirst(files, 2);
  return lib && dynlibResolve(lib, reinterpret_cast<void**>(&api), kPcre2Names, sizeof kPcre2Names / sizeof(char*))
             ? &api
             : nullptr;
}

using LzfFunction = unsigned (*)(const void*, unsigned, void*, unsigned);
// Member order must match the names array in loadLzf, which fills the members as an array of
// pointers.
struct LzfApi {
  LzfFunction compress;
  LzfFunction decompress;
};

const LzfApi* loadLzf() {
  static LzfApi api;
  static const char* const files[] = {"liblzf.so.1", "liblzf.so"};
  static const char* const names[] = {"lzf_compress", "lzf_decompress"};
  DynLib* lib = dynlibOpenFirst(files, 2);
  return lib && dynlibResolve(lib, reinterpret_cast<void**>(&api), names, 2) ? &api : nullptr;
}

const LzfApi* lzfApi() {
  // Initialised once, so a failed load gives null for the rest of the run and is not retried.
  static const LzfApi* api = loadLzf();
  return api;
}
}  // namespace

const Pcre2Api* pcre2Api() {
  static const Pcre2Api* api = loadPcre2();
  return api;
}

bool platformLzfAvailable() { return lzfApi() != nullptr; }

unsigned platformLzfCompress(const void* in, unsigned inLength, void* out, unsigned outLength) {
  return lzfApi()->compress(in, inLength, out, outLength);
}

unsigned platformLzfDecompress(const void* in, unsigned inLength, void* out, unsigned outLength) {
  return lzfApi()->decompress(in, inLength, out, outLength);
}

}  // namespace orv
