#include "measure/meas_thread.h"

#include <pthread.h>

namespace dravion {

TMeasThread::TMeasThread(Dispatcher& dispatcher, MeasureHook measure)
    : dispatcher_(dispatcher),
      measure_(std::move(measure)),
      block_(std::make_unique<TMeasBlock>()),
      work_(std::make_unique<TMeasBlock>()) {}

TMeasThread::~TMeasThread() { Stop(); }

void TMeasThread::Start() {
  if (thread_.joinable()) return;
  terminated_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TMeasThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
}

void TMeasThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TMeasThread::Stop() {
  Paused = true;
  Terminate();
  WaitFor();
}

void TMeasThread::Run() {
  // The kernel keeps 15 characters of a thread name.
  pthread_setname_np(pthread_self(), "MeasurementThre");
  while (!terminated_) {
    try {
      Cycle();
    } catch (...) {
      // A failing cycle must not end the measurement loop.
    }
    ++cycles_;
  }
}

void TMeasThread::Cycle() {
  if (OnPrepare) dispatcher_.Invoke([this] { OnPrepare(*block_, *this); });
  if (Paused) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, PauseSleep, [this] { return terminated_.load(); });
    return;
  }
  // Measure on a private copy so that the window's block is untouched meanwhile.
  *work_ = *block_;
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  const int attempts = Attempts > 0 ? Attempts : 1;
  for (int i = 0; i < attempts && !ok; ++i) ok = measure_ && measure_(*work_);
  lastExchangeMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count();
  *block_ = *work_;
  if (ok) {
    if (OnResult) dispatcher_.Invoke([this] { OnResult(*block_); });
  } else {
    if (OnFailure) dispatcher_.Invoke([this] { OnFailure(); });
  }
}

}  // namespace dravion
