// The channel-table worker: once asked to read, it starts the meter's table reading and
// polls until the meter reports the end (status 4) or delivers entries, handing every
// poll result to the channel window through the dispatcher.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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
  // Whether the measurement window is paused; asked on the worker thread.
  using PausedProbe = std::function<bool()>;

  // `paused` is the measurement window's paused flag, or nullptr for none; the window calls
  // Wake() after clearing it so that polling resumes at once.
  ChannelTablePoller(Dispatcher& dispatcher, ReadTableHook read, const std::atomic<bool>* paused);
  // The same with the paused state as a probe (empty: never paused). The probe runs on the
  // worker thread and must be safe there.
  ChannelTablePoller(Dispatcher& dispatcher, ReadTableHook read, PausedProbe paused);
  ~ChannelTablePoller();
  ChannelTablePoller(const ChannelTablePoller&) = delete;
  ChannelTablePoller& operator=(const ChannelTablePoller&) = delete;

  TableHook OnTable;  // set before Start; empty = skipped
  // Runs on the interface thread when a reading did not complete within ReadLimit (a table
  // too long for one answer fails every poll); the poller is idle then. Set before Start.
  std::function<void()> OnGaveUp;
  std::chrono::milliseconds IdleSleep{100};
  std::chrono::milliseconds RestartSleep{500};
  // How long the polls of one reading may go on without the table completing (paused
  // time does not count).
  std::chrono::milliseconds ReadLimit{30000};
  // The pause after a poll that failed, so that a link that fails at once (closed, gone)
  // is not asked again in a tight loop.
  std::chrono::milliseconds FailedPollSleep{100};

  // Start: WorkerThread::Start (the thread is named "PTableThread").
  void Terminate() { RequestStop(); }
  void WaitFor() { Join(); }
  // Stop: terminate, release a call waiting on the interface thread, and wait
  // (WorkerThread::Stop).

  // A new reading: the next cycle starts the table in the meter, then polls. An idle
  // worker wakes at once. A request made while an earlier reading is under way (in the
  // pauses around its start, or in a poll) is never lost: the earlier reading is dropped,
  // its results no longer reach OnTable, and the new one starts over.
  void StartReading();
  void SetIdle(bool idle);
  bool Idle() const;
  bool RestartPending() const;

  // Cycles run so far (for diagnostics and tests): WorkerThread::Cycles.

 private:
  void Body() override;
  void Cycle();
  bool Waiting() const;
  // Whether the reading started for request `request` is still the one asked for.
  bool Current(uint64_t request) const;

  ReadTableHook read_;
  PausedProbe paused_;
  mutable std::mutex flagsMutex_;  // guards idle_, restart_ and request_ together
  bool idle_ = true;
  bool restart_ = true;
  uint64_t request_ = 0;  // counts StartReading calls
  // Worker-only state.
  uint64_t reading_ = 0;  // the request the current reading serves
  std::chrono::steady_clock::duration polled_{};
  int status_ = 0;
  int count_ = 0;
  std::vector<ChannelEntry> buffer_;
};

}  // namespace dravion
