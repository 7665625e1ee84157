// The regular-expression and LZF libraries opened on first use, like
// OpenSSL (platform/openssl_api.h): a run that uses neither maps neither.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

namespace orv {

// Names are the macros of pcre2.h; they expand to the 8-bit entry points.
#define ORV_PCRE2_FUNCTIONS(X)                                                                               \
  X(pcre2_code_free) X(pcre2_compile) X(pcre2_compile_context_create) X(pcre2_get_error_message)            \
  X(pcre2_get_ovector_pointer) X(pcre2_jit_compile) X(pcre2_jit_stack_assign) X(pcre2_jit_stack_create)      \
  X(pcre2_match) X(pcre2_match_context_create) X(pcre2_match_data_create) X(pcre2_pattern_info)             \
  X(pcre2_set_bsr) X(pcre2_set_match_limit) X(pcre2_set_newline)

#define ORV_API_MEMBER(f) decltype(&::f) f;
struct Pcre2Api {
  ORV_PCRE2_FUNCTIONS(ORV_API_MEMBER)
};
#undef ORV_API_MEMBER

// The loaded entry points, or null when the library is missing.
const Pcre2Api* pcre2Api();

// LZF compression; false when the library is missing.
bool platformLzfAvailable();
unsigned platformLzfCompress(const void* in, unsigned inLength, void* out, unsigned outLength);
unsigned platformLzfDecompress(const void* in, unsigned inLength, void* out, unsigned outLength);

}  // namespace orv
