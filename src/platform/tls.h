// TLS client connections over a connected non-blocking socket, verified
// against the system's trusted certificates (SSL_CERT_FILE / SSL_CERT_DIR
// honoured) and the host name. Verification is never switched off.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

struct TlsConnection;

// Results of the calls below besides byte counts.
enum : long { TLS_FAILED = -1, TLS_WANT_READ = -2, TLS_WANT_WRITE = -3 };

// Prepares a session for host (a name or a numeric address); null with
// error set when the library cannot.
TlsConnection* platformTlsNew(int fd, const std::string& host, std::string& error);
// One handshake step: 1 done, TLS_WANT_READ / TLS_WANT_WRITE to wait and
// call again, TLS_FAILED with error set; *verifyFailed when the peer's
// certificate or name was refused.
long platformTlsHandshake(TlsConnection* c, std::string& error, bool* verifyFailed);
// Bytes read, 0 at the end of the stream, or one of the codes above.
long platformTlsRead(TlsConnection* c, char* p, size_t n);
long platformTlsWrite(TlsConnection* c, const char* p, size_t n);
// Bytes already decrypted and waiting.
size_t platformTlsPending(TlsConnection* c);
// Frees the session (the socket stays open).
void platformTlsFree(TlsConnection* c);

}  // namespace orv
