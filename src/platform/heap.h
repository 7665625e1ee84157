// Heap block sizes and checked access to raw memory of this process.
#pragma once

#include <cstddef>

namespace orv {

// Usable size of a block returned by malloc or realloc (at least the size
// asked for); 0 for a null pointer.
size_t platformHeapBlockSize(void* block);

// Copies up to n bytes from `from` to `to` (both addresses of this process,
// not overlapping), stopping where either side is not accessible. Returns the
// number of bytes copied.
size_t platformCopyChecked(void* to, const void* from, size_t n);

// Address space held back for recovery from exhaustion: mapped but never
// touched, so it uses no memory. Null when refused.
void* platformReserveSpace(size_t n);
void platformReleaseSpace(void* block, size_t n);

// A region of n bytes aligned to n (a power of two), which the system may
// back with large pages: touching it faults once per large page instead of
// once per page. Null when refused; never released.
void* platformLargePageRegion(size_t n);
// Gives the pages of [block, block + n) back to the system; the range stays
// mapped and reads as zeros.
void platformDiscardPages(void* block, size_t n);

}  // namespace orv
