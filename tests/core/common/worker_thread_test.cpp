// The worker base: stopping a worker that waits on the stopping (interface) thread, the
// guard around the body, the cycle loop, and the sleeps that a stop, a wake or a cleared
// pause ends.
#include "common/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/waitable_dispatcher.h"

using namespace dravion;
using namespace std::chrono_literals;
using test::QueuedDispatcher;
using test::WaitableDispatcher;
using test::Watchdog;

namespace {

// A worker whose body is given by the test.
class ScriptedWorker : public WorkerThread {
 public:
  ScriptedWorker(Dispatcher* dispatcher, std::function<void(ScriptedWorker&)> body)
      : WorkerThread(dispatcher, "ScriptedWorker"), body_(std::move(body)) {}
  ~ScriptedWorker() override { Stop(); }

  using WorkerThread::Delay;
  using WorkerThread::Interface;
  using WorkerThread::RunCycles;
  using WorkerThread::SleepFor;
  using WorkerThread::SleepUntil;
  using WorkerThread::SleepWhilePaused;

 private:
  void Body() override { body_(*this); }
  std::function<void(ScriptedWorker&)> body_;
};

// Waits (without a fixed sleep) until pred holds; false after 10 s.
template <class Pred>
bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

// The test's thread is the interface thread: it stops the worker without serving the
// worker's call. The stop must not wait for that call, and the call must never run later.
TEST(WorkerThread, StopOnTheInterfaceThreadReleasesAWorkerWaitingThere) {
  struct Case {
    const char* name;
    bool sleepFirst;  // the worker is about to call (asleep) rather than waiting in the call
  };
  for (const Case& c : {Case{"waiting in a call", false}, Case{"about to call", true}}) {
    SCOPED_TRACE(c.name);
    QueuedDispatcher ui;
    std::atomic<int> ran{0};
    std::atomic<bool> returned{false};
    {
      ScriptedWorker worker(&ui, [&](ScriptedWorker& w) {
        if (c.sleepFirst) w.SleepFor(1h);
        w.Interface().Invoke([&] { ++ran; });
        returned = true;
      });
      worker.Start();
      if (!c.sleepFirst) {
        ASSERT_TRUE(ui.WaitForPosted(1));
      }
      Watchdog watchdog(std::string("stopping a worker ") + c.name, 20s);
      worker.Stop();
      EXPECT_TRUE(worker.BodyDone());
      EXPECT_TRUE(returned);
    }
    ui.Serve();  // whatever was queued runs now, after the stop: it must do nothing
    EXPECT_EQ(ran, 0);
  }
}

TEST(WorkerThread, CallsServedOnTheInterfaceThreadRunThereAndCanStartAgain) {
  QueuedDispatcher ui;
  std::vector<std::thread::id> ranOn;
  std::atomic<int> bodies{0};
  ScriptedWorker worker(&ui, [&](ScriptedWorker& w) {
    ++bodies;
    for (int i = 0; i < 3 && !w.StopRequested(); ++i) w.Interface().Invoke([&] { ranOn.push_back(std::this_thread::get_id()); });
  });
  worker.Start();
  ASSERT_TRUE(ui.ServeUntil([&] { return worker.BodyDone(); }));
  worker.Join();
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  // Stopped and started again: the cancellation of the first run is gone.
  worker.Stop();
  worker.Start();
  ASSERT_TRUE(ui.ServeUntil([&] { return worker.BodyDone(); }));
  worker.Join();
  EXPECT_EQ(bodies, 2);
  EXPECT_EQ(ranOn.size(), 6u);
}

// An exception escaping the body ends the worker (never std::terminate) and is reported
// through OnFault on the interface thread, after AfterFault-style clean-up.
TEST(WorkerThread, AnExceptionEndsTheWorkerAndIsReported) {
  struct Case {
    const char* name;
    bool queued;  // the hook runs on a queued interface thread rather than on the worker
    std::function<void()> hook;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"std exception in a hook, direct", false, [] { throw std::runtime_error("window broke"); }, "window broke"},
      {"std exception in a hook, queued", true, [] { throw std::runtime_error("window broke"); }, "window broke"},
      {"other exception in a hook", true, [] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitableDispatcher direct;
    QueuedDispatcher ui;
    Dispatcher& dispatcher = c.queued ? static_cast<Dispatcher&>(ui) : direct;
    std::atomic<bool> afterHook{false};
    std::vector<std::string> reports;
    ScriptedWorker worker(&dispatcher, [&](ScriptedWorker& w) {
      w.Interface().Invoke(c.hook);
      afterHook = true;
    });
    worker.OnFault = [&](const std::string& what) { reports.push_back(what); };
    worker.Start();
    if (c.queued) {
      // The exception thrown on the interface thread reaches the worker, not the loop
      // serving the calls.
      ASSERT_TRUE(ui.ServeUntil([&] { return worker.BodyDone(); }));
    } else {
      ASSERT_TRUE(Eventually([&] { return worker.BodyDone(); }));
    }
    worker.Join();
    EXPECT_FALSE(afterHook);
    EXPECT_TRUE(worker.Faulted());
    EXPECT_EQ(worker.FaultText(), c.text);
    EXPECT_EQ(reports, std::vector<std::string>{c.text});
  }
}

TEST(WorkerThread, ACycleThatThrowsEndsOnlyThatCycle) {
  std::atomic<int> cycles{0};
  ScriptedWorker worker(nullptr, [&](ScriptedWorker& w) {
    w.RunCycles([&] {
      if (++cycles % 2 == 1) throw std::runtime_error("cycle " + std::to_string(cycles.load()));
      w.SleepFor(1ms);
    });
  });
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return worker.CycleFaults() >= 3; }));
  worker.Stop();
  EXPECT_FALSE(worker.Faulted());
  EXPECT_EQ(worker.Cycles(), static_cast<uint64_t>(cycles.load()));
  EXPECT_EQ(worker.CycleFaults(), static_cast<uint64_t>((cycles.load() + 1) / 2));
  EXPECT_EQ(worker.LastCycleFault().rfind("cycle ", 0), 0u);
}

// Each sleep ends early only for what it is meant to end for. The sleeps are an hour long:
// a sleep that ends within the test's limit was ended by the wake, not by its time.
TEST(WorkerThread, SleepsEndForStopWakeOrClearedPause) {
  enum class Ender { kStop, kWake, kUnpause };
  struct Case {
    const char* name;
    std::function<bool(ScriptedWorker&)> sleep;
    Ender ender;
  };
  const std::vector<Case> cases = {
      {"SleepFor, stop", [](ScriptedWorker& w) { return w.SleepFor(1h); }, Ender::kStop},
      {"SleepFor, wake", [](ScriptedWorker& w) { return w.SleepFor(1h); }, Ender::kWake},
      {"SleepWhilePaused, cleared pause", [](ScriptedWorker& w) { return w.SleepWhilePaused(1h); }, Ender::kUnpause},
      {"SleepWhilePaused, stop", [](ScriptedWorker& w) { return w.SleepWhilePaused(1h); }, Ender::kStop},
      {"Delay, stop", [](ScriptedWorker& w) { return w.Delay(1h); }, Ender::kStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> entered{0};
    std::atomic<int> result{-1};
    ScriptedWorker worker(nullptr, [&](ScriptedWorker& w) {
      ++entered;
      result = c.sleep(w) ? 1 : 0;
    });
    worker.SetPaused(true);
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return entered.load() == 1; }));
    // Keep waking until the sleep has ended: a wake that comes before the sleep began
    // does not end it, so one wake alone could be too early.
    const bool ended = Eventually([&] {
      switch (c.ender) {
        case Ender::kStop: worker.RequestStop(); break;
        case Ender::kWake: worker.Wake(); break;
        case Ender::kUnpause: worker.SetPaused(false); break;
      }
      return worker.BodyDone();
    });
    EXPECT_TRUE(ended);
    worker.Stop();
    EXPECT_EQ(result, 0);  // ended early
  }
}

TEST(WorkerThread, WakesDoNotShortenDelaysOrLaterSleeps) {
  std::atomic<int> stage{0};
  std::atomic<bool> quiet{false};
  std::atomic<bool> delayWhole{false}, sleepWhole{false};
  ScriptedWorker worker(nullptr, [&](ScriptedWorker& w) {
    stage = 1;
    delayWhole = w.Delay(300ms);  // woken repeatedly meanwhile
    stage = 2;
    while (!quiet) std::this_thread::yield();
    sleepWhole = w.SleepFor(20ms);  // every wake came before it began
    stage = 3;
  });
  worker.Start();
  while (stage.load() < 2) {
    worker.Wake();
    std::this_thread::sleep_for(1ms);
  }
  quiet = true;
  ASSERT_TRUE(Eventually([&] { return worker.BodyDone(); }));
  worker.Stop();
  EXPECT_TRUE(delayWhole);
  EXPECT_TRUE(sleepWhole);
  EXPECT_EQ(stage, 3);
}
