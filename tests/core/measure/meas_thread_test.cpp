#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/meas_thread.h"
#include "measure/channel_table_poller.h"
#include "support/waitable_dispatcher.h"

using namespace dravion;
using namespace std::chrono_literals;

namespace {

using test::QueuedDispatcher;
using test::WaitableDispatcher;
using test::Watchdog;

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
  // Each swallowed exception is counted, and the thread never ended by a fault.
  EXPECT_GE(t.CycleFaults(), 3u);
  EXPECT_FALSE(t.Faulted());
}

namespace {

ChannelEntry Entry(const char* name, uint8_t type) {
  ChannelEntry e;
  e.SetName(name);
  e.serviceType = type;
  return e;
}

}  // namespace

TEST(ChannelTablePoller, RestartThenPollsUntilEntries) {
  WaitableDispatcher d;
  std::mutex m;
  std::vector<int> parts;
  int polls = 0;
  ChannelTablePoller t(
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

TEST(ChannelTablePoller, StatusFourEndsAndPausedFlagHoldsPolling) {
  WaitableDispatcher d;
  std::atomic<bool> paused{true};
  std::atomic<int> reads{0};
  ChannelTablePoller t(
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

// The measurement thread and the channel-table poller destroyed on the interface thread
// while their hook call waits there (the window closing during a cycle): the destructor
// returns, and the queued call never runs afterwards.
TEST(WorkerDestroy, MeasurementWorkersDestroyedWhileTheirHookWaitsOnTheInterfaceThread) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<WorkerThread>(Dispatcher&, std::atomic<int>& hooks)> make;
  };
  const std::vector<Case> cases = {
      {"measurement thread",
       [](Dispatcher& ui, std::atomic<int>& hooks) -> std::unique_ptr<WorkerThread> {
         auto t = std::make_unique<TMeasThread>(ui, [](TMeasBlock&) { return true; });
         t->OnPrepare = [&hooks](TMeasBlock&, TMeasThread&) { ++hooks; };
         t->Start();
         return t;
       }},
      {"channel-table poller",
       [](Dispatcher& ui, std::atomic<int>& hooks) -> std::unique_ptr<WorkerThread> {
         auto t = std::make_unique<ChannelTablePoller>(
             ui, [](int, int& status, int& count, std::vector<ChannelEntry>&) {
               status = 2;
               count = -1;
               return true;
             },
             nullptr);
         t->RestartSleep = 1ms;
         t->OnTable = [&hooks](int, int, const std::vector<ChannelEntry>&) { ++hooks; };
         t->StartReading();
         t->Start();
         return t;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueuedDispatcher ui;
    std::atomic<int> hooks{0};
    std::unique_ptr<WorkerThread> worker = c.make(ui, hooks);
    ASSERT_TRUE(ui.WaitForPosted(1));
    {
      Watchdog watchdog(std::string("destroying the ") + c.name, 20s);
      worker.reset();
    }
    ui.Serve();
    EXPECT_EQ(hooks, 0);
  }
}

// A cleared pause (or a new reading of an idle poller) takes effect at once, not after the
// idle sleep: the sleeps here are an hour long, and the resumed work must start well
// within a fraction of a second.
TEST(WorkerResume, ClearedPauseWakesTheMeasurementWorkersAtOnce) {
  constexpr auto kPrompt = 300ms;
  {
    SCOPED_TRACE("measurement thread");
    WaitableDispatcher d;
    std::atomic<int> measured{0};
    int prepares = 0;
    TMeasThread t(d, [&](TMeasBlock&) {
      ++measured;
      return true;
    });
    t.PauseSleep = 1h;
    t.OnPrepare = [&](TMeasBlock&, TMeasThread&) { ++prepares; };
    t.Start();
    ASSERT_TRUE(d.WaitUntil([&] { return prepares >= 1; }));
    std::this_thread::sleep_for(20ms);  // let it settle into its paused sleep
    EXPECT_EQ(measured, 0);
    const auto cleared = std::chrono::steady_clock::now();
    t.Paused = false;
    ASSERT_TRUE(d.WaitUntil([&] { return measured >= 1; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - cleared, kPrompt);
    t.Stop();
  }
  for (const bool externalPause : {false, true}) {
    SCOPED_TRACE(externalPause ? "poller, window pause cleared" : "poller, idle, new reading");
    WaitableDispatcher d;
    std::atomic<bool> paused{externalPause};
    std::atomic<int> reads{0};
    ChannelTablePoller t(
        d,
        [&](int, int& status, int& count, std::vector<ChannelEntry>&) {
          ++reads;
          status = 4;
          count = -1;
          return true;
        },
        &paused);
    t.IdleSleep = 1h;
    t.RestartSleep = 1ms;
    if (externalPause) t.StartReading();  // asked to read, but the window is paused
    t.Start();
    std::this_thread::sleep_for(20ms);  // let it settle into its idle sleep
    EXPECT_EQ(reads, 0);
    const auto cleared = std::chrono::steady_clock::now();
    if (externalPause) {
      paused = false;
      t.Wake();
    } else {
      t.StartReading();
    }
    ASSERT_TRUE(WaitForCycles(t, 1));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reads < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(reads, 2);  // the start of the reading and the first poll
    EXPECT_LT(std::chrono::steady_clock::now() - cleared, kPrompt);
    t.Stop();
  }
}
