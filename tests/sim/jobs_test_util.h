// Helpers of the meter-batch tests: the simulated meter with its link (sim_test_util.h),
// and a dispatcher that runs its calls on an "interface" thread of its own while the
// caller waits, as the GUI does.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/dispatcher.h"
#include "sim_test_util.h"

namespace dravion::jobs_test {

using sim::test::SimMeterLink;
using sim::test::StatusRecorder;

// Runs posted tasks and Invoke calls one after another on its own thread; Invoke waits
// for its call to finish.
class InterfaceThread : public Dispatcher {
 public:
  InterfaceThread() : thread_([this] { Loop(); }) {}
  ~InterfaceThread() override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_all();
  }
  void Invoke(const std::function<void()>& fn) override {
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    Post([&] {
      fn();
      std::lock_guard<std::mutex> g(doneMutex);
      done = true;
      doneCv.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
  }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace dravion::jobs_test
