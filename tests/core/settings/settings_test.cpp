/*
 * Checks the in-memory settings store: the key path, empty reads, and typed writes that read back.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"

using namespace dravion;

TEST(Settings, EmptyStoreDefaults) {
  MemorySettingsStore s;
  EXPECT_EQ(SettingsKeyPath(), "Software\\QUAREN\\Dravion");
  EXPECT_EQ(s.ReadSettingString("SerialPortName"), "");
  EXPECT_FALSE(s.ReadSettingInt("NumDevice").has_value());
  EXPECT_FALSE(s.SettingExists("EC1"));
  // A negative int is stored and read back as it is; only a missing value or the wrong type gives
  // no value.
  s.WriteSettingInt("NumDevice", -1);
  EXPECT_EQ(s.ReadSettingInt("NumDevice"), -1);
  s.WriteSettingString("USB_DEV_SN", "VX-30 (0001)");
  EXPECT_TRUE(s.SettingExists("USB_DEV_SN"));
  EXPECT_EQ(s.ReadSettingString("USB_DEV_SN"), "VX-30 (0001)");
  // A name read with the other type counts as missing.
  EXPECT_FALSE(s.ReadSettingInt("USB_DEV_SN").has_value());
}

