#include "measure/channel_table_poller.h"

namespace dravion {

ChannelTablePoller::ChannelTablePoller(Dispatcher& dispatcher, ReadTableHook read, const std::atomic<bool>* paused)
    : ChannelTablePoller(dispatcher, std::move(read),
                         paused == nullptr ? PausedProbe() : PausedProbe([paused] { return paused->load(); })) {}

ChannelTablePoller::ChannelTablePoller(Dispatcher& dispatcher, ReadTableHook read, PausedProbe paused)
    : WorkerThread(&dispatcher, "PTableThread"), read_(std::move(read)), paused_(std::move(paused)) {}

ChannelTablePoller::~ChannelTablePoller() { Stop(); }

void ChannelTablePoller::StartReading() {
  {
    std::lock_guard lock(flagsMutex_);
    ++request_;
    restart_ = true;
    idle_ = false;
  }
  Wake();
}

void ChannelTablePoller::SetIdle(bool idle) {
  {
    std::lock_guard lock(flagsMutex_);
    idle_ = idle;
  }
  if (!idle) Wake();
}

bool ChannelTablePoller::Idle() const {
  std::lock_guard lock(flagsMutex_);
  return idle_;
}

bool ChannelTablePoller::RestartPending() const {
  std::lock_guard lock(flagsMutex_);
  return restart_;
}

bool ChannelTablePoller::Current(uint64_t request) const {
  std::lock_guard lock(flagsMutex_);
  return request_ == request;
}

bool ChannelTablePoller::Waiting() const { return (paused_ && paused_()) || Idle(); }

void ChannelTablePoller::Body() {
  // A failing poll must not end the loop.
  RunCycles([this] { Cycle(); });
}

void ChannelTablePoller::Cycle() {
  if (Waiting()) {
    SleepUntil(IdleSleep, [this] { return !Waiting(); });
    return;
  }
  const auto cycleStart = std::chrono::steady_clock::now();
  bool restart = false;
  {
    // The request is taken before the pauses, so one made during them starts a new reading
    // on the next cycle instead of being cleared with this one.
    std::lock_guard lock(flagsMutex_);
    restart = restart_;
    restart_ = false;
    if (restart) reading_ = request_;
  }
  if (restart) {
    polled_ = {};
    // The pauses around the start of the table reading are kept whole: only a stop ends them.
    Delay(RestartSleep);
    if (StopRequested()) return;
    if (read_) read_(1, status_, count_, buffer_);
    Delay(RestartSleep);
    status_ = 0;
    count_ = 0;
    if (StopRequested() || RestartPending()) return;
  }
  const uint64_t reading = reading_;
  const bool read = read_ && read_(2, status_, count_, buffer_);
  if (OnTable) {
    Interface().Invoke([this, reading] {
      if (Current(reading)) OnTable(status_, count_, buffer_);
    });
  }
  const bool complete = status_ == 4 || count_ > 0;
  if (!complete && !read) SleepFor(FailedPollSleep);
  polled_ += std::chrono::steady_clock::now() - cycleStart;
  const bool gaveUp = !complete && polled_ >= ReadLimit;
  if (!complete && !gaveUp) return;
  {
    // A newer request keeps the worker busy: it starts over on the next cycle.
    std::lock_guard lock(flagsMutex_);
    if (request_ == reading) idle_ = true;
  }
  if (gaveUp && OnGaveUp) {
    Interface().Invoke([this, reading] {
      if (Current(reading)) OnGaveUp();
    });
  }
}

}  // namespace dravion
