#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orv {

size_t platformHeapBlockSize(void* block) { return block ? malloc_usable_size(block) : 0; }

void* platformReserveSpace(size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void platformReleaseSpace(void* block, size_t n) {
  if (block) munmap(block, n);
}

void* platformLargePageRegion(size_t n) {
  // Twice the size, then the unaligned ends are given back.
  void* p = mmap(nullptr, 2 * n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + n - 1) & ~(uintptr_t(n) - 1);
  if (aligned > start) munmap(p, aligned - start);
  uintptr_t end = start + 2 * n;
  if (end > aligned + n) munmap(reinterpret_cast<void*>(aligned + n), end - (aligned + n));
  void* region = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(region, n, MADV_HUGEPAGE);
#endif
  return region;
}

void platformDiscardPages(void* block, size_t n) { madvise(block, n, MADV_DONTNEED); }

size_t platformCopyChecked(void* to, const void* from, size_t n) {
  if (n == 0) return 0;
  // The kernel copies between the two ranges of our own address space and
  // reports a fault on either side instead of raising a signal.
  struct iovec local = {to, n};
  struct iovec remote = {const_cast<void*>(from), n};
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (got >= 0) return static_cast<size_t>(got);
  if (errno == ENOSYS || errno == EPERM) {
    // Kernels that refuse the call: copy unchecked.
    memcpy(to, from, n);
    return n;
  }
  return 0;
}

}  // namespace orv
