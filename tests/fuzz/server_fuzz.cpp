// libFuzzer entry point for the served request line and the request path
// check: no input may crash them, and an accepted path never carries a
// way out of the document root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/server.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RequestLine request;
  if (parseRequestLine(text, request)) {
    if (request.method.empty() || request.target.find(' ') != std::string::npos) abort();
    for (char c : request.method)
      if (c < 'A' || c > 'Z') abort();
  }
  std::string path;
  if (normalizeRequestPath(text, path)) {
    if (!path.empty() && path[0] == '/') abort();
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) abort();
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      if (path.compare(start, slash - start, "..") == 0) abort();
      start = slash + 1;
    }
  }
  return 0;
}
