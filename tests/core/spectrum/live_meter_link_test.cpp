// The live analyser's meter over the link: calls on the interface thread never wait on a
// batch that holds the link (they send nothing and report busy, without a failure
// message), calls on the sweep worker wait for the link as before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/comm_vx40.h"
#include "link/link_batch.h"
#include "link/link_observer.h"
#include "spectrum/live_meter.h"

namespace dravion {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class StatusRecorder : public LinkObserver {
 public:
  void StatusText(const std::string& text) override {
    std::lock_guard lock(mutex);
    texts.push_back(text);
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return texts.size();
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

// A directory job's shape: marks the link busy, holds LinkLock and waits for the
// interface thread until Answer().
class BatchWaitingForInterface {
 public:
  explicit BatchWaitingForInterface(TCommVX40& link) : link_(link) {
    auto holding = holding_.get_future();
    thread_ = std::thread([this] {
      OperationBusyMark busy(link_);
      std::unique_lock lock(link_.LinkLock());
      holding_.set_value();
      answered_.get_future().wait();
    });
    holding.wait();
  }
  ~BatchWaitingForInterface() {
    Answer();
    thread_.join();
  }
  void Answer() {
    if (!answeredSet_.exchange(true)) answered_.set_value();
  }

 private:
  TCommVX40& link_;
  std::promise<void> holding_;
  std::promise<void> answered_;
  std::atomic<bool> answeredSet_{false};
  std::thread thread_;
};

class LiveMeterLink : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortName("/nonexistent/dravion-meter");
    link.SetResponseTimeout(50);
    link.SetObserver(status);
  }
  void TearDown() override { link.SetObserver(nullptr); }

  TCommVX40 link;
  std::shared_ptr<StatusRecorder> status = std::make_shared<StatusRecorder>();
};

// Every command the engine sends from the interface thread, while a batch holds the link.
TEST_F(LiveMeterLink, InterfaceThreadCallsAreBusyAtOnceWhileABatchHoldsTheLink) {
  LinkLiveMeter meter(link);
  meter.SetInterfaceThread(std::this_thread::get_id());
  BatchWaitingForInterface batch(link);
  const size_t textsBefore = status->Count();
  struct Call {
    const char* name;
    std::function<bool()> run;
  };
  Presets presets;
  LnbProfile profile;
  const Call calls[] = {
      {"OpenMeter", [&] { return meter.OpenMeter(); }},
      {"ReadPresets", [&] { return meter.ReadPresets(presets); }},
      {"ReadLnbRecord", [&] { return meter.ReadLnbRecord(0, profile); }},
      {"SetMeasParams", [&] { return meter.SetMeasParams(MeasParams{}); }},
      {"SetSpectrumMode", [&] { return meter.SetSpectrumMode({0, 5, 1}); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    EXPECT_FALSE(c.run());
    EXPECT_LT(MsSince(start), 200);
    EXPECT_EQ(meter.LastInterfaceTry(), LinkTry::kBusy);
  }
  // Nothing was sent, so no failure message reached the status line.
  EXPECT_EQ(status->Count(), textsBefore);
  EXPECT_FALSE(link.LinkIsOpen());
}

// Once the link is free the same call is sent (and fails on this link without a meter):
// a failure is told apart from busy.
TEST_F(LiveMeterLink, FreeLinkSendsTheCommand) {
  LinkLiveMeter meter(link);
  meter.SetInterfaceThread(std::this_thread::get_id());
  const size_t textsBefore = status->Count();
  EXPECT_FALSE(meter.SetSpectrumMode({0, 5, 1}));
  EXPECT_EQ(meter.LastInterfaceTry(), LinkTry::kFailed);
  EXPECT_GT(status->Count(), textsBefore);  // a real failure is told on the status line
}

// The sweep worker's chunk read is not the interface thread's: it waits for the link as
// any worker does, and runs once the holder lets go.
TEST_F(LiveMeterLink, WorkerCallsWaitForTheLink) {
  LinkLiveMeter meter(link);
  meter.SetInterfaceThread(std::this_thread::get_id());
  std::promise<void> ready;
  std::atomic<long long> waited{-1};
  std::unique_lock held(link.LinkLock());
  std::thread worker([&] {
    ready.set_value();
    const auto start = Clock::now();
    std::vector<uint16_t> values;
    meter.ReadSpectrumSweep(950, 1450, values);
    waited = MsSince(start);
  });
  ready.get_future().wait();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(waited.load(), -1);  // still waiting for the lock
  held.unlock();
  worker.join();
  EXPECT_GE(waited.load(), 90);
  EXPECT_EQ(meter.LastInterfaceTry(), LinkTry::kDone);  // no interface-thread call was made
}

}  // namespace
}  // namespace dravion
