// Satellite list files (".slf", ".ini"): one satellite with its transponders in a profile
// file with the sections "SATTYPE", "UPDATE" and "DVB".
#pragma once
#include <string>
#include <vector>

#include "satdir/sat_directory.h"

namespace dravion {

// Most files one list may name.
inline constexpr int kMaxSatListFiles = 99;

// A message for the user that a reader produced; the window shows it as a message box.
enum class NoticeIcon { kNone, kInformation, kWarning, kError };
struct UserNotice {
  NoticeIcon icon = NoticeIcon::kNone;
  std::string caption;
  std::string text;
  std::string path;  // the file it concerns, empty when none
};

struct SatListReadResult {
  // False only when some path could not be opened as a profile file at all (a folder, no
  // permission); reading went on with the next path. A missing file is no failure.
  bool ok = true;
  // Index in the table of the first satellite added (the table's count before reading).
  int firstIndex = 0;
  // The paths that gave a satellite, index for index with the satellites added.
  std::vector<std::string> paths;
  // Captions (SatCaption) of the satellites added, index for index.
  std::vector<std::string> captions;
  // "Maximum transponder count is exceeded", once for each file whose count was cut.
  std::vector<UserNotice> notices;
  // The list named more than 99 paths; the rest were not read. tooManyFilesNotice holds
  // the message for it.
  bool tooManyFiles = false;
  UserNotice tooManyFilesNotice;
  // The table's 22,077 transponders were reached: later transponders were not added.
  bool transponderTableFull = false;
};

// Appends one satellite per path (the first 99 paths; reading stops when the table holds
// 99 satellites) with its transponders. maxPerSatellite is the meter model's per-satellite
// maximum (MaxTranspondersPerSatellite).
SatListReadResult ReadSatListFiles(SatDirectory& dir, const std::vector<std::string>& paths, int maxPerSatellite);

// One transponder as a "DVB" line: frequency, polarisation letter, symbol rate, code rate
// and, for DVB-S2, ",S2;" with the modulation. A polarisation above 3 writes no letter; a
// modulation code 5..7 writes no suffix.
std::string TransponderLine(const TransponderRecord& tp);
// Reads a "DVB" line into a transponder (owner 0, spare bytes 0).
TransponderRecord ParseTransponderLine(std::string_view line);
// The "UPDATE"/"0" text of a date: day, month name, full year.
std::string DateLine(uint16_t updateDate);
// The date of an "UPDATE"/"0" text; 0 (absent) unless the text has exactly three tokens.
uint16_t ParseDateLine(std::string_view text);

// Writes satellite `index` and its transponders into the file at path, key by key: other
// keys of an existing file stay, the "DVB" section is rebuilt. The file is replaced only
// once the new contents are complete on disk. Returns whether the file was written (errno
// holds the reason when not).
bool WriteSatListFile(const SatDirectory& dir, int index, const std::string& path);

}  // namespace dravion
