/*
 * Runs a sweep on its own thread. Each cycle fetches the parameters through the dispatcher, reads
 * one chunk between the start and stop that SweepRequest derives, and hands the values back
 * through the dispatcher. Resume creates the thread once, and SetPaused turns cycles into timed
 * waits on a condition variable. Terminate sets the flag that ends the loop and wakes that wait.
 */
#include "spectrum/sweep_thread.h"

#include "spectrum/sweep.h"

namespace dravion {

TTHSPMeas::TTHSPMeas(Dispatcher& dispatcher, ParamsHook onSweepParams, ChunkHook onSweepChunk, ReadHook readSweep)
    : dispatcher_(dispatcher),
      onSweepParams_(std::move(onSweepParams)),
      onSweepChunk_(std::move(onSweepChunk)),
      readSweep_(std::move(readSweep)) {
  values_.reserve(10240);
}

TTHSPMeas::~TTHSPMeas() { Terminate(); }

void TTHSPMeas::Resume() {
  std::lock_guard lock(mutex_);
  if (terminated_) return;
  if (!started_) {
    started_ = true;
    thread_ = std::thread([this] { Run(); });
  }
}

void TTHSPMeas::SetPaused(bool paused) {
  paused_ = paused;
  wake_.notify_all();
}

void TTHSPMeas::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself, so a Terminate called on the sweep thread only sets the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TTHSPMeas::Run() {
  while (!terminated_) {
    try {
      Cycle();
    } catch (...) {
      // One failed cycle must not end the sweep: the next cycle starts afresh.
    }
    ++cycles_;
  }
}

void TTHSPMeas::Cycle() {
  dispatcher_.Invoke([this] { onSweepParams_(params_); });
  if (terminated_) return;
  if (paused_) {
    std::unique_lock lock(mutex_);
    // The predicate ends the wait early on Terminate or SetPaused(false); otherwise the cycle
    // returns after pausedSleep.
    wake_.wait_for(lock, pausedSleep, [this] { return terminated_.load() || !paused_.load(); });
    return;
  }
  auto [start, stop] = SweepRequest(params_.spanMHz, params_.centreMHz, params_.position, params_.pointCount,
                                    params_.chunkLength, params_.resolutionIndex, params_.ifLowMHz,
                                    params_.ifHighMHz);
  values_.clear();
  bool ok = readSweep_(start, stop, values_);
  if (!ok) values_.clear();
  if (terminated_) return;
  dispatcher_.Invoke([this, ok] { onSweepChunk_(ok, values_); });
}

}  // namespace dravion
