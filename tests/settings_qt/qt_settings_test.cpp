#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "qt_settings_store.h"

using namespace dravion;

TEST(QtSettings, ValuesSurviveReopenAndMissingIntIsAnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.filePath("Dravion.conf");
  {
    QtSettingsStore s(ini);
    EXPECT_EQ(s.ReadSettingString("LocalInterfaceName"), "");
    EXPECT_FALSE(s.ReadSettingInt("NumDevice").has_value());
    s.WriteSettingString("SerialPortName", "/dev/ttyUSB0");
    s.WriteSettingString("LastDir", "/home/user/Протоколы/");
    s.WriteSettingInt("NumDevice", 3);
    s.WriteSettingInt("EC2", -32768);
  }
  QtSettingsStore again(ini);
  EXPECT_EQ(again.ReadSettingString("SerialPortName"), "/dev/ttyUSB0");
  EXPECT_EQ(again.ReadSettingString("LastDir"), "/home/user/Протоколы/");
  EXPECT_EQ(again.ReadSettingInt("NumDevice"), 3);
  EXPECT_EQ(again.ReadSettingInt("EC2"), -32768);
  EXPECT_TRUE(again.SettingExists("EC2"));
  EXPECT_FALSE(again.SettingExists("EACC"));
}
