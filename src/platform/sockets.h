// BSD sockets: TCP and UDP over IPv4 and IPv6, name resolution, waiting with
// poll. Every socket made here is close-on-exec; sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv {

// A socket address of either family, opaque outside the platform layer.
struct NetAddress {
  alignas(8) unsigned char bytes[128];
  uint32_t length = 0;
};

enum NetSocketType : int { NET_ANY = 0, NET_STREAM = 1, NET_DGRAM = 2 };

// Read while a wait loops: true ends the wait early (a pending Ctrl-C).
extern bool (*gNetInterruptPending)();

// Ignores SIGPIPE once for the process.
void platformNetInit();

// New socket of the family and type; IPV6_V6ONLY on for IPv6. -1 on failure.
int platformSocket(bool ipv6, int type);
// True when fd is an open socket.
bool platformIsSocket(int fd);

// Any-address of the family, port 0.
void platformAnyAddress(bool ipv6, NetAddress& out);
// First address of the family for a host (name or numeric text).
bool platformResolve(const std::string& host, bool ipv6, int type, NetAddress& out);
// True when the text is a numeric address of the family.
bool platformIsNumericAddress(const std::string& text, bool ipv6);
void platformSetPort(NetAddress& a, int port);
int platformAddressPort(const NetAddress& a);
bool platformAddressIsV6(const NetAddress& a);
// The address part's bytes (4 or 16) for multicast interfaces.
std::string platformAddressBytes(const NetAddress& a);
// Numeric address; with the port when it is not 0 ("1.2.3.4:80", "[::1]:80").
std::string platformAddressText(const NetAddress& a, bool withPort);
// Reverse (or numeric) name of an address; false when none.
bool platformNameInfo(const NetAddress& a, bool numeric, std::string& out);

// Connects with a deadline: 0 connected, else the net error (4 failed or
// refused, 17 could not switch blocking, 18 timed out). The socket is left
// blocking.
int platformConnect(int fd, const NetAddress& a, int64_t timeoutMs);
// Starts a connect without waiting: 0 connected, 1 under way (the socket
// turns writable when the attempt ends), else the net error (4 failed or
// refused, 17 could not switch blocking). The socket stays non-blocking.
int platformConnectStart(int fd, const NetAddress& a);
// Ends an attempt started above once the socket polled writable: 0
// connected, 4 failed or refused, 17; the socket is blocking again.
int platformConnectEnd(int fd);
// SO_REUSEADDR then bind.
bool platformBind(int fd, const NetAddress& a);
bool platformListen(int fd, int backlog);
// New close-on-exec socket, or -1.
int platformAccept(int fd);
bool platformSetBroadcast(int fd);
bool platformSetMulticastSend(int fd, const NetAddress& iface, int ttl);
// Joins an IPv4 group given as dotted text; false when it does not parse or
// the system refuses.
bool platformJoinMulticast(int fd, const std::string& group);
bool platformSetNonBlocking(int fd, bool on);

// Sends every byte; false on the first failure.
bool platformSendAll(int fd, const char* p, size_t n);
// One send that never blocks: bytes sent, -2 would block, -1 failed.
long platformSendSome(int fd, const char* p, size_t n);
// One receive: bytes, 0 closed, -2 would block, -1 failed.
long platformRecv(int fd, char* p, size_t n);
// One receive that never blocks: bytes, 0 closed, -2 nothing waiting, -1 failed.
long platformRecvNow(int fd, char* p, size_t n);
// One datagram into p; *truncated when it was longer than n.
long platformRecvFrom(int fd, char* p, size_t n, NetAddress& from, bool* truncated);
// One sendto; no destination when to is null (a connected socket).
long platformSendTo(int fd, const char* p, size_t n, const NetAddress* to);
// Bytes readable without blocking, or -1.
long platformPendingBytes(int fd);

// Waiting: events 1 readable, 2 writable, 4 exceptional.
struct NetPollEntry {
  int fd;
  int events;
  int ready;
};
// Waits until an entry is ready or timeoutMicros passes (negative: no
// limit). Count of ready entries, 0 on time-out, -1 on failure or interrupt.
int platformPoll(NetPollEntry* entries, size_t count, int64_t timeoutMicros);
int platformWaitReady(int fd, int64_t timeoutMicros, bool forWrite);

bool platformLocalAddress(int fd, NetAddress& out);
bool platformPeerAddress(int fd, NetAddress& out);

bool platformServiceByName(const std::string& name, const std::string& protocol, int* port);
bool platformServiceByPort(int port, const std::string& protocol, std::string& name);

}  // namespace orv
