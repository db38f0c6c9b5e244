#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "settings/settings.h"

using namespace dravion;
namespace fs = std::filesystem;

TEST(Settings, EmptyStoreDefaults) {
  MemorySettingsStore s;
  EXPECT_EQ(SettingsKeyPath(), "Software\\QUAREN\\Dravion");
  EXPECT_EQ(s.ReadSettingString("SerialPortName"), "");
  EXPECT_FALSE(s.ReadSettingInt("NumDevice").has_value());
  EXPECT_FALSE(s.SettingExists("EC1"));
  s.WriteSettingInt("NumDevice", -1);
  EXPECT_EQ(s.ReadSettingInt("NumDevice"), -1);
  s.WriteSettingString("USB_DEV_SN", "VX-30 (0001)");
  EXPECT_TRUE(s.SettingExists("USB_DEV_SN"));
  EXPECT_EQ(s.ReadSettingString("USB_DEV_SN"), "VX-30 (0001)");
  // A name read with the other type counts as missing.
  EXPECT_FALSE(s.ReadSettingInt("USB_DEV_SN").has_value());
}

TEST(Settings, SerialPortsFromSysfs) {
  fs::path root = fs::temp_directory_path() / ("dravion_tty_" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto port = [&](const std::string& name, bool device, bool driver, int type) {
    fs::create_directories(root / name);
    if (device) {
      fs::create_directories(root / "devices" / name / "drv");
      fs::create_directory_symlink(root / "devices" / name, root / name / "device");
      if (driver) fs::create_directory_symlink(root / "devices" / name / "drv", root / "devices" / name / "driver");
    }
    if (type >= 0) std::ofstream(root / name / "type") << type << "\n";
  };
  port("ttyUSB10", true, false, -1);
  port("ttyUSB2", true, false, -1);
  port("ttyACM0", true, false, -1);
  port("ttyS0", true, true, 4);    // a real UART
  port("ttyS1", true, true, 0);    // placeholder without hardware
  port("ttyS2", true, false, 4);   // no driver
  port("tty1", false, false, -1);  // a virtual console
  port("ttyUSB3", false, false, -1);
  auto ports = ListSerialPorts(root.string(), "/dev");
  EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
  fs::remove_all(root);
  EXPECT_TRUE(ListSerialPorts(root.string()).empty());
}
