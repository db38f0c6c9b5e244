// The compass window's sensor reads on a worker: the window asks for one reading per timer
// tick and gets it back on the interface thread. At most one reading is out at a time (a
// tick that finds one still out asks for nothing), and the interface thread never waits
// for the link: the eight register exchanges of a reading run here.
#pragma once
#include <atomic>
#include <functional>
#include <optional>

#include "common/worker_thread.h"
#include "compass/compass_commands.h"

namespace dravion {

class CompassReader : public WorkerThread {
 public:
  // `done` runs through `dispatcher` (on the interface thread) with each reading; empty
  // when the read failed or another operation held the link.
  CompassReader(Dispatcher* dispatcher, TCommVX40& link, std::function<void(std::optional<CompassVector>)> done);
  ~CompassReader() override;

  // Asks for one reading; false (and nothing asked) while the previous one is still out.
  // Starts the worker on first use.
  bool Request();
  // A reading was asked for and its result has not reached `done` yet.
  bool InFlight() const { return inFlight_.load(); }
  // Readings taken so far (for tests and diagnostics).
  int Reads() const { return reads_.load(); }

 protected:
  void Body() override;

 private:
  TCommVX40& link_;
  std::function<void(std::optional<CompassVector>)> done_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> inFlight_{false};
  std::atomic<int> reads_{0};
};

}  // namespace dravion
