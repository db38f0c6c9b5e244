// Shared pieces of the command implementations: the parsed command line, failures and
// the per-command entry points.
#pragma once
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli.h"
#include "error_codes.h"
#include "json_records.h"

namespace dravion::cli {

// A failure the command reports: exit code 1 (or 2 for usage) with its code and message.
struct CliFailure {
  int exitCode = kExitFailure;
  ErrorCode code = ErrorCode::kInternal;
  std::string message;
  std::string detail;  // a further line for the user (the file concerned), may be empty
};
// Exit status 2 for ErrorCode::kUsage, 1 for every other code.
[[noreturn]] void Fail(ErrorCode code, const std::string& message, const std::string& detail = std::string());
// A save of `path` failed: "Не удается сохранить файл" with the system's reason (errno).
[[noreturn]] void FailSave(const std::string& path);
[[noreturn]] void UsageError(const std::string& message);
// The code of an input file that did not load: file-read when it cannot be opened for
// reading, bad-file when it can (its content was refused).
ErrorCode LoadFailureCode(const std::string& path);

// A command's arguments: the positional words and the options given.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> flags;                // options without a value
  bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
  std::optional<std::string> Value(const std::string& name) const;
};
// Splits args: `valueOptions` take the next word (or "=value"), `flagOptions` stand alone.
// An unknown option is a usage error.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions);
// A whole decimal number within [low, high], else a usage error naming `what`.
int ParseIntArg(const std::string& text, const std::string& what, int low, int high);
double ParseNumberArg(const std::string& text, const std::string& what, double low, double high);

struct Context {
  std::ostream& out;
  std::ostream& err;
  const CliOptions& options;
  std::optional<std::string> port;  // --port
  bool jsonErrors = false;          // --json: failures as a JSON object on stderr
};

void WriteJson(Context& ctx, const Json& j);
// The file must be a regular file we can read; otherwise the command fails with the
// system's "cannot open" text ("Ошибка открытия файла") and the path.
void RequireReadable(const std::string& path);

// File commands.
int RunShow(Context& ctx, const std::vector<std::string>& args);
int RunExportCsv(Context& ctx, const std::vector<std::string>& args);
// "satdir import" and "satdir export" (satellites.xml, no meter): whether the words after
// "satdir" name one of them, and the command itself.
bool IsSatdirFileCommand(const std::vector<std::string>& args);
int RunSatdirXml(Context& ctx, const std::vector<std::string>& args);
// "print": installed by the programs that carry the Qt print layouts (InstallPrintCommand
// of print_commands.h); null in a build without them.
using CommandRunner = int (*)(Context& ctx, const std::vector<std::string>& args);
CommandRunner& PrintCommand();

// Meter commands.
int RunMeterCommand(Context& ctx, const std::string& command, const std::vector<std::string>& args);
bool IsMeterCommand(const std::string& command);

}  // namespace dravion::cli
