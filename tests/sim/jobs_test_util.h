// Helpers of the meter-batch tests: a simulated meter on a pseudo-terminal with a link
// pointed at it, a recorder of status texts, and a dispatcher that runs its calls on an
// "interface" thread of its own while the caller waits, as the GUI does.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/dispatcher.h"
#include "link/comm_vx40.h"
#include "sim/sim_pty.h"

namespace dravion::jobs_test {

struct StatusRecorder : StatusTextSink {
  std::mutex mutex;
  std::vector<std::string> texts;
  void SetStatusText(const std::string& t) override {
    std::lock_guard<std::mutex> g(mutex);
    texts.push_back(t);
  }
  bool Saw(const std::string& t) {
    std::lock_guard<std::mutex> g(mutex);
    for (const auto& s : texts)
      if (s == t) return true;
    return false;
  }
};

struct SimMeterLink {
  explicit SimMeterLink(int variant = kVariantVX40) {
    meter = std::make_shared<sim::SimMeter>(variant);
    server = std::make_unique<sim::PtyServer>(meter);
    ok = server->Start();
    link.SetPortName(server->SlavePath());
    link.SetDeviceVariant(variant);
    link.SetResponseTimeout(300);
    link.Timeouts().probeTimeoutMs = 150;
    link.Timeouts().writeSatMs = 300;
    link.Timeouts().writeLnbMs = 300;
    link.AttachStatus(&status, nullptr, nullptr, nullptr, nullptr);
  }
  ~SimMeterLink() { link.AttachStatus(nullptr, nullptr, nullptr, nullptr, nullptr); }
  // Commands the meter received, in order.
  std::vector<uint8_t> Requests() const { return meter->RequestLog(); }

  bool ok = false;
  std::shared_ptr<sim::SimMeter> meter;
  std::unique_ptr<sim::PtyServer> server;
  TCommVX40 link;
  StatusRecorder status;
};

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
  void Post(std::function<void()> task) {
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
