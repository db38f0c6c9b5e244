// dravion-cli: the headless command-line face of the core. RunCli runs one command line
// and writes its JSON to `out` and its diagnostics to `err`; the program's main only
// supplies the process's streams.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "qt_settings_store.h"

namespace dravion {
class SettingsStore;
class TCommVX40;
struct FirmwareTimeouts;
}  // namespace dravion

namespace dravion::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Environment variable naming an INI file to use instead of the user's settings.
using dravion::kSettingsFileVariable;

struct CliOptions {
  // The link to drive; null: the process-wide CommVX40().
  TCommVX40* link = nullptr;
  // The settings store; null: the INI file named by DRAVION_SETTINGS_FILE, else the
  // user's settings.
  SettingsStore* settings = nullptr;
  // Show progress of long meter operations on `err`.
  bool progress = false;
  // Pauses of the channel-table reading around its start request (ms) and how long the
  // polling may take before it gives up.
  int channelStartPauseMs = 500;
  int channelReadLimitMs = 30000;
  // The waits of a firmware update; null: the meter's own (3 s after the restart request,
  // 500 ms after pages 0 and 255, ...).
  const FirmwareTimeouts* firmwareTimeouts = nullptr;
  // Where a firmware update writes its trace "log.txt"; empty: beside the program.
  std::string firmwareLogFolder;
};

// Runs one command line (args without the program name). Returns the exit code: 0 success,
// 1 failure (first line of err "error: " + message), 2 usage error.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliOptions& options = {});

// The text of --help, and of COMMAND --help (empty command: the overview).
std::string HelpText(const std::string& command);

}  // namespace dravion::cli
