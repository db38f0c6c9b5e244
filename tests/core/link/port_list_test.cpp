// The meter's port list over a /dev and /sys tree of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/port_list.h"
#include "support/temp_dir.h"

namespace dravion {
namespace {

namespace fs = std::filesystem;

class PortList : public ::testing::Test {
 protected:
  void SetUp() override {
    roots.dev = root / "dev";
    roots.sysClassTty = root / "sys/class/tty";
    fs::create_directories(roots.dev);
    fs::create_directories(roots.sysClassTty);
  }
  // A terminal in sysfs (with a device, and a driver when asked) and its device node.
  void Terminal(const std::string& name, bool driver = true, int uartType = -1) {
    const fs::path base = fs::path(roots.sysClassTty) / name;
    fs::create_directories(base / "device");
    if (driver) fs::create_directory_symlink("../../bus/drivers/serial", base / "device" / "driver");
    if (uartType >= 0) std::ofstream(base / "type") << uartType << "\n";
    std::ofstream(fs::path(roots.dev) / name).put('\0');
  }
  void ById(const std::string& name, const std::string& target) {
    fs::create_directories(fs::path(roots.dev) / "serial/by-id");
    fs::create_symlink("../../" + target, fs::path(roots.dev) / "serial/by-id" / name);
  }
  std::vector<std::string> Paths(const std::vector<PortEntry>& list) {
    std::vector<std::string> paths;
    for (const PortEntry& e : list) paths.push_back(e.path);
    return paths;
  }
  std::string Dev(const std::string& name) const { return roots.dev + "/" + name; }

  test::TempDir root;
  PortListRoots roots;
};

TEST_F(PortList, OffersByIdLinksTerminalsWithHardwareAndTheConfiguredPort) {
  Terminal("ttyS0", true, 4);     // a UART
  Terminal("ttyS1", true, 0);     // a placeholder without a UART
  Terminal("ttyS2", false);       // no driver
  Terminal("ttyUSB10");
  Terminal("ttyUSB2");
  Terminal("ttyACM0");
  Terminal("ttyAMA0");
  Terminal("rfcomm0");
  Terminal("tty5");               // a virtual console: never a meter
  Terminal("ttySAC0");            // no ttyS number
  fs::create_directories(fs::path(roots.sysClassTty) / "ttyUSB3");  // no device behind it
  ById("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB2");
  ById("usb-Gone_Adapter-if00", "ttyUSB7");  // left behind: its device is gone

  // A pseudo-terminal the user configured, which sysfs does not list.
  const std::string pty = root / "pts-7";
  std::ofstream(pty).put('\0');

  const std::vector<PortEntry> list = ListMeterPorts(roots, pty);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{Dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"), Dev("ttyS0"),
                                                   Dev("ttyUSB2"), Dev("ttyUSB10"), Dev("ttyACM0"), Dev("ttyAMA0"),
                                                   Dev("rfcomm0"), pty}));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].target, Dev("ttyUSB2"));
  EXPECT_EQ(list[0].Display(), Dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0") + " \u2192 ttyUSB2");
  EXPECT_EQ(list[1].Display(), Dev("ttyS0"));
  const std::vector<bool> usb = {true, false, true, true, true, false, false, false};
  for (size_t i = 0; i < list.size() && i < usb.size(); ++i) EXPECT_EQ(list[i].usb, usb[i]) << list[i].path;

  // The configured port is listed once, and only when it exists.
  EXPECT_EQ(ListMeterPorts(roots, Dev("ttyUSB2")).size(), list.size() - 1);
  EXPECT_EQ(ListMeterPorts(roots, root / "pts-8").size(), list.size() - 1);
  EXPECT_EQ(ListMeterPorts(roots, "COM1").size(), list.size() - 1);
}

TEST_F(PortList, FirstRunPicksTheFirstUsbSerialPortByIdFirst) {
  EXPECT_EQ(FirstUsbSerialPort(roots), "") << "no port at all";
  Terminal("ttyS0", true, 4);
  EXPECT_EQ(FirstUsbSerialPort(roots), "") << "a UART is not where a USB meter cable shows";
  Terminal("ttyACM3");
  EXPECT_EQ(FirstUsbSerialPort(roots), Dev("ttyACM3"));
  Terminal("ttyUSB1");
  EXPECT_EQ(FirstUsbSerialPort(roots), Dev("ttyUSB1"));
  ById("usb-Prolific_PL2303-if00-port0", "ttyUSB1");
  EXPECT_EQ(FirstUsbSerialPort(roots), Dev("serial/by-id/usb-Prolific_PL2303-if00-port0"));
}

}  // namespace
}  // namespace dravion
