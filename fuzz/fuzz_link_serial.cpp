// The frame receiver over the serial line: the production serial transport on a
// pseudo-terminal, with the fuzz input as the meter on the master side (layout in
// link_fuzz_kit.h; the piece byte only picks the raw exchange's room here). A thread
// plays the meter: for every whole request frame it reads, it writes the next segment.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "link_fuzz_kit.h"

using namespace dravion;

namespace {

class PtyMeter {
 public:
  PtyMeter() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    path_ = ::ptsname(master_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Held open here, so that the line keeps its settings between the link's opens.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) std::abort();
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyMeter() {
    stop_ = true;
    thread_.join();
    ::close(slave_);
    ::close(master_);
  }
  const std::string& Path() const { return path_; }
  // A new input: what was half read of a request belongs to the last one.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    request_.clear();
  }
  // Held while the input's segments (fuzz::g_meter) are set up or taken away.
  std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(mutex_); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      uint8_t buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      request_.insert(request_.end(), buf, buf + n);
      // Requests are whole frames from the link: start byte, address, LEN, LEN bytes.
      for (;;) {
        while (!request_.empty() && request_[0] != 0x55) request_.erase(request_.begin());
        if (request_.size() < 4) break;
        const size_t frame = static_cast<size_t>(request_[2] | (request_[3] << 8)) + 4;
        if (request_.size() < frame) break;
        request_.erase(request_.begin(), request_.begin() + static_cast<std::ptrdiff_t>(frame));
        Answer();
      }
    }
  }
  void Answer() {
    fuzz::ReleaseSegment();
    fuzz::FakeMeter& m = fuzz::g_meter;
    size_t done = m.readPos;
    while (done < m.ready.size()) {
      const ssize_t w = ::write(master_, m.ready.data() + done, m.ready.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
      } else {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) break;  // the link does not read: the rest is lost
      }
    }
    m.readPos = m.ready.size();
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards the request bytes and the segments of the input (fuzz::g_meter).
  std::mutex mutex_;
  Bytes request_;
};

PtyMeter& Meter() {
  static PtyMeter meter;
  return meter;
}

// Short but not zero: the answer crosses the terminal from the meter's thread.
constexpr int kWaitMs = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PtyMeter& meter = Meter();
  meter.Reset();
  fuzz::LinkInput input;
  {
    auto hold = meter.Hold();
    input = fuzz::TakeLinkInput(data, size);
  }
  TCommVX40 link;
  fuzz::NullTrace trace;
  link.SetPortName(meter.Path());
  fuzz::SetUpLink(link, input, trace);
  fuzz::Shorten(link, kWaitMs);
  fuzz::RunLinkInput(link, input);
  // The meter thread must not hand out a segment of this input after it is gone.
  auto hold = meter.Hold();
  fuzz::g_meter = fuzz::FakeMeter{};
  return 0;
}
