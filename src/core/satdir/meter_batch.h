// Pieces shared by the meter batches (directory read and store, LNB dictionary, spectra
// table): the batch guard that holds LinkLock from the link's opening to its closing, the
// non-blocking way for the interface thread to reach the link while a batch runs, and
// the slot-progress arithmetic of the reading loops.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "link/comm_vx40.h"
#include "localize/catalogue.h"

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

// Runs `operation` only when the link is free right now: the link is not marked busy by a
// long operation and LinkLock can be taken without waiting. The interface thread uses this
// for commands it may issue while a worker holds the lock and waits for the interface
// thread; a kBusy result means "keep the change pending and try again later". The lock is
// held while the operation runs (its commands take it again, recursively).
inline LinkTry TryLinkOperation(TCommVX40& link, const std::function<bool()>& operation) {
  if (!link.OperationIdle()) return LinkTry::kBusy;
  std::unique_lock<std::recursive_mutex> lock(link.LinkLock(), std::try_to_lock);
  if (!lock.owns_lock()) return LinkTry::kBusy;
  return operation && operation() ? LinkTry::kDone : LinkTry::kFailed;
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

// What a slot-reading batch tells its window, all optional.
struct MeterReadHooks {
  // Before each slot is read: the slot number (the window shows SlotPageHint and moves its
  // progress bar to SlotProgressPosition).
  std::function<void(int slot)> onSlot;
  // Polled before each slot; true ends the reading (a stopped reading is not a success).
  std::function<bool()> stopRequested;
  // Device status requests (3 reading, 4 failure, 5 meter present); when unset the link's
  // attached state cell takes them.
  std::function<void(int state)> deviceStatus;
};

// Progress bar position of slot `slot` in a reading loop: trunc(min + (max - min) × slot / 98).
inline int SlotProgressPosition(int minimum, int maximum, int slot) {
  return minimum + static_cast<int>(static_cast<long long>(maximum - minimum) * slot / 98);
}

// The hint of a slot being read: "Страница №" (key 23) followed by slot + 1.
inline std::string SlotPageHint(int slot) { return Text(23, "Страница №") + std::to_string(slot + 1); }

inline void RequestDeviceStatus(TCommVX40& link, const MeterReadHooks& hooks, int state) {
  if (hooks.deviceStatus)
    hooks.deviceStatus(state);
  else
    link.SetStateCell(state);
}

}  // namespace dravion
