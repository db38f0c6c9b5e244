// The user's settings: QSettings("QUAREN", "Dravion"), an INI file under ~/.config/QUAREN/.
#pragma once
#include <QSettings>
#include <memory>

#include "settings/settings.h"

namespace dravion {

class QtSettingsStore : public SettingsStore {
 public:
  // The user's store.
  QtSettingsStore();
  // A store in a given INI file (tests, or a portable setup).
  explicit QtSettingsStore(const QString& iniFile);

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
