// Processes, pipes, semaphores, shared pages, the environment and single
// keys. Children are started with posix_spawn; only the kinds of descriptor
// meant for them (pipes, semaphores, shared pages) are inherited.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orv::platform {

// Ignores SIGPIPE: a reader that went away gives EPIPE, never kills us.
void ignoreBrokenPipes();

// Runs a command through /bin/sh -c and waits: its exit status, 128 + signal
// for a death by signal, -1 when it could not start.
int runShellCommand(const std::string& command);
// Starts a program with arguments (searched on PATH) and waits for it;
// false when it could not start.
bool runAndWait(const std::vector<std::string>& argv);
// A shell command's standard output (a pipe read to its end); false when it
// could not start.
bool shellOutput(const std::string& command, std::string& out);
// Feeds bytes to a shell command's standard input; false when it could not
// start or did not take every byte.
bool shellInput(const std::string& command, const char* bytes, size_t n);

// Starts a program without waiting; in and out redirect standard input and
// output/error when not -1 (0 keeps ours). detached starts a new session.
// The child is remembered and reaped at safe points. Its pid, or -1.
int spawnProcess(const std::vector<std::string>& argv, int in, int out, bool detached);
// Reaps the remembered children that have ended (never waitpid(-1)).
void reapChildren();
// Kills a process (SIGKILL), reaping it when it is our child; false when
// nothing was signalled. pid must be positive.
bool killProcess(int pid);

// A pipe whose ends are inheritable, each with a stream (the write end
// unbuffered); false on failure.
bool makePipe(int fds[2], std::FILE* streams[2]);

// Counting semaphores (inheritable eventfds).
int semaphoreCreate();                      // -1 on failure
bool isSemaphore(int fd);                   // an eventfd of this process
bool semaphoreRelease(int fd, int64_t n);
// Waits for one count; false when the wait failed or was interrupted
// (interrupted() returning true ends it).
bool semaphoreWait(int fd, bool (*interrupted)());
bool semaphoreClose(int fd);

// Shared pages: an inheritable memory file of PAGE bytes.
constexpr size_t SHARED_PAGE_SIZE = 4096;
int sharedPageCreate();                     // -1 on failure
bool isSharedPage(int fd);
bool sharedPageRead(int fd, unsigned char page[SHARED_PAGE_SIZE]);
bool sharedPageWrite(int fd, const unsigned char page[SHARED_PAGE_SIZE]);

// The private per-user directory for internal files (created 0700, owner
// and no-symlink checked); false when it cannot be had.
bool privateDirectory(std::string& path);
// Creates a new file readable by the owner only (O_EXCL|O_NOFOLLOW, 0600)
// holding the bytes; false on failure.
bool writePrivateFile(const std::string& path, const char* bytes, size_t n);

// The environment.
std::vector<std::pair<std::string, std::string>> environmentList();
bool environmentGet(const std::string& name, std::string& value);
bool environmentSet(const std::string& name, const std::string& value);  // empty value removes

// One key from the console without echo (one byte of standard input when it
// is not a terminal); -1 at the end.
int readKey();

// The user id (for private paths).
unsigned userId();

}  // namespace orv::platform
