// Dispatchers for thread tests.
//  - WaitableDispatcher runs each hook directly, on the worker's thread, under a lock, and
//    lets the test wait (without a fixed sleep) until a condition over what the hooks
//    counted holds.
//  - QueuedDispatcher queues the calls for the test's own thread, which plays the
//    interface thread: a worker's call runs only when the test serves the queue, so the
//    test can stop a worker while it waits there, as a window does.
//  - Watchdog ends the test program with a message when a step hangs (a deadlock fails
//    the test instead of blocking the run).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

class QueuedDispatcher : public Dispatcher {
 public:
  // Invoke as a blocking queued call: queued, then waits until the test served it.
  void Invoke(const std::function<void()>& fn) override {
    bool done = false;
    Post([&] {
      fn();
      std::lock_guard<std::mutex> lock(mutex_);
      done = true;
      changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done; });
  }
  void Post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
    ++posted_;
    changed_.notify_all();
  }
  // True once `count` calls have been queued in all; false after `limit`.
  bool WaitForPosted(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return posted_ >= count; });
  }
  // Runs the queued calls on the calling thread; returns how many ran.
  int Serve() {
    int served = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return served;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
      ++served;
    }
  }
  // Serves the queue until pred holds (checked between calls); false after `limit`.
  template <class Pred>
  bool ServeUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (Serve() == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
      }
    }
    return true;
  }
  int Posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  int posted_ = 0;
};

// Armed for the lifetime of the object: when it is not destroyed within `limit`, the
// program prints `what` and aborts.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds limit) : what_(std::move(what)) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, limit, [&] { return disarmed_; })) {
        std::fprintf(stderr, "watchdog: %s did not finish (deadlock?)\n", what_.c_str());
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace dravion::test
