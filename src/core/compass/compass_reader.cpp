#include "compass/compass_reader.h"

#include <chrono>
#include <mutex>

#include "link/link_batch.h"

namespace dravion {

CompassReader::CompassReader(Dispatcher* dispatcher, TCommVX40& link,
                             std::function<void(std::optional<CompassVector>)> done)
    : WorkerThread(dispatcher, "compassread"), link_(link), done_(std::move(done)) {}

CompassReader::~CompassReader() { Stop(); }

bool CompassReader::Request() {
  if (inFlight_.exchange(true)) return false;
  if (!Started()) Start();
  requested_ = true;
  Wake();
  return true;
}

void CompassReader::Body() {
  while (!StopRequested()) {
    SleepUntil(std::chrono::hours(1), [this] { return requested_.load(); });
    if (StopRequested()) break;
    if (!requested_.exchange(false)) continue;
    // A long operation that marked the link busy (or holds it) makes this tick's reading a
    // failed one; a single exchange of another thread is waited for.
    std::optional<CompassVector> sample;
    CompassVector v;
    if (TryLinkOperation(link_, [&] { return ReadCompassVector(link_, v); }, std::chrono::milliseconds(250)) ==
        LinkTry::kDone)
      sample = v;
    ++reads_;
    // The flag is cleared before the result is handed over, so `done` may ask for the
    // next reading at once; a cancelled dispatcher drops the result (the owner is closing).
    bool handed = false;
    Interface().Invoke([this, sample, &handed] {
      handed = true;
      inFlight_ = false;
      if (done_) done_(sample);
    });
    if (!handed) inFlight_ = false;
  }
}

}  // namespace dravion
