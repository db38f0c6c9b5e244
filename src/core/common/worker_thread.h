// The base of every worker thread of the program (the measurement thread, the sweep, the
// channel-table poller, the directory jobs): one std::thread with a stop request, sleeps
// that a stop, a Wake() or a cleared pause ends at once, a guard that turns an exception
// escaping the worker into a reported fault, and a stop that releases a worker waiting on
// the interface thread before it is joined.
//
// Threading rules:
//  - A worker reaches the interface thread only through Interface() (the owner's
//    dispatcher behind a per-worker cancellation); worker code never touches widgets.
//  - Stop() may be called on the interface thread while the worker waits there: it cancels
//    the worker's dispatcher first, so the waiting Invoke returns and the join ends.
//  - Stop() must not be called from inside a call the worker is waiting for (that call
//    is the one the worker waits on).
//  - A derived class calls Stop() in its own destructor: the worker runs the derived
//    Body(), which must not outlive the derived members.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/dispatcher.h"

namespace dravion {

// A dispatcher of one worker: calls go to the owner's dispatcher, and Cancel() releases a
// worker waiting for its call at once. A call that has not started when the dispatcher is
// cancelled never runs; one that is running is waited for. A call the target dispatcher
// runs on the worker itself (a direct or serial dispatcher) cannot wait for anyone and
// runs as before. An exception thrown by the call reaches the worker.
class CancellableDispatcher : public Dispatcher {
 public:
  explicit CancellableDispatcher(Dispatcher& target);
  ~CancellableDispatcher() override;
  CancellableDispatcher(const CancellableDispatcher&) = delete;
  CancellableDispatcher& operator=(const CancellableDispatcher&) = delete;

  void Invoke(const std::function<void()>& fn) override;
  // Releases every waiting Invoke; later calls return at once without running.
  void Cancel();
  // Usable again (for a worker that is started anew).
  void Reset();
  bool Cancelled() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
  };
  Dispatcher& target_;
  std::shared_ptr<State> state_;
};

class WorkerThread {
 public:
  // `dispatcher` is the owner's way to the interface thread; null: calls run directly on
  // the worker. `name` is the thread's name (the kernel keeps 15 characters).
  WorkerThread(Dispatcher* dispatcher, std::string name);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the worker; does nothing while a started worker has not been joined. A worker
  // joined before may be started again: its stop request and cancellation are cleared.
  void Start();
  // Asks the worker to end: sleeps end at once; the body sees StopRequested().
  void RequestStop();
  // Requests the stop, cancels the worker's dispatcher and joins. Safe on the interface
  // thread while the worker waits there; a call from the worker itself does not join.
  void Stop();
  // Waits for the worker without asking it to stop and without releasing its dispatcher
  // calls (for a body that ends by itself, with a dispatcher that does not need this thread).
  void Join();

  bool StopRequested() const { return stop_.load(); }
  // A thread was started and has not been joined.
  bool Started() const { return thread_.joinable(); }
  // The body has returned (normally or with an exception).
  bool BodyDone() const { return bodyDone_.load(); }

  // Ends a SleepFor in progress and makes SleepUntil check its condition again.
  void Wake();
  // Pausing: setting it wakes the worker, so a cleared pause takes effect at once.
  void SetPaused(bool paused);
  bool IsPaused() const { return paused_.load(); }

  // ---- faults ----
  // Set when an exception escaped the body: the worker ended there.
  bool Faulted() const;
  std::string FaultText() const;
  // Exceptions that ended a cycle of RunCycles (the loop went on); the last one's text.
  uint64_t CycleFaults() const { return cycleFaults_.load(); }
  std::string LastCycleFault() const;
  // Called on the interface thread (through the dispatcher) with the text of a fault that
  // ended the worker. Set before Start.
  std::function<void(const std::string& what)> OnFault;

  // Cycles run by RunCycles so far (for diagnostics and tests).
  uint64_t Cycles() const { return cycles_.load(); }

 protected:
  // The worker's work; runs on the worker thread under the exception guard.
  virtual void Body() = 0;
  // Runs on the worker after the body ended with an exception (the fault is recorded
  // already), before OnFault is reported: the place to leave a consistent failed state.
  virtual void AfterFault() {}

  // The worker's way to the interface thread.
  Dispatcher& Interface() { return dispatcher_; }

  // Sleeps `d`; false when a stop request or a Wake() ended it early.
  bool SleepFor(std::chrono::milliseconds d);
  // Sleeps up to `d` until `done` holds (checked first and after every Wake()); false when
  // `done` or a stop request ended it early. `done` runs under the worker's sleep lock.
  bool SleepUntil(std::chrono::milliseconds d, const std::function<bool()>& done);
  // Sleeps `d`; only a stop request ends it early (a delay the meter needs).
  bool Delay(std::chrono::milliseconds d) {
    return SleepUntil(d, [] { return false; });
  }
  // Sleeps up to `d` while paused; false when the pause was cleared or a stop requested.
  bool SleepWhilePaused(std::chrono::milliseconds d) {
    return SleepUntil(d, [this] { return !paused_.load(); });
  }
  // Runs `cycle` until a stop is requested, counting cycles; an exception ends only the
  // cycle it was thrown in (it is counted and kept in LastCycleFault).
  void RunCycles(const std::function<void()>& cycle);

 private:
  void Main();
  void RecordFault(std::string text);

  DirectDispatcher direct_;
  CancellableDispatcher dispatcher_;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> bodyDone_{false};
  std::atomic<uint64_t> cycles_{0};
  std::atomic<uint64_t> cycleFaults_{0};
  mutable std::mutex mutex_;  // guards the sleeps' wake-ups and the fault texts
  std::condition_variable wake_;
  uint64_t wakes_ = 0;
  bool faulted_ = false;
  std::string faultText_;
  std::string lastCycleFault_;
  std::thread thread_;
};

// A pause flag that reads and assigns like a bool and wakes its worker when set, for
// workers whose owners write the flag directly.
class PauseFlag {
 public:
  PauseFlag(WorkerThread& worker, bool paused) : worker_(worker) { worker_.SetPaused(paused); }
  PauseFlag(const PauseFlag&) = delete;
  PauseFlag& operator=(bool paused) {
    worker_.SetPaused(paused);
    return *this;
  }
  PauseFlag& operator=(const PauseFlag&) = delete;
  operator bool() const { return worker_.IsPaused(); }

 private:
  WorkerThread& worker_;
};

}  // namespace dravion
