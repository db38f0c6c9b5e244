// A meter's backup folder and the restore of it: the manifest that ties the files
// together, the target model's limits, the plan of changes a restore makes (also what a
// dry run prints) and the comparison of what the meter holds with what was meant.
//
// The folder holds:
//   manifest.json     identity, date, what was saved and the counts (written last)
//   NNNE.slf ...      one satellite list file per satellite (as "satdir read --slf-dir")
//   lnb.txt           the LNB profiles as a local dictionary file
//   records.tmf       the measurement records
//   spectra.trr       the stored spectra (meters that store spectra)
// The files cannot hold every byte the meter keeps (meter slots, the carried spare bytes
// of transponders and LNB profiles, a satellite's raw date word): the manifest carries
// those beside them, so a restore gives the meter back exactly what it held.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_records.h"
#include "lnb/lnb_profile.h"
#include "measure/meas_record.h"
#include "satdir/sat_commands.h"
#include "satdir/sat_directory.h"
#include "satdir/sat_list_file.h"

namespace dravion::cli {

inline constexpr int kBackupFormat = 1;
inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kBackupLnbFile = "lnb.txt";
inline constexpr const char* kBackupTmfFile = "records.tmf";
inline constexpr const char* kBackupTrrFile = "spectra.trr";

// Everything a restore can put into a meter, keyed by meter slot.
struct MeterSatellite {
  SatRecord sat;  // slot = the meter slot
  std::vector<TransponderRecord> transponders;
};
struct MeterContent {
  std::map<int, MeterSatellite> satellites;
  std::map<int, LnbProfile> lnbProfiles;
  std::map<int, TMeasRecord> measurements;
  std::optional<Presets> presets;
};

struct ManifestSatellite {
  int slot = 0;
  std::string file;  // name inside the folder
  std::string name;
  int transponders = 0;
  uint16_t updateDate = 0;
  // spare0, spare9 of each transponder, only when one of them is not 0.
  std::vector<std::array<uint8_t, 2>> spares;
};
struct ManifestLnb {
  int slot = 0;
  std::string name;
  // reserved0 then the 64 reserved bytes as hex, only when one of them is not 0.
  std::string reservedHex;
};

struct BackupManifest {
  int format = kBackupFormat;
  bool complete = false;
  std::string created;  // ISO 8601, local time with offset
  int variant = -1;
  std::string model;
  Json identity = Json::object();
  std::optional<Presets> presets;
  bool satellitesSaved = false;
  std::vector<ManifestSatellite> satellites;
  bool lnbSaved = false;
  std::vector<ManifestLnb> lnbProfiles;
  bool measurementsSaved = false;
  std::vector<int> measurementSlots;  // in the order of the .tmf records
  bool spectraSaved = false;
  std::vector<int> spectrumSlots;
  // Why a part was not saved ("spectra": "the VX-30 stores no spectra").
  std::map<std::string, std::string> notSaved;
};

Json ManifestJson(const BackupManifest& m);
// Reads a manifest; nullopt and the reason when it is not one this program wrote.
std::optional<BackupManifest> ParseManifest(const Json& j, std::string& error);

// The manifest entries of what was read from a meter.
ManifestSatellite ManifestEntryOf(const MeterSatellite& s, const std::string& file);
ManifestLnb ManifestEntryOf(const LnbProfile& p);
// Puts back what the files cannot hold: the date word and spare bytes of a satellite (when
// the file still holds the date and the transponder count the backup wrote) and the
// reserved bytes of a profile (when its name is still the one saved). Returns false when
// the manifest's hex text is malformed.
void ApplyManifestExtras(const ManifestSatellite& entry, MeterSatellite& s);
bool ApplyManifestExtras(const ManifestLnb& entry, LnbProfile& p);

// Why `content` cannot go into a meter of `targetVariant`: one text per refusal
// (transponders per satellite above the model's maximum, LNB inputs only the VX-30 has,
// slots out of range). Empty: it fits.
std::vector<std::string> TargetLimitProblems(const MeterContent& content, int targetVariant);

// What a restore changes in one kind of record.
struct KindPlan {
  std::vector<int> write;      // slots whose record differs or is missing in the target
  std::vector<int> unchanged;  // slots that already hold the backup's record
  std::vector<int> remove;     // target slots the backup does not hold (only with --clear)
};
struct RestorePlan {
  KindPlan satellites, lnbProfiles, measurements;
  bool writePresets = false;
  bool Empty() const;
};
RestorePlan PlanRestore(const MeterContent& backup, const MeterContent& target, bool clear);

// Records compared as the meter keeps them: a satellite without its slot, transponders
// without their table owner, the position code's low 16 bits.
bool SameSatellite(const MeterSatellite& a, const MeterSatellite& b);

// The differences between what a restore meant to leave in the meter and what it reads
// back: one text per slot ("satellite slot 5: missing"). With `clear`, records the backup
// does not hold count as differences too.
std::vector<std::string> CompareContent(const MeterContent& expected, const MeterContent& actual, bool clear);

Json KindPlanJson(const KindPlan& plan);

}  // namespace dravion::cli
