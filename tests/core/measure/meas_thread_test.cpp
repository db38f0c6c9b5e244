#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "measure/meas_thread.h"
#include "measure/ptable_thread.h"
#include "support/waitable_dispatcher.h"

using namespace dravion;
using namespace std::chrono_literals;

namespace {

using test::WaitableDispatcher;

// Waits (without a fixed sleep) until the thread has run at least n cycles.
template <class Thread>
bool WaitForCycles(const Thread& t, uint64_t n) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (t.Cycles() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(MeasThread, PausedThreadPreparesButNeverMeasures) {
  WaitableDispatcher d;
  std::atomic<int> measured{0};
  int prepared = 0;
  TMeasThread t(d, [&](TMeasBlock&) {
    ++measured;
    return true;
  });
  t.PauseSleep = 1ms;
  t.OnPrepare = [&](TMeasBlock&, TMeasThread& th) {
    ++prepared;
    th.Paused = true;
  };
  EXPECT_TRUE(t.Paused);
  t.Start();
  EXPECT_TRUE(d.WaitUntil([&] { return prepared >= 5; }));
  t.Stop();
  EXPECT_EQ(measured, 0);
  EXPECT_EQ(static_cast<uint64_t>(prepared), t.Cycles());  // one prepare per cycle
}

TEST(MeasThread, RunningThreadHandsResultsAndFailures) {
  WaitableDispatcher d;
  std::atomic<int> attempts{0};
  std::atomic<bool> fail{false};
  TMeasThread t(d, [&](TMeasBlock& b) {
    ++attempts;
    if (fail) return false;
    b.status.level = static_cast<int16_t>(b.params.ifMHz);  // the prepared params travel with the block
    return true;
  });
  t.Attempts = 2;
  int results = 0, failures = 0, prepares = 0;
  int16_t lastLevel = 0;
  t.OnPrepare = [&](TMeasBlock& b, TMeasThread& th) {
    ++prepares;
    b.params.ifMHz = 1234;
    th.Paused = results >= 2 && failures >= 1;  // pause once both paths were seen
    if (results >= 2) fail = true;
  };
  t.OnResult = [&](const TMeasBlock& b) {
    ++results;
    lastLevel = b.status.level;
  };
  t.OnFailure = [&] { ++failures; };
  t.PauseSleep = 1ms;
  t.Start();
  EXPECT_TRUE(d.WaitUntil([&] { return failures >= 1 && prepares >= results + failures + 1; }));
  t.Stop();
  EXPECT_GE(results, 2);
  EXPECT_EQ(lastLevel, 1234);
  EXPECT_EQ(failures, 1);
  // Two successful measurements took one attempt each; the failure took both attempts.
  EXPECT_EQ(attempts, results + 2 * failures);
  EXPECT_GE(t.LastExchangeTime(), 0);
}

TEST(MeasThread, ExceptionsInACycleAreSwallowed) {
  WaitableDispatcher d;
  int prepares = 0;
  TMeasThread t(d, [](TMeasBlock&) -> bool { throw std::runtime_error("link"); });
  t.PauseSleep = 1ms;
  t.OnPrepare = [&](TMeasBlock&, TMeasThread& th) {
    ++prepares;
    th.Paused = false;
    if (prepares == 1) throw std::runtime_error("window");
  };
  t.Start();
  EXPECT_TRUE(d.WaitUntil([&] { return prepares >= 4; }));
  t.Stop();
}

namespace {

ChannelEntry Entry(const char* name, uint8_t type) {
  ChannelEntry e;
  e.SetName(name);
  e.serviceType = type;
  return e;
}

}  // namespace

TEST(PTableThread, RestartThenPollsUntilEntries) {
  WaitableDispatcher d;
  std::mutex m;
  std::vector<int> parts;
  int polls = 0;
  TPTableThread t(
      d,
      [&](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
        std::lock_guard<std::mutex> lock(m);
        parts.push_back(part);
        if (part == 1) {
          status = 9;  // cleared after the start request
          count = 9;
          return true;
        }
        ++polls;
        if (polls == 1) return false;  // a failed poll leaves status and count
        if (polls < 4) {
          status = 2;
          count = -1;
          return true;
        }
        entries = {Entry("ORT", 1), Entry("Radio", 2)};
        status = 0;
        count = 2;
        return true;
      },
      nullptr);
  t.IdleSleep = 1ms;
  t.RestartSleep = 1ms;
  std::vector<std::pair<int, int>> seen;
  ChannelTableView view;
  bool done = false;
  t.OnTable = [&](int status, int count, const std::vector<ChannelEntry>& entries) {
    seen.emplace_back(status, count);
    if (view.OnTable(status, count, entries)) {
      done = true;
      t.SetIdle(true);
    }
  };
  EXPECT_TRUE(t.Idle());
  t.Start();
  t.StartReading();
  EXPECT_TRUE(d.WaitUntil([&] { return done; }));
  t.Stop();
  EXPECT_TRUE(t.Idle());
  EXPECT_FALSE(t.RestartPending());
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(parts, (std::vector<int>{1, 2, 2, 2, 2}));
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {2, -1}, {2, -1}, {0, 2}}));
  EXPECT_EQ(view.count, 2);
  EXPECT_EQ(view.entries[1].Name(), "Radio");
  EXPECT_EQ(view.dots, "....");
}

TEST(PTableThread, StatusFourEndsAndPausedFlagHoldsPolling) {
  WaitableDispatcher d;
  std::atomic<bool> paused{true};
  std::atomic<int> reads{0};
  TPTableThread t(
      d,
      [&](int part, int& status, int& count, std::vector<ChannelEntry>&) {
        ++reads;
        if (part == 2) {
          status = 4;
          count = -1;
        }
        return true;
      },
      &paused);
  t.IdleSleep = 1ms;
  t.RestartSleep = 1ms;
  int calls = 0;
  t.OnTable = [&](int status, int, const std::vector<ChannelEntry>&) {
    ++calls;
    EXPECT_EQ(status, 4);
  };
  t.StartReading();
  t.Start();
  // While paused nothing is read; the thread keeps idling.
  ASSERT_TRUE(WaitForCycles(t, 5));
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(t.RestartPending());
  paused = false;
  EXPECT_TRUE(d.WaitUntil([&] { return calls == 1; }));
  t.Stop();
  EXPECT_TRUE(t.Idle());
  EXPECT_EQ(calls, 1);  // the thread went idle by itself on status 4
  EXPECT_EQ(reads, 2);
}
