// The serial ports a meter may be on, as the settings dialog offers them: the stable
// /dev/serial/by-id names of USB-serial cables (with the device each points to), the
// terminals with a driver behind them (ttyS with a UART, ttyUSB, ttyACM, ttyAMA, rfcomm)
// and the configured port whenever it exists, whatever it is (a pseudo-terminal, a link
// of the user's own).
#pragma once
#include <string>
#include <vector>

namespace dravion {

// Where the lists are read from; tests point these at a tree of their own.
struct PortListRoots {
  std::string dev = "/dev";                // device nodes and /dev/serial/by-id
  std::string sysClassTty = "/sys/class/tty";
};

struct PortEntry {
  std::string path;    // what the link opens and the settings store
  std::string target;  // the device a by-id link points to ("" for the others)
  bool usb = false;    // a USB-serial port (by-id, ttyUSB, ttyACM)
  // The list text: the path, followed by " → ttyUSB0" for a link.
  std::string Display() const;
};

// The ports in list order: by-id links first (by name), then the terminals (ttyS, ttyUSB,
// ttyACM, ttyAMA, rfcomm; numbers in numeric order), then `configured` when it is a path
// that exists and is not listed yet. A by-id link's target stays listed as well.
std::vector<PortEntry> ListMeterPorts(const PortListRoots& roots = {}, const std::string& configured = {});

// The first USB-serial port (a by-id link first, then ttyUSB / ttyACM), or "" when the
// system has none: the port a first run picks.
std::string FirstUsbSerialPort(const PortListRoots& roots = {});

}  // namespace dravion
