// How worker threads reach the interface thread: the worker waits while the function
// runs there (a blocking queued call in the GUI). Tests and the command-line tool run
// the function directly on the calling thread.
#pragma once
#include <functional>

namespace dravion {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Runs fn on the interface thread and returns when it has finished.
  virtual void Invoke(const std::function<void()>& fn) = 0;
};

class DirectDispatcher : public Dispatcher {
 public:
  void Invoke(const std::function<void()>& fn) override { fn(); }
};

}  // namespace dravion
