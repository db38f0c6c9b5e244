/*
 * Runs calls from worker threads on the thread of a context object. Invoke queues the call and
 * blocks until it has run or Cancel fires; Post queues without waiting; both run the call at once
 * when already on that thread. The queued lambda and the waiting worker share a State (mutex,
 * condition variable, cancelled flag) held by shared_ptr. Reset replaces that State, so a lambda
 * still queued from before keeps the old, cancelled one and skips its call.
 */
#include "spectrum/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace dravion {

QtDispatcher::QtDispatcher(QObject* context) : context_(context), state_(std::make_shared<State>()) {}

QtDispatcher::~QtDispatcher() { Cancel(); }

void QtDispatcher::Invoke(const std::function<void()>& fn) {
  QObject* context = context_.data();
  if (!context) return;
  // On the context's own thread a queued call would wait behind the very event loop it blocks, so
  // the call runs directly.
  if (QThread::currentThread() == context->thread()) {
    fn();
    return;
  }
  // The local copy keeps this State alive for the lambda and for the wait, even if Reset swaps in
  // a new one meanwhile.
  auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return;
  }
  // Each call has its own completion flag.
  auto doneFlag = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      context,
      [state, fn, doneFlag] {
        bool run;
        {
          std::lock_guard lock(state->mutex);
          run = !state->cancelled;
        }
        // The done flag is set and waiters are woken even when the call was skipped, so Invoke
        // never waits for a call that will not run.
        if (run) fn();
        {
          std::lock_guard lock(state->mutex);
          *doneFlag = true;
        }
        state->done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(state->mutex);
  // The predicate also checks cancelled, so Cancel releases the worker whether or not the queued
  // call ever runs.
  state->done.wait(lock, [&] { return *doneFlag || state->cancelled; });
}

void QtDispatcher::Post(std::function<void()> fn) {
  QObject* context = context_.data();
  if (!context) return;
  if (QThread::currentThread() == context->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void QtDispatcher::Cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->done.notify_all();
}

void QtDispatcher::Reset() {
  Cancel();
  state_ = std::make_shared<State>();
}

}  // namespace dravion
