// Inter-process communication: pipes, counting semaphores, shared pages and
// the private directory that holds values too long for a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orv {

// An anonymous pipe whose ends child processes inherit, with a stream on
// each end; the writing stream is unbuffered (every write reaches the pipe).
bool platformPipe(int fds[2], std::FILE* streams[2]);

// Semaphores: an inheritable counter (initial 0). Waiting takes one count;
// `interrupted` is asked while waiting and ends the wait when it says so.
int platformSemaphoreCreate();
// Adds n counts; false when the count would pass max.
bool platformSemaphoreRelease(int fd, uint64_t n, uint64_t max);
enum class WaitResult { Taken, Interrupted, Failed };
WaitResult platformSemaphoreWait(int fd, bool (*interrupted)());
// True when fd is a semaphore made for scripts (here or in a parent).
bool platformIsSemaphore(int fd);

// Shared pages: an inheritable, zero-filled page of SHARE_PAGE_SIZE bytes
// whose size is sealed. Map and unmap for one access.
constexpr size_t SHARE_PAGE_SIZE = 4096;
int platformShareCreate();
bool platformIsSharePage(int fd);  // a page made for scripts
unsigned char* platformShareMap(int fd);
void platformShareUnmap(unsigned char* page);

bool platformCloseHandle(int fd);

// The per-user private directory (created 0700, owner and no-symlink
// checked): "$XDG_RUNTIME_DIR/orvalis", else "/tmp/orvalis-<uid>".
bool platformPrivateDirectory(std::string& dir);
// Creates a new file there (exclusive, owner-only, no symlink) with the bytes.
bool platformWritePrivateFile(const std::string& name, const char* bytes, size_t n);
// Reads exactly n bytes of a private file; false when it is shorter or longer.
bool platformReadPrivateFile(const std::string& name, size_t n, std::string& out);
bool platformDeletePrivateFile(const std::string& name);

// A random version-4 UUID text (36 characters, lower case).
std::string platformRandomUuid();

}  // namespace orv
