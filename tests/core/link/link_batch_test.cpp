// The interface thread's way to the link (TryLinkOperation, RunLinkOperationOrRefuse)
// while another thread holds LinkLock: it never waits on a batch, waits at most its
// patience for a single exchange, and a refused operation shows the busy warning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/comm_vx40.h"
#include "link/link_batch.h"
#include "link/link_observer.h"

namespace dravion {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Ends the test program when a test hangs: a deadlock must fail, not stall the run.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: the link deadlocked\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class RefusalRecorder : public LinkObserver {
 public:
  void OperationRefused(const std::string& caption, const std::string& text) override {
    std::lock_guard lock(mutex);
    refusals.emplace_back(caption, text);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> refusals;
};

// Another thread that holds LinkLock until told to let go, optionally with the link marked
// busy first as a long batch does.
class LockHolder {
 public:
  LockHolder(TCommVX40& link, bool markBusy) : link_(link) {
    auto held = holding_.get_future();
    thread_ = std::thread([this, markBusy] {
      std::optional<OperationBusyMark> busy;
      if (markBusy) busy.emplace(link_);
      std::unique_lock lock(link_.LinkLock());
      holding_.set_value();
      std::unique_lock wait(mutex_);
      cv_.wait(wait, [this] { return release_; });
    });
    held.wait();
  }
  ~LockHolder() {
    Release();
    thread_.join();
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    cv_.notify_all();
  }

 private:
  TCommVX40& link_;
  std::promise<void> holding_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool release_ = false;
  std::thread thread_;
};

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(LinkTryOperation, FreeLinkRunsTheOperationUnderTheLock) {
  TCommVX40 link;
  bool ran = false;
  bool lockedMeanwhile = false;
  EXPECT_EQ(TryLinkOperation(link, [&] {
              ran = true;
              // Another thread cannot take the lock while the operation runs.
              std::thread probe([&] {
                std::unique_lock lock(link.LinkLock(), std::try_to_lock);
                lockedMeanwhile = !lock.owns_lock();
              });
              probe.join();
              return true;
            }),
            LinkTry::kDone);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(lockedMeanwhile);
  EXPECT_EQ(TryLinkOperation(link, [] { return false; }), LinkTry::kFailed);
  EXPECT_EQ(TryLinkOperation(link, {}), LinkTry::kFailed);
  // The lock is free again afterwards.
  std::unique_lock lock(link.LinkLock(), std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

// A holder that is a batch (marked busy) refuses at once whatever the patience; a holder
// that is not refuses after the patience; nothing runs in either case.
TEST(LinkTryOperation, HeldLinkIsBusyWithoutWaitingOnABatch) {
  Watchdog watchdog(20s);
  struct Case {
    const char* name;
    bool markBusy;
    std::chrono::milliseconds patience;
    long long minMs, maxMs;
  };
  const Case cases[] = {
      {"batch, no patience", true, 0ms, 0, 100},
      {"batch, long patience", true, 5000ms, 0, 100},
      {"exchange, no patience", false, 0ms, 0, 100},
      {"exchange, short patience", false, 150ms, 140, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommVX40 link;
    LockHolder holder(link, c.markBusy);
    bool ran = false;
    const auto start = Clock::now();
    EXPECT_EQ(TryLinkOperation(link, [&] { return ran = true; }, c.patience), LinkTry::kBusy);
    const long long took = MsSince(start);
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_FALSE(ran);
  }
}

TEST(LinkTryOperation, WaitsForASingleExchangeToEnd) {
  Watchdog watchdog(20s);
  TCommVX40 link;
  auto holder = std::make_unique<LockHolder>(link, false);
  std::thread releaser([&] {
    std::this_thread::sleep_for(80ms);
    holder->Release();
  });
  bool ran = false;
  const auto start = Clock::now();
  EXPECT_EQ(TryLinkOperation(link, [&] { return ran = true; }, 5000ms), LinkTry::kDone);
  EXPECT_TRUE(ran);
  EXPECT_GE(MsSince(start), 60);
  EXPECT_LT(MsSince(start), 2000);
  releaser.join();
}

// A batch that marks the link busy while the interface thread waits for the lock ends
// the wait at once: it may hold the lock for long and wait for the interface thread.
TEST(LinkTryOperation, ABatchStartingDuringTheWaitEndsIt) {
  Watchdog watchdog(20s);
  TCommVX40 link;
  LockHolder holder(link, false);
  std::thread batch([&] {
    std::this_thread::sleep_for(60ms);
    link.SetOperationIdle(false);
  });
  const auto start = Clock::now();
  EXPECT_EQ(TryLinkOperation(link, [] { return true; }, 5000ms), LinkTry::kBusy);
  EXPECT_LT(MsSince(start), 1000);
  batch.join();
  link.SetOperationIdle(true);
}

// The deadlock the rule prevents: a job holds the link and waits for the interface thread,
// which meanwhile runs a command of its own. The command is refused with the busy warning
// at once, the interface thread answers the job, and both finish.
TEST(LinkTryOperation, InterfaceCommandDuringABatchIsRefusedAndTheBatchFinishes) {
  Watchdog watchdog(20s);
  TCommVX40 link;
  link.SetPortName("/nonexistent/dravion-meter");  // the batch's open fails at once
  auto recorder = std::make_shared<RefusalRecorder>();
  link.SetObserver(recorder);

  std::promise<void> jobWaits;
  std::promise<void> interfaceAnswered;
  std::atomic<bool> jobDone{false};
  std::thread job([&] {
    OperationBusyMark busy(link);
    LinkBatch batch(link);
    jobWaits.set_value();
    interfaceAnswered.get_future().wait();  // the job's progress call to the interface thread
    batch.Release();
    busy.End();
    jobDone = true;
  });
  jobWaits.get_future().wait();

  bool ran = false;
  const auto start = Clock::now();
  EXPECT_EQ(RunLinkOperationOrRefuse(link, [&] { return ran = true; }), LinkTry::kBusy);
  EXPECT_LT(MsSince(start), 200);
  EXPECT_FALSE(ran);
  {
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->refusals.size(), 1u);
    EXPECT_EQ(recorder->refusals[0].first, "Предупреждение");
    EXPECT_EQ(recorder->refusals[0].second, "Предыдущая операция не завершена. Идет обмен данными....");
  }
  interfaceAnswered.set_value();
  job.join();
  EXPECT_TRUE(jobDone);

  // Once the job is over the same operation runs, and nothing more is refused.
  EXPECT_EQ(RunLinkOperationOrRefuse(link, [&] { return ran = true; }), LinkTry::kDone);
  EXPECT_TRUE(ran);
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->refusals.size(), 1u);
  link.SetObserver(nullptr);
}

// An exchange that keeps the lock past the wait is refused with the same warning as a
// batch: the user always learns why nothing happened.
TEST(LinkTryOperation, RefusalIsShownWhetherOrNotTheHolderMarkedTheLinkBusy) {
  Watchdog watchdog(20s);
  for (const bool markBusy : {true, false}) {
    SCOPED_TRACE(markBusy ? "batch" : "long exchange");
    TCommVX40 link;
    auto recorder = std::make_shared<RefusalRecorder>();
    link.SetObserver(recorder);
    {
      LockHolder holder(link, markBusy);
      bool ran = false;
      EXPECT_EQ(RunLinkOperationOrRefuse(link, [&] { return ran = true; }, 50ms), LinkTry::kBusy);
      EXPECT_FALSE(ran);
    }
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->refusals.size(), 1u);
    EXPECT_EQ(recorder->refusals[0].first, "Предупреждение");
    EXPECT_EQ(recorder->refusals[0].second, "Предыдущая операция не завершена. Идет обмен данными....");
    link.SetObserver(nullptr);
  }
}

}  // namespace
}  // namespace dravion
