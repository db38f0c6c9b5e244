// "backup DIR" and "restore DIR [--clear] [--dry-run]": everything a meter holds into a
// folder, and back onto the same meter or one of a compatible model.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "meter_backup.h"

namespace dravion::cli {

bool IsBackupCommand(const std::string& command);
int RunBackupCommand(Context& ctx, const std::string& command, const std::vector<std::string>& args);

// A backup folder as a restore puts it into a meter.
struct LoadedBackup {
  BackupManifest manifest;
  MeterContent content;
  int spectra = 0;
};
// Reads and checks every file of the backup folder `dir`; fails (CliFailure, see Fail)
// naming each problem before the meter is asked.
LoadedBackup LoadBackup(const std::filesystem::path& dir);

}  // namespace dravion::cli
