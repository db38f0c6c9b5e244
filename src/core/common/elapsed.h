// Milliseconds on the steady clock: how long since a moment, and a plain pause. The link,
// its transports and the firmware writer bound their waits with these.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace dravion {

using SteadyClock = std::chrono::steady_clock;

inline int64_t MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// Sleeps `ms` milliseconds; nothing for 0 or less.
inline void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace dravion
