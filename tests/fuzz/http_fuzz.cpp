// libFuzzer entry point for the HTTP response reader: status line, header
// lines and body framing (length, chunked, read to close) over bytes a
// hostile server could send, arriving in pieces of varying size. Base64
// decoding reads the same bytes. Any input must end in a result or a net
// error number, never a crash, an overrun or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/runtime.h"
#include "net/base64.h"
#include "net/http_response.h"

using namespace orv;

namespace {

// Serves the input in pieces whose sizes come from its first byte.
class MemorySource : public HttpSource {
 public:
  MemorySource(std::string_view bytes, unsigned step) : bytes_(bytes), step_(step ? step : 1) {}
  long read(char* p, size_t n) override {
    size_t take = bytes_.size() < n ? bytes_.size() : n;
    if (take > step_) take = step_;
    for (size_t i = 0; i < take; ++i) p[i] = bytes_[i];
    bytes_.remove_prefix(take);
    return static_cast<long>(take);
  }

 private:
  std::string_view bytes_;
  size_t step_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (initRuntime(), true);
  (void)ready;
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  MemorySource source(rest, data[0] < 128 ? data[0] : 4096u * (data[0] - 127));
  HttpResponseReader reader(source);
  HttpResponse r;
  TextBuffer body;
  if (reader.readStatus(r) == 0 && reader.readHeaders(r, (data[0] & 1) != 0, (data[0] & 2) != 0) == 0 &&
      !r.redirect)
    reader.readBody(r, body, nullptr, nullptr);
  base64Decode(rest);
  return 0;
}
