#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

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

// The program and the command-line tool open the INI file the environment names, and the
// user's own settings when it names none.
TEST(QtSettings, TheRunsStoreIsTheFileTheEnvironmentNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.filePath("trial.conf");
  ASSERT_EQ(setenv(kSettingsFileVariable, ini.toLocal8Bit().constData(), 1), 0);
  QtSettingsStore::ForThisRun()->WriteSettingString("LocalInterfaceName", "en");
  EXPECT_EQ(QtSettingsStore(ini).ReadSettingString("LocalInterfaceName"), "en");
  ASSERT_EQ(unsetenv(kSettingsFileVariable), 0);
  // Without the variable the store is the user's: the trial's value is not in it.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1), 0);
  EXPECT_FALSE(QtSettingsStore::ForThisRun()->SettingExists("LocalInterfaceName"));
}
