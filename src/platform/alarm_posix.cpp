#include "platform/alarm.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace orv {

namespace {
using Clock = std::chrono::steady_clock;

// Lives for the whole process (never destroyed: the thread may still wait).
struct AlarmState {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  Clock::time_point deadline;
  void (*fire)() = nullptr;
  bool threadStarted = false;
};

AlarmState& state() {
  static AlarmState* s = new AlarmState;
  return *s;
}

void alarmThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  AlarmState& s = state();
  std::unique_lock<std::mutex> g(s.lock);
  for (;;) {
    if (!s.armed) {
      s.changed.wait(g);
      continue;
    }
    if (Clock::now() < s.deadline) {
      s.changed.wait_until(g, s.deadline);
      continue;
    }
    // Fired under the lock: once cancel or start returns, the old alarm
    // cannot fire any more.
    s.armed = false;
    if (s.fire) s.fire();
  }
}
}  // namespace

bool platformAlarmStart(int64_t millis, void (*fire)()) {
  AlarmState& s = state();
  // Beyond a century the clock arithmetic could overflow; nobody waits that long.
  constexpr int64_t kMax = int64_t(100) * 366 * 86400 * 1000;
  if (millis < 0) millis = 0;
  if (millis > kMax) millis = kMax;
  std::lock_guard<std::mutex> g(s.lock);
  s.deadline = Clock::now() + std::chrono::milliseconds(millis);
  s.fire = fire;
  s.armed = true;
  if (!s.threadStarted) {
    try {
      std::thread(alarmThread).detach();
    } catch (const std::system_error&) {
      s.armed = false;
      return false;
    }
    s.threadStarted = true;
  }
  s.changed.notify_all();
  return true;
}

void platformAlarmCancel() {
  AlarmState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.armed = false;
  s.changed.notify_all();
}

}  // namespace orv
