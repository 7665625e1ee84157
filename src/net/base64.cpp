/*
 * Standard Base64 encoding and decoding, also offered to scripts as the base64Enc and base64Dec
 * builtins. Both builtins take one string argument and return a new string from the free functions
 * below. Encoding works in 3-byte groups; decoding stops at the padding.
 */
#include "net/base64.h"

#include <array>

#include "core/args.h"
#include "core/builtin.h"

namespace orv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse lookup built at compile time; any byte not in the alphabet stays 0, just as 'A' does.
constexpr std::array<unsigned char, 256> decodeTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  return t;
}
constexpr std::array<unsigned char, 256> kDecode = decodeTable();

// The size is passed along, so embedded zero bytes survive encoding.
Cell* p_base64Enc(Cell* a) {
  char* s;
  size_t n;
  argStringSize(a, &s, &n);
  return newString(base64Encode(std::string_view(s, n)));
}

Cell* p_base64Dec(Cell* a) {
  char* s;
  size_t n;
  argStringSize(a, &s, &n);
  return newString(base64Decode(std::string_view(s, n)));
}

// Registration table; installBase64Builtins adds these rows under the "HTTP client" group.
constexpr BuiltinRow rows[] = {
    {"base64Enc", p_base64Enc, 0, "(base64Enc string)", "the string encoded in Base64"},
    {"base64Dec", p_base64Dec, 0, "(base64Dec string)", "the bytes of a Base64 text"},
};

}  // namespace

void installBase64Builtins() { ORV_ADD_BUILTINS(rows, "HTTP client"); }

std::string base64Encode(std::string_view bytes) {
  if (bytes.empty()) return "====";
  std::string out;
  // Four characters for each started group of three; e.g. 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes forms a 24-bit value, split into four 6-bit alphabet indexes.
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=".
  size_t left = bytes.size() - i;
  if (left) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Decode(std::string_view text) {
  size_t length = text.size();
  size_t pad = 0;
  // Only the first run of '=' counts, up to three; anything after it is ignored.
  size_t eq = text.find('=');
  if (eq != std::string_view::npos) {
    while (pad < 3 && eq + pad < text.size() && text[eq + pad] == '=') ++pad;
    length = eq + pad;
  }
  // For example, "====" gives pad 3 and length 3, so it decodes to "", reversing the encoder's
  // empty case.
  if (length < 4) return "";
  size_t groups = length / 4;
  // Each group yields three bytes, minus one per padding character; e.g. "TWE=" is one group with
  // pad 1, so 2 bytes.
  size_t size = groups * 3 > pad ? groups * 3 - pad : 0;
  std::string out;
  out.reserve(groups * 3);
  for (size_t g = 0; g < groups; ++g) {
    uint32_t v = 0;
    // Without padding, a trailing partial group is dropped, because groups rounds down; e.g. 6
    // characters make one group.
    for (size_t k = 0; k < 4; ++k) v = (v << 6) | kDecode[static_cast<unsigned char>(text[g * 4 + k])];
    out += static_cast<char>(v >> 16);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
  // Drops the bytes the padding characters stood for.
  out.resize(size);
  return out;
}

}  // namespace orv
