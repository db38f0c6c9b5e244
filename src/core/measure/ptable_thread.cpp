/*
 * Runs the channel-table poll loop on its own named thread. Start spawns Run, which repeats Cycle
 * until Terminate sets the flag and wakes any Sleep. StartReading clears idle and asks for a
 * restart, so the next cycle reads part 1 between two restart sleeps. Then it polls part 2 and
 * posts each result to OnTable through the dispatcher. An end status of 4, or any entries, makes
 * the worker idle again until the next StartReading.
 */
#include "measure/ptable_thread.h"

#include <pthread.h>

namespace dravion {

TPTableThread::TPTableThread(Dispatcher& dispatcher, ReadTableHook read, const std::atomic<bool>* paused)
    : dispatcher_(dispatcher), read_(std::move(read)), paused_(paused) {}

TPTableThread::~TPTableThread() { Stop(); }

void TPTableThread::Start() {
  if (thread_.joinable()) return;
  terminated_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TPTableThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
}

void TPTableThread::WaitFor() {
  // std::thread cannot join itself, so a Stop reached on the worker thread only sets the flag and
  // lets Run leave its loop.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TPTableThread::Stop() {
  Terminate();
  WaitFor();
}

void TPTableThread::StartReading() {
  restart_ = true;
  idle_ = false;
  wake_.notify_all();
}

void TPTableThread::Sleep(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, d, [this] { return terminated_.load(); });
}

void TPTableThread::Run() {
  pthread_setname_np(pthread_self(), "PTableThread");
  while (!terminated_) {
    try {
      Cycle();
    } catch (...) {
      // A failing poll must not end the loop.
    }
    ++cycles_;
  }
}

void TPTableThread::Cycle() {
  if ((paused_ != nullptr && paused_->load()) || idle_) {
    Sleep(IdleSleep);
    return;
  }
  if (restart_) {
    Sleep(RestartSleep);
    if (terminated_) return;
    if (read_) read_(1, status_, count_, buffer_);
    Sleep(RestartSleep);
    restart_ = false;
    status_ = 0;
    count_ = 0;
    if (terminated_) return;
  }
  if (read_) read_(2, status_, count_, buffer_);
  if (OnTable) dispatcher_.Invoke([this] { OnTable(status_, count_, buffer_); });
  if (status_ == 4 || count_ > 0) idle_ = true;
}

}  // namespace dravion
