// "backup DIR" and "restore DIR [--clear] [--dry-run]": everything a meter holds into a
// folder, and back onto the same meter or one of a compatible model.
#pragma once
#include <string>
#include <vector>

#include "commands.h"

namespace dravion::cli {

bool IsBackupCommand(const std::string& command);
int RunBackupCommand(Context& ctx, const std::string& command, const std::vector<std::string>& args);

}  // namespace dravion::cli
