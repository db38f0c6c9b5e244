// The pseudo-terminal side reads termios2 from the kernel headers, kept out of the
// other test files.
#include "core/link/link_test_util.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "link/frame.h"

namespace dravion::test {

// LEN counts the command byte and the check byte, so three data bytes give LEN 5. The check byte
// covers everything after the 0x55 start. breakCheck flips bits so the check cannot match, and
// lenOverride writes a LEN the body does not match.
Bytes ResponseFrame(uint8_t address, uint8_t command, const Bytes& data, bool breakCheck, int lenOverride) {
  const int len = lenOverride >= 0 ? lenOverride : static_cast<int>(data.size()) + 2;
  Bytes f = {0x55, address, static_cast<uint8_t>(len & 0xFF), static_cast<uint8_t>(len >> 8), command};
  f.insert(f.end(), data.begin(), data.end());
  uint8_t check = FrameCheckByte(f.data() + 1, f.size() - 1);
  if (breakCheck) check ^= 0x5A;
  f.push_back(check);
  return f;
}

// A missing pseudo-terminal throws rather than leaving a peer with no master side. The master is
// made non-blocking so that Run's reads and writes never stall it.
PtyPeer::PtyPeer() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
  slavePath_ = ::ptsname(master_);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The peer keeps the slave side open itself, so that the line settings stay and it
  // can read them.
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  struct termios2 t {};
  ::ioctl(slave_, TCGETS2, &t);
  // Clearing the input, output and local flags turns off translation, canonical mode and echo, so
  // request bytes reach the master exactly as sent.
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  ::ioctl(slave_, TCSETS2, &t);
}

PtyPeer::~PtyPeer() {
  Stop();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

LineSettings PtyPeer::Line() const {
  struct termios2 t {};
  LineSettings s;
  // If the settings cannot be read, all fields keep their zero defaults.
  if (::ioctl(slave_, TCGETS2, &t) != 0) return s;
  s.baud = t.c_ospeed;
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.oddParity = (t.c_cflag & PARENB) && (t.c_cflag & PARODD);
  s.eightBits = (t.c_cflag & CSIZE) == CS8;
  s.raw = (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0;
  return s;
}

void PtyPeer::Start(Handler handler) {
  // Stopping first keeps a single reader on the master and lets the handler be swapped while no
  // thread uses it.
  Stop();
  handler_ = std::move(handler);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void PtyPeer::Stop() {
  // The reader sees the flag within one 20 ms poll, so the join is short.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<Bytes> PtyPeer::Requests() {
  std::lock_guard<std::mutex> g(mutex_);
  return requests_;
}

bool PtyPeer::WaitRequests(size_t n, int ms) {
  std::unique_lock<std::mutex> g(mutex_);
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return requests_.size() >= n; });
}

void PtyPeer::Run() {
  Bytes pending;
  while (!stop_) {
    struct pollfd p {master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    uint8_t buf[512];
    ssize_t r = ::read(master_, buf, sizeof buf);
    if (r <= 0) continue;
    pending.insert(pending.end(), buf, buf + r);
    for (;;) {
      // Bytes ahead of a 0x55 start cannot begin a frame; each one counts as stray.
      while (!pending.empty() && pending[0] != 0x55) {
        pending.erase(pending.begin());
        ++stray_;
      }
      if (pending.size() < 4) break;
      // The whole frame is LEN plus start, address and the two LEN bytes: LEN 2 gives the six
      // bytes 55 01 02 00 99 9A.
      const size_t size = static_cast<size_t>(pending[2] | (pending[3] << 8)) + 4;
      if (pending.size() < size) break;
      Bytes frame(pending.begin(), pending.begin() + static_cast<long>(size));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
      // A frame with the wrong address or check is counted as stray, yet it is still recorded and
      // handed to the handler.
      const bool good = frame[1] == 0x01 && FrameCheckByte(frame.data() + 1, size - 2) == frame.back();
      if (!good) stray_ += static_cast<int>(size);
      Bytes answer = handler_ ? handler_(frame, Line()) : Bytes();
      {
        std::lock_guard<std::mutex> g(mutex_);
        requests_.push_back(frame);
      }
      cv_.notify_all();
      if (!answer.empty()) {
        size_t done = 0;
        while (done < answer.size()) {
          ssize_t w = ::write(master_, answer.data() + done, answer.size() - done);
          if (w > 0) done += static_cast<size_t>(w);
          else ::poll(nullptr, 0, 1);
        }
      }
    }
  }
}

}  // namespace dravion::test
