// Pieces shared by the meter batches (directory read and store, LNB dictionary, spectra
// table): the batch guard and the interface thread's non-blocking way to the link
// (link/link_batch.h), and the slot-progress arithmetic of the reading loops.
#pragma once
#include <functional>
#include <string>

#include "link/comm_vx40.h"
#include "link/link_batch.h"
#include "localize/catalogue.h"

namespace dravion {

// What a slot-reading batch tells its window, all optional.
struct MeterReadHooks {
  // Before each slot is read: the slot number (the window shows SlotPageHint and moves its
  // progress bar to SlotProgressPosition).
  std::function<void(int slot)> onSlot;
  // Polled before each slot; true ends the reading (a stopped reading is not a success).
  std::function<bool()> stopRequested;
  // Device status requests (3 reading, 4 failure, 5 meter present); when unset the link's
  // observer takes them.
  std::function<void(int state)> deviceStatus;
};

// Progress bar position of slot `slot` in a reading loop: trunc(min + (max - min) × slot / 98),
// kept within the bar (the spectra table reads slot 99, which would run past its end).
inline int SlotProgressPosition(int minimum, int maximum, int slot) {
  if (maximum < minimum) return minimum;
  if (slot < 0) slot = 0;
  const long long position = minimum + static_cast<long long>(maximum - minimum) * slot / 98;
  return static_cast<int>(position > maximum ? maximum : position);
}

// The hint of a slot being read: "Страница №" (key 23) followed by slot + 1.
inline std::string SlotPageHint(int slot) { return Text(23) + std::to_string(slot + 1); }

inline void RequestDeviceStatus(TCommVX40& link, const MeterReadHooks& hooks, int state) {
  if (hooks.deviceStatus)
    hooks.deviceStatus(state);
  else
    link.Observer()->DeviceStatus(state);
}

}  // namespace dravion
