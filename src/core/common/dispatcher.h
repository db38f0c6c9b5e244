// How worker threads reach the interface thread: the worker waits while the function
// runs there. Tests and the command-line tool run the function directly on the calling
// thread. A worker never calls its owner's dispatcher itself: it goes through the
// cancellable one of its WorkerThread, so that stopping it never waits on a call that the
// stopping thread would have to run.
#pragma once
#include <functional>

namespace dravion {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Runs fn on the interface thread and returns when it has finished.
  virtual void Invoke(const std::function<void()>& fn) = 0;
  // Hands fn to the interface thread and returns without waiting where the dispatcher can
  // queue calls; one that runs calls on the calling thread runs it before returning (the
  // default). A call posted to an interface thread that is gone may never run.
  virtual void Post(std::function<void()> fn) { Invoke(fn); }
};

class DirectDispatcher : public Dispatcher {
 public:
  void Invoke(const std::function<void()>& fn) override { fn(); }
};

}  // namespace dravion
