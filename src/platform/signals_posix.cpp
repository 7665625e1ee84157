#include "platform/signals.h"

#include <signal.h>

namespace orv {

bool platformSetSignalHandler(int sig, SignalFn fn) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking wait returns with EINTR so that Ctrl-C reaches it.
  sa.sa_flags = 0;
  return sigaction(sig, &sa, nullptr) == 0;
}

bool platformIgnoreSignal(int sig) { return signal(sig, SIG_IGN) != SIG_ERR; }
bool platformDefaultSignal(int sig) { return signal(sig, SIG_DFL) != SIG_ERR; }

}  // namespace orv
