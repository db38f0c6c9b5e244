#include "cli_language.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "common/files.h"
#include "localize/catalogue.h"
#include "settings/settings.h"

namespace dravion::cli {

namespace {

// The language part of a locale name ("en_GB.UTF-8" gives "en"); empty for "C", "POSIX"
// and anything that names no language.
std::string LocaleLanguage(const std::string& locale) {
  std::string lang;
  for (char c : locale) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (lang.size() < 2 || lang == "posix") return {};
  return lang;
}

std::string LanguageFilePath(const std::string& name) { return FindDataFile("loc_interface/" + name + ".loc"); }

}  // namespace

std::string CliLanguageName(const std::function<const char*(const char*)>& environment, const std::string& setting,
                            const std::function<bool(const std::string& name)>& fileExists) {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = environment(variable);
    if (!value || !*value) continue;
    // The first variable set is the one in force, as for every other program.
    const std::string lang = LocaleLanguage(value);
    if (lang == "ru") return {};
    if (!lang.empty() && fileExists(lang)) return lang;
    break;
  }
  // A setting is a file name of the language folder, never a path.
  if (!setting.empty() && setting.find('/') == std::string::npos && fileExists(setting)) return setting;
  return {};
}

std::string LoadCliLanguage(SettingsStore& settings) {
  const std::string name = CliLanguageName([](const char* variable) { return std::getenv(variable); },
                                           settings.ReadSettingString("LocalInterfaceName"),
                                           [](const std::string& n) {
                                             std::error_code ec;
                                             return std::filesystem::is_regular_file(LanguageFilePath(n), ec);
                                           });
  if (name.empty()) {
    Catalogue().Clear();
  } else if (!Catalogue().LoadFile(LanguageFilePath(name))) {
    return {};
  }
  return name;
}

}  // namespace dravion::cli
