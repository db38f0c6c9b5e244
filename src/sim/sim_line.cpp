// Uses the kernel's termios2 directly; <asm/termbits.h> cannot share a file with <termios.h>.
#include "sim/sim_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace dravion::sim {
namespace {

// With BOTHER, or with a speed code not listed here, the exact rate is read from c_ospeed.
int SpeedOf(const struct termios2& t) {
  if ((t.c_cflag & CBAUD) == BOTHER) return static_cast<int>(t.c_ospeed);
  switch (t.c_cflag & CBAUD) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B1000000: return 1000000;
    default: return static_cast<int>(t.c_ospeed);
  }
}

}  // namespace

// The time the meter takes to send the given number of bytes, in microseconds. It is always
// counted as 8 data bits with parity, keeping the port's stop bits and baud rate. A baud rate of
// zero or less gives 0.
double MeterLineMicros(const LineSettings& port, size_t bytes) {
  if (port.baud <= 0) return 0.0;
  LineSettings line = port;
  line.dataBits = 8;
  line.parity = true;
  // For example, if BitsPerByte counts start, 8 data, parity and one stop bit, that is 11 bits,
  // and 10 bytes at 9600 baud take 1e6·11·10/9600 ≈ 11458 µs.
  return 1e6 * line.BitsPerByte() * static_cast<double>(bytes) / port.baud;
}

std::optional<LineSettings> ReadLineSettings(int fd) {
  struct termios2 t {};
  // An ioctl that fails, as it does on a descriptor that is not a terminal, gives nullopt.
  if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  LineSettings s;
  s.baud = SpeedOf(t);
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    // CS8 is taken by the default branch.
    default: s.dataBits = 8; break;
  }
  s.parity = (t.c_cflag & PARENB) != 0;
  s.oddParity = (t.c_cflag & PARODD) != 0;
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

bool WriteLineSettings(int fd, const LineSettings& s) {
  struct termios2 t {};
  // The current settings are read first so that fields not touched below keep their values.
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Raw mode: no break, parity or newline handling on input, no software flow control, no output
  // processing, and no echo, line editing or signal characters. Without this, the bytes of binary
  // frames would be changed or swallowed.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | CRTSCTS);
  // BOTHER lets c_ospeed carry any baud rate, not only the fixed codes.
  t.c_cflag |= CLOCAL | CREAD | BOTHER;
  switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (s.parity) t.c_cflag |= PARENB;
  if (s.oddParity) t.c_cflag |= PARODD;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(s.baud);
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
  // The input speed is also set to BOTHER in its own field, so c_ispeed is used as given instead
  // of following another code.
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_cc[VMIN] = 0;
  // With VMIN and VTIME both 0, read returns at once with whatever bytes are waiting, possibly
  // none.
  t.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace dravion::sim
