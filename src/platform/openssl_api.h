// OpenSSL opened on first use: a run that makes no TLS connection and no
// digest maps and relocates none of it.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace orv {

#define ORV_CRYPTO_FUNCTIONS(X)                                                                                    \
  X(ERR_clear_error) X(ERR_peek_error) X(ERR_peek_last_error) X(ERR_reason_error_string) X(EVP_Digest) X(EVP_md5) \
  X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_verify_cert_error_string)

#define ORV_SSL_FUNCTIONS(X)                                                                              \
  X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_ctrl) X(SSL_CTX_set_verify) X(SSL_CTX_set_default_verify_paths) \
  X(SSL_new) X(SSL_free) X(SSL_ctrl) X(SSL_set_fd) X(SSL_get0_param) X(SSL_set1_host) X(SSL_set_connect_state)  \
  X(SSL_do_handshake) X(SSL_get_error) X(SSL_get_verify_result) X(SSL_read) X(SSL_write) X(SSL_pending)         \
  X(SSL_shutdown)

#define ORV_API_MEMBER(f) decltype(&::f) f;
struct CryptoApi {
  ORV_CRYPTO_FUNCTIONS(ORV_API_MEMBER)
};
struct SslApi {
  ORV_SSL_FUNCTIONS(ORV_API_MEMBER)
};
#undef ORV_API_MEMBER

// The loaded entry points, or null when the library or one of them is
// missing (the same answer on every call).
const CryptoApi* cryptoApi();
const SslApi* sslApi();

}  // namespace orv
