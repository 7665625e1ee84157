// Child processes: starting programs with an argument vector or through the
// shell, waiting for them, reaping them and killing them.
#pragma once
#include "platform/startup.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orv {

// Standard streams of a child: -1 keeps this process's stream.
struct SpawnOptions {
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  bool newSession = false;   // detached: its own session, no controlling terminal
  std::vector<int> closeInChild;  // inherited descriptors the child must not keep
  const std::vector<std::string>* environment = nullptr;  // "name=value" entries; null: this process's
  std::string workingDirectory;  // empty: this process's
};

// Starts argv[0] found through PATH with the arguments, without waiting.
// Descriptors this process keeps for itself are not inherited; pipes,
// semaphores and shared pages are. Returns the process id, or -1.
int platformSpawn(const std::vector<std::string>& argv, const SpawnOptions& options);
// Starts "/bin/sh -c command".
int platformSpawnShell(const std::string& command, const SpawnOptions& options);

// Waits for a child of ours; its exit status, 128 + signal number when a
// signal ended it, -1 when pid is not a child.
int platformWaitChild(int pid);
// True when the child has ended and was reaped now (no zombie left).
bool platformReapIfEnded(int pid);
// Kills a child of ours with SIGKILL and reaps it, waiting at most
// waitMillis; true when the signal was delivered.
bool platformKillChild(int pid, int waitMillis);
// Kills a process that is not our child, holding it by a process
// descriptor so a reused id is never hit; true when it was signalled.
bool platformKillProcess(int pid);
bool platformProcessAlive(int pid);

// Runs a command through "/bin/sh -c" and waits: its exit status (128 +
// signal when a signal ended it), -1 when the shell could not start.
int platformShellStatus(const std::string& command);

// Runs a shell command with its standard output on a pipe; calls `line` for
// every output line (line end removed) and returns the exit status, or -1
// when it could not start.
int platformShellReadLines(const std::string& command, void (*line)(void* ctx, const char* text, size_t n),
                           void* ctx);
// Runs a shell command with the bytes on its standard input; true when every
// byte was written (a command that stops reading early gives false).
bool platformShellWrite(const std::string& command, const char* bytes, size_t n, int* status);

// A descriptor that is open in this process.
bool platformDescriptorOpen(int fd);
// Ends of the same pipe as fd among the candidates (fd itself excluded).
std::vector<int> platformSamePipeEnds(int fd, const std::vector<int>& candidates);

// Environment: every "name=value" entry in order; set (an empty value
// removes the name). False for names that are empty or contain "=".
std::vector<std::string> platformEnvironment();
bool platformPutEnv(const std::string& name, const std::string& value);

// SIGPIPE off for the whole process: a closed pipe or socket gives EPIPE.
ORV_STARTUP void platformIgnoreBrokenPipes();

}  // namespace orv
