// termios2 lives in the kernel headers, which clash with <termios.h>; this file is the
// only one that includes them.
#include "link/serial_port.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>

namespace dravion {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds to the deadline, rounded up: a wait of this length never ends
// before the deadline, and 0 means it has passed.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Fail(SerialOpenFailure failure, int error) {
  failure_ = failure;
  errno_ = error;
  return false;
}

bool SerialPort::Open(const std::string& path) {
  Close();
  failure_ = SerialOpenFailure::kNone;
  errno_ = 0;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    switch (e) {
      case ENOENT:
      case ENODEV:
      case ENXIO:
      case ENOTDIR:
        return Fail(SerialOpenFailure::kNoDevice, e);
      case EACCES:
      case EPERM:
        return Fail(SerialOpenFailure::kPermission, e);
      case EBUSY:
        return Fail(SerialOpenFailure::kBusy, e);
      default:
        return Fail(SerialOpenFailure::kOther, e);
    }
  }
  if (!::isatty(fd)) {
    const int e = errno;
    ::close(fd);
    return Fail(SerialOpenFailure::kNotSerial, e == 0 ? ENOTTY : e);
  }
  // No sharing: a second program (or a second link) that asks for the same lock fails.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return Fail(e == EWOULDBLOCK ? SerialOpenFailure::kBusy : SerialOpenFailure::kOther, e);
  }
  // Programs that do not take the lock are kept out by exclusive use of the terminal.
  (void)::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return true;
}

bool SerialPort::Configure(int baud, int stopBits) {
  if (fd_ < 0) return false;
  struct termios2 tio {};
  if (::ioctl(fd_, TCGETS2, &tio) != 0) return false;
  tio.c_iflag = 0;  // raw input, no software flow control, no parity marking
  tio.c_oflag = 0;  // raw output
  tio.c_lflag = 0;  // no echo, no canonical mode, no signals
  tio.c_cflag = CS8 | CREAD | CLOCAL | PARENB | PARODD | BOTHER;
  if (stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  for (auto& c : tio.c_cc) c = 0;  // VMIN 0, VTIME 0: reads are bounded by poll()
  if (::ioctl(fd_, TCSETS2, &tio) != 0) return false;

  // DTR and RTS held off. A pseudo-terminal has no modem lines; that is not an error.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd_, TIOCMBIC, &lines);

  struct termios2 back {};
  if (::ioctl(fd_, TCGETS2, &back) != 0) return false;
  return back.c_ospeed == static_cast<speed_t>(baud);
}

void SerialPort::Close() {
  if (fd_ >= 0) {
    // A pseudo-terminal keeps its exclusive flag while its other side stays open.
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
  }
}

int SerialPort::Write(const uint8_t* data, size_t n) {
  if (fd_ < 0) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeouts_.writeTotalMultiplierMs) *
                                                                static_cast<int64_t>(n) +
                                                            timeouts_.writeTotalConstantMs);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    int left = MsLeft(deadline);
    if (left == 0) break;
    struct pollfd p {fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, left);
    if (r < 0 && errno != EINTR) return -1;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return -1;
  }
  return static_cast<int>(done);
}

int SerialPort::Read(uint8_t* dest, size_t n) {
  if (fd_ < 0) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeouts_.readTotalMultiplierMs) *
                                                                static_cast<int64_t>(n) +
                                                            timeouts_.readTotalConstantMs);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, dest + got, n - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // A pseudo-terminal whose other side is gone reports EIO: nothing more will come.
      return got > 0 ? static_cast<int>(got) : -1;
    }
    int left = MsLeft(deadline);
    if (left == 0) break;
    // After the first byte the line may stay quiet for at most the interval time.
    int wait = left;
    if (got > 0 && timeouts_.readIntervalMs > 0 && timeouts_.readIntervalMs < wait) wait = timeouts_.readIntervalMs;
    struct pollfd p {fd_, POLLIN, 0};
    int pr = ::poll(&p, 1, wait);
    if (pr < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (pr == 0) {
      if (got > 0 && wait < left) break;  // interval time-out
      if (MsLeft(deadline) == 0) break;
      continue;
    }
    if (p.revents & POLLNVAL) return -1;
    if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
      // Hang-up without data (a pseudo-terminal with no master side): wait out the time.
      struct pollfd none {-1, 0, 0};
      ::poll(&none, 0, std::min(MsLeft(deadline), 10));
    }
  }
  return static_cast<int>(got);
}

void SerialPort::DiscardInput() {
  if (fd_ >= 0) (void)::ioctl(fd_, TCFLSH, TCIFLUSH);
}

}  // namespace dravion
