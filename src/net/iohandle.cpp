/*
 * Keeps open sockets, files and pipes in one singly linked list headed by gHandles, with new
 * entries pushed at the front. Lookups walk the list and act on the first entry whose handle
 * matches, and removal unlinks that entry and closes it. Each stream remembers its last direction,
 * so a caller switching between reading and writing gets the stream repositioned first.
 */
#include "net/iohandle.h"

#include "platform/descriptor.h"

namespace orv {

namespace {
IoHandle* gHandles = nullptr;

void closeEntry(IoHandle* h) {
  if (h->stream) std::fclose(h->stream);
  else platformCloseDescriptor(h->handle);
  delete h;
}

IoHandle* find(int handle) {
  for (IoHandle* h = gHandles; h; h = h->next)
    if (h->handle == handle) return h;
  return nullptr;
}
}  // namespace

void ioHandleAdd(int handle, int family, std::FILE* stream) {
  gHandles = new IoHandle{handle, family, stream, gHandles, false};
}

bool ioHandleRemove(int handle) {
  // Walking the address of each next pointer lets the head and inner entries be unlinked in the
  // same way.
  for (IoHandle** link = &gHandles; *link; link = &(*link)->next) {
    if ((*link)->handle != handle) continue;
    IoHandle* h = *link;
    *link = h->next;
    closeEntry(h);
    return true;
  }
  return false;
}

bool ioHandleContains(int handle) { return find(handle) != nullptr; }

int ioHandleFamily(int handle) {
  IoHandle* h = find(handle);
  return h ? h->family : -1;
}

std::FILE* ioHandleStream(int handle) {
  IoHandle* h = find(handle);
  return h ? h->stream : nullptr;
}

std::FILE* ioHandleStreamFor(int handle, bool write) {
  IoHandle* h = find(handle);
  if (!h || !h->stream) return nullptr;
  if (h->writing != write) {
    if (h->writing) std::fflush(h->stream);
    else std::fseek(h->stream, 0, SEEK_CUR);  // fails harmlessly on pipes
    h->writing = write;
  }
  return h->stream;
}

const IoHandle* ioHandleFirst() { return gHandles; }

void ioHandleCloseAll() {
  while (gHandles) {
    IoHandle* h = gHandles;
    gHandles = h->next;
    closeEntry(h);
  }
}

}  // namespace orv
