// A backup folder as "restore" reads it, written into a scratch folder: refusals arrive as
// the command's failure (CliFailure); a backup that loads holds only slots that exist,
// no satellite with more transponders than the widest model takes, exactly what its
// manifest lists, and a manifest that writes and reads back to the same text.
//
// Input: segments of a 16-bit little-endian length and that many bytes (0xFFFF: the file
// is not written), in this order: manifest.json, lnb.txt, records.tmf, then satellite
// files, each its file name, a NUL byte and its content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "backup_commands.h"
#include "fuzz_util.h"
#include "link/device_identity.h"
#include "lnb/lnb_profile.h"
#include "measure/meas_protocol.h"
#include "meter_backup.h"
#include "satdir/sat_records.h"

using namespace dravion;
using namespace dravion::cli;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kNoFile = 0xFFFF;
constexpr int kMaxSatelliteFiles = 16;

void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) std::abort();
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A name the folder can hold as one file: no separators, not "." or "..".
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void WriteFolder(fuzz::Cursor& in, const fs::path& dir) {
  const char* fixed[] = {kManifestName, kBackupLnbFile, kBackupTmfFile};
  for (const char* name : fixed) {
    if (in.AtEnd()) return;
    const uint16_t length = in.U16();
    if (length != kNoFile) WriteFile(dir / name, in.Take(length));
  }
  for (int i = 0; i < kMaxSatelliteFiles && !in.AtEnd(); ++i) {
    const uint16_t length = in.U16();
    if (length == kNoFile) continue;
    const Bytes segment = in.Take(length);
    size_t nul = 0;
    while (nul < segment.size() && segment[nul] != 0) ++nul;
    const std::string name(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(nul));
    if (nul == segment.size() || !PlainName(name)) continue;
    WriteFile(dir / name, Bytes(segment.begin() + static_cast<std::ptrdiff_t>(nul) + 1, segment.end()));
  }
}

int WidestTransponderCount() {
  int widest = 0;
  for (int v = kVariantVX40; v <= kVariantVX30; ++v) widest = std::max(widest, MaxTranspondersPerSatellite(v));
  return widest;
}

void CheckLoaded(const LoadedBackup& b) {
  const BackupManifest& m = b.manifest;
  const MeterContent& c = b.content;
  FUZZ_CHECK(m.complete);
  const int widest = WidestTransponderCount();
  FUZZ_CHECK(c.satellites.size() == m.satellites.size());
  for (const auto& [slot, s] : c.satellites) {
    FUZZ_CHECK(slot >= 0 && slot < kMaxSatellites);
    FUZZ_CHECK(s.sat.slot == static_cast<uint32_t>(slot));
    FUZZ_CHECK(static_cast<int>(s.transponders.size()) <= widest);
  }
  FUZZ_CHECK(c.lnbProfiles.size() == (m.lnbSaved ? m.lnbProfiles.size() : 0));
  for (const auto& [slot, p] : c.lnbProfiles) FUZZ_CHECK(slot >= 0 && slot < kMeterLnbSlots);
  FUZZ_CHECK(c.measurements.size() == (m.measurementsSaved ? m.measurementSlots.size() : 0));
  for (const auto& [slot, r] : c.measurements) {
    FUZZ_CHECK(slot >= 0 && slot < kMaxMeasRecords);
    FUZZ_CHECK(r.slot == slot);
  }
  FUZZ_CHECK(b.spectra == static_cast<int>(m.spectrumSlots.size()));

  // The VX-30 takes the most transponders and has every LNB input: what loaded fits it.
  FUZZ_CHECK(TargetLimitProblems(c, kVariantVX30).empty());
  for (int v = kVariantVX40; v < kVariantVX30; ++v) (void)TargetLimitProblems(c, v);
  // A meter that holds the backup already needs nothing written; an empty one needs all.
  FUZZ_CHECK(PlanRestore(c, c, true).Empty());
  const RestorePlan fresh = PlanRestore(c, MeterContent{}, false);
  FUZZ_CHECK(fresh.satellites.write.size() == c.satellites.size());
  FUZZ_CHECK(fresh.measurements.write.size() == c.measurements.size());
  FUZZ_CHECK(CompareContent(c, c, true).empty());

  // The manifest as a backup writes it reads back to the same text.
  const Json text = ManifestJson(m);
  std::string error;
  const std::optional<BackupManifest> again = ParseManifest(text, error);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(ManifestJson(*again) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor in(data, size);
  const fs::path dir = fuzz::EmptyScratchFolder("_backup");
  WriteFolder(in, dir);
  try {
    CheckLoaded(LoadBackup(dir));
  } catch (const CliFailure& failure) {
    FUZZ_CHECK(!failure.message.empty());
    FUZZ_CHECK(failure.exitCode == kExitFailure);
  }
  fuzz::RemoveScratchFolder(dir);
  return 0;
}
