// The channel-table worker: once asked to read, it starts the meter's table reading and
// polls until the meter reports the end (status 4) or delivers entries, handing every
// poll result to the channel window through the dispatcher.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/dispatcher.h"
#include "measure/channel_table.h"

namespace dravion {

class TPTableThread {
 public:
  // Performs ReadChannelTable(part): on success fills status, count (-1 with a status
  // byte) and entries; on failure leaves them as they were. Wired to the link by the owner.
  using ReadTableHook = std::function<bool(int part, int& status, int& count, std::vector<ChannelEntry>& entries)>;
  // Runs on the interface thread with each poll result.
  using TableHook = std::function<void(int status, int count, const std::vector<ChannelEntry>& entries)>;

  // `paused` is the measurement window's paused flag, or nullptr for none.
  TPTableThread(Dispatcher& dispatcher, ReadTableHook read, const std::atomic<bool>* paused);
  ~TPTableThread();
  TPTableThread(const TPTableThread&) = delete;
  TPTableThread& operator=(const TPTableThread&) = delete;

  TableHook OnTable;  // set before Start; empty = skipped
  std::chrono::milliseconds IdleSleep{100};
  std::chrono::milliseconds RestartSleep{500};

  void Start();
  void Terminate();
  void WaitFor();
  void Stop();  // terminate and wait

  // A new reading: the next cycle starts the table in the meter, then polls.
  void StartReading();
  void SetIdle(bool idle) { idle_ = idle; }
  bool Idle() const { return idle_.load(); }
  bool RestartPending() const { return restart_.load(); }

  // Cycles run so far (for diagnostics and tests).
  uint64_t Cycles() const { return cycles_.load(); }

 private:
  void Run();
  void Cycle();

  std::atomic<uint64_t> cycles_{0};
  void Sleep(std::chrono::milliseconds d);

  Dispatcher& dispatcher_;
  ReadTableHook read_;
  const std::atomic<bool>* paused_;
  std::atomic<bool> idle_{true};
  std::atomic<bool> restart_{true};
  int status_ = 0;
  int count_ = 0;
  std::vector<ChannelEntry> buffer_;
  std::atomic<bool> terminated_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace dravion
