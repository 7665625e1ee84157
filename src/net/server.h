// Server mode: the listener, the served connection that becomes the
// console, and the HTTP/1.0 file server answering request lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Read from the environment when server mode starts.
struct ServerConfig {
  std::string address = "127.0.0.1";                   // ORVALIS_SERVER_ADDRESS
  std::vector<std::string> allow{"127.0.0.1", "::1"};  // ORVALIS_SERVER_ALLOW
  std::vector<std::string> hostNames;                  // ORVALIS_SERVER_HOSTS
  int64_t requestTimeoutMs = 30000;                    // ORVALIS_SERVER_TIMEOUT (seconds)
  int64_t consoleIdleMs = 600000;                      // ORVALIS_SERVER_IDLE (seconds)
  int64_t cgiTimeoutMs = 30000;                        // ORVALIS_CGI_TIMEOUT (seconds)
  uint64_t maxBody = 64ull << 20;                      // ORVALIS_SERVER_MAX_BODY (bytes)
  size_t maxHeaderLine = 8192;
  int maxHeaderLines = 100;
};
// Made on first use: a process that serves nothing never builds it.
ServerConfig& serverConfig();
// Host services: server mode on a port (after a source asked for it), and
// `exit` in server mode, which ends the served connection (true when served).
void startServer(const std::string& port);
bool exitServedConnection();
// The shared secret a console client sends as its first line (ORVALIS_SECRET).
const std::string& sharedSecret();

// The connection being served, read through its own buffer.
class ServedConnection {
 public:
  enum class Read { Ok, Closed, TooLong, TimedOut };
  explicit ServedConnection(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  // One line without "\r\n"/"\n"; at most cap bytes; the deadline is on the
  // monotonic clock in microseconds (0: none).
  Read readLine(std::string& line, size_t cap, int64_t deadline);
  // Exactly n bytes.
  Read readBytes(std::string& out, size_t n, int64_t deadline);
  bool send(std::string_view bytes);

 private:
  Read fill(int64_t deadline);
  int fd_;
  std::string buffer_;
  size_t pos_ = 0;
};

// A parsed request line: "METHOD /target" with an optional " HTTP/x.y".
struct RequestLine {
  std::string method;
  std::string target;  // after the leading "/"
  bool versioned = false;
};
// Recognises a request line. A line without a version counts only for a
// method this server serves.
bool parseRequestLine(std::string_view line, RequestLine& out);

// Decodes %XX and checks a target path: false for anything that could
// leave the document root ("..", NUL, backslash, colon, absolute).
bool normalizeRequestPath(std::string_view encoded, std::string& path);

// What the request's header lines tell the file server.
struct RequestHeaders {
  bool hasLength = false;
  bool badLength = false;  // not a decimal number that fits in 64 bits
  uint64_t length = 0;
  bool append = false;
  bool hasHost = false;
  std::string host;
  std::string contentType, userAgent, cookie;
};
// Takes one header line (without its line end) into the headers.
void applyHeaderLine(std::string_view line, RequestHeaders& headers);
// A Host header naming a loopback literal, "localhost" or a configured name.
bool hostAllowed(const std::string& hostPort);

// Answers one HTTP request whose request line has been read.
void serveHttpRequest(ServedConnection& conn, const RequestLine& request, int rootFd, const std::string& rootPath,
                      bool loopbackListener);

// The content type for a file name.
const char* mimeTypeFor(std::string_view name);

}  // namespace orv
