// The user's settings: QSettings("QUAREN", "Dravion"), an INI file under ~/.config/QUAREN/.
#pragma once
#include <QSettings>
#include <memory>

#include "settings/settings.h"

namespace dravion {

// Environment variable naming an INI file to use instead of the user's settings (the
// program and the command-line tool both honour it).
inline constexpr const char* kSettingsFileVariable = "DRAVION_SETTINGS_FILE";

class QtSettingsStore : public SettingsStore {
 public:
  // The user's store.
  QtSettingsStore();
  // A store in a given INI file (tests, or a portable setup).
  explicit QtSettingsStore(const QString& iniFile);
  // The store of this run: the INI file DRAVION_SETTINGS_FILE names, else the user's.
  static std::unique_ptr<QtSettingsStore> ForThisRun();

  std::string ReadSettingString(const std::string& name) override;
  void WriteSettingString(const std::string& name, const std::string& text) override;
  std::optional<int32_t> ReadSettingInt(const std::string& name) override;
  void WriteSettingInt(const std::string& name, int32_t value) override;
  bool SettingExists(const std::string& name) override;

 private:
  std::unique_ptr<QSettings> Open() const;
  QString iniFile_;
};

}  // namespace dravion
