// libFuzzer entry point for a whole request head as the file server reads
// it: the request line, the header lines up to the empty one, the Host check
// and the target's path check. No input may crash them; a length is only
// kept when it parsed, and an accepted Host is a loopback name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/server.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  std::string_view first = text.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  RequestLine request;
  bool isRequest = parseRequestLine(first, request);
  RequestHeaders headers;
  int lines = 0;
  while (nl != std::string_view::npos && lines < 100) {
    size_t start = nl + 1;
    nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    applyHeaderLine(line, headers);
    ++lines;
  }
  if (headers.badLength && headers.length > 0 && !headers.hasLength) abort();
  if (headers.hasHost && hostAllowed(headers.host)) {
    std::string h = headers.host;
    for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!h.empty() && h[0] == '[') h.erase(0, 1);
    if (h.rfind("localhost", 0) != 0 && h.rfind("127.", 0) != 0 && h.rfind("::1", 0) != 0) abort();
  }
  if (isRequest) {
    std::string target = request.target.substr(0, request.target.find('?'));
    std::string path;
    if (normalizeRequestPath(target, path)) {
      std::string wrapped = "/" + path + "/";
      if (wrapped.find("/../") != std::string::npos || path.find('\0') != std::string::npos) abort();
    }
  }
  return 0;
}
