// Heap block sizes: how many bytes a block from malloc/realloc really holds.
#pragma once

#include <cstddef>

namespace orv {

// Usable size of a block returned by malloc or realloc (at least the size
// asked for); 0 for a null pointer.
size_t platformHeapBlockSize(void* block);

}  // namespace orv
