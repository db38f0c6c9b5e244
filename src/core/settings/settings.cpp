#include "settings/settings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dravion {

std::string SettingsKeyPath() { return "Software\\QUAREN\\Dravion"; }

std::string MemorySettingsStore::ReadSettingString(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = strings_.find(name);
  return it == strings_.end() ? std::string() : it->second;
}

void MemorySettingsStore::WriteSettingString(const std::string& name, const std::string& text) {
  std::lock_guard lock(mutex_);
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

std::vector<std::string> ListSerialPorts(const std::string& sysClassTty, const std::string& devDir) {
  std::vector<std::string> ports;
  DIR* dir = ::opendir(sysClassTty.c_str());
  if (!dir) return ports;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    bool uart = name.rfind("ttyS", 0) == 0;
    if (!usb && !uart) continue;
    // Only ports with a device and a driver behind them; legacy ttyS placeholders
    // without a UART report type 0 and are skipped.
    std::string base = sysClassTty + "/" + name + "/device";
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0) continue;
    if (uart) {
      char link[512];
      ssize_t n = ::readlink((base + "/driver").c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      // Legacy 8250 ports without hardware report type 0 (unknown).
      std::string typePath = sysClassTty + "/" + name + "/type";
      if (FILE* f = std::fopen(typePath.c_str(), "r")) {
        int type = -1;
        if (std::fscanf(f, "%d", &type) != 1) type = -1;
        std::fclose(f);
        if (type == 0) continue;
      }
    }
    ports.push_back(devDir + "/" + name);
  }
  ::closedir(dir);
  std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
    // ttyUSB2 before ttyUSB10
    auto split = [](const std::string& s) {
      size_t i = s.size();
      while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
      return std::make_pair(s.substr(0, i), i < s.size() ? std::stol(s.substr(i)) : -1L);
    };
    return split(a) < split(b);
  });
  return ports;
}

}  // namespace dravion
