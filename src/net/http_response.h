// Reading an HTTP/1.x response: the status line, the header lines and the
// body framing (length, chunked, read to close). Works over any byte source
// so it can be driven from memory as well as from a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "print/textbuffer.h"

namespace orv {

// Largest body, declared length or chunk accepted (1 GiB).
constexpr uint64_t kHttpMaxBody = uint64_t(1) << 30;
// Longest status, header or chunk-size line, and all header lines together.
constexpr size_t kHttpMaxLine = 10240;
constexpr size_t kHttpMaxHeader = size_t(256) << 10;

class HttpSource {
 public:
  virtual ~HttpSource() = default;
  // Up to n bytes: the count, 0 at the end of the stream, -1 on failure.
  virtual long read(char* p, size_t n) = 0;
};

struct HttpResponse {
  int code = 0;
  std::string statusLine;   // as received, line end included
  std::string header;       // header lines and the closing empty line, when collected
  bool hasLength = false;
  uint64_t length = 0;
  bool chunked = false;
  bool redirect = false;    // a followed 301/302/303 with a location
  std::string location;     // its value, blanks after the colon skipped
};

// Called with byte counts as the body arrives.
using HttpProgressFn = void (*)(void* context, int64_t bytes);

class HttpResponseReader {
 public:
  explicit HttpResponseReader(HttpSource& source) : source_(source) {}

  // Status line, skipping up to two interim (0 or 100) answers with the line
  // after each: 0, or NET_HTTP_INVALID / NET_HTTP_NO_RESPONSE.
  int readStatus(HttpResponse& r);
  // Header lines up to the empty line; collects them when asked; stops at a
  // location of a followed redirect. 0, or NET_HTTP_HEADER.
  int readHeaders(HttpResponse& r, bool collect, bool followRedirects);
  // The body as framed by the headers: 0, or NET_HTTP_TRANSFER / NET_HTTP_EMPTY / NET_HTTP_CHUNKED.
  int readBody(const HttpResponse& r, TextBuffer& body, HttpProgressFn progress, void* context);

 private:
  // One line with its "\n"; 1 read, 0 nothing could be read, -1 too long.
  int readLine(std::string& line);
  // Appends up to n bytes (fewer only at the end of the stream or on
  // failure); the count appended.
  uint64_t readInto(TextBuffer& body, uint64_t n, HttpProgressFn progress, void* context);
  // One read from the source into the empty buffer; false at the end.
  bool fill();

  HttpSource& source_;
  char buffer_[65536];
  size_t start_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace orv
