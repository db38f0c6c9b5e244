// Serial line settings of a terminal device, read and set through termios2 so that any
// baud rate (250000 included) is seen exactly.
#pragma once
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

// Current settings of the terminal behind fd; nullopt when they cannot be read.
std::optional<LineSettings> ReadLineSettings(int fd);
// Puts the terminal into raw mode with these settings. Returns false on failure.
bool WriteLineSettings(int fd, const LineSettings& s);

}  // namespace dravion::sim
