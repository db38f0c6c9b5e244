// The device-status animation of the frame's status picture: six states, each a run of
// pictures out of 15, advanced once per tick. Windows and worker threads request a state
// through the frame's `deviceStatus` cell; the next tick takes the request over.
#pragma once
#include <array>
#include <atomic>

namespace dravion {

inline constexpr int kStatusImageCount = 15;
inline constexpr int kDeviceStatusTickMs = 1000;

struct StatusRun {
  int first = 0;
  int count = 1;
};
// 0 idle, 1 exchange, 2 (unused), 3 measuring / reading, 4 failure, 5 meter present.
inline constexpr std::array<StatusRun, 6> kDeviceStatusRuns = {
    StatusRun{0, 1}, StatusRun{1, 3}, StatusRun{4, 4}, StatusRun{7, 6}, StatusRun{13, 1}, StatusRun{14, 1}};

class DeviceStatusAnimator {
 public:
  // Switches to a state at once: its run, frame counter 0. Values outside 0..5 give 0.
  void SetState(int state) {
    if (state < 0 || state > 5) state = 0;
    state_ = state;
    SetRun(kDeviceStatusRuns[state].first, kDeviceStatusRuns[state].count);
  }
  // Sets the run directly (the live analyser: 7 and 6 while sweeping, 0 and 1 stopped).
  void SetRun(int first, int count) {
    if (first < 0 || first >= kStatusImageCount) first = 0;
    if (count < 1) count = 1;
    if (first + count > kStatusImageCount) count = kStatusImageCount - first;
    first_ = first;
    count_ = count;
    counter_ = 0;
  }
  // One tick: a pending request in `cell` (0 or more) is taken once and the cell reset to
  // -1; then the counter advances and wraps. Returns the picture to show.
  int Tick(std::atomic<int>& cell) {
    const int request = cell.exchange(-1);
    if (request >= 0) SetState(request);
    counter_ = (counter_ + 1) % count_;
    return Image();
  }
  int Image() const { return first_ + counter_; }
  int State() const { return state_; }
  int First() const { return first_; }
  int Count() const { return count_; }

 private:
  int state_ = 0;
  int first_ = 0;
  int count_ = 1;
  int counter_ = 0;
};

}  // namespace dravion
