// The list of open handles that sockets, files and pipes share: `close` and
// `netClose` close either, `netSessions` lists them, newest first.
#pragma once

#include <cstdio>

namespace orv {

struct IoHandle {
  int handle;          // socket or file descriptor
  int family;          // address family of a socket; 0 for files and pipes
  std::FILE* stream;   // buffered stream on a file or pipe; null for sockets
  IoHandle* next;
  bool writing;        // the stream's last operation was a write
};

// Registers a handle at the head of the list.
void ioHandleAdd(int handle, int family, std::FILE* stream = nullptr);
// Unlinks the first entry with the handle and closes it (its stream, or the
// descriptor itself); false when no entry has the handle.
bool ioHandleRemove(int handle);
bool ioHandleContains(int handle);
// Family of the first entry with the handle, or -1.
int ioHandleFamily(int handle);
// Stream of the first entry with the handle, or null.
std::FILE* ioHandleStream(int handle);
// Stream of the handle made ready for reading or writing: C streams need a
// flush or a positioning call when the direction changes. Null when none.
std::FILE* ioHandleStreamFor(int handle, bool write);
// Head of the list (newest first) for walking it.
const IoHandle* ioHandleFirst();
// Closes and forgets every handle (process end, test isolation).
void ioHandleCloseAll();

}  // namespace orv
