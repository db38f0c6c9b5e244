// The dispatcher of the worker threads of a window: a call is queued to the interface
// thread and the worker waits on a condition variable for it to finish (never a blocking
// queued connection, which cannot be cancelled). Cancel (on the interface thread, before
// the worker is joined) releases a waiting worker and drops what is still queued, so a
// window can stop its thread without the two waiting for each other; a call that runs
// after the cancellation does nothing. Workers reach it through the cancellable
// dispatcher of their WorkerThread, which queues with Post and waits on its own.
#pragma once
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/dispatcher.h"

namespace dravion {

class QtDispatcher : public Dispatcher {
 public:
  explicit QtDispatcher(QObject* context);
  ~QtDispatcher() override;
  void Invoke(const std::function<void()>& fn) override;
  // Queues fn to the interface thread (runs it at once when called there). Not filtered by
  // Cancel: the poster decides whether the call still runs.
  void Post(std::function<void()> fn) override;
  void Cancel();
  void Reset();  // usable again after Cancel (a new thread)

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
  };
  QPointer<QObject> context_;
  std::shared_ptr<State> state_;
};

}  // namespace dravion
