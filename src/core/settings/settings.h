// The settings store: named string and integer values under the program's key.
// Nothing is cached: every read goes to the store, so a value written by one window is
// seen by the next reader at once.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dravion {

// The key every setting lives under.
std::string SettingsKeyPath();  // "Software\QUAREN\Dravion"

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // A missing string reads as the empty string.
  virtual std::string ReadSettingString(const std::string& name) = 0;
  virtual void WriteSettingString(const std::string& name, const std::string& text) = 0;
  // A missing integer is an error the caller sees: nullopt.
  virtual std::optional<int32_t> ReadSettingInt(const std::string& name) = 0;
  virtual void WriteSettingInt(const std::string& name, int32_t value) = 0;
  virtual bool SettingExists(const std::string& name) = 0;
};

// A store kept in memory: tests, and runs that must not touch the user's settings (demo).
class MemorySettingsStore : public SettingsStore {
 public:
  std::string ReadSettingString(const std::string& name) override;
  void WriteSettingString(const std::string& name, const std::string& text) override;
  std::optional<int32_t> ReadSettingInt(const std::string& name) override;
  void WriteSettingInt(const std::string& name, int32_t value) override;
  bool SettingExists(const std::string& name) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, int32_t> ints_;
};


}  // namespace dravion
