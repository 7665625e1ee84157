/*
 * Implements the socket layer over POSIX sockets, keeping each address as raw sockaddr bytes with
 * their length inside NetAddress. Waits are built so Ctrl-C can end them. Sends use MSG_DONTWAIT
 * and wait in platformPoll, which polls in slices of at most 200 ms and checks
 * gNetInterruptPending between them. Receive, send and accept loops retry EINTR only while no
 * interrupt is pending. Connecting switches the socket to non-blocking, waits for writability,
 * reads SO_ERROR and switches back, either in one call or split into start and end steps for a
 * caller that polls. Names go through getaddrinfo and getnameinfo.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/clock.h"

namespace orv {

// While null, waits end only on readiness, time-out or failure, and EINTR is always retried.
bool (*gNetInterruptPending)() = nullptr;

namespace {

// Longest single wait between checks for a pending interrupt.
constexpr int64_t kWaitSliceMicros = 200000;

// Waits longer than this (about 31 years) count as waits without limit.
constexpr int64_t kForeverMicros = int64_t(1) << 50;

bool interrupted() { return gNetInterruptPending && gNetInterruptPending(); }

// alignas(8) on the 128-byte array keeps this cast suitably aligned for any sockaddr the platform
// returns.
sockaddr* sa(NetAddress& a) { return reinterpret_cast<sockaddr*>(a.bytes); }
const sockaddr* sa(const NetAddress& a) { return reinterpret_cast<const sockaddr*>(a.bytes); }

// NET_ANY gives 0, which lets getaddrinfo return addresses of any socket type.
int sysType(int type) { return type == NET_DGRAM ? SOCK_DGRAM : type == NET_STREAM ? SOCK_STREAM : 0; }

// Only the first getaddrinfo result is used. It is copied into a zeroed buffer, so bytes past its
// length are 0, and a result longer than 128 bytes is refused rather than cut.
bool firstAddress(const char* host, bool ipv6, int type, int flags, NetAddress& out) {
  addrinfo hints{};
  hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = sysType(type);
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
  bool ok = list->ai_addrlen <= sizeof(out.bytes);
  if (ok) {
    std::memset(out.bytes, 0, sizeof(out.bytes));
    std::memcpy(out.bytes, list->ai_addr, list->ai_addrlen);
    out.length = static_cast<uint32_t>(list->ai_addrlen);
  }
  freeaddrinfo(list);
  return ok;
}

}  // namespace

// Called from platformSocket, so creating any socket makes sure SIGPIPE is ignored. The flag only
// skips repeated signal calls.
void platformNetInit() {
  static bool done = false;
  if (done) return;
  done = true;
  signal(SIGPIPE, SIG_IGN);
}

int platformSocket(bool ipv6, int type) {
  platformNetInit();
  // SOCK_CLOEXEC is or-ed into the type, so the descriptor is close-on-exec from creation on.
  int fd = socket(ipv6 ? AF_INET6 : AF_INET, sysType(type) | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // IPV6_V6ONLY keeps an IPv6 socket from also carrying IPv4-mapped traffic, so each family needs
  // its own socket. If the option cannot be set, the socket is closed.
  if (ipv6) {
    int on = 1;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

bool platformIsSocket(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Zeroing first leaves port 0 and, for IPv6, zero flow info and scope.
void platformAnyAddress(bool ipv6, NetAddress& out) {
  std::memset(out.bytes, 0, sizeof(out.bytes));
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out.bytes);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    out.length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(out.bytes);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    out.length = sizeof(sockaddr_in);
  }
}

bool platformResolve(const std::string& host, bool ipv6, int type, NetAddress& out) {
  return firstAddress(host.c_str(), ipv6, type, 0, out);
}

bool platformIsNumericAddress(const std::string& text, bool ipv6) {
  unsigned char buf[sizeof(in6_addr)];
  if (ipv6) {
    // A scope suffix ("fe80::1%eth0") still marks an address.
    std::string bare = text.substr(0, text.find('%'));
    return inet_pton(AF_INET6, bare.c_str(), buf) == 1;
  }
  return inet_pton(AF_INET, text.c_str(), buf) == 1;
}

void platformSetPort(NetAddress& a, int port) {
  // Only the low 16 bits are kept: 65536 becomes 0 and -1 becomes 65535. Any family other than
  // IPv6 is written as IPv4.
  uint16_t p = htons(static_cast<uint16_t>(port & 0xFFFF));
  if (sa(a)->sa_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(a.bytes)->sin6_port = p;
  else reinterpret_cast<sockaddr_in*>(a.bytes)->sin_port = p;
}

// An address of neither family, such as an empty NetAddress, has port 0.
int platformAddressPort(const NetAddress& a) {
  if (sa(a)->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(a.bytes)->sin6_port);
  if (sa(a)->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(a.bytes)->sin_port);
  return 0;
}

bool platformAddressIsV6(const NetAddress& a) { return sa(a)->sa_family == AF_INET6; }

// 16 bytes for IPv6, 4 for anything else, in network order as stored.
std::string platformAddressBytes(const NetAddress& a) {
  if (platformAddressIsV6(a)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a.bytes);
    return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof(v6->sin6_addr));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(a.bytes);
  return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof(v4->sin_addr));
}

std::string platformAddressText(const NetAddress& a, bool withPort) {
  char host[NI_MAXHOST];
  if (a.length == 0 || getnameinfo(sa(a), a.length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  int port = platformAddressPort(a);
  if (!withPort || port == 0) return host;
  std::string text = platformAddressIsV6(a) ? "[" + std::string(host) + "]" : std::string(host);
  return text + ":" + std::to_string(port);
}

// NI_NAMEREQD makes a missing reverse name a failure instead of a fallback to numeric text.
bool platformNameInfo(const NetAddress& a, bool numeric, std::string& out) {
  char host[NI_MAXHOST];
  if (getnameinfo(sa(a), a.length, host, sizeof host, nullptr, 0, numeric ? NI_NUMERICHOST : NI_NAMEREQD) != 0)
    return false;
  out = host;
  return true;
}

bool platformSetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// The millisecond timeout becomes microseconds. A negative one, or one beyond kForeverMicros/1000,
// becomes -1 (no limit), which also keeps the multiplication from overflowing. EINTR from connect
// counts as an attempt still under way.
int platformConnect(int fd, const NetAddress& a, int64_t timeoutMs) {
  if (!platformSetNonBlocking(fd, true)) return 17;
  if (connect(fd, sa(a), a.length) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return 4;
    int w = platformWaitReady(fd, timeoutMs < 0 || timeoutMs > kForeverMicros / 1000 ? -1 : timeoutMs * 1000, true);
    // A 0 from the wait is the deadline (18). A -1 is a poll failure or a pending interrupt, and
    // both report 4.
    if (w == 0) return 18;
    if (w < 0) return 4;
    // Writable only says the attempt ended; SO_ERROR says how.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return 4;
  }
  // An immediate success reaches this line too, so a 0 result always leaves the socket blocking.
  if (!platformSetNonBlocking(fd, false)) return 17;
  return 0;
}

int platformConnectStart(int fd, const NetAddress& a) {
  if (!platformSetNonBlocking(fd, true)) return 17;
  // The socket stays non-blocking here; platformConnectEnd reads SO_ERROR for the result and
  // restores blocking mode.
  if (connect(fd, sa(a), a.length) == 0) return 0;
  return errno == EINPROGRESS || errno == EINTR ? 1 : 4;
}

int platformConnectEnd(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return 4;
  return platformSetNonBlocking(fd, false) ? 0 : 17;
}

bool platformBind(int fd, const NetAddress& a) {
  int on = 1;
  // A failure to set SO_REUSEADDR is ignored and only bind decides. The option lets a port be
  // bound again while old connections linger.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return bind(fd, sa(a), a.length) == 0;
}

bool platformListen(int fd, int backlog) { return listen(fd, backlog) == 0; }

int platformAccept(int fd) {
  for (;;) {
    // accept4 sets close-on-exec atomically, and no peer address is collected. When EINTR meets a
    // pending interrupt, -1 is returned with errno EINTR.
    int s = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0 || errno != EINTR || interrupted()) return s;
  }
}

bool platformSetBroadcast(int fd) {
  int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool platformSetMulticastSend(int fd, const NetAddress& iface, int ttl) {
  if (platformAddressIsV6(iface)) {
    unsigned index = 0;  // the system's choice
    // The IPv6 hop count is passed as given; only the IPv4 TTL below is clamped.
    int hops = ttl;
    return setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) == 0 &&
           setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) == 0;
  }
  in_addr addr = reinterpret_cast<const sockaddr_in*>(iface.bytes)->sin_addr;
  // The IPv4 TTL option takes one byte, so the value is clamped: 300 becomes 255, -5 becomes 0.
  unsigned char t = static_cast<unsigned char>(ttl < 0 ? 0 : ttl > 255 ? 255 : ttl);
  return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof addr) == 0 &&
         setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t) == 0;
}

bool platformJoinMulticast(int fd, const std::string& group) {
  ip_mreq req{};
  if (inet_pton(AF_INET, group.c_str(), &req.imr_multiaddr) != 1) return false;
  // INADDR_ANY lets the system choose the interface for the membership.
  req.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0;
}

long platformSendSome(int fd, const char* p, size_t n) {
  for (;;) {
    // Never blocks, so a full peer is waited for with poll, which Ctrl-C ends.
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) return static_cast<long>(r);
    // With an interrupt pending, errno is still EINTR, so the call falls through and reports -1.
    if (errno == EINTR && !interrupted()) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
  }
}

// A would-block waits without limit for writability. A wait that ends by interrupt or failure
// gives false, leaving the data partly sent. A send of 0 bytes also counts as failure, and n = 0
// returns true at once.
bool platformSendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    long r = platformSendSome(fd, p, n);
    if (r == -2) {
      if (platformWaitReady(fd, -1, true) <= 0) return false;
      continue;
    }
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Blocks only when the socket is blocking; on a non-blocking one, no data gives -2 just as
// platformRecvNow does.
long platformRecv(int fd, char* p, size_t n) {
  for (;;) {
    ssize_t r = recv(fd, p, n, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR && !interrupted()) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
  }
}

long platformRecvNow(int fd, char* p, size_t n) {
  for (;;) {
    ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR && !interrupted()) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
  }
}

long platformRecvFrom(int fd, char* p, size_t n, NetAddress& from, bool* truncated) {
  int type = 0;
  socklen_t typeLength = sizeof type;
  // The type is read once, before the loop. If getsockopt fails the socket is treated as a stream
  // and MSG_TRUNC is not used.
  bool datagram = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM;
  for (;;) {
    // len is reset on each pass because recvfrom overwrites it with the sender's address length.
    socklen_t len = sizeof from.bytes;
    std::memset(from.bytes, 0, sizeof from.bytes);
    // MSG_TRUNC reports a datagram's real length, so a cut one is noticed
    // (on a stream socket it would discard the data instead).
    ssize_t r = recvfrom(fd, p, n, datagram ? MSG_TRUNC : 0, sa(from), &len);
    if (r >= 0) {
      from.length = len;
      *truncated = static_cast<size_t>(r) > n;
      // With MSG_TRUNC, r is the datagram's full length. A 1500-byte datagram into a 1024-byte
      // buffer gives r = 1500, sets *truncated and returns 1024, the bytes actually stored.
      return static_cast<long>(*truncated ? static_cast<ssize_t>(n) : r);
    }
    if (errno == EINTR && !interrupted()) continue;
    return -1;
  }
}

long platformSendTo(int fd, const char* p, size_t n, const NetAddress* to) {
  for (;;) {
    // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE even before platformNetInit has
    // run. Unlike platformSendSome, this call blocks on a blocking socket.
    ssize_t r = to ? sendto(fd, p, n, MSG_NOSIGNAL, sa(*to), to->length) : send(fd, p, n, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR && !interrupted()) continue;
    return -1;
  }
}

long platformPendingBytes(int fd) {
  int n = 0;
  // FIONREAD writes the count of bytes a read could take now into an int.
  if (ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}

int platformPoll(NetPollEntry* entries, size_t count, int64_t timeoutMicros) {
  constexpr size_t kInline = 64;
  pollfd inlineFds[kInline];
  std::unique_ptr<pollfd[]> heapFds;
  pollfd* fds = inlineFds;
  // Up to 64 entries use the stack array; more are allocated for this call only and freed by the
  // unique_ptr.
  if (count > kInline) {
    heapFds.reset(new pollfd[count]);
    fds = heapFds.get();
  }
  for (size_t i = 0; i < count; ++i) {
    short ev = 0;
    if (entries[i].events & 1) ev |= POLLIN;
    if (entries[i].events & 2) ev |= POLLOUT;
    if (entries[i].events & 4) ev |= POLLPRI;
    fds[i] = pollfd{entries[i].fd, ev, 0};
    entries[i].ready = 0;
  }
  // A negative timeout, or one beyond kForeverMicros, means no deadline. Otherwise the deadline is
  // absolute on the monotonic clock, so slicing does not stretch the total wait.
  int64_t deadline = timeoutMicros < 0 || timeoutMicros > kForeverMicros ? -1 : platformMonotonicMicros() + timeoutMicros;
  for (;;) {
    // Each pass waits at most 200 ms, less when the deadline is nearer, so an interrupt is seen
    // within one slice. Rounding up turns 1500 µs into 2 ms. A 0 timeout still polls once at 0 ms
    // before the deadline check returns 0.
    int64_t wait = kWaitSliceMicros;
    if (deadline >= 0) {
      int64_t left = deadline - platformMonotonicMicros();
      if (left < 0) left = 0;
      if (left < wait) wait = left;
    }
    // Round up so a short wait does not spin at 0 ms.
    int r = poll(fds, count, static_cast<int>((wait + 999) / 1000));
    // EINTR falls through to the interrupt and deadline checks instead of failing at once.
    if (r < 0 && errno != EINTR) return -1;
    if (r > 0) {
      int ready = 0;
      for (size_t i = 0; i < count; ++i) {
        short got = fds[i].revents;
        // An invalid descriptor in any entry fails the whole call.
        if (got & POLLNVAL) return -1;
        // An error or hang-up makes a socket ready: the next call reports it.
        bool any = (got & (POLLERR | POLLHUP)) != 0;
        // An error or hang-up counts only for entries asking to read or write (events & 3). A
        // hung-up socket polled for reading is ready, and the following recv returns 0.
        if (((entries[i].events & 1) && (got & POLLIN)) || ((entries[i].events & 2) && (got & POLLOUT)) ||
            ((entries[i].events & 4) && (got & POLLPRI)) || (any && (entries[i].events & 3))) {
          entries[i].ready = 1;
          ++ready;
        }
      }
      // When revents held only conditions that no entry counts, the loop waits again.
      if (ready > 0) return ready;
    }
    // Checked after every slice, so -1 also stands for an interrupt, not only for a failure.
    if (interrupted()) return -1;
    if (deadline >= 0 && platformMonotonicMicros() >= deadline) return 0;
  }
}

int platformWaitReady(int fd, int64_t timeoutMicros, bool forWrite) {
  // Events 2 (writable) or 1 (readable) on a single entry; the result follows platformPoll.
  NetPollEntry e{fd, forWrite ? 2 : 1, 0};
  return platformPoll(&e, 1, timeoutMicros);
}

// The buffer is zeroed and offered whole; length keeps what the kernel filled.
bool platformLocalAddress(int fd, NetAddress& out) {
  socklen_t len = sizeof out.bytes;
  std::memset(out.bytes, 0, sizeof out.bytes);
  if (getsockname(fd, sa(out), &len) != 0) return false;
  out.length = len;
  return true;
}

bool platformPeerAddress(int fd, NetAddress& out) {
  socklen_t len = sizeof out.bytes;
  std::memset(out.bytes, 0, sizeof out.bytes);
  if (getpeername(fd, sa(out), &len) != 0) return false;
  out.length = len;
  return true;
}

bool platformServiceByName(const std::string& name, const std::string& protocol, int* port) {
  // s_port holds the port in network order, so ntohs gives the host value. Only that number is
  // kept from the returned entry.
  servent* s = getservbyname(name.c_str(), protocol.c_str());
  if (!s) return false;
  *port = ntohs(static_cast<uint16_t>(s->s_port));
  return true;
}

bool platformServiceByPort(int port, const std::string& protocol, std::string& name) {
  // The port is cut to its low 16 bits and put in network order, as getservbyport expects.
  servent* s = getservbyport(htons(static_cast<uint16_t>(port)), protocol.c_str());
  if (!s) return false;
  name = s->s_name;
  return true;
}

}  // namespace orv
