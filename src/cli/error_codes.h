// The machine-readable codes of dravion-cli's failures: one table, read by the error
// output ("error: [code] message", the JSON error object) and by --help and the man page.
#pragma once
#include <string>
#include <string_view>

namespace dravion::cli {

enum class ErrorCode {
  kUsage,
  kPortMissing,
  kPortPermission,
  kPortBusy,
  kPortOpen,
  kNoMeter,
  kSeveralMeters,
  kNoReply,
  kRefused,
  kFileRead,
  kBadFile,
  kFileWrite,
  kNotFound,
  kLimit,
  kIncompatible,
  kDiffers,
  kIncomplete,
  kTimeout,
  kUnsupported,
  kInternal,
};

struct ErrorCodeEntry {
  ErrorCode code;
  std::string_view name;     // kebab-case, never changes once published
  std::string_view meaning;  // one line for --help and the man page
};

inline constexpr ErrorCodeEntry kErrorCodes[] = {
    {ErrorCode::kUsage, "usage", "the command line is wrong (exit status 2)"},
    {ErrorCode::kPortMissing, "port-missing", "the port names no device (unplugged, mistyped)"},
    {ErrorCode::kPortPermission, "port-permission", "no access to the port or the USB meter (group, udev rule)"},
    {ErrorCode::kPortBusy, "port-busy", "another program holds the port"},
    {ErrorCode::kPortOpen, "port-open", "the port did not open or take its line settings for another reason"},
    {ErrorCode::kNoMeter, "no-meter", "the port opened but no meter answered"},
    {ErrorCode::kSeveralMeters, "several-meters", "several meters are connected; choose one (firmware update --device N)"},
    {ErrorCode::kNoReply, "no-reply", "the meter stopped answering during the command (link lost)"},
    {ErrorCode::kRefused, "refused", "the meter answered but refused or failed the request"},
    {ErrorCode::kFileRead, "file-read", "an input file or folder cannot be opened or read"},
    {ErrorCode::kBadFile, "bad-file", "an input file is not of the expected kind or is damaged"},
    {ErrorCode::kFileWrite, "file-write", "an output file or folder cannot be written"},
    {ErrorCode::kNotFound, "not-found", "the slot, row or record asked for does not exist"},
    {ErrorCode::kLimit, "limit", "the data exceed what the meter or the file format can hold"},
    {ErrorCode::kIncompatible, "incompatible", "the file or backup does not fit the connected meter"},
    {ErrorCode::kDiffers, "differs", "the meter read back differs from what was written"},
    {ErrorCode::kIncomplete, "incomplete", "the operation stopped half-way; what was done is named"},
    {ErrorCode::kTimeout, "timeout", "the meter answered but the work did not finish in time"},
    {ErrorCode::kUnsupported, "unsupported", "this build or this meter cannot do what was asked"},
    {ErrorCode::kInternal, "internal", "an unexpected failure inside the tool"},
};

// The code's kebab-case name.
std::string_view ErrorCodeName(ErrorCode code);
// The table as the lines of --help: "  name  meaning".
std::string ErrorCodesText();

}  // namespace dravion::cli
