/*
 * Implements the UTF-8 routines declared in the header: counting characters, finding a character's
 * byte offset, decoding to code points, encoding one code point, and checking that text is well
 * formed. Every walk steps by utf8CharSize, which never reaches past the end of the text. As a
 * result, truncated sequences and stray bytes count as single characters.
 */
#include "core/text.h"

namespace orv {

size_t utf8CharCount(std::string_view s) {
  size_t n = 0;
  // Each step moves at least one byte, because utf8CharSize gives at least 1 while bytes remain.
  // For example, a cut-short "\xE2\x82" counts as one character.
  for (size_t p = 0; p < s.size(); p += utf8CharSize(s.data() + p, s.size() - p)) ++n;
  return n;
}

size_t utf8ByteOffset(std::string_view s, size_t i) {
  size_t p = 0;
  for (; i > 0; --i) {
    // Running out of text before i reaches zero means the index lies beyond the count. When i
    // equals the count, the loop ends exactly at s.size().
    if (p >= s.size()) return std::string_view::npos;
    p += utf8CharSize(s.data() + p, s.size() - p);
  }
  return p;
}

uint32_t utf8DecodeOne(const char* p, size_t left, size_t* size) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  size_t n = utf8CharSize(p, left);
  *size = n;
  if (n == 1) return u[0];
  static const unsigned char masks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask follows the lead byte's declared length, even when truncation makes n shorter. For
  // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  uint32_t cp = u[0] & masks[utf8SeqLength(u[0])];
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (u[k] & 0x3F);
  return cp;
}

std::vector<uint32_t> utf8Decode(std::string_view s) {
  std::vector<uint32_t> out;
  // Each character takes at least one byte, so s.size() bounds the result and the vector never
  // grows past this reservation.
  out.reserve(s.size());
  size_t n;
  for (size_t p = 0; p < s.size(); p += n) out.push_back(utf8DecodeOne(s.data() + p, s.size() - p, &n));
  return out;
}

void utf8Append(std::string& out, uint32_t cp) {
  cp &= 0x7FFFFFFFu;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // For 0xE9, n is 2. The loop writes buf[1] = 0x80|0x29 = 0xA9 and leaves cp at 3, so buf[0] =
  // 0xC0|3 = 0xC3.
  int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
  static const unsigned char leads[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  char buf[6];
  for (int k = n - 1; k > 0; --k) {
    buf[k] = static_cast<char>(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  buf[0] = static_cast<char>(leads[n] | cp);
  out.append(buf, static_cast<size_t>(n));
}

bool utf8WellFormed(std::string_view t) {
  size_t i = 0;
  while (i < t.size()) {
    unsigned char b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Continuation bytes and leads of five- or six-byte forms fail here, although the other
    // routines treat them as single characters.
    if (b < 0xC0 || b >= 0xF8) return false;
    size_t follow = utf8SeqLength(b) - 1;
    // Since i < size, the subtraction cannot wrap. Writing the check this way also avoids adding
    // follow to i.
    if (follow > t.size() - i - 1) return false;
    for (size_t k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

}  // namespace orv
