// SweepWorker: the worker thread of a live analyser window. Each cycle it asks the window
// (on the interface thread, through the dispatcher) for the sweep parameters, requests
// one chunk of the sweep from the meter and hands the values back to the window, which
// merges them into the live spectrum.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/dispatcher.h"
#include "common/worker_thread.h"

namespace dravion {

// What the window hands the thread each cycle (its OnSweepParams hook fills it).
struct SweepCycleParams {
  int position = -1;      // sweep position; -1: not sweeping
  int spanMHz = 0;
  int centreMHz = 0;
  int pointCount = 0;
  int resolutionIndex = 0;
  bool fineMode = false;
  int chunkLength = 175;  // the thread's current chunk length, updated by the hook
  int ifLowMHz = 950;
  int ifHighMHz = 2150;
  // What the worker sends before the chunk's request (its SendHook does): a front-end
  // block (kept by the owner) and a sweep mode that are pending. The interface thread
  // never waits for the meter's answer, so these go out on the worker.
  bool sendFrontEnd = false;
  bool sendMode = false;
  std::array<uint8_t, 3> mode{};
};

class SweepWorker : public WorkerThread {
 public:
  // Runs on the interface thread: fills the parameters and sends a pending sweep mode.
  using ParamsHook = std::function<void(SweepCycleParams&)>;
  // Runs on the interface thread: merges a chunk (success flag and the values).
  using ChunkHook = std::function<void(bool ok, const std::vector<uint16_t>& values)>;
  // Runs on the worker: one ReadSpectrumSweep (start, stop) with its retries.
  using ReadHook = std::function<bool(int startMHz, int stopMHz, std::vector<uint16_t>& values)>;
  // Runs on the worker before the request: sends what the cycle's parameters carry
  // (sendFrontEnd, sendMode). false: the meter did not take it, the request is not sent
  // and the chunk hook gets a failed chunk.
  using SendHook = std::function<bool(const SweepCycleParams&)>;

  SweepWorker(Dispatcher& dispatcher, ParamsHook onSweepParams, ChunkHook onSweepChunk, ReadHook readSweep,
              SendHook sendPending = {});
  ~SweepWorker();
  SweepWorker(const SweepWorker&) = delete;
  SweepWorker& operator=(const SweepWorker&) = delete;

  // The thread is created suspended; Resume starts (or continues) it. After Terminate it
  // does nothing.
  void Resume();
  // SetPaused (WorkerThread): a cleared pause starts the next cycle at once.
  bool Paused() const { return IsPaused(); }
  // Tells the thread to end, releases a hook call waiting on the interface thread and
  // waits for it. Must not be called from inside a hook.
  void Terminate();

  // Sleep per cycle while paused.
  std::chrono::milliseconds pausedSleep{500};
  // Completed cycles (a request sent or a paused sleep), for tests and statistics:
  // WorkerThread::Cycles.

 private:
  void Body() override;
  void Cycle();

  ParamsHook onSweepParams_;
  ChunkHook onSweepChunk_;
  ReadHook readSweep_;
  SendHook sendPending_;
  std::mutex mutex_;  // guards started_ and terminated_
  bool started_ = false;
  bool terminated_ = false;
  SweepCycleParams params_;
  std::vector<uint16_t> values_;
};

}  // namespace dravion
