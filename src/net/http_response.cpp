/*
 * Parses an HTTP/1.x response from an HttpSource through one 64 KiB buffer indexed by start_ and
 * end_. fill refills that buffer only when it is empty. readLine and readInto both consume from
 * the same buffer, so readStatus, readHeaders and readBody must run in that order on one reader,
 * each continuing exactly where the last stopped. Every line, header block, declared length and
 * chunk size is checked against the caps in the header before it can grow a string or the body.
 */
#include "net/http_response.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "net/net_errors.h"
#include "core/text.h"

namespace orv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The number after the first word of a status line (0 when none).
int statusCode(std::string_view line) {
  // Skips the first word and the blanks after it, then reads at most six digits. "HTTP/1.1 204 No
  // Content\r\n" gives 204, and a line with no digits in that place gives 0.
  size_t i = 0;
  while (i < line.size() && !isBlank(line[i]) && line[i] != '\r' && line[i] != '\n') ++i;
  while (i < line.size() && isBlank(line[i])) ++i;
  int code = 0;
  for (int digits = 0; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6; ++i, ++digits)
    code = code * 10 + (line[i] - '0');
  return code;
}

// Only a bare line end counts here, so a line of blanks is treated as an ordinary header line.
bool isEmptyLine(std::string_view line) { return line == "\r\n" || line == "\n"; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A chunk-size line: false when it holds no size or one beyond the cap.
bool chunkSize(std::string_view line, uint64_t* size) {
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  uint64_t v = 0;
  size_t digits = 0;
  // Hex digits are read up to the first other byte, so a ";ext" after the size is ignored, and
  // "1A\r\n" gives 26. Because the cap is checked after each digit, v never grows far enough to
  // overflow.
  for (; i < line.size() && hexValue(line[i]) >= 0; ++i, ++digits) {
    v = v * 16 + static_cast<uint64_t>(hexValue(line[i]));
    if (v > kHttpMaxBody) return false;
  }
  *size = v;
  return digits > 0;
}

}  // namespace

bool HttpResponseReader::fill() {
  // The buffer is emptied before reading, so a final or failed read leaves no stale bytes behind
  // for readLine or readInto.
  start_ = end_ = 0;
  // After a read has returned 0 or -1, the source is not read again.
  if (ended_) return false;
  long n = source_.read(buffer_, sizeof buffer_);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  return true;
}

int HttpResponseReader::readLine(std::string& line) {
  line.clear();
  for (;;) {
    // At the end of the stream, a partial line without "\n" is still returned as read (1). The
    // result is 0 only when nothing at all arrived.
    if (start_ == end_ && !fill()) return line.empty() ? 0 : 1;
    const char* from = buffer_ + start_;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
    size_t take = nl ? static_cast<size_t>(nl - from) + 1 : end_ - start_;
    // The limit counts the whole line so far, so a line split across several fills is still
    // capped.
    if (line.size() + take >= kHttpMaxLine) return -1;
    line.append(from, take);
    start_ += take;
    if (nl) return 1;
  }
}

uint64_t HttpResponseReader::readInto(TextBuffer& body, uint64_t n, HttpProgressFn progress, void* context) {
  uint64_t got = 0;
  while (got < n) {
    if (start_ == end_ && !fill()) break;
    size_t take = end_ - start_;
    if (take > n - got) take = static_cast<size_t>(n - got);
    body.append(buffer_ + start_, take);
    start_ += take;
    got += take;
    // Progress is reported once for each appended piece, and each piece is at most one buffer's
    // worth.
    if (progress) progress(context, static_cast<int64_t>(take));
  }
  return got;
}

int HttpResponseReader::readStatus(HttpResponse& r) {
  std::string line;
  // Lines with code 0 or 100 are interim: the line after each is read and dropped, and a third
  // interim line is rejected. For "HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n" the
  // result is 200, taken on the third line.
  for (int seen = 1;; ++seen) {
    int got = readLine(line);
    if (got == 0) return NET_HTTP_NO_RESPONSE;
    if (got < 0) return NET_HTTP_INVALID;
    int code = statusCode(line);
    if (code != 0 && code != 100) {
      r.code = code;
      r.statusLine = line;
      return 0;
    }
    if (seen == 3) return NET_HTTP_INVALID;
    std::string skipped;
    if (readLine(skipped) < 0) return NET_HTTP_INVALID;
  }
}

int HttpResponseReader::readHeaders(HttpResponse& r, bool collect, bool followRedirects) {
  std::string line;
  size_t total = 0;
  for (;;) {
    // A closed stream or an overlong line before the empty line fails the whole header.
    if (readLine(line) <= 0) return NET_HTTP_HEADER;
    total += line.size();
    if (total > kHttpMaxHeader) return NET_HTTP_HEADER;
    if (collect) r.header += line;
    if (isEmptyLine(line)) return 0;
    if (startsWithNoCase(line, "content-length:")) {
      // "content-length:" itself holds no digit, so the search lands on the first digit of the
      // value. Reading stops at the first non-digit after it.
      size_t i = line.find_first_of("0123456789");
      uint64_t v = 0;
      for (; i != std::string::npos && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(line[i] - '0');
        if (v > kHttpMaxBody) return NET_HTTP_HEADER;
      }
      r.hasLength = true;
      r.length = v;
    } else if (startsWithNoCase(line, "transfer-encoding:")) {
      if (containsNoCase(line, "chunked")) r.chunked = true;
    } else if (followRedirects && r.code >= 301 && r.code <= 303 && startsWithNoCase(line, "location:")) {
      size_t i = 9;
      while (i < line.size() && isBlank(line[i])) ++i;
      r.location = line.substr(i);
      r.redirect = true;
      return 0;
    }
  }
}

int HttpResponseReader::readBody(const HttpResponse& r, TextBuffer& body, HttpProgressFn progress, void* context) {
  if (r.chunked) {
    std::string line;
    // Each round checks the size line, reads that many bytes, then consumes the line end after the
    // data and the next size line. A zero size ends the body without reading any trailer.
    if (readLine(line) <= 0) return NET_HTTP_EMPTY;
    for (;;) {
      uint64_t size;
      if (!chunkSize(line, &size) || body.size() + size > kHttpMaxBody) return NET_HTTP_CHUNKED;
      if (size == 0) return 0;
      if (readInto(body, size, progress, context) < size) return NET_HTTP_CHUNKED;
      // The line end after the data, then the next size line.
      if (readLine(line) <= 0 || readLine(line) <= 0) return NET_HTTP_CHUNKED;
    }
  }
  if (r.hasLength) {
    // A declared length of 0, or no bytes arriving at all, counts as empty. A body shorter than
    // declared is kept as received.
    if (r.length == 0 || readInto(body, r.length, progress, context) == 0) return NET_HTTP_EMPTY;
    return 0;
  }
  // With neither a length nor chunking, the body runs to the end of the stream, read one buffer
  // size at a time. The cap is checked after each append.
  for (;;) {
    uint64_t got = readInto(body, sizeof buffer_, progress, context);
    if (got == 0) return 0;
    if (body.size() > kHttpMaxBody) return NET_HTTP_TRANSFER;
  }
}

}  // namespace orv
