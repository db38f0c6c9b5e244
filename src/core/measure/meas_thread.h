// The point-measurement worker: prepares through the window on every cycle, idles while
// paused and otherwise reads the measurement vector back to back, handing each result
// (or failure) to the window through the dispatcher.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/dispatcher.h"
#include "common/worker_thread.h"
#include "measure/meas_block.h"

namespace dravion {

class TMeasThread : public WorkerThread {
 public:
  // Runs on the interface thread; writes the parameters into the block and sets Paused.
  using PrepareHook = std::function<void(TMeasBlock& block, TMeasThread& thread)>;
  using ResultHook = std::function<void(const TMeasBlock& block)>;
  using FailureHook = std::function<void()>;
  // One ReadMeasVector (mode block.mode, count block.n) filling the block's status,
  // quality, ident and samples; wired to the link by the owner. The link's operation
  // already repeats the request up to its own attempts count.
  using MeasureHook = std::function<bool(TMeasBlock& block)>;

  TMeasThread(Dispatcher& dispatcher, MeasureHook measure);
  ~TMeasThread();
  TMeasThread(const TMeasThread&) = delete;
  TMeasThread& operator=(const TMeasThread&) = delete;

  // Hooks: set by the owner before Start; an empty hook is skipped.
  PrepareHook OnPrepare;
  ResultHook OnResult;
  FailureHook OnFailure;

  // Written by OnPrepare on every cycle; set at creation. Clearing it from outside ends a
  // paused sleep at once.
  PauseFlag Paused{*this, true};
  // Idle sleep between cycles while paused.
  std::chrono::milliseconds PauseSleep{500};
  // Calls of the measure hook per measurement. 1: the link's ReadMeasVector does the
  // retrying itself, so that a silent meter sees the link's attempts count of requests
  // per cycle, not that count squared.
  int Attempts = 1;

  // Starts the worker (named "MeasurementThread"): WorkerThread::Start.
  // Asks the worker to leave its loop at the end of the current cycle.
  void Terminate() { RequestStop(); }
  bool TerminateRequested() const { return StopRequested(); }
  // Waits for the worker to finish.
  void WaitFor() { Join(); }
  // Sets Paused, requests termination, releases a hook call waiting on the interface
  // thread and waits.
  void Stop();

  // The thread's block; touch it only inside the hooks or while the thread is stopped.
  TMeasBlock& Block() { return *block_; }
  // Wall-clock milliseconds of the last measurement, all attempts included.
  int64_t LastExchangeTime() const { return lastExchangeMs_.load(); }

  // Cycles run so far (for diagnostics and tests): WorkerThread::Cycles.

 private:
  void Body() override;
  void Cycle();

  MeasureHook measure_;
  std::unique_ptr<TMeasBlock> block_;
  std::unique_ptr<TMeasBlock> work_;
  std::atomic<int64_t> lastExchangeMs_{0};
};

}  // namespace dravion
