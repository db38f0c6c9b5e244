/*
 * Reads and writes named string and integer settings through QSettings. Open builds a fresh
 * QSettings for every call, either on the INI file given at construction or on the per-user store,
 * and each write is synced at once. ForThisRun chooses between the two by checking an environment
 * variable.
 */
#include "qt_settings_store.h"

#include <cstdlib>

namespace dravion {

QtSettingsStore::QtSettingsStore() = default;
QtSettingsStore::QtSettingsStore(const QString& iniFile) : iniFile_(iniFile) {}

std::unique_ptr<QtSettingsStore> QtSettingsStore::ForThisRun() {
  const char* file = std::getenv(kSettingsFileVariable);
  // A variable that is set but empty counts as unset and selects the user's store.
  return file && *file ? std::make_unique<QtSettingsStore>(QString::fromLocal8Bit(file))
                       : std::make_unique<QtSettingsStore>();
}

// Every access opens the store and closes it again: nothing is cached, so a value
// written by one window is what the next reader sees.
std::unique_ptr<QSettings> QtSettingsStore::Open() const {
  // An empty iniFile_ is what separates the default-constructed store from one bound to a file.
  if (!iniFile_.isEmpty()) return std::make_unique<QSettings>(iniFile_, QSettings::IniFormat);
  return std::make_unique<QSettings>(QStringLiteral("QUAREN"), QStringLiteral("Dravion"));
}

std::string QtSettingsStore::ReadSettingString(const std::string& name) {
  auto s = Open();
  QVariant v = s->value(QString::fromStdString(name));
  // A missing key and a stored empty string both come back empty; callers that must tell them
  // apart use SettingExists.
  return v.isValid() ? v.toString().toStdString() : std::string();
}

void QtSettingsStore::WriteSettingString(const std::string& name, const std::string& text) {
  auto s = Open();
  s->setValue(QString::fromStdString(name), QString::fromStdString(text));
  // Syncing right away puts the value on disk before the QSettings is destroyed, so another
  // process or a later Open reads it.
  s->sync();
}

std::optional<int32_t> QtSettingsStore::ReadSettingInt(const std::string& name) {
  auto s = Open();
  QVariant v = s->value(QString::fromStdString(name));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  int value = v.toInt(&ok);
  // A stored value that does not convert, such as "abc", reads as absent rather than as 0.
  if (!ok) return std::nullopt;
  return static_cast<int32_t>(value);
}

void QtSettingsStore::WriteSettingInt(const std::string& name, int32_t value) {
  auto s = Open();
  s->setValue(QString::fromStdString(name), value);
  s->sync();
}

bool QtSettingsStore::SettingExists(const std::string& name) {
  auto s = Open();
  return s->contains(QString::fromStdString(name));
}

}  // namespace dravion
