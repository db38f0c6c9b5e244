// Shared pieces of the link tests: response frames, recording sinks and a scripted
// meter on a pseudo-terminal.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "link/link_observer.h"

namespace dravion::test {

// 55 addr LEN cmd data check, LEN = data + 2; `lenOverride` >= 0 replaces LEN.
Bytes ResponseFrame(uint8_t address, uint8_t command, const Bytes& data, bool breakCheck = false,
                    int lenOverride = -1);

// Records everything the link reports.
struct RecordingSinks : LinkObserver {
  std::mutex mutex;
  std::vector<std::string> statusTexts, panelTexts, counterTexts, refusals;
  std::vector<std::pair<int, int>> progress;
  std::string trace;
  int repaints = 0;
  std::atomic<int> deviceStatus{0};
  void StatusText(const std::string& t) override {
    std::lock_guard<std::mutex> g(mutex);
    statusTexts.push_back(t);
  }
  void PanelText(const std::string& t) override {
    std::lock_guard<std::mutex> g(mutex);
    panelTexts.push_back(t);
  }
  void Progress(int position, int maximum) override {
    std::lock_guard<std::mutex> g(mutex);
    progress.emplace_back(position, maximum);
  }
  void DeviceStatus(int state) override { deviceStatus.store(state); }
  void Repaint() override {
    std::lock_guard<std::mutex> g(mutex);
    ++repaints;
  }
  bool Counters(const std::string& t) override {
    std::lock_guard<std::mutex> g(mutex);
    counterTexts.push_back(t);
    return true;
  }
  void Trace(const std::string& t) override {
    std::lock_guard<std::mutex> g(mutex);
    trace += t;
  }
  void OperationRefused(const std::string& caption, const std::string& text) override {
    std::lock_guard<std::mutex> g(mutex);
    refusals.push_back(caption + "|" + text);
  }
};

// An observer the test owns, handed to the link without giving it away. Set the link's
// observer back to null (or let the link go) before the observer goes.
template <typename T>
std::shared_ptr<LinkObserver> Unowned(T& observer) {
  return std::shared_ptr<LinkObserver>(std::shared_ptr<LinkObserver>(), &observer);
}

// The line settings of a pseudo-terminal as its owner sees them.
struct LineSettings {
  unsigned baud = 0;
  int stopBits = 0;
  bool oddParity = false;
  bool eightBits = false;
  bool raw = false;
};

// A scripted meter on the master side of a pseudo-terminal. It collects request frames
// and answers each with what the handler returns (nothing: stays silent).
class PtyPeer {
 public:
  using Handler = std::function<Bytes(const Bytes& request, const LineSettings& line)>;
  PtyPeer();
  ~PtyPeer();
  const std::string& SlavePath() const { return slavePath_; }
  void Start(Handler handler);
  void Stop();
  std::vector<Bytes> Requests();
  // Bytes that did not belong to a well-formed request frame.
  int StrayBytes() const { return stray_.load(); }
  // Waits until n requests have come (or the time is up).
  bool WaitRequests(size_t n, int ms);
  LineSettings Line() const;

 private:
  void Run();
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  Handler handler_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> stray_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Bytes> requests_;
};

}  // namespace dravion::test
