#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "spectrum/sweep.h"
#include "spectrum/sweep_worker.h"
#include "support/waitable_dispatcher.h"

using namespace dravion;
using namespace std::chrono_literals;

// The window's side of the sweep for the test: a live spectrum of 100 points at 5 MHz
// per point around 1550 MHz, merged by the real merge.
struct FakeWindow {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint16_t> live = std::vector<uint16_t>(kLiveSamples, 0);
  std::vector<uint16_t> hold = std::vector<uint16_t>(kLiveSamples, 0);
  int position = 0;
  int chunks = 0;
  std::vector<std::pair<int, int>> requests;
  bool paramsChanged = false;

  void Params(SweepCycleParams& p) {
    std::lock_guard l(m);
    p.position = position;
    p.spanMHz = 500;
    p.centreMHz = 1550;
    p.resolutionIndex = 1;
    p.fineMode = true;
    p.pointCount = LivePointCount(p.spanMHz, p.resolutionIndex);
    p.chunkLength = ChunkLength(p.pointCount, p.chunkLength, p.fineMode);
  }
  void Chunk(bool ok, const std::vector<uint16_t>& v) {
    std::lock_guard l(m);
    position = MergeChunk(live, hold, position, 100, v, ok, paramsChanged);
    ++chunks;
    cv.notify_all();
  }
};

TEST(SweepWorker, ChunksAdvanceAndWrap) {
  DirectDispatcher direct;
  FakeWindow w;
  int failEvery = 0;
  SweepWorker t(
      direct, [&](SweepCycleParams& p) { w.Params(p); },
      [&](bool ok, const std::vector<uint16_t>& v) { w.Chunk(ok, v); },
      [&](int start, int stop, std::vector<uint16_t>& values) {
        {
          std::lock_guard l(w.m);
          w.requests.emplace_back(start, stop);
        }
        if (++failEvery % 5 == 0) return false;  // a lost request: nothing merged, same position again
        for (int f = start; f < stop; f += 5) values.push_back(static_cast<uint16_t>(400 + f % 7));
        return true;
      });
  t.Resume();
  {
    std::unique_lock l(w.m);
    ASSERT_TRUE(w.cv.wait_for(l, std::chrono::seconds(10), [&] { return w.chunks >= 6; }));
  }
  t.Terminate();
  std::lock_guard l(w.m);
  // 30-point chunks of 5 MHz from 1300 MHz; the last one starts at point 90.
  ASSERT_GE(w.requests.size(), 6u);
  EXPECT_EQ(w.requests[0], std::make_pair(1300, 1450));
  EXPECT_EQ(w.requests[1], std::make_pair(1450, 1600));
  EXPECT_EQ(w.requests[2], std::make_pair(1600, 1750));
  EXPECT_EQ(w.requests[3], std::make_pair(1750, 1900));
  EXPECT_EQ(w.requests[4], std::make_pair(1300, 1450));  // wrapped after 100 points
  EXPECT_EQ(w.requests[5], std::make_pair(1300, 1450));  // the fifth request failed: same position
  EXPECT_NE(w.live[0], 0);
  EXPECT_NE(w.live[99], 0);
}

TEST(SweepWorker, PausedSleepsAndTerminatesPromptly) {
  DirectDispatcher direct;
  std::atomic<int> reads{0}, params{0};
  SweepWorker t(
      direct, [&](SweepCycleParams&) { ++params; }, [&](bool, const std::vector<uint16_t>&) {},
      [&](int, int, std::vector<uint16_t>&) {
        ++reads;
        return true;
      });
  t.pausedSleep = std::chrono::hours(1);
  t.SetPaused(true);
  t.Resume();
  while (params < 1) std::this_thread::yield();
  auto begin = std::chrono::steady_clock::now();
  t.Terminate();  // wakes the paused sleep
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(reads, 0);
}

TEST(SweepWorker, ExceptionInACycleIsSwallowed) {
  DirectDispatcher direct;
  std::atomic<int> calls{0};
  SweepWorker t(
      direct,
      [&](SweepCycleParams& p) {
        if (++calls == 1) throw std::runtime_error("first cycle fails");
        p.position = 0;
        p.spanMHz = 100;
        p.centreMHz = 1550;
        p.pointCount = 100;
      },
      [&](bool, const std::vector<uint16_t>&) {}, [&](int, int, std::vector<uint16_t>&) { return false; });
  t.Resume();
  while (calls < 3) std::this_thread::yield();
  t.Terminate();
  EXPECT_GE(t.CycleFaults(), 1u);
  EXPECT_EQ(t.LastCycleFault(), "first cycle fails");
  EXPECT_FALSE(t.Faulted());
}

// The window closing while the sweep waits for its parameter hook on the interface thread:
// Terminate there returns, and the queued hook never runs afterwards.
TEST(SweepWorker, TerminatedOnTheInterfaceThreadWhileItsHookWaitsThere) {
  test::QueuedDispatcher ui;
  std::atomic<int> hooks{0};
  auto t = std::make_unique<SweepWorker>(
      ui, [&](SweepCycleParams&) { ++hooks; }, [&](bool, const std::vector<uint16_t>&) { ++hooks; },
      [](int, int, std::vector<uint16_t>&) { return false; });
  t->Resume();
  ASSERT_TRUE(ui.WaitForPosted(1));
  {
    test::Watchdog watchdog("terminating the sweep", 20s);
    t->Terminate();
    t->Resume();  // a terminated sweep stays ended
    t.reset();
  }
  ui.Serve();
  EXPECT_EQ(hooks, 0);
}

// A cleared pause starts the next request at once, not after the paused sleep (an hour
// here).
TEST(SweepWorker, ClearedPauseRequestsTheNextChunkAtOnce) {
  DirectDispatcher direct;
  std::atomic<int> reads{0}, params{0};
  SweepWorker t(
      direct,
      [&](SweepCycleParams& p) {
        ++params;
        p.position = 0;
        p.spanMHz = 100;
        p.centreMHz = 1550;
        p.pointCount = 100;
      },
      [&](bool, const std::vector<uint16_t>&) {},
      [&](int, int, std::vector<uint16_t>&) {
        ++reads;
        return false;
      });
  t.pausedSleep = std::chrono::hours(1);
  t.SetPaused(true);
  t.Resume();
  while (params < 1) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);  // in its paused sleep
  EXPECT_EQ(reads, 0);
  const auto cleared = std::chrono::steady_clock::now();
  t.SetPaused(false);
  const auto deadline = cleared + 10s;
  while (reads < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(reads, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - cleared, 300ms);
  t.Terminate();
}
