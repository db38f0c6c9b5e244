// Holding the link for a batch of commands, and the interface thread's one way to reach the
// link while other threads may hold it.
//
// The lock rule (see also LinkLock in comm_vx40.h):
//  - A worker thread (sweep, measurement, directory job) takes LinkLock for its exchanges
//    and may block on it: the holder it waits for never waits for it in turn.
//  - A long batch that holds LinkLock and waits for the interface thread meanwhile (the
//    directory read job calls its progress handler there) marks the link busy for its
//    whole run (OperationBusyMark), before it takes the lock.
//  - The interface thread never blocks on LinkLock. Every command it sends, every open and
//    close, goes through TryLinkOperation: the operation runs when the link is not marked
//    busy and the lock comes free within a short wait (the end of another thread's single
//    exchange); otherwise nothing is sent and the caller gets kBusy. A caller then either
//    keeps its change pending and sends it again later (the live analyser's sweep mode), or
//    refuses with the busy warning (RefuseBusyOperation).
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "link/comm_vx40.h"

namespace dravion {

// Holds LinkLock for the whole batch and opens the link; Close() closes the link while the
// lock is still held, Release() closes (if still open) and lets the lock go. The destructor
// releases. No other thread can close the transport under the batch's exchanges.
class LinkBatch {
 public:
  explicit LinkBatch(TCommVX40& link) : link_(link), lock_(link.LinkLock()) { opened_ = link_.LinkOpen(); }
  LinkBatch(const LinkBatch&) = delete;
  LinkBatch& operator=(const LinkBatch&) = delete;
  ~LinkBatch() { Release(); }

  bool Opened() const { return opened_; }
  void Close() {
    if (lock_.owns_lock() && !closed_) {
      link_.LinkClose();
      closed_ = true;
    }
  }
  void Release() {
    Close();
    if (lock_.owns_lock()) lock_.unlock();
  }

 private:
  TCommVX40& link_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool opened_ = false;
  bool closed_ = false;
};

// Outcome of an operation tried without waiting for the link.
enum class LinkTry {
  kDone,    // the operation ran and succeeded
  kFailed,  // the operation ran and failed
  kBusy,    // a batch holds the link (or marked it busy): nothing was sent
};

// How long the interface thread waits, at most, for another thread's exchange to end
// before it gives up with kBusy. Longer than any single exchange of a healthy meter, far
// shorter than a batch.
inline constexpr std::chrono::milliseconds kInterfaceLinkWait{3000};

// Runs `operation` only when the link can be had without waiting on a batch: the link is
// not marked busy by a long operation, and LinkLock is free now or comes free within
// `patience` (polled, so a batch that marks the link busy meanwhile ends the wait at once).
// The lock is held while the operation runs (its commands take it again, recursively).
// With the default patience of zero nothing waits at all.
inline LinkTry TryLinkOperation(TCommVX40& link, const std::function<bool()>& operation,
                                std::chrono::milliseconds patience = std::chrono::milliseconds(0)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::unique_lock<std::recursive_mutex> lock(link.LinkLock(), std::defer_lock);
  for (;;) {
    if (!link.OperationIdle()) return LinkTry::kBusy;
    if (lock.try_lock()) break;
    if (std::chrono::steady_clock::now() >= deadline) return LinkTry::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return operation && operation() ? LinkTry::kDone : LinkTry::kFailed;
}

// Tells the user that an operation was refused because another one holds the link: the
// link's refusal path ("Предупреждение" / "Предыдущая операция не завершена. Идет обмен
// данными...."), whether a batch marked the link busy or another exchange kept the lock
// past the wait.
inline void RefuseBusyOperation(TCommVX40& link) { link.ReportOperationRefused(); }

// TryLinkOperation for an operation the user asked for: a busy link refuses it with the
// busy warning.
inline LinkTry RunLinkOperationOrRefuse(TCommVX40& link, const std::function<bool()>& operation,
                                        std::chrono::milliseconds patience = kInterfaceLinkWait) {
  const LinkTry result = TryLinkOperation(link, operation, patience);
  if (result == LinkTry::kBusy) RefuseBusyOperation(link);
  return result;
}

// Marks the link busy (OperationIdle false) while a batch runs, so that CheckOperationIdle
// refuses meter commands of the interface thread with the busy warning; restores the
// previous state when ended.
class OperationBusyMark {
 public:
  explicit OperationBusyMark(TCommVX40& link) : link_(link) {
    previous_ = link_.OperationIdle();
    link_.SetOperationIdle(false);
    active_ = true;
  }
  OperationBusyMark(const OperationBusyMark&) = delete;
  OperationBusyMark& operator=(const OperationBusyMark&) = delete;
  ~OperationBusyMark() { End(); }
  void End() {
    if (active_) link_.SetOperationIdle(previous_);
    active_ = false;
  }

 private:
  TCommVX40& link_;
  bool previous_ = true;
  bool active_ = false;
};

}  // namespace dravion
