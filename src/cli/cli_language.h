// The language of dravion-cli's messages: the program's language files, chosen by the
// locale environment first and the program's language setting after it.
#pragma once
#include <functional>
#include <string>

namespace dravion {
class SettingsStore;
}

namespace dravion::cli {

// The language file (loc_interface/NAME.loc) the messages follow, or empty for the built-in
// Russian texts. The first of LC_ALL, LC_MESSAGES and LANG that is set decides when it
// names a language ("en_GB.UTF-8": en; "ru_RU.UTF-8": the built-in texts); "C", "POSIX"
// and a language without a file leave the choice to `setting` (the program's
// LocalInterfaceName), and an empty setting to the built-in texts. `fileExists` tells
// whether a language file is there.
std::string CliLanguageName(const std::function<const char*(const char*)>& environment, const std::string& setting,
                            const std::function<bool(const std::string& name)>& fileExists);

// Chooses the language from the process's environment and `settings` and loads it into
// the program's catalogue. Returns the name chosen (empty: the built-in texts).
std::string LoadCliLanguage(SettingsStore& settings);

}  // namespace dravion::cli
