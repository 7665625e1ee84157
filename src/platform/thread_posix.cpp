#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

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
}  // namespace

int runWithLargeStack(int (*fn)(void*), void* arg, size_t stackBytes) {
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
