#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <initializer_list>

namespace orv {

namespace {
struct Job {
  int (*fn)(void*);
  void* arg;
  int result;
};

void* trampoline(void* p) {
  Job* job = static_cast<Job*>(p);
  job->result = job->fn(job->arg);
  return nullptr;
}

// The large stack the calling thread switched to, while it runs there.
const char* gLargeStackLow = nullptr;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
Job* gSwitchedJob = nullptr;
ucontext_t gReturnContext;

void switchedEntry() { trampoline(gSwitchedJob); }

// Kept apart: getcontext returns twice in general, though never here (the
// context is only ever entered through makecontext's entry).
[[gnu::noinline]] bool captureContext(ucontext_t* ctx) { return getcontext(ctx) == 0; }

// The calling thread switches to a fresh mapping for the call: no second
// thread, no second malloc arena, signals stay where they are. False when
// the stack cannot be made.
bool runOnMappedStack(Job& job, size_t stackBytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  stackBytes = (stackBytes + page - 1) / page * page;
  const size_t total = stackBytes + page;  // a guard page below
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
  if (base == MAP_FAILED) return false;
  char* low = static_cast<char*>(base) + page;
  ucontext_t ctx;
  if (mprotect(base, page, PROT_NONE) != 0 || !captureContext(&ctx)) {
    munmap(base, total);
    return false;
  }
  ctx.uc_stack.ss_sp = low;
  ctx.uc_stack.ss_size = stackBytes;
  ctx.uc_link = &gReturnContext;
  makecontext(&ctx, switchedEntry, 0);
  gSwitchedJob = &job;
  gLargeStackLow = low;
  bool ok = swapcontext(&gReturnContext, &ctx) == 0;
  gLargeStackLow = nullptr;
  munmap(base, total);
  return ok;
}
#endif
}  // namespace

int runWithLargeStack(int (*fn)(void*), void* arg, size_t stackBytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Sanitizer builds keep the thread: their runtimes know its stack.
  if (!gLargeStackLow) {
    Job job{fn, arg, -1};
    if (runOnMappedStack(job, stackBytes)) return job.result;
  }
#endif
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  pthread_attr_setstacksize(&attr, stackBytes);
  Job job{fn, arg, -1};
  pthread_t th;
  int rc = pthread_create(&th, &attr, trampoline, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fn(arg);  // fall back to the current thread
  // Asynchronous signals go to the interpreter thread, where they interrupt
  // its blocking waits; this thread only waits for it.
  sigset_t async, saved;
  sigfillset(&async);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&async, s);
  pthread_sigmask(SIG_BLOCK, &async, &saved);
  pthread_join(th, nullptr);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return job.result;
}

const char* currentStackLow() {
  if (gLargeStackLow) return gLargeStackLow;
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
  }
  return static_cast<const char*>(addr);
}

}  // namespace orv
