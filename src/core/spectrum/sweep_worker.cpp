/*
 * Runs the same cycle on a WorkerThread: the parameters come through the interface dispatcher, the
 * chunk is read on the worker and handed back the same way. Before the read, a pending mode or
 * front-end block goes out through the send hook. A refusal skips the read and reports a failed
 * chunk.
 */
#include "spectrum/sweep_worker.h"

#include "spectrum/sweep.h"

namespace dravion {

SweepWorker::SweepWorker(Dispatcher& dispatcher, ParamsHook onSweepParams, ChunkHook onSweepChunk, ReadHook readSweep,
                         SendHook sendPending)
    : WorkerThread(&dispatcher, "SweepWorker"),
      onSweepParams_(std::move(onSweepParams)),
      onSweepChunk_(std::move(onSweepChunk)),
      readSweep_(std::move(readSweep)),
      sendPending_(std::move(sendPending)) {
  values_.reserve(10240);
}

SweepWorker::~SweepWorker() { Terminate(); }

void SweepWorker::Resume() {
  std::lock_guard lock(mutex_);
  if (terminated_) return;
  if (!started_) {
    started_ = true;
    Start();
  }
}

void SweepWorker::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
  }
  Stop();
}

void SweepWorker::Body() {
  // One failed cycle must not end the sweep: the next cycle starts afresh.
  RunCycles([this] { Cycle(); });
}

void SweepWorker::Cycle() {
  Interface().Invoke([this] { onSweepParams_(params_); });
  if (StopRequested()) return;
  if (IsPaused()) {
    SleepWhilePaused(pausedSleep);
    return;
  }
  auto [start, stop] = SweepRequest(params_.spanMHz, params_.centreMHz, params_.position, params_.pointCount,
                                    params_.chunkLength, params_.resolutionIndex, params_.ifLowMHz,
                                    params_.ifHighMHz);
  values_.clear();
  bool ok = true;
  // The send hook is optional; without one the pending flags are ignored and the read goes ahead.
  if ((params_.sendMode || params_.sendFrontEnd) && sendPending_) ok = sendPending_(params_);
  // Stop is checked after each meter call, so a stop requested during them skips the chunk hook.
  if (StopRequested()) return;
  if (ok) ok = readSweep_(start, stop, values_);
  if (!ok) values_.clear();
  if (StopRequested()) return;
  Interface().Invoke([this, ok] { onSweepChunk_(ok, values_); });
}

}  // namespace dravion
