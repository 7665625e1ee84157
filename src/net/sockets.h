// Sockets for scripts and for the other network parts: the address family
// setting, the client and server procedures, sending and waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cell.h"

namespace orv {

// Family numbers as the handle list records them.
constexpr int FAMILY_IPV4 = 2;
constexpr int FAMILY_IPV6 = 23;
// The family every new socket uses (netIpv).
extern int gAddressFamily;

// Connects a TCP (type 1) or UDP (type 2) socket; mode 'M' multicast, 'B'
// broadcast, 0 plain; for TCP `extra` is the timeout in ms, for 'M' the TTL.
// Not registered. The socket, or -1 with the last network error set.
int openClientSocket(const std::string& host, int port, int type, char mode, int64_t extra);
// Binds (and for TCP listens); registered. local/group may be empty.
// A TCP connection to host:port begun without waiting: the socket (its
// connect under way when *pending is set; finish with platformConnectEnd once
// it polls writable), or -1 with gLastNetError set.
int beginClientSocket(const std::string& host, int port, bool* pending);
int openServerSocket(int port, int type, const std::string& local, const std::string& group);
// Accepts and registers a connection; -1 with the net error set.
int acceptConnection(int listening);
// (address-text port) of a socket's peer or local end, or nil (NET_NOT_SOCKET).
Cell* addressTextOf(int socket, bool peer);
// Sends every byte; -1 on the first failure, else the count.
long sendAll(int socket, const char* bytes, size_t length);
// Waits for one socket: >0 ready, 0 timed out, <0 failed (timeout < 0: none).
int waitReady(int socket, int64_t timeoutMicros, bool forWrite);

}  // namespace orv
