// The dispatcher of the analyser's worker thread in the program: the worker posts the
// function to the interface thread and waits for it. Cancel (on the interface thread,
// before the worker is joined) releases a waiting worker and drops what is still queued,
// so a window can stop its thread without the two waiting for each other.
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
