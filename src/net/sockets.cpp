/*
 * Script built-ins for sockets, plus the socket procedures that other network parts call. Each
 * built-in reads its arguments from the cell list in order, then works through the open, accept
 * and send helpers or the platform layer. It reports failure through setNetError or nil and clears
 * gLastNetError on success. Sockets from netListen and netConnect enter the handle list with
 * gAddressFamily; accepted ones take the listening socket's family. gAddressFamily and the default
 * interface are shared state: netIpv switches the family and rebuilds the interface, and
 * netInterface replaces the interface. installSocketBuiltins fills the interface in before scripts
 * run.
 */
#include "net/sockets.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/forms.h"
#include "net/iohandle.h"
#include "net/net_errors.h"
#include "platform/descriptor.h"
#include "platform/sockets.h"
#include "print/textbuffer.h"

namespace orv {

// netIpv switches this, and every socket this file opens takes its family from it through ipv6().
int gAddressFamily = FAMILY_IPV4;

namespace {

// Largest buffer one receive allocates, whatever a script asks for.
constexpr size_t kMaxReceive = size_t(4) << 20;
// netSelect waits on at most this many sockets.
constexpr size_t kMaxSelect = 64;

// rebuildDefaultInterface sets this to the any-address of the current family, and netInterface can
// set it to a resolved address. Empty local names resolve to it, and multicast sends go out
// through it.
NetAddress gDefaultInterface;

bool ipv6() { return gAddressFamily == FAMILY_IPV6; }

void rebuildDefaultInterface() { platformAnyAddress(ipv6(), gDefaultInterface); }

// installSocketBuiltins installs this as gNetInterruptPending. It is true while the EV_INTERRUPT
// bit is set in the pending events.
bool netInterruptPending() { return (gPendingEvents.load() & EV_INTERRUPT) != 0; }


// Local or destination address: the default interface for an empty name.
bool resolveLocal(const std::string& name, int type, NetAddress& out) {
  // An empty name is never passed to the resolver, so binding with no local address uses whatever
  // default interface is current.
  if (name.empty()) {
    out = gDefaultInterface;
    return true;
  }
  return platformResolve(name, ipv6(), type, out);
}

// Reads the next argument as a string and advances a past it. The length comes from argStringSize,
// so embedded NUL bytes are kept.
std::string stringArgument(Cell*& a) {
  char* s;
  size_t n;
  a = argStringSize(a, &s, &n);
  return std::string(s, n);
}

// Advances a past one integer argument.
int32_t intArgument(Cell*& a) {
  int32_t v;
  a = argInteger(a, &v);
  return v;
}

// A socket number that names no socket fails with NET_NOT_SOCKET.
bool checkSocket(int s) {
  if (platformIsSocket(s)) return true;
  setNetError(NET_NOT_SOCKET);
  return false;
}

// A size a script asks for: at least 1, at most the cap.
size_t receiveSize(int32_t asked, Cell* culprit) {
  // For example, 10 gives 10 and 10000000 gives 4194304, the cap. 0 or -5 raise
  // E_INVALID_PARAMETER on the argument.
  if (asked < 1) raiseError(E_INVALID_PARAMETER, culprit);
  return static_cast<size_t>(asked) > kMaxReceive ? kMaxReceive : static_cast<size_t>(asked);
}

// Failure on a connected socket: it leaves the list, closed.
Cell* dropSocket(int s, int error) {
  ioHandleRemove(s);
  return setNetError(error);
}

// Builds the (data address port) list that the datagram receives return.
Cell* datagramList(const char* data, size_t n, const NetAddress& from) {
  Cell* list = newList();
  appendCell(list, newStringN(data, n));
  appendCell(list, newString(platformAddressText(from, true)));
  appendCell(list, newInteger(platformAddressPort(from)));
  return list;
}

// One datagram (or stream read) on s as (data address port); the socket is
// dropped on failure or when the datagram did not fit.
Cell* receiveFrom(int s, size_t max) {
  // One byte more than max is allocated, but only max bytes are offered to the receive. truncated
  // reports a datagram longer than that.
  std::vector<char> buffer(max + 1);
  NetAddress from;
  bool truncated = false;
  // A failed wait counts as a receive failure and drops the socket, as a failed receive does.
  if (platformWaitReady(s, -1, false) < 0) return dropSocket(s, NET_RECEIVE);
  long n = platformRecvFrom(s, buffer.data(), max, from, &truncated);
  // A truncated datagram is handled like an error: the socket is dropped and none of the partial
  // data is returned.
  if (n < 0 || truncated) return dropSocket(s, NET_RECEIVE);
  gLastNetError = 0;
  return datagramList(buffer.data(), static_cast<size_t>(n), from);
}

// One receive on a blocking socket, waiting so that Ctrl-C can end it:
// bytes, 0 when the peer closed, -1 on failure or interrupt.
long receiveSome(int s, char* p, size_t n) {
  for (;;) {
    // Any result other than -2 (a count, 0 or -1) goes straight back. -2 makes the loop wait for
    // the socket to become readable and try again, and a failed wait ends it with -1.
    long r = platformRecvNow(s, p, n);
    if (r != -2) return r;
    if (platformWaitReady(s, -1, false) < 0) return -1;
  }
}

// The place netReceive stores into: a variable named by the argument, a
// quoted symbol, or the symbol whose value the argument read.
Symbol* receivingSymbol(Cell* arg) {
  // A plain symbol argument is taken unevaluated as the target, as in (netReceive s buf 100).
  if (arg->type == T_SYMBOL || arg->type == T_DYNSYM) {
    Symbol* s = targetSymbol(arg, RESOLVE_ASSIGN_GLOBAL);
    checkWritable(s);
    return s;
  }
  // A self-evaluating argument, such as a number or string, cannot name a place.
  if (arg->type & SELFEVAL) argError(E_SYMBOL_EXPECTED, arg);
  Cell* v = evaluate(arg);
  Symbol* s = nullptr;
  // Otherwise the argument is evaluated. A symbol result names the place; for any other result,
  // gLastSymbol is used only when its current value is that very cell.
  if (v->type == T_SYMBOL || v->type == T_DYNSYM) s = targetSymbol(v, RESOLVE_ASSIGN_GLOBAL);
  else if (gLastSymbol && gLastSymbol->value == v) s = gLastSymbol;
  if (!s) raiseError(E_NO_REFERENCE, arg);
  checkWritable(s);
  return s;
}

// ---------------------------------------------------------------- built-ins

Cell* p_netConnect(Cell* a) {
  std::string host = stringArgument(a);
  int32_t port = intArgument(a);
  int type = NET_STREAM;
  char mode = 0;
  int64_t extra = 10000;
  // The optional third argument picks the socket. A string makes a UDP socket whose first letter,
  // in any case, selects 'M' multicast or 'B' broadcast; the TTL defaults to 3. A number keeps TCP
  // and is the connect timeout in ms, 10000 when absent.
  if (a != gNil) {
    Cell* v = evaluate(a);
    if (v->type == T_STRING) {
      type = NET_DGRAM;
      // An empty mode string gives 0, and so does "udp" (its 'U' is neither M nor B); both mean
      // plain UDP.
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(stringLength(v) ? v->contents.str[0] : 0)));
      mode = c == 'M' || c == 'B' ? c : 0;
      extra = 3;
      if (mode == 'M' && a->next != gNil) {
        int32_t ttl;
        // The TTL is read without advancing a, since nothing follows it.
        argInteger(a->next, &ttl);
        extra = ttl;
      }
    } else if (isNumber(v)) {
      extra = toInt64(v);
    } else {
      argError(E_NUMBER_OR_STRING_EXPECTED, a);
    }
  }
  int s = openClientSocket(host, port, type, mode, extra);
  if (s < 0) return gNil;
  // openClientSocket leaves the socket off the handle list, so it is registered here, once
  // connected.
  ioHandleAdd(s, gAddressFamily);
  return newInteger(s);
}

Cell* p_netListen(Cell* a) {
  int32_t port = intArgument(a);
  std::string local, mode;
  if (a != gNil) local = stringArgument(a);
  if (a != gNil) mode = stringArgument(a);
  // 'M' binds to the default interface and joins the multicast group named by the second argument.
  // 'U' opens a UDP socket bound to local. Any other letter, or no mode, gives a listening TCP
  // socket.
  char m = mode.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(mode[0])));
  int s;
  if (m == 'M') s = openServerSocket(port, NET_DGRAM, "", local);
  else s = openServerSocket(port, m == 'U' ? NET_DGRAM : NET_STREAM, local, "");
  return s < 0 ? gNil : newInteger(s);
}

Cell* p_netAccept(Cell* a) {
  int32_t s = intArgument(a);
  if (!checkSocket(s)) return gNil;
  // acceptConnection waits, registers the new socket and sets the error itself.
  int c = acceptConnection(s);
  return c < 0 ? gNil : newInteger(c);
}

Cell* p_netClose(Cell* a) {
  int32_t s = intArgument(a);
  // False from ioHandleRemove is reported as NET_NOT_SOCKET.
  if (!ioHandleRemove(s)) return setNetError(NET_NOT_SOCKET);
  gLastNetError = 0;
  return gTrue;
}

Cell* p_netSend(Cell* a) {
  int32_t s = intArgument(a);
  // Kept so that a negative max-bytes can be reported on the argument after the buffer.
  Cell* dataArg = a;
  std::string data = stringArgument(a);
  size_t count = data.size();
  if (a != gNil) {
    int32_t max = intArgument(a);
    if (max < 0) raiseError(E_INVALID_PARAMETER, dataArg->next);
    // max-bytes only shortens: (netSend s "hello" 3) sends "hel", while 10 still sends all 5
    // bytes.
    if (static_cast<size_t>(max) < count) count = static_cast<size_t>(max);
  }
  if (!checkSocket(s)) return gNil;
  // A failed send drops the socket from the handle list.
  if (sendAll(s, data.data(), count) < 0) return dropSocket(s, NET_SEND);
  gLastNetError = 0;
  return newInteger(static_cast<int64_t>(count));
}

// netSendTo and netSendUDP: one datagram to host:port.
Cell* sendDatagram(Cell* a, bool ownSocket) {
  std::string host = stringArgument(a);
  int32_t port = intArgument(a);
  std::string data = stringArgument(a);
  int s = -1;
  bool broadcast = false;
  // netSendUDP opens, uses and closes a socket of its own, with an optional broadcast flag.
  // netSendTo sends on the caller's socket, which must pass checkSocket.
  if (ownSocket) {
    if (a != gNil) {
      Cell* v = evaluate(a);
      broadcast = isTrue(v);
    }
  } else {
    s = intArgument(a);
    if (!checkSocket(s)) return gNil;
  }
  NetAddress to;
  // An empty host passes no destination address to platformSendTo.
  bool haveTo = !host.empty();
  if (haveTo) {
    // Resolution happens before the own socket is opened, so a DNS failure leaves nothing to
    // close.
    if (!platformResolve(host, ipv6(), NET_ANY, to)) return setNetError(NET_DNS);
    platformSetPort(to, port);
  }
  if (ownSocket) {
    s = platformSocket(ipv6(), NET_DGRAM);
    if (s < 0) return setNetError(NET_OPEN);
    if (broadcast) platformSetBroadcast(s);
  }
  long n = platformSendTo(s, data.data(), data.size(), haveTo ? &to : nullptr);
  // The own socket is closed before the result is checked, on success and failure alike.
  if (ownSocket) platformCloseDescriptor(s);
  if (n < 0) return setNetError(NET_SEND);
  gLastNetError = 0;
  return newInteger(n);
}

Cell* p_netSendTo(Cell* a) { return sendDatagram(a, false); }
Cell* p_netSendUDP(Cell* a) { return sendDatagram(a, true); }

Cell* p_netReceive(Cell* a) {
  int32_t s = intArgument(a);
  Symbol* place = receivingSymbol(a);
  // The generation is taken now and compared once the remaining arguments have been evaluated.
  uint64_t generation = place->generation;
  // receivingSymbol does not advance a, so the cursor steps past the place argument here.
  a = a->next;
  Cell* maxArg = a;
  int32_t maxAsked = intArgument(a);
  size_t max = receiveSize(maxAsked, maxArg);
  std::string wait;
  // With a wait-string, bytes are read until that text ends the data. Without one, a single
  // receive of up to max bytes is made.
  bool waiting = a != gNil;
  if (waiting) wait = stringArgument(a);
  // Evaluating the later arguments may have deleted the place.
  if (!isSymbolAlive(place, generation)) raiseError(E_LIST_REFERENCE_CHANGED, maxArg);
  if (!checkSocket(s)) return gNil;
  if (!waiting) {
    std::vector<char> buffer(max);
    long n = receiveSome(s, buffer.data(), max);
    // A peer close and a failure both drop the socket, with different errors.
    if (n == 0) return dropSocket(s, NET_CLOSED);
    if (n < 0) return dropSocket(s, NET_RECEIVE);
    storeValue(place, newStringN(buffer.data(), static_cast<size_t>(n)));
    gLastNetError = 0;
    return newInteger(n);
  }
  TextBuffer got(256);
  {
    // One byte at a time, so nothing after the awaited text is consumed.
    bool seen = false;
    // A text longer than the limit can never be seen whole.
    size_t limit = static_cast<size_t>(maxAsked);
    // The limit is the asked count, not the 4 MiB cap on single receives. With wait "\r\n" and max
    // 100, "OK\r\n" stops after 4 bytes and stores all four. An empty wait-string matches after
    // the first byte.
    while (got.size() < limit) {
      char c;
      // Any read other than one byte, including a failure, is reported as NET_CLOSED.
      if (receiveSome(s, &c, 1) != 1) return dropSocket(s, NET_CLOSED);
      got.push(c);
      if (got.size() >= wait.size() && std::memcmp(got.data() + got.size() - wait.size(), wait.data(), wait.size()) == 0) {
        seen = true;
        break;
      }
    }
    // Reaching the limit without the text also drops the socket, and the bytes read so far are
    // discarded.
    if (!seen) return dropSocket(s, NET_CLOSED);
  }
  size_t length = 0;
  // release hands the collected storage over to newStringAdopt.
  char* bytes = got.release(&length);
  storeValue(place, newStringAdopt(bytes, length));
  gLastNetError = 0;
  return newInteger(static_cast<int64_t>(length));
}

Cell* p_netReceiveFrom(Cell* a) {
  int32_t s = intArgument(a);
  Cell* maxArg = a;
  // The size is checked before the socket, so a bad size raises even for an unknown socket.
  size_t max = receiveSize(intArgument(a), maxArg);
  if (!checkSocket(s)) return gNil;
  return receiveFrom(s, max);
}

Cell* p_netReceiveUDP(Cell* a) {
  int32_t port = intArgument(a);
  Cell* maxArg = a;
  size_t max = receiveSize(intArgument(a), maxArg);
  // Opens a fresh UDP socket on the port for one datagram. A positive timeout bounds the wait in
  // microseconds; 0 or less waits without limit.
  int64_t timeout = 0;
  std::string local;
  if (a != gNil) a = argInteger64(a, &timeout);
  if (a != gNil) local = stringArgument(a);
  int s = openServerSocket(port, NET_DGRAM, local, "");
  if (s < 0) return gNil;
  int w = platformWaitReady(s, timeout > 0 ? timeout : -1, false);
  // A timeout and a failed wait both drop the temporary socket.
  if (w == 0) return dropSocket(s, NET_TIMEOUT);
  if (w < 0) return dropSocket(s, NET_SELECT);
  Cell* r = receiveFrom(s, max);
  // The temporary socket is removed from the handle list whatever receiveFrom returned.
  ioHandleRemove(s);
  return r;
}

Cell* p_netPeek(Cell* a) {
  int32_t s = intArgument(a);
  if (!checkSocket(s)) return gNil;
  // A negative count from the platform becomes NET_PEEK.
  long n = platformPendingBytes(s);
  if (n < 0) return setNetError(NET_PEEK);
  gLastNetError = 0;
  return newInteger(n);
}

Cell* p_netSelect(Cell* a) {
  gLastNetError = 0;
  Cell* first = a;
  Cell* v = evaluate(a);
  std::vector<int> wanted;  // in the argument's order, duplicates kept
  // A single number returns true or nil. A list returns its ready sockets in the list's order,
  // each repeated as often as it was listed.
  bool single = isNumber(v);
  if (single) {
    wanted.push_back(toInt32(v));
  } else if (v->type == T_LIST) {
    for (Cell* e = v->contents.first; e != gNil; e = e->next) {
      if (!isNumber(e)) raiseError(E_VALUE_EXPECTED, e);
      wanted.push_back(toInt32(e));
    }
  } else {
    argError(E_LIST_OR_NUMBER_EXPECTED, first);
  }
  a = a->next;
  std::string mode = stringArgument(a);
  int64_t timeout;
  argInteger64(a, &timeout);
  std::vector<NetPollEntry> entries;
  char m = mode.empty() ? 'r' : static_cast<char>(std::tolower(static_cast<unsigned char>(mode[0])));
  // The mode letter picks the poll events: 'w' gives 2 for writing, 'e' gives 4 for exceptions,
  // and anything else, or an empty mode, gives 1 for reading.
  int events = m == 'w' ? 2 : m == 'e' ? 4 : 1;
  // Duplicates are polled once. A 65th distinct socket fails with NET_TOO_MANY before anything is
  // polled.
  for (int s : wanted) {
    bool known = false;
    for (const NetPollEntry& e : entries) known = known || e.fd == s;
    if (known) continue;
    if (entries.size() == kMaxSelect) return setNetError(NET_TOO_MANY);
    entries.push_back(NetPollEntry{s, events, 0});
  }
  // Any timeout below -1 is refused before polling.
  if (timeout < -1) return setNetError(NET_SELECT);
  int r = platformPoll(entries.data(), entries.size(), timeout);
  if (r < 0) return setNetError(NET_SELECT);
  // Finds a socket among the polled entries, so repeated sockets in wanted share one entry's
  // result.
  auto ready = [&](int s) {
    for (const NetPollEntry& e : entries)
      if (e.fd == s) return e.ready != 0;
    return false;
  };
  if (single) return ready(wanted[0]) ? gTrue : gNil;
  Cell* list = newList();
  for (int s : wanted)
    if (ready(s)) appendCell(list, newInteger(s));
  return list;
}

Cell* p_netSessions(Cell* a) {
  // Unless the argument is true, handles whose recorded family is 0 are left out.
  bool all = false;
  if (a != gNil) all = isTrue(evaluate(a));
  Cell* list = newList();
  for (const IoHandle* h = ioHandleFirst(); h; h = h->next)
    if (all || h->family != 0) appendCell(list, newInteger(h->handle));
  return list;
}

Cell* p_netLookup(Cell* a) {
  gLastNetError = 0;
  std::string text = stringArgument(a);
  bool numeric = false;
  if (a != gNil) numeric = isTrue(evaluate(a));
  NetAddress addr;
  std::string out;
  // Whether the text is already an address decides the lookup. A host name always gets a numeric
  // answer; an address gets a name unless numeric is true.
  bool isAddress = platformIsNumericAddress(text, ipv6());
  if (!platformResolve(text, ipv6(), NET_STREAM, addr)) return setNetError(NET_DNS);
  if (!platformNameInfo(addr, isAddress ? numeric : true, out)) return setNetError(NET_DNS);
  return newString(out);
}

Cell* p_netService(Cell* a) {
  Cell* first = a;
  Cell* v = evaluate(a);
  std::string name;
  int32_t port = 0;
  // A string is looked up as a service name and gives its port. A number is looked up as a port
  // and gives its name; ports outside 0..65535 fail as NET_SERVICE before any lookup.
  bool byName = v->type == T_STRING;
  if (byName) name.assign(stringView(v));
  else if (isNumber(v)) port = toInt32(v);
  else argError(E_NUMBER_OR_STRING_EXPECTED, first);
  a = a->next;
  std::string protocol = stringArgument(a);
  if (byName) {
    int found;
    if (!platformServiceByName(name, protocol, &found)) return setNetError(NET_SERVICE);
    gLastNetError = 0;
    return newInteger(found);
  }
  std::string found;
  if (port < 0 || port > 0xFFFF || !platformServiceByPort(port, protocol, found)) return setNetError(NET_SERVICE);
  gLastNetError = 0;
  return newString(found);
}

Cell* p_netLocal(Cell* a) { return addressTextOf(intArgument(a), false); }
Cell* p_netPeer(Cell* a) { return addressTextOf(intArgument(a), true); }

// With an argument, the resolved address replaces the default interface until netIpv rebuilds it.
// A failed resolution keeps the old interface.
Cell* p_netInterface(Cell* a) {
  gLastNetError = 0;
  if (a != gNil) {
    std::string name = stringArgument(a);
    NetAddress addr;
    if (!resolveLocal(name, NET_ANY, addr)) return setNetError(NET_DNS);
    gDefaultInterface = addr;
  }
  return newString(platformAddressText(gDefaultInterface, false));
}

Cell* p_netIpv(Cell* a) {
  // Without an argument, this only reports the version.
  if (a == gNil) return newInteger(ipv6() ? 6 : 4);
  Cell* arg = a;
  int32_t v = intArgument(a);
  // Only 4 and 6 are accepted. Switching rebuilds the default interface, which discards any
  // address netInterface set.
  if (v != 4 && v != 6) raiseError(E_INVALID_PARAMETER, arg);
  gAddressFamily = v == 6 ? FAMILY_IPV6 : FAMILY_IPV4;
  rebuildDefaultInterface();
  return newInteger(v);
}

// Each row gives the script name, the procedure, a 0 field, the usage line and the help text.
// netSendUdp, netReceiveUdp and netRemote are second names for existing procedures.
constexpr BuiltinRow rows[] = {
    {"netConnect", p_netConnect, 0, "(netConnect host port [mode-or-timeout-ms [ttl]])",
     "connects to host and port: a socket, or nil"},
    {"netListen", p_netListen, 0, "(netListen port [local-address [mode]])", "a listening socket, or nil"},
    {"netAccept", p_netAccept, 0, "(netAccept listening-socket)", "waits for a connection: a new socket, or nil"},
    {"netClose", p_netClose, 0, "(netClose socket)", "closes a socket: true, or nil"},
    {"netSend", p_netSend, 0, "(netSend socket buffer [max-bytes])", "sends bytes: the count sent, or nil"},
    {"netSendTo", p_netSendTo, 0, "(netSendTo host port buffer socket)",
     "sends a datagram to host and port: the count sent, or nil"},
    {"netSendUDP", p_netSendUDP, 0, "(netSendUDP host port buffer [broadcast])",
     "sends a UDP datagram: the count sent, or nil"},
    {"netSendUdp", p_netSendUDP, 0, "(netSendUdp host port buffer [broadcast])",
     "sends a UDP datagram: the count sent, or nil"},
    {"netReceive", p_netReceive, 0, "(netReceive socket symbol max-bytes [wait-string])",
     "receives into the symbol: the count received, or nil"},
    {"netReceiveFrom", p_netReceiveFrom, 0, "(netReceiveFrom socket max-bytes)",
     "receives a datagram: (data address port), or nil"},
    {"netReceiveUDP", p_netReceiveUDP, 0, "(netReceiveUDP port max-bytes [timeout-us [local-address]])",
     "receives a UDP datagram: (data address port), or nil"},
    {"netReceiveUdp", p_netReceiveUDP, 0, "(netReceiveUdp port max-bytes [timeout-us [local-address]])",
     "receives a UDP datagram: (data address port), or nil"},
    {"netPeek", p_netPeek, 0, "(netPeek socket)", "the number of bytes waiting on a socket, or nil"},
    {"netSelect", p_netSelect, 0, "(netSelect socket-or-list mode timeout-us)",
     "waits until sockets are ready for reading, writing or an exception"},
    {"netSessions", p_netSessions, 0, "(netSessions [all])", "the list of open socket handles"},
    {"netLookup", p_netLookup, 0, "(netLookup host-or-address [numeric])", "resolves a host name or address, or nil"},
    {"netService", p_netService, 0, "(netService service-or-port protocol)",
     "the port of a service name, or the name of a port; nil when unknown"},
    {"netLocal", p_netLocal, 0, "(netLocal socket)", "the local (address port) of a socket, or nil"},
    {"netPeer", p_netPeer, 0, "(netPeer socket)", "the remote (address port) of a socket, or nil"},
    {"netRemote", p_netPeer, 0, "(netRemote socket)", "the remote (address port) of a socket, or nil"},
    {"netInterface", p_netInterface, 0, "(netInterface [host-or-address])",
     "the numeric address of a host or of this machine, or nil"},
    {"netIpv", p_netIpv, 0, "(netIpv [4-or-6])", "the IP version used for new sockets (4 or 6)"},
};

}  // namespace

// Hooks the interrupt check and fills the default interface for the current family before the rows
// are added.
void installSocketBuiltins() {
  gNetInterruptPending = netInterruptPending;
  rebuildDefaultInterface();
  ORV_ADD_BUILTINS(rows, "Sockets");
}

int openClientSocket(const std::string& host, int port, int type, char mode, int64_t extra) {
  int s = platformSocket(ipv6(), type);
  if (s < 0) {
    setNetError(NET_OPEN);
    return -1;
  }
  // Once the socket exists, every failure closes it and returns -1 with the error set.
  auto fail = [&](int error) {
    platformCloseDescriptor(s);
    setNetError(error);
    return -1;
  };
  // For 'M', extra is the TTL and sends go out through the default interface.
  if (mode == 'M' && !platformSetMulticastSend(s, gDefaultInterface, static_cast<int>(extra))) return fail(NET_OPEN);
  if (mode == 'B' && !platformSetBroadcast(s)) return fail(NET_OPEN);
  // A UDP socket with no host is returned unconnected.
  if (type == NET_DGRAM && host.empty()) {
    gLastNetError = 0;
    return s;
  }
  // The port range is checked only when connecting, so an empty-host UDP socket skips this check.
  if (port < 0 || port > 0xFFFF) return fail(NET_CONNECT);
  NetAddress to;
  if (!platformResolve(host, ipv6(), NET_STREAM, to)) return fail(NET_DNS);
  platformSetPort(to, port);
  // TCP passes extra as the connect timeout in ms; UDP passes -1.
  int r = platformConnect(s, to, type == NET_STREAM ? extra : -1);
  // A nonzero result is itself the network error code handed to fail.
  if (r != 0) return fail(r);
  gLastNetError = 0;
  return s;
}

int beginClientSocket(const std::string& host, int port, bool* pending) {
  auto fail = [](int error) {
    setNetError(error);
    return -1;
  };
  // Unlike openClientSocket, this resolves before the socket exists, so port and DNS failures have
  // nothing to close.
  if (port < 0 || port > 0xFFFF) return fail(NET_CONNECT);
  NetAddress to;
  if (!platformResolve(host, ipv6(), NET_STREAM, to)) return fail(NET_DNS);
  platformSetPort(to, port);
  int s = platformSocket(ipv6(), NET_STREAM);
  if (s < 0) return fail(NET_OPEN);
  // From platformConnectStart, 1 means under way and sets *pending, 0 leaves nothing pending, and
  // larger values are error codes. With 0 the socket is set back to blocking; failing that gives
  // NET_BLOCKING.
  int r = platformConnectStart(s, to);
  if (r == 0 && !platformSetNonBlocking(s, false)) r = NET_BLOCKING;
  if (r > 1) {
    platformCloseDescriptor(s);
    return fail(r);
  }
  *pending = r == 1;
  gLastNetError = 0;
  return s;
}

int openServerSocket(int port, int type, const std::string& local, const std::string& group) {
  int s = platformSocket(ipv6(), type);
  if (s < 0) {
    setNetError(NET_OPEN);
    return -1;
  }
  auto fail = [&](int error) {
    platformCloseDescriptor(s);
    setNetError(error);
    return -1;
  };
  NetAddress addr;
  // An empty local binds to the default interface of the current family.
  if (!resolveLocal(local, type, addr)) return fail(NET_DNS);
  platformSetPort(addr, port);
  if (!platformBind(s, addr)) return fail(NET_BIND);
  // The group is joined after binding, and a failed join counts as NET_BIND.
  if (!group.empty() && !platformJoinMulticast(s, group)) return fail(NET_BIND);
  // Only stream sockets listen, with a backlog of 128.
  if (type == NET_STREAM && !platformListen(s, 128)) return fail(NET_LISTEN);
  // The socket is registered only after every step has succeeded.
  ioHandleAdd(s, gAddressFamily);
  gLastNetError = 0;
  return s;
}

int acceptConnection(int listening) {
  // A failed wait and a failed accept both give NET_ACCEPT. The new socket takes the listening
  // socket's family in the handle list.
  if (platformWaitReady(listening, -1, false) < 0) {
    setNetError(NET_ACCEPT);
    return -1;
  }
  int c = platformAccept(listening);
  if (c < 0) {
    setNetError(NET_ACCEPT);
    return -1;
  }
  ioHandleAdd(c, ioHandleFamily(listening));
  gLastNetError = 0;
  return c;
}

// A non-socket and a failed address query both give NET_NOT_SOCKET.
Cell* addressTextOf(int socket, bool peer) {
  NetAddress addr;
  if (!platformIsSocket(socket) || !(peer ? platformPeerAddress(socket, addr) : platformLocalAddress(socket, addr)))
    return setNetError(NET_NOT_SOCKET);
  gLastNetError = 0;
  Cell* list = newList();
  appendCell(list, newString(platformAddressText(addr, true)));
  appendCell(list, newInteger(platformAddressPort(addr)));
  return list;
}

// All or nothing: the full length on success, -1 otherwise, never a partial count.
long sendAll(int socket, const char* bytes, size_t length) {
  return platformSendAll(socket, bytes, length) ? static_cast<long>(length) : -1;
}

int waitReady(int socket, int64_t timeoutMicros, bool forWrite) {
  return platformWaitReady(socket, timeoutMicros, forWrite);
}

}  // namespace orv
