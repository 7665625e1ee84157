// The HTTP response reader over bytes arriving in pieces of every size from
// one byte up, so lines and chunks split across receives are read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/runtime.h"
#include "net/base64.h"
#include "net/http_response.h"
#include "net/net_errors.h"

using namespace orv;

namespace {

// Hands out the stored bytes at most piece_ bytes per read, so the reader meets every split of
// status lines, headers, CRLFs and chunk sizes that the piece size produces.
class PieceSource : public HttpSource {
 public:
  PieceSource(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  long read(char* p, size_t n) override {
    // Each read returns the smallest of the caller's room, the piece size and what remains. For
    // example, 10 bytes in pieces of 7 give reads of 7, 3 and then 0. Every read after the end
    // returns 0, which the "read to close" case uses as the end of the body.
    size_t take = std::min({n, piece_, bytes_.size() - at_});
    bytes_.copy(p, take, at_);
    at_ += take;
    return static_cast<long>(take);
  }

 private:
  std::string bytes_;
  size_t piece_;
  // Offset of the next byte to hand out. It never passes bytes_.size(), because take is capped by
  // what remains, so the subtraction above cannot wrap.
  size_t at_ = 0;
};

struct Outcome {
  int error;
  int code;
  std::string body;
};

// Reads the status line, the headers and the body in that order, each only when the step before
// returned 0. The body is skipped for a redirect, so a redirect keeps its code and an empty body,
// as the "redirect stops the headers" case expects.
Outcome readAll(const std::string& bytes, size_t piece) {
  PieceSource source(bytes, piece);
  HttpResponseReader reader(source);
  HttpResponse r;
  TextBuffer body;
  int e = reader.readStatus(r);
  if (!e) e = reader.readHeaders(r, false, true);
  if (!e && !r.redirect) e = reader.readBody(r, body, nullptr, nullptr);
  // The code is reported even on error. The cases expect 200 when reading fails after the status
  // line and 0 when it fails before or in it.
  return {e, r.code, std::string(body.view())};
}

struct Case {
  const char* name;
  std::string bytes;
  int error;
  int code;
  std::string body;
};

TEST(HttpResponse, FramingInEveryPieceSize) {
  initRuntime();
  // Each case gives the bytes sent and the expected error, status code and body. A body is
  // compared even on error: the chunk cut short after 3 of its 8 bytes keeps "abc". The NUL case
  // passes an explicit length of 60, because a literal with NUL bytes would otherwise end at the
  // first one.
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", 0, 200, "hello"},
      {"LF line ends", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", 0, 200, "ok"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n", 0, 200,
       "abcdefghi"},
      {"chunk with NUL bytes", std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n\0\0\0\r\n0\r\n\r\n", 60),
       0, 200, std::string(3, '\0')},
      {"read to close", "HTTP/1.0 200 OK\r\n\r\nall of it", 0, 200, "all of it"},
      {"interim answers", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\n\r\nx", 0, 201, "x"},
      {"three interim answers", "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 B\r\n\r\nHTTP/1.1 100 C\r\n\r\n", NET_HTTP_INVALID, 0, ""},
      {"nothing", "", NET_HTTP_NO_RESPONSE, 0, ""},
      {"headers cut off", "HTTP/1.1 200 OK\r\nContent-Le", NET_HTTP_HEADER, 200, ""},
      {"length beyond the cap", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\n", NET_HTTP_HEADER, 200, ""},
      {"empty by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", NET_HTTP_EMPTY, 200, ""},
      {"short body kept", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", 0, 200, "abc"},
      {"chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nabc", NET_HTTP_CHUNKED, 200, "abc"},
      {"chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000001\r\n", NET_HTTP_CHUNKED,
       200, ""},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", NET_HTTP_CHUNKED, 200, ""},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", NET_HTTP_CHUNKED, 200, "ab"},
      {"status line too long", "HTTP/1.1 200 " + std::string(20000, 'x') + "\r\n\r\n", NET_HTTP_INVALID, 0, ""},
      {"redirect stops the headers", "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 4\r\n\r\nbody", 0, 302, ""},
  };
  for (const Case& c : cases) {
    // Pieces of 1, 2 and 7 bytes split the input at every kind of boundary, while 65536 delivers
    // each case in a single read.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(65536)}) {
      Outcome o = readAll(c.bytes, piece);
      // Each expectation names the case and the piece size, so a failure shows which split broke
      // it.
      EXPECT_EQ(o.error, c.error) << c.name << " in pieces of " << piece;
      EXPECT_EQ(o.code, c.code) << c.name << " in pieces of " << piece;
      EXPECT_EQ(o.body, c.body) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(HttpResponse, HeaderTextAndLocation) {
  // Pieces of 3 bytes split header names and the Location value across reads.
  PieceSource source("HTTP/1.1 301 Moved\r\nX-A: 1\r\nlocation:   http://h/p \r\n\r\n", 3);
  HttpResponseReader reader(source);
  HttpResponse r;
  ASSERT_EQ(reader.readStatus(r), 0);
  // The status line is kept with its CRLF.
  EXPECT_EQ(r.statusLine, "HTTP/1.1 301 Moved\r\n");
  ASSERT_EQ(reader.readHeaders(r, true, true), 0);
  EXPECT_TRUE(r.redirect);
  // The lowercase "location" header is still found and its leading spaces are dropped. The
  // trailing space and CRLF are kept as they arrived.
  EXPECT_EQ(r.location, "http://h/p \r\n");
  // The header text leaves out the status line and the blank line that ends the headers.
  EXPECT_EQ(r.header, "X-A: 1\r\nlocation:   http://h/p \r\n");
}

TEST(Base64, RoundTripsAndOddInput) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Prefixes of 1, 38, 75, 112, 149, 186 and 223 bytes of all 256 byte values must survive an
  // encode and decode.
  for (size_t n = 1; n <= all.size(); n += 37) EXPECT_EQ(base64Decode(base64Encode(all.substr(0, n))), all.substr(0, n));
  // Empty input encodes to a padded group and decodes back to nothing.
  EXPECT_EQ(base64Encode(""), "====");
  EXPECT_EQ(base64Decode("===="), "");
  // A group shorter than four characters decodes to nothing.
  EXPECT_EQ(base64Decode("QQ"), "");
  // Malformed padding never yields more bytes than whole groups hold.
  EXPECT_EQ(base64Decode("QUJDRA=").size(), 2u);
  EXPECT_EQ(base64Decode("A=======").size(), 0u);
  // Characters outside the alphabet still fill a whole group of four, which gives three bytes.
  EXPECT_EQ(base64Decode("\xff\x80!!").size(), 3u);
}

}  // namespace
