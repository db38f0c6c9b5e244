// A dispatcher for thread tests: it runs each hook directly, on the worker's thread, under
// a lock, and lets the test wait (without a fixed sleep) until a condition over what the
// hooks counted holds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "common/dispatcher.h"

namespace dravion::test {

class WaitableDispatcher : public Dispatcher {
 public:
  // The hook runs under the lock, so the test reads its counters safely in WaitUntil.
  void Invoke(const std::function<void()>& fn) override {
    std::lock_guard<std::mutex> lock(mutex);
    fn();
    changed.notify_all();
  }
  // True once pred holds (checked under the lock after each hook); false after `limit`.
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, pred);
  }
  std::mutex mutex;
  std::condition_variable changed;
};

}  // namespace dravion::test
