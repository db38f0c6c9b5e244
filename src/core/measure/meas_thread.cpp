/*
 * Runs point measurements on a worker thread. Each cycle first calls OnPrepare on the interface
 * thread, then either sleeps while Paused or measures into work_. The result is copied back to
 * block_ and handed to OnResult or OnFailure through the dispatcher. The hooks see block_, while
 * the measure hook fills work_.
 */
#include "measure/meas_thread.h"

namespace dravion {

TMeasThread::TMeasThread(Dispatcher& dispatcher, MeasureHook measure)
    : WorkerThread(&dispatcher, "MeasurementThread"),
      measure_(std::move(measure)),
      block_(std::make_unique<TMeasBlock>()),
      work_(std::make_unique<TMeasBlock>()) {}

TMeasThread::~TMeasThread() { Stop(); }

void TMeasThread::Stop() {
  // Paused is set before the stop, so a cycle reaching the pause check sleeps instead of
  // measuring.
  Paused = true;
  WorkerThread::Stop();
}

void TMeasThread::Body() {
  // A failing cycle must not end the measurement loop.
  RunCycles([this] { Cycle(); });
}

void TMeasThread::Cycle() {
  if (OnPrepare) Interface().Invoke([this] { OnPrepare(*block_, *this); });
  if (Paused) {
    SleepWhilePaused(PauseSleep);
    return;
  }
  // Measure on a private copy so that the window's block is untouched meanwhile.
  *work_ = *block_;
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  const int attempts = Attempts > 0 ? Attempts : 1;
  for (int i = 0; i < attempts && !ok; ++i) ok = measure_ && measure_(*work_);
  // The timing spans every attempt. block_ takes work_'s contents even when all attempts failed.
  lastExchangeMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count();
  *block_ = *work_;
  if (ok) {
    if (OnResult) Interface().Invoke([this] { OnResult(*block_); });
  } else {
    if (OnFailure) Interface().Invoke([this] { OnFailure(); });
  }
}

}  // namespace dravion
