// The channel-table worker: once asked to read, it starts the meter's table reading and
// polls until the meter reports the end (status 4) or delivers entries, handing every
// poll result to the channel window through the dispatcher.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/dispatcher.h"
#include "common/worker_thread.h"
#include "measure/channel_table.h"

namespace dravion {

class ChannelTablePoller : public WorkerThread {
 public:
  // Performs ReadChannelTable(part): on success fills status, count (-1 with a status
  // byte) and entries; on failure leaves them as they were. Wired to the link by the owner.
  using ReadTableHook = std::function<bool(int part, int& status, int& count, std::vector<ChannelEntry>& entries)>;
  // Runs on the interface thread with each poll result.
  using TableHook = std::function<void(int status, int count, const std::vector<ChannelEntry>& entries)>;

  // `paused` is the measurement window's paused flag, or nullptr for none; the window calls
  // Wake() after clearing it so that polling resumes at once.
  ChannelTablePoller(Dispatcher& dispatcher, ReadTableHook read, const std::atomic<bool>* paused);
  ~ChannelTablePoller();
  ChannelTablePoller(const ChannelTablePoller&) = delete;
  ChannelTablePoller& operator=(const ChannelTablePoller&) = delete;

  TableHook OnTable;  // set before Start; empty = skipped
  std::chrono::milliseconds IdleSleep{100};
  std::chrono::milliseconds RestartSleep{500};

  // Start: WorkerThread::Start (the thread is named "PTableThread").
  void Terminate() { RequestStop(); }
  void WaitFor() { Join(); }
  // Stop: terminate, release a call waiting on the interface thread, and wait
  // (WorkerThread::Stop).

  // A new reading: the next cycle starts the table in the meter, then polls. An idle
  // worker wakes at once.
  void StartReading();
  void SetIdle(bool idle);
  bool Idle() const { return idle_.load(); }
  bool RestartPending() const { return restart_.load(); }

  // Cycles run so far (for diagnostics and tests): WorkerThread::Cycles.

 private:
  void Body() override;
  void Cycle();
  bool Waiting() const;

  ReadTableHook read_;
  const std::atomic<bool>* paused_;
  std::atomic<bool> idle_{true};
  std::atomic<bool> restart_{true};
  int status_ = 0;
  int count_ = 0;
  std::vector<ChannelEntry> buffer_;
};

}  // namespace dravion
