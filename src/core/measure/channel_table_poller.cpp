#include "measure/channel_table_poller.h"

namespace dravion {

ChannelTablePoller::ChannelTablePoller(Dispatcher& dispatcher, ReadTableHook read, const std::atomic<bool>* paused)
    : WorkerThread(&dispatcher, "PTableThread"), read_(std::move(read)), paused_(paused) {}

ChannelTablePoller::~ChannelTablePoller() { Stop(); }

void ChannelTablePoller::StartReading() {
  restart_ = true;
  idle_ = false;
  Wake();
}

void ChannelTablePoller::SetIdle(bool idle) {
  idle_ = idle;
  if (!idle) Wake();
}

bool ChannelTablePoller::Waiting() const { return (paused_ != nullptr && paused_->load()) || idle_; }

void ChannelTablePoller::Body() {
  // A failing poll must not end the loop.
  RunCycles([this] { Cycle(); });
}

void ChannelTablePoller::Cycle() {
  if (Waiting()) {
    SleepUntil(IdleSleep, [this] { return !Waiting(); });
    return;
  }
  if (restart_) {
    // The pauses around the start of the table reading are kept whole: only a stop ends them.
    Delay(RestartSleep);
    if (StopRequested()) return;
    if (read_) read_(1, status_, count_, buffer_);
    Delay(RestartSleep);
    restart_ = false;
    status_ = 0;
    count_ = 0;
    if (StopRequested()) return;
  }
  if (read_) read_(2, status_, count_, buffer_);
  if (OnTable) Interface().Invoke([this] { OnTable(status_, count_, buffer_); });
  if (status_ == 4 || count_ > 0) idle_ = true;
}

}  // namespace dravion
