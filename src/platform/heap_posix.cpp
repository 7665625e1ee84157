#include "platform/heap.h"

#include <malloc.h>

namespace orv {

size_t platformHeapBlockSize(void* block) { return block ? malloc_usable_size(block) : 0; }

}  // namespace orv
