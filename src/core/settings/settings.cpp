/*
 * Keeps settings in memory as two mutex-guarded maps, one for strings and one for integers. Each
 * write erases the name from the other map, so a name holds one kind of value at a time, and
 * SettingExists looks in both maps.
 */
#include "settings/settings.h"

namespace dravion {

std::string SettingsKeyPath() { return "Software\\QUAREN\\Dravion"; }

std::string MemorySettingsStore::ReadSettingString(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = strings_.find(name);
  return it == strings_.end() ? std::string() : it->second;
}

void MemorySettingsStore::WriteSettingString(const std::string& name, const std::string& text) {
  std::lock_guard lock(mutex_);
  // Dropping any integer of this name makes a later ReadSettingInt return nullopt for it rather
  // than a stale number.
  ints_.erase(name);
  strings_[name] = text;
}

std::optional<int32_t> MemorySettingsStore::ReadSettingInt(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = ints_.find(name);
  if (it == ints_.end()) return std::nullopt;
  return it->second;
}

void MemorySettingsStore::WriteSettingInt(const std::string& name, int32_t value) {
  std::lock_guard lock(mutex_);
  strings_.erase(name);
  ints_[name] = value;
}

bool MemorySettingsStore::SettingExists(const std::string& name) {
  std::lock_guard lock(mutex_);
  return strings_.count(name) > 0 || ints_.count(name) > 0;
}

}  // namespace dravion
