// Serial line settings of a terminal device, read and set through termios2 so that any
// baud rate (250000 included) is seen exactly.
#pragma once
#include <cstddef>
#include <optional>

namespace dravion::sim {

struct LineSettings {
  int baud = 0;
  int dataBits = 8;
  bool parity = false;
  bool oddParity = false;
  int stopBits = 1;
  // Bits one byte takes on the line: start, data, parity, stop.
  int BitsPerByte() const { return 1 + dataBits + (parity ? 1 : 0) + stopBits; }
};

// Microseconds `bytes` bytes take on the meter's line when the port is set to `port`: the
// meter's UART always sends 8 data bits and a parity bit (a pseudo-terminal reports
// neither back), with the port's stop bits at the port's rate. 0 when there is no rate.
double MeterLineMicros(const LineSettings& port, size_t bytes);

// Current settings of the terminal behind fd; nullopt when they cannot be read.
std::optional<LineSettings> ReadLineSettings(int fd);
// Puts the terminal into raw mode with these settings. Returns false on failure.
bool WriteLineSettings(int fd, const LineSettings& s);

}  // namespace dravion::sim
