/*
 * Wraps OpenSSL, reached through the function tables returned by sslApi and cryptoApi, behind the
 * TlsConnection calls. One client context is built on first use and shared by every connection;
 * each connection owns one SSL bound to the caller's socket. platformTlsNew sets up the host
 * check, platformTlsHandshake is called again after each TLS_WANT_READ or TLS_WANT_WRITE until it
 * returns 1, reads and writes then use the same SSL, and platformTlsFree ends it. The OpenSSL
 * error queue is cleared before and after each operation, so a stale entry from an earlier call is
 * never reported as this call's reason.
 */
#include "platform/tls.h"

#include <arpa/inet.h>

#include "platform/openssl_api.h"

namespace orv {

struct TlsConnection {
  SSL* ssl;
};

namespace {

SSL_CTX* gContext = nullptr;

// Set by clientContext. The other calls use them only with a connection, and platformTlsNew hands
// one out only after clientContext has succeeded.
const SslApi* S = nullptr;
const CryptoApi* C = nullptr;

SSL_CTX* clientContext(std::string& error) {
  // When the library is missing, gContext stays null and nothing is cached, so every later call
  // repeats the lookup and fails the same way.
  if (gContext) return gContext;
  S = sslApi();
  C = cryptoApi();
  SSL_CTX* ctx = S ? S->SSL_CTX_new(S->TLS_client_method()) : nullptr;
  if (!ctx) {
    error = "TLS library unavailable";
    return nullptr;
  }
  S->SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  S->SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The system store, or SSL_CERT_FILE / SSL_CERT_DIR when set.
  S->SSL_CTX_set_default_verify_paths(ctx);
  gContext = ctx;
  return ctx;
}

bool isNumericHost(const std::string& host) {
  unsigned char buf[16];
  // 16 bytes hold an IPv6 address, the larger of the two forms.
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

long mapResult(SSL* ssl, int r) {
  switch (S->SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ: return TLS_WANT_READ;
    case SSL_ERROR_WANT_WRITE: return TLS_WANT_WRITE;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: return TLS_FAILED;
  }
}

}  // namespace

TlsConnection* platformTlsNew(int fd, const std::string& host, std::string& error) {
  SSL_CTX* ctx = clientContext(error);
  if (!ctx) return nullptr;
  SSL* ssl = S->SSL_new(ctx);
  if (!ssl) {
    error = "TLS session could not be made";
    return nullptr;
  }
  bool ok = S->SSL_set_fd(ssl, fd) == 1;
  // A numeric host is matched against the certificate's IP entries and sends no server name. A
  // host name both sends SNI and is checked against the certificate's names.
  if (ok && isNumericHost(host)) {
    ok = C->X509_VERIFY_PARAM_set1_ip_asc(S->SSL_get0_param(ssl), host.c_str()) == 1;
  } else if (ok) {
    void* name = const_cast<char*>(host.c_str());
    ok = S->SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name) == 1 &&
         S->SSL_set1_host(ssl, host.c_str()) == 1;
  }
  if (!ok) {
    S->SSL_free(ssl);
    error = "TLS host name not usable";
    return nullptr;
  }
  S->SSL_set_connect_state(ssl);
  return new TlsConnection{ssl};
}

long platformTlsHandshake(TlsConnection* c, std::string& error, bool* verifyFailed) {
  C->ERR_clear_error();
  int r = S->SSL_do_handshake(c->ssl);
  if (r == 1) return 1;
  long m = mapResult(c->ssl, r);
  if (m == TLS_WANT_READ || m == TLS_WANT_WRITE) return m;
  // Reaching this point means the handshake failed outright. The verify result separates a refused
  // certificate from other failures such as a dropped connection.
  long verify = S->SSL_get_verify_result(c->ssl);
  *verifyFailed = verify != X509_V_OK;
  if (*verifyFailed) {
    error = C->X509_verify_cert_error_string(verify);
  } else {
    unsigned long e = C->ERR_peek_last_error();
    const char* reason = e ? C->ERR_reason_error_string(e) : nullptr;
    error = reason ? reason : "connection closed during handshake";
  }
  C->ERR_clear_error();
  return TLS_FAILED;
}

long platformTlsRead(TlsConnection* c, char* p, size_t n) {
  C->ERR_clear_error();
  // SSL_read takes an int count, so a request is capped at 2^30 bytes per call. For example, n = 3
  // GiB reads at most 1 GiB.
  int want = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  int r = S->SSL_read(c->ssl, p, want);
  if (r > 0) return r;
  long m = mapResult(c->ssl, r);
  // A peer that closes without close_notify still ends the stream; the
  // HTTP framing decides whether that lost anything.
  if (m == TLS_FAILED && S->SSL_get_error(c->ssl, r) == SSL_ERROR_SYSCALL && C->ERR_peek_error() == 0) m = 0;
  // An unexpected-EOF reason on the queue is also mapped to the end of the stream, like the
  // SYSCALL case above.
  if (m == TLS_FAILED && ERR_GET_REASON(C->ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) m = 0;
  C->ERR_clear_error();
  return m;
}

long platformTlsWrite(TlsConnection* c, const char* p, size_t n) {
  C->ERR_clear_error();
  int want = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  int r = S->SSL_write(c->ssl, p, want);
  if (r > 0) return r;
  long m = mapResult(c->ssl, r);
  C->ERR_clear_error();
  // A clean close reported during a write still means nothing was sent, so 0 becomes TLS_FAILED
  // rather than a byte count.
  return m == 0 ? TLS_FAILED : m;
}

size_t platformTlsPending(TlsConnection* c) {
  int n = S->SSL_pending(c->ssl);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void platformTlsFree(TlsConnection* c) {
  if (!c) return;
  // Shutdown is sent once without waiting for the peer's reply, and its result is not checked
  // before the session is freed.
  S->SSL_shutdown(c->ssl);
  S->SSL_free(c->ssl);
  delete c;
}

}  // namespace orv
