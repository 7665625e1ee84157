// The HTTP/1.1 client (http:// and, verified, https://) and file:// names,
// for scripts (getUrl and friends) and for the file and source built-ins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"

namespace orv {

enum HttpKind : int {
  HTTP_GET = 0,
  HTTP_HEAD = 1,
  HTTP_PUT = 2,
  HTTP_PUT_APPEND = 3,
  HTTP_POST = 4,
  HTTP_DELETE = 5,
};

struct HttpOptions {
  bool header = false;      // HEAD for GET; the result is the header text
  bool list = false;        // the result is (header-text body)
  bool debug = false;       // what is sent is also printed
  int64_t connectTimeoutMs = 10000;
  bool hasCustomHeader = false;
  std::string customHeader;  // sent in place of the User-Agent line
  bool followRedirects = true;
  std::string contentType = "application/x-www-form-urlencoded";  // POST
};

// Receive deadline in ms for a whole call (0: none); kept between calls.
extern int64_t gHttpReceiveTimeoutMs;

// The request procedure. The body (or header text), or a text beginning
// "ERR: " with the last network error set. With options.list the header
// text goes to *headerText.
std::string httpRequest(int kind, const std::string& url, std::string_view data, const HttpOptions& options,
                        std::string* headerText = nullptr);

// The script form: reads the optional arguments after the URL (and data)
// — options or timeout, timeout, custom header, any value to stop following
// redirects — and returns the result as a string or a list.
Cell* httpRequestFromArgs(int kind, const std::string& url, std::string_view data, Cell* tail,
                          const std::string* contentType = nullptr);

// True for names the file built-ins send to the network ("http://", any case).
bool isHttpName(std::string_view name);
// Host services for load/require and saving to http:// names.
Cell* fetchSource(const std::string& url);
bool storeSource(const std::string& url, std::string_view data);

}  // namespace orv
