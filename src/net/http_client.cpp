#include "net/http_client.h"

#include <cctype>
#include <cstdio>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/events.h"
#include "core/text.h"
#include "front/loader.h"
#include "net/http_response.h"
#include "net/net_errors.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/sockets.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/tls.h"
#include "print/output.h"

namespace orv {

// Whole-call deadline in ms, 0 meaning none; a numeric script argument sets it, and later requests
// keep that value.
int64_t gHttpReceiveTimeoutMs = 0;

namespace {

// 20 redirects are followed; a redirect arriving when the counter has reached 20 ends the call
// with NET_HTTP_INVALID.
constexpr int kMaxRedirects = 20;
// Request bodies are written in pieces this size, with a transfer event after each; e.g. 25000
// bytes report 10240, 20480, 25000.
constexpr size_t kSendPiece = 10240;
// Indexed by the request kind; two entries send the PUT method.
constexpr const char* kMethods[] = {"GET", "HEAD", "PUT", "PUT", "POST", "DELETE"};
constexpr const char* kUserAgent = "User-Agent: Orvalis [build 160101]\r\n";

// Bytes that may never reach a request line or Host header.
bool hasUnsafeByte(std::string_view s) {
  // Rejects control bytes, space and DEL; bytes from 0x80 up are allowed.
  for (unsigned char c : s)
    if (c < 0x21 || c == 0x7F) return true;
  return false;
}

struct Url {
  bool tls = false;
  std::string host;
  int port = 80;
  std::string path;  // without its leading "/"
};

// "http://host[:port][/path]" or "https://..."; a bracketed IPv6 host.
bool parseUrl(std::string_view text, Url& out) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) < '!') text.remove_suffix(1);
  // Parsed into a local first, so out keeps its old value when parsing fails.
  Url u;
  if (startsWithNoCase(text, "http://")) {
    text.remove_prefix(7);
  } else if (startsWithNoCase(text, "https://")) {
    text.remove_prefix(8);
    u.tls = true;
    u.port = 443;
  } else {
    return false;
  }
  size_t hostEnd;
  // A bracketed host is stored without its brackets; hostText adds them back when it finds a ':'.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    u.host.assign(text.substr(1, close - 1));
    hostEnd = close + 1;
    if (hostEnd < text.size() && text[hostEnd] != ':' && text[hostEnd] != '/') return false;
  } else {
    hostEnd = text.find_first_of(":/");
    if (hostEnd == std::string_view::npos) hostEnd = text.size();
    u.host.assign(text.substr(0, hostEnd));
  }
  text.remove_prefix(hostEnd);
  if (!text.empty() && text[0] == ':') {
    text.remove_prefix(1);
    size_t digits = 0;
    long port = 0;
    // The loop stops once port passes 65535, so it cannot overflow; ":70000" stops at 70000 and is
    // rejected.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) && port <= 65535)
      port = port * 10 + (text[digits++] - '0');
    if (digits == 0 || port < 1 || port > 65535) return false;
    text.remove_prefix(digits);
    u.port = static_cast<int>(port);
  }
  // Anything left after the host or port must start the path; e.g. ":8080abc" fails here.
  if (!text.empty() && text[0] != '/') return false;
  if (!text.empty()) u.path.assign(text.substr(1));
  if (u.host.empty() || hasUnsafeByte(u.host) || hasUnsafeByte(u.path)) return false;
  out = std::move(u);
  return true;
}

// Brackets hosts that contain ':' (IPv6) for the request line and the Host header.
std::string hostText(const Url& u) { return u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host; }

// A text cut to max bytes without splitting a UTF-8 character.
std::string cutText(std::string t, size_t max) {
  if (t.size() <= max) return t;
  // t[n] is the first byte dropped; while it is a UTF-8 continuation byte, cut further back so the
  // character is dropped whole.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  t.resize(n);
  return t;
}

// "ERR: " and the table text, with the last network error set.
std::string failure(int n, const std::string& detail = "") {
  // Sets gLastNetError as a side effect. The text is at most 63 bytes alone, or 127 with the
  // detail.
  gLastNetError = n;
  std::string text = cutText(std::string("ERR: ") + netErrorText(n), 63);
  if (!detail.empty()) text = cutText(text + ": " + detail, 127);
  return text;
}

// Calls the transfer handler with the byte count only when that event is on; the handler's result
// is deleted.
void reportTransfer(int64_t n) {
  if (!eventOn(gTransferEvent)) return;
  OwnedCell arg(newInteger64(n));
  Cell* r = callHandler(gTransferEvent, arg.get());
  if (r) deleteCell(r);
}

void progressToHandler(void*, int64_t n) { reportTransfer(n); }

// One connection with the call's deadline; plain or TLS.
class HttpConnection : public HttpSource {
 public:
  // The time-out is capped at 2^40 ms, so timeoutMs_ * 1000 in microseconds cannot overflow int64.
  HttpConnection(int64_t startMicros, int64_t timeoutMs)
      : start_(startMicros), timeoutMs_(timeoutMs < (int64_t(1) << 40) ? timeoutMs : int64_t(1) << 40) {}
  ~HttpConnection() override {
    if (tls_) platformTlsFree(tls_);
    if (fd_ >= 0) platformCloseDescriptor(fd_);
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool timedOut = false;

  // 0, or the net error; TLS failures leave their reason in detail.
  int open(const std::string& host, int port, bool tls, const std::string& tlsHost, int64_t connectTimeoutMs,
           std::string& detail) {
    // The socket is switched to non-blocking, so every later read, write and handshake step waits
    // through wait and keeps to the deadline.
    fd_ = openClientSocket(host, port, NET_STREAM, 0, connectTimeoutMs);
    if (fd_ < 0) return gLastNetError;
    if (!platformSetNonBlocking(fd_, true)) return NET_BLOCKING;
    if (!tls) return 0;
    tls_ = platformTlsNew(fd_, tlsHost, detail);
    if (!tls_) return NET_TLS_HANDSHAKE;
    // The handshake gets the connect time-out as well as the call's deadline.
    constexpr int64_t kLongestMs = int64_t(1) << 40;
    // The handshake ends at the earlier of this bound and the call's deadline; a connect time-out
    // of 0 gives the 2^40 ms cap.
    int64_t handshakeEnd =
        platformMonotonicMicros() + (connectTimeoutMs > 0 && connectTimeoutMs < kLongestMs ? connectTimeoutMs : kLongestMs) * 1000;
    for (;;) {
      bool verifyFailed = false;
      long r = platformTlsHandshake(tls_, detail, &verifyFailed);
      // platformTlsHandshake returns 1 on success, TLS_FAILED on error, or a want-read/want-write
      // code that means wait and retry.
      if (r == 1) return 0;
      if (r == TLS_FAILED) return verifyFailed ? NET_TLS_VERIFY : NET_TLS_HANDSHAKE;
      if (!wait(r == TLS_WANT_WRITE, handshakeEnd)) return timedOut ? NET_TIMEOUT : NET_TLS_HANDSHAKE;
    }
  }

  // Keeps writing until all n bytes have gone out. Would-block results wait on the socket; any
  // other non-positive result returns false.
  bool writeAll(const char* p, size_t n) {
    while (n > 0) {
      long r = tls_ ? platformTlsWrite(tls_, p, n) : platformSendSome(fd_, p, n);
      if (r > 0) {
        p += r;
        n -= static_cast<size_t>(r);
        continue;
      }
      // Plain sends report -2 when they would block. A TLS write may also need the socket
      // readable, for renegotiation.
      bool forWrite = tls_ ? r == TLS_WANT_WRITE : r == -2;
      bool forRead = tls_ && r == TLS_WANT_READ;
      if ((!forWrite && !forRead) || !wait(forWrite, -1)) return false;
    }
    return true;
  }

  // Checks the deadline before every attempt. It returns what the platform read gives when that is
  // zero or more, and -1 on error or time-out.
  long read(char* p, size_t n) override {
    for (;;) {
      if (expired()) return -1;
      long r = tls_ ? platformTlsRead(tls_, p, n) : platformRecv(fd_, p, n);
      if (r >= 0) return r;
      bool forWrite = tls_ ? r == TLS_WANT_WRITE : false;
      bool forRead = tls_ ? r == TLS_WANT_READ : r == -2;
      if ((!forWrite && !forRead) || !wait(forWrite, -1)) return -1;
    }
  }

 private:
  bool expired() {
    // The deadline is start_ plus timeoutMs_ ms, counted on the monotonic clock in microseconds.
    if (timeoutMs_ <= 0 || platformMonotonicMicros() - start_ <= timeoutMs_ * 1000) return false;
    timedOut = true;
    return true;
  }

  // Waits for the socket until the call's deadline (and `until`, when not
  // negative); false on time-out, failure or interrupt.
  bool wait(bool forWrite, int64_t until) {
    int64_t end = timeoutMs_ > 0 ? start_ + timeoutMs_ * 1000 : -1;
    // The earlier of the two deadlines wins; -1 means no deadline, so left stays -1 and the wait
    // has no limit.
    if (until >= 0 && (end < 0 || until < end)) end = until;
    int64_t left = -1;
    if (end >= 0) {
      left = end - platformMonotonicMicros();
      if (left <= 0) {
        timedOut = true;
        return false;
      }
    }
    // A result of 0 from platformWaitReady counts as a time-out and sets timedOut, so callers
    // report NET_TIMEOUT.
    int w = platformWaitReady(fd_, left, forWrite);
    if (w == 0) timedOut = true;
    return w > 0;
  }

  int64_t start_;
  int64_t timeoutMs_;
  int fd_ = -1;
  TlsConnection* tls_ = nullptr;
};

// file:// names: read, write and delete a local file.
void fileRequest(int kind, std::string path, std::string_view data, TextBuffer& out) {
  if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':')
    path.erase(0, 1);
  // GET reads, PUT writes the data, and DELETE removes the file; any other kind gives the URL
  // error.
  if (kind == HTTP_GET) {
    std::string text;
    if (!platform::readWholeFile(path.c_str(), text)) {
      out.append(failure(NET_HTTP_FILE));
      return;
    }
    out.append(text);
  } else if (kind == HTTP_PUT) {
    if (!platform::writeWholeFile(path.c_str(), data.data(), data.size(), false)) {
      out.append(failure(NET_HTTP_FILE));
      return;
    }
    out.append(std::to_string(data.size()) + " bytes written");
  } else if (kind == HTTP_DELETE) {
    out.append(std::remove(path.c_str()) == 0 ? std::string("file deleted") : failure(NET_HTTP_FILE));
  } else {
    out.append(failure(NET_HTTP_URL));
  }
}

// Applies a redirect's location to the target; false when it is unusable.
bool followLocation(std::string_view location, Url& target) {
  while (!location.empty() && static_cast<unsigned char>(location.back()) < '!') location.remove_suffix(1);
  while (!location.empty() && static_cast<unsigned char>(location.front()) < '!') location.remove_prefix(1);
  // A path starting with "/" keeps the current scheme, host and port and replaces only the path.
  if (!location.empty() && location[0] == '/') {
    std::string path(location.substr(1));
    if (hasUnsafeByte(path)) return false;
    target.path = path;
    return true;
  }
  // parseUrl writes target only on success, and the caller passes a copy anyway.
  if (startsWithNoCase(location, "http://") || startsWithNoCase(location, "https://")) return parseUrl(location, target);
  if (hasUnsafeByte(location)) return false;
  // Any other text becomes the whole new path as it stands, without being resolved against the
  // current one.
  target.path.assign(location);
  return true;
}

// The request procedure; out receives the result text (or "ERR: ...").
void perform(int kind, const std::string& url, std::string_view data, const HttpOptions& options, int64_t timeoutMs,
             TextBuffer& out, std::string* headerText) {
  // Cleared first, so gLastNetError stays 0 only if nothing below calls failure.
  gLastNetError = 0;
  if (startsWithNoCase(url, "file://")) {
    fileRequest(kind, url.substr(7), data, out);
    return;
  }
  Url target;
  if (kind < HTTP_GET || kind > HTTP_DELETE || !parseUrl(url, target)) {
    out.append(failure(NET_HTTP_URL));
    return;
  }
  Url proxy;
  std::string proxyText;
  // A set but empty HTTP_PROXY counts as no proxy; one that does not parse fails the call.
  bool haveProxy = platformGetEnv("HTTP_PROXY", proxyText) && !proxyText.empty();
  if (haveProxy && !parseUrl(proxyText, proxy)) {
    out.append(failure(NET_HTTP_URL));
    return;
  }
  // GET with the header option sends HEAD and returns only the header text.
  if (kind == HTTP_GET && options.header) kind = HTTP_HEAD;
  bool headerOnly = kind == HTTP_HEAD;
  bool customHeader = options.hasCustomHeader;
  int64_t start = platformMonotonicMicros();
  // Each pass sends one request on a new connection, as "Connection: close" is always sent; a
  // redirect changes target and loops.
  for (int redirects = 0;; ++redirects) {
    // Encrypted targets are reached directly, never through a clear-text proxy.
    bool viaProxy = haveProxy && !target.tls;
    const Url& peer = viaProxy ? proxy : target;
    // Every connection gets the same start, so redirects share a single overall deadline.
    HttpConnection conn(start, timeoutMs);
    std::string detail;
    int e = conn.open(peer.host, peer.port, target.tls, target.host, options.connectTimeoutMs, detail);
    if (e) {
      out.append(failure(e, detail));
      return;
    }
    std::string head = kMethods[kind];
    if (viaProxy) {
      head += std::string(" http://") + hostText(target) + ":" + std::to_string(target.port) + "/" + target.path;
    } else {
      head += " /" + target.path;
    }
    head += " HTTP/1.1\r\nHost: " + hostText(target);
    // The port is added only when it is not the scheme default; e.g. http on 8080 gives "Host:
    // host:8080".
    if (target.port != (target.tls ? 443 : 80)) head += ":" + std::to_string(target.port);
    head += "\r\n";
    // A custom header replaces the User-Agent line, and a final CRLF is added if it does not end
    // in a newline.
    if (customHeader) {
      head += options.customHeader;
      if (head.back() != '\n') head += "\r\n";
    } else {
      head += kUserAgent;
    }
    if (kind == HTTP_PUT_APPEND) head += "Pragma: append\r\n";
    head += "Connection: close\r\n";
    bool withData = kind == HTTP_PUT || kind == HTTP_PUT_APPEND || kind == HTTP_POST;
    // POST always sends options.contentType. PUT sends text/html only when no custom header is
    // given, leaving it to the custom header otherwise.
    if (kind == HTTP_POST) head += "Content-Type: " + options.contentType + "\r\n";
    else if (withData && !customHeader) head += "Content-Type: text/html\r\n";
    if (withData) head += "Content-Length: " + std::to_string(data.size()) + "\r\n";
    head += "\r\n";
    // The debug option copies the request header and body to the current output device before
    // sending.
    if (options.debug) {
      writeToDevice(DEVICE_CURRENT, head);
      if (withData) writeToDevice(DEVICE_CURRENT, data);
    }
    if (!conn.writeAll(head.data(), head.size())) {
      out.append(failure(conn.timedOut ? NET_TIMEOUT : NET_HTTP_TRANSFER));
      return;
    }
    if (withData) {
      for (size_t sent = 0; sent < data.size();) {
        size_t piece = data.size() - sent < kSendPiece ? data.size() - sent : kSendPiece;
        if (!conn.writeAll(data.data() + sent, piece)) {
          out.append(failure(conn.timedOut ? NET_TIMEOUT : NET_HTTP_TRANSFER));
          return;
        }
        sent += piece;
        reportTransfer(static_cast<int64_t>(sent));
      }
    }
    // The reader pulls the response through conn.read, so the deadline also bounds the response.
    HttpResponseReader reader(conn);
    HttpResponse r;
    e = reader.readStatus(r);
    if (!e) e = reader.readHeaders(r, options.header || options.list, options.followRedirects);
    if (e) {
      out.append(failure(conn.timedOut ? NET_TIMEOUT : e));
      return;
    }
    // A redirect also counts when its Location is unusable; that case fails with the URL error and
    // no request is sent.
    if (r.redirect) {
      Url next = target;
      if (redirects == kMaxRedirects) {
        out.append(failure(NET_HTTP_INVALID));
        return;
      }
      if (!followLocation(r.location, next)) {
        out.append(failure(NET_HTTP_URL));
        return;
      }
      // Credentials in a custom header stay with the origin they were meant for.
      if (next.tls != target.tls || next.port != target.port || !equalNoCase(next.host, target.host))
        customHeader = false;
      target = std::move(next);
      continue;
    }
    // HEAD, and GET turned into HEAD, return the header text without reading any body.
    if (headerOnly) {
      out.append(r.header);
      return;
    }
    // Zero-length or 204 replies return an error text in place of an empty body.
    if ((r.hasLength && r.length == 0) || r.code == 204) {
      out.append(failure(NET_HTTP_EMPTY));
      return;
    }
    // A 4xx/5xx prefix "ERR: server code N: status" is put before the body and leaves
    // gLastNetError as 0. So list mode still returns a list, and storeSource sees the "ERR:"
    // prefix.
    if (r.code >= 400) {
      char text[127];
      std::string line = r.statusLine.substr(0, 127);
      std::snprintf(text, sizeof text, "ERR: server code %d: %s", r.code, line.c_str());
      out.append(text);
    }
    // The progress callback is passed only when a transfer handler is active.
    e = reader.readBody(r, out, eventOn(gTransferEvent) ? progressToHandler : nullptr, nullptr);
    if (e) {
      // A body error discards any partial body, together with the server-code prefix.
      out.clear();
      out.append(failure(conn.timedOut ? NET_TIMEOUT : e));
      return;
    }
    if (options.list && headerText) *headerText = r.header;
    return;
  }
}

bool isTimeout(const Cell* v) { return isNumber(v); }

// A time-out from a script in ms: 0 for none, at most about 31 years.
int64_t timeoutMs(const Cell* v) {
  // Values of 0 or less mean no time-out, and larger ones are capped at 2^40 ms, the same cap
  // HttpConnection uses.
  constexpr int64_t kLongest = int64_t(1) << 40;
  int64_t t = toInt64(v);
  return t <= 0 ? 0 : t > kLongest ? kLongest : t;
}

// Reads the positional arguments: url, then data for PUT and POST. POST then takes the next
// argument as content type whenever one is present, before the options.
Cell* requestBuiltin(Cell* a, int kind) {
  char* s;
  size_t n;
  a = argStringSize(a, &s, &n);
  std::string url(s, n);
  std::string data;
  std::string contentType;
  bool haveType = false;
  if (kind == HTTP_PUT || kind == HTTP_POST) {
    a = argStringSize(a, &s, &n);
    data.assign(s, n);
    if (kind == HTTP_POST && a != gNil) {
      a = argStringSize(a, &s, &n);
      contentType.assign(s, n);
      haveType = true;
    }
  }
  return httpRequestFromArgs(kind, url, data, a, haveType ? &contentType : nullptr);
}

Cell* p_getUrl(Cell* a) { return requestBuiltin(a, HTTP_GET); }
Cell* p_putUrl(Cell* a) { return requestBuiltin(a, HTTP_PUT); }
Cell* p_postUrl(Cell* a) { return requestBuiltin(a, HTTP_POST); }
Cell* p_deleteUrl(Cell* a) { return requestBuiltin(a, HTTP_DELETE); }

constexpr BuiltinRow rows[] = {
    {"getUrl", p_getUrl, 0, "(getUrl url [options-or-timeout [timeout] [custom-header [no-redirect]]])",
     "HTTP GET: the response body, or a text beginning \"ERR: \""},
    {"putUrl", p_putUrl, 0, "(putUrl url data [options-or-timeout [timeout] [custom-header [no-redirect]]])",
     "HTTP PUT of data: the response body, or a text beginning \"ERR: \""},
    {"postUrl", p_postUrl, 0, "(postUrl url data [content-type [options-or-timeout [timeout] [custom-header [no-redirect]]]])",
     "HTTP POST of data: the response body, or a text beginning \"ERR: \""},
    {"deleteUrl", p_deleteUrl, 0, "(deleteUrl url [options-or-timeout [timeout] [custom-header [no-redirect]]])",
     "HTTP DELETE: the response body, or a text beginning \"ERR: \""},
};

// Sources and saved objects named by URL: connect time-out 10 s, and the
// same bound on the reply unless a deadline is already set.
HttpOptions hookOptions() { return HttpOptions{}; }
int64_t hookTimeout() { return gHttpReceiveTimeoutMs > 0 ? gHttpReceiveTimeoutMs : 10000; }


}  // namespace

void installHttpClientBuiltins() { ORV_ADD_BUILTINS(rows, "HTTP client"); }

std::string httpRequest(int kind, const std::string& url, std::string_view data, const HttpOptions& options,
                        std::string* headerText) {
  TextBuffer out(1024);
  perform(kind, url, data, options, gHttpReceiveTimeoutMs, out, headerText);
  return std::string(out.view());
}

// The first optional argument is either a time-out number or an options string. For a number, the
// global receive time-out is set and also used as the connect time-out. Next comes a custom
// header, or a time-out when an options string came first. Any argument after that turns off
// redirects, whatever its value.
Cell* httpRequestFromArgs(int kind, const std::string& url, std::string_view data, Cell* a,
                          const std::string* contentType) {
  HttpOptions o;
  if (contentType) o.contentType = *contentType;
  bool optionsText = false;
  if (a != gNil) {
    Cell* v = evaluate(a);
    if (isTimeout(v)) {
      int64_t t = timeoutMs(v);
      gHttpReceiveTimeoutMs = t;
      // A number also becomes the connect time-out; with 0, the HttpOptions default stays.
      if (t > 0) o.connectTimeoutMs = t;
    } else if (v->type == T_STRING) {
      std::string_view t = stringView(v);
      optionsText = true;
      o.header = startsWithNoCase(t, "header");
      o.list = startsWithNoCase(t, "list");
      // "debug" is recognised at the start or after "list " or "header "; e.g. "header debug" sets
      // both header and debug.
      o.debug = startsWithNoCase(t, "debug") || (t.size() > 5 && startsWithNoCase(t.substr(5), "debug")) ||
                (t.size() > 7 && startsWithNoCase(t.substr(7), "debug"));
    } else if (v->type != T_NIL) {
      argError(E_NUMBER_OR_STRING_EXPECTED, a);
    }
    a = a->next;
  }
  auto takeHeader = [&](Cell* v, Cell* at) {
    if (v->type == T_STRING) {
      o.hasCustomHeader = true;
      o.customHeader.assign(stringView(v));
    } else if (v->type != T_NIL) {
      argError(E_STRING_EXPECTED, at);
    }
  };
  bool headerRead = false;
  // After an options string, the next argument may still be a number, so "options, timeout,
  // header" works.
  if (optionsText && a != gNil) {
    Cell* at = a;
    Cell* v = evaluate(a);
    a = a->next;
    if (isTimeout(v)) {
      gHttpReceiveTimeoutMs = timeoutMs(v);
    } else {
      takeHeader(v, at);
      headerRead = true;
    }
  }
  if (!headerRead && a != gNil) {
    takeHeader(evaluate(a), a);
    a = a->next;
  }
  // This argument is only tested for presence and is never evaluated.
  if (a != gNil) o.followRedirects = false;

  TextBuffer out(1024);
  std::string header;
  perform(kind, url, data, o, gHttpReceiveTimeoutMs, out, &header);
  size_t length = 0;
  char* bytes = out.release(&length);
  Cell* text = newStringAdopt(bytes, length);
  // In list mode, a successful call returns (header body); on a network error, only the error text
  // is returned.
  if (!o.list || gLastNetError != 0) return text;
  Cell* list = newList();
  appendCell(list, newString(header));
  appendCell(list, text);
  return list;
}

bool isHttpName(std::string_view name) { return startsWithHttp(name); }

// The result is the body text, or the "ERR: " text when the request fails.
Cell* fetchSource(const std::string& url) {
  TextBuffer out(1024);
  perform(HTTP_GET, url, {}, hookOptions(), hookTimeout(), out, nullptr);
  size_t length = 0;
  char* bytes = out.release(&length);
  return newStringAdopt(bytes, length);
}

// Succeeds unless the result starts with "ERR:", which also covers server error codes of 400 and
// up.
bool storeSource(const std::string& url, std::string_view data) {
  TextBuffer out(256);
  perform(HTTP_PUT, url, data, hookOptions(), hookTimeout(), out, nullptr);
  return out.view().substr(0, 4) != "ERR:";
}

}  // namespace orv
