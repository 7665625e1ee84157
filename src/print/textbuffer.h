// A growable byte buffer: printer output in memory, string building and
// network input. Grows to 1.5 times its capacity when full, never shrinks.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace orv {

class TextBuffer {
 public:
  explicit TextBuffer(size_t initialCapacity = 256);
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void append(const char* bytes, size_t n) {
    if (n >= capacity_ - used_) grow(n);
    if (n) std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    buffer_[used_] = 0;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push(char c) {
    if (capacity_ - used_ < 2) grow(1);
    buffer_[used_++] = c;
    buffer_[used_] = 0;
  }
  // Empties the buffer, keeping its memory.
  void clear() { used_ = 0; buffer_[0] = 0; }
  // Drops bytes at the end.
  void truncate(size_t size) { if (size < used_) { used_ = size; buffer_[used_] = 0; } }

  const char* data() const { return buffer_; }   // always zero-terminated
  size_t size() const { return used_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return used_ == 0; }
  std::string_view view() const { return {buffer_, used_}; }
  char* cursor() const { return buffer_ + used_; }  // write position

  // Hands the bytes over (malloc'd, zero-terminated, *length bytes of text)
  // and leaves the buffer empty with fresh memory.
  char* release(size_t* length);

 private:
  void grow(size_t extra);
  char* buffer_;
  size_t used_;
  size_t capacity_;  // bytes allocated, the terminator included
};

}  // namespace orv
