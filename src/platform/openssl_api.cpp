/*
 * Opens libcrypto and libssl on first request, using sonames built from OPENSSL_SHLIB_VERSION. It
 * resolves the functions listed in openssl_api.h into static pointer tables. Function-local
 * statics cache each answer, so later calls return the same table or null. libssl is loaded only
 * after cryptoApi() succeeds. platformMd5 computes a digest through the loaded EVP_Digest.
 */
#include "platform/openssl_api.h"

#include "platform/digest.h"

#include "platform/dynlib.h"

namespace orv {

namespace {
#define ORV_TEXT(x) #x
// The version goes through a second macro so it expands before # turns it into text; the adjacent
// literals then join into one soname.
#define ORV_SONAME(base, v) base ORV_TEXT(v)

template <typename Api>
bool resolve(DynLib* lib, Api& api, const char* const* names) {
  // The count comes from the struct's size, which holds only because every member is a function
  // pointer; the static_asserts below tie it to the name arrays.
  return dynlibResolve(lib, reinterpret_cast<void**>(&api), names, sizeof(Api) / sizeof(void*));
}

#define ORV_API_NAME(f) #f,
const char* const kCryptoNames[] = {ORV_CRYPTO_FUNCTIONS(ORV_API_NAME)};
const char* const kSslNames[] = {ORV_SSL_FUNCTIONS(ORV_API_NAME)};
#undef ORV_API_NAME
static_assert(sizeof(kCryptoNames) / sizeof(char*) == sizeof(CryptoApi) / sizeof(void*));
static_assert(sizeof(kSslNames) / sizeof(char*) == sizeof(SslApi) / sizeof(void*));

const CryptoApi* loadCrypto() {
  static CryptoApi api;
  DynLib* lib = dynlibOpen(ORV_SONAME("libcrypto.so.", OPENSSL_SHLIB_VERSION));
  return lib && resolve(lib, api, kCryptoNames) ? &api : nullptr;
}

const SslApi* loadSsl() {
  static SslApi api;
  // libssl depends on libcrypto, so a missing libcrypto gives null without trying libssl.
  if (!cryptoApi()) return nullptr;
  DynLib* lib = dynlibOpen(ORV_SONAME("libssl.so.", OPENSSL_SHLIB_VERSION));
  return lib && resolve(lib, api, kSslNames) ? &api : nullptr;
}
}  // namespace

const CryptoApi* cryptoApi() {
  static const CryptoApi* api = loadCrypto();
  return api;
}

const SslApi* sslApi() {
  static const SslApi* api = loadSsl();
  return api;
}

}  // namespace orv

namespace orv {

bool platformMd5(std::string_view data, std::string& out) {
  const CryptoApi* c = cryptoApi();
  if (!c) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // EVP_Digest sets n to the digest's length, 16 bytes for MD5, and out takes exactly that many.
  if (!c->EVP_Digest(data.data(), data.size(), digest, &n, c->EVP_md5(), nullptr)) return false;
  out.assign(reinterpret_cast<char*>(digest), n);
  return true;
}

}  // namespace orv
