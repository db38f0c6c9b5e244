/*
 * Runs each worker body on its own std::thread and sends the worker's calls to the interface
 * thread through CancellableDispatcher, which posts a call to the owner's dispatcher and blocks
 * until the call has run or the dispatcher is cancelled. The call flags and the dispatcher state
 * live in shared pointers, so a posted call that runs late still finds valid flags and decides
 * under the shared mutex whether to run. Main runs Body under a catch-all: an escaped exception is
 * recorded, AfterFault runs, OnFault is reported through the same dispatcher, and bodyDone_ is set
 * last.
 */
#include "common/worker_thread.h"

#include <pthread.h>

#include <exception>

namespace dravion {

// ---- CancellableDispatcher -------------------------------------------------------------

CancellableDispatcher::CancellableDispatcher(Dispatcher& target)
    : target_(target), state_(std::make_shared<State>()) {}

CancellableDispatcher::~CancellableDispatcher() { Cancel(); }

void CancellableDispatcher::Invoke(const std::function<void()>& fn) {
  struct Call {
    bool running = false;
    bool done = false;
    bool abandoned = false;  // the worker stopped waiting: the call must not touch fn
    std::exception_ptr error;
  };
  // Call is shared between the poster and the posted lambda, and the lambda holds fn only by
  // reference, so the abandoned flag, set under the mutex before Invoke returns without the call,
  // is what keeps a late run from touching fn.
  auto call = std::make_shared<Call>();
  const std::shared_ptr<State> state = state_;
  const std::thread::id poster = std::this_thread::get_id();
  target_.Post([state, call, &fn, poster] {
    {
      std::lock_guard lock(state->mutex);
      // Run on the worker itself (a direct dispatcher) the call cannot block anyone.
      const bool onWorker = std::this_thread::get_id() == poster;
      if (call->abandoned || (state->cancelled && !onWorker)) {
        call->abandoned = true;
        return;
      }
      call->running = true;
    }
    try {
      fn();
    } catch (...) {
      call->error = std::current_exception();
    }
    {
      std::lock_guard lock(state->mutex);
      call->running = false;
      call->done = true;
    }
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  // Returns once the call has finished, or once the dispatcher is cancelled while the call has not
  // started; a call already running is waited for even after Cancel.
  state->changed.wait(lock, [&] { return call->done || (state->cancelled && !call->running); });
  if (!call->done) {
    call->abandoned = true;
    return;
  }
  if (call->error) {
    // Taken out, so that the exception is released on this thread only.
    const std::exception_ptr error = std::move(call->error);
    call->error = nullptr;
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void CancellableDispatcher::Cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
}

void CancellableDispatcher::Reset() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = false;
}

bool CancellableDispatcher::Cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

// ---- WorkerThread ------------------------------------------------------------------------

WorkerThread::WorkerThread(Dispatcher* dispatcher, std::string name)
    : dispatcher_(dispatcher ? *dispatcher : direct_), name_(std::move(name)) {}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Start() {
  // A finished but unjoined thread is still joinable, so a restart needs Join or Stop first; the
  // flags are cleared before the new thread exists, so it never sees the old stop.
  if (thread_.joinable()) return;
  stop_.store(false);
  bodyDone_.store(false);
  dispatcher_.Reset();
  {
    std::lock_guard lock(mutex_);
    faulted_ = false;
    faultText_.clear();
  }
  thread_ = std::thread([this] { Main(); });
}

void WorkerThread::RequestStop() {
  stop_.store(true);
  Wake();
}

void WorkerThread::Stop() {
  RequestStop();
  // A worker waiting for (or about to wait for) a call on this thread is released first.
  dispatcher_.Cancel();
  Join();
}

void WorkerThread::Join() {
  // A worker that calls Stop on itself skips the join, since joining its own thread throws
  // std::system_error.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerThread::Wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  wake_.notify_all();
}

void WorkerThread::SetPaused(bool paused) {
  paused_.store(paused);
  Wake();
}

bool WorkerThread::Faulted() const {
  std::lock_guard lock(mutex_);
  return faulted_;
}

std::string WorkerThread::FaultText() const {
  std::lock_guard lock(mutex_);
  return faultText_;
}

std::string WorkerThread::LastCycleFault() const {
  std::lock_guard lock(mutex_);
  return lastCycleFault_;
}

bool WorkerThread::SleepFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  const uint64_t seen = wakes_;
  // The wake count is taken on entry, so only a Wake after the sleep began ends it; wait_for
  // yields the predicate, so true here means the full time passed.
  return !wake_.wait_for(lock, d, [&] { return stop_.load() || wakes_ != seen; });
}

bool WorkerThread::SleepUntil(std::chrono::milliseconds d, const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  // done is evaluated with mutex_ held, so it must not call Wake or any other member that locks
  // mutex_.
  return !wake_.wait_for(lock, d, [&] { return stop_.load() || done(); });
}

namespace {

std::string ExceptionText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void WorkerThread::RunCycles(const std::function<void()>& cycle) {
  while (!StopRequested()) {
    try {
      cycle();
    } catch (...) {
      const std::string text = ExceptionText(std::current_exception());
      {
        std::lock_guard lock(mutex_);
        lastCycleFault_ = text;
      }
      cycleFaults_.fetch_add(1);
    }
    // A cycle that threw is counted too, so Cycles minus CycleFaults gives the cycles that ended
    // normally.
    cycles_.fetch_add(1);
  }
}

void WorkerThread::RecordFault(std::string text) {
  std::lock_guard lock(mutex_);
  faulted_ = true;
  faultText_ = std::move(text);
}

void WorkerThread::Main() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  bool faulted = false;
  try {
    Body();
  } catch (...) {
    RecordFault(ExceptionText(std::current_exception()));
    faulted = true;
  }
  if (faulted) {
    try {
      AfterFault();
    } catch (...) {
      // The worker is ending already; the first fault is the one reported.
    }
    if (OnFault) {
      const std::string text = FaultText();
      try {
        // text is captured by reference, which holds because Invoke either waits for the call or
        // marks it abandoned before returning; a cancelled dispatcher drops the report.
        dispatcher_.Invoke([this, &text] { OnFault(text); });
      } catch (...) {
      }
    }
  }
  bodyDone_.store(true);
}

}  // namespace dravion
