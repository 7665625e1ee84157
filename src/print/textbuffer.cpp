/*
 * Allocates, grows and hands over the memory behind TextBuffer. The inline appends call grow only
 * when the new bytes plus the terminator would not fit, so capacity_ always stays above used_.
 */
#include "print/textbuffer.h"

#include <cstdlib>

#include "core/cell.h"
#include "core/error.h"

namespace orv {

TextBuffer::TextBuffer(size_t initialCapacity)
    : buffer_(nullptr), used_(0), capacity_(initialCapacity < 16 ? 16 : initialCapacity) {
  buffer_ = static_cast<char*>(xmalloc(capacity_));
  buffer_[0] = 0;
}

TextBuffer::~TextBuffer() { std::free(buffer_); }

void TextBuffer::grow(size_t extra) {
  size_t needed = used_ + extra + 1;
  // If needed wraps around to a value no larger than used_, the sizes overflowed size_t, and this
  // is reported as lack of memory.
  if (needed <= used_) raiseError(E_NOT_ENOUGH_MEMORY);
  size_t next = capacity_ + capacity_ / 2;
  if (next < needed) next = needed;
  buffer_ = static_cast<char*>(xrealloc(buffer_, next));
  capacity_ = next;
}

char* TextBuffer::release(size_t* length) {
  constexpr size_t FRESH_CAPACITY = 64;
  // The fresh block is allocated before the old pointer is given away, so the buffer is never left
  // without memory.
  char* fresh = static_cast<char*>(xmalloc(FRESH_CAPACITY));
  fresh[0] = 0;
  char* out = buffer_;
  if (length) *length = used_;
  buffer_ = fresh;
  used_ = 0;
  capacity_ = FRESH_CAPACITY;
  return out;
}

}  // namespace orv
