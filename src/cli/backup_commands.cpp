// backup and restore: the meter's satellites, LNB profiles, presets, measurement records and
// stored spectra moved between a meter and a backup folder (meter_backup.h describes it).
#include "backup_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "common/dispatcher.h"
#include "common/files.h"
#include "link/comm_vx40.h"
#include "link/device_identity.h"
#include "lnb/lnb_commands.h"
#include "lnb/lnb_dictionary.h"
#include "lnb/lnb_meter.h"
#include "localize/messages.h"
#include "measure/meas_commands.h"
#include "measure/meas_protocol.h"
#include "meter_backup.h"
#include "meter_session.h"
#include "qt_settings_store.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_transfer.h"
#include "spectrum/spectra_table.h"
#include "spectrum/trr_file.h"

namespace dravion::cli {

namespace fs = std::filesystem;

namespace {

// ---- reading the meter ----------------------------------------------------------------

// Each reader returns false with the failure text in `failure`.

bool ReadSatellites(MeterSession& s, std::map<int, MeterSatellite>& out, std::string& failure) {
  // TReadSatList runs its whole read inside Run() here; the callback reports slot progress only
  // while the job has not failed and its result flag is 0.
  DirectDispatcher direct;
  TReadSatList job(s.Link(), direct, [&s](TReadSatList& j) {
    if (!j.Failed() && j.ResultFlag() == 0) s.Progress("satellites", j.SlotsRead(), kMaxSatellites);
  });
  job.Run();
  if (job.Failed()) {
    // The failure message depends on whether any slot was read at all before the failure: none
    // selects Text(94), some selects Text(78).
    failure = s.FailureText(job.SlotsRead() == 0 ? Text(94) : Text(78));
    return false;
  }
  s.EndProgress();
  const SatDirectory& dir = job.Directory();
  out.clear();
  for (int i = 0; i < dir.SatCount(); ++i) {
    MeterSatellite m{dir.Sat(i), dir.TranspondersOf(i)};
    // Satellites are keyed by their slot on the meter, so the map is ordered by slot and a later
    // entry for the same slot replaces an earlier one.
    out[static_cast<int>(m.sat.slot)] = std::move(m);
  }
  return true;
}

bool ReadLnbProfiles(MeterSession& s, std::map<int, LnbProfile>& out, std::string& failure) {
  LnbMeterDictionary dictionary(s.Link());
  // SlotProgressHooks ties the dictionary read to the session's progress output, counted against
  // kMeterLnbSlots.
  if (!dictionary.ReadMeterDictionary(SlotProgressHooks(s, "LNB profiles", kMeterLnbSlots))) {
    failure = s.FailureText(dictionary.AnnouncedCount() == 255 ? Text(94) : Text(78));
    return false;
  }
  s.EndProgress();
  out.clear();
  // Profiles are keyed by slot number, so the backup later walks them in ascending slot order.
  for (const LnbProfile& p : dictionary.Table().Rows()) out[static_cast<int>(p.slot)] = p;
  return true;
}

bool ReadMeasurements(MeterSession& s, std::map<int, TMeasRecord>& out, std::string& failure) {
  // The lock is held for the whole directory walk so that nothing else using the link runs between
  // its requests; being recursive, the same thread can still take it inside the protocol calls.
  std::lock_guard<std::recursive_mutex> batch(s.Link().LinkLock());
  LinkMeasDirectory directory(s.Link());
  MeasProtocol protocol;
  protocol.meter = &directory;
  // The callback gets the slot index, so slot + 1 turns it into a count; slot 0 shows as 1 of
  // kMaxMeasRecords.
  if (!protocol.LoadFromMeter([&](int slot) { s.Progress("measurements", slot + 1, kMaxMeasRecords); })) {
    failure = s.FailureText(Text(78));
    return false;
  }
  s.EndProgress();
  out.clear();
  // A record whose slot repeats an earlier one replaces it in the map.
  for (const TMeasRecord& r : protocol.records) out[r.slot] = r;
  return true;
}

bool ReadMeterPresets(MeterSession& s, Presets& out, std::string& failure) {
  if (!ReadPresets(s.Link(), out)) {
    failure = s.FailureText(Text(87));
    return false;
  }
  return true;
}

bool ReadSpectra(MeterSession& s, SpectrumSet& set, std::string& failure) {
  // Same batch lock as the measurements: the table read and every per-row spectrum read below run
  // without other link traffic in between.
  std::lock_guard<std::recursive_mutex> batch(s.Link().LinkLock());
  SpectraTable table(s.Link());
  if (!table.ReadTable(SlotProgressHooks(s, "spectra", kMeterSpectrumSlots))) {
    failure = s.FailureText(table.AnnouncedCount() == 255 ? Text(94) : Text(78));
    return false;
  }
  // A second pass fetches each stored spectrum the table lists; the first one that cannot be read
  // ends the whole read with Text(27), and the set keeps the spectra read before it.
  for (int row = 0; row < table.Count(); ++row) {
    s.Progress("spectra read", row + 1, table.Count());
    SpectrumEntry e;
    if (!table.ReadStoredSpectrum(row, e.record, e.samples)) {
      failure = s.FailureText(Text(27));
      return false;
    }
    set.spectra.push_back(std::move(e));
  }
  s.EndProgress();
  // The set's frequency range is worked out once, after all spectra are in.
  UpdateFrequencyRange(set);
  return true;
}

// Reads what a restore may change. False with the failure text.
bool ReadContent(MeterSession& s, MeterContent& c, std::string& failure) {
  // The readers run in order and || stops at the first one that fails, so `failure` holds only
  // that reader's text and later parts are not read.
  Presets presets;
  if (!ReadSatellites(s, c.satellites, failure) || !ReadLnbProfiles(s, c.lnbProfiles, failure) ||
      !ReadMeasurements(s, c.measurements, failure) || !ReadMeterPresets(s, presets, failure))
    return false;
  // Presets reach `c` only when all four reads succeeded; after a failure the earlier maps may
  // already be filled.
  c.presets = presets;
  return true;
}

// Only the VX30 variant is treated as having no stored spectra; every other variant is read for
// them.
bool StoresSpectra(int variant) { return variant != kVariantVX30; }

std::string NowIso8601() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's `local` instead of shared static storage.
  localtime_r(&now, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string s = buf;
  // The size check skips the insert when the text is too short to end in a four-digit offset.
  if (s.size() >= 5) s.insert(s.size() - 2, ":");  // +0300 -> +03:00
  return s;
}

// ---- backup -----------------------------------------------------------------------------

// The folder a backup is built in beside DIR; it becomes DIR only at the end, so DIR never
// holds a half-written backup.
struct Staging {
  fs::path path;
  // Set only once the staging folder has been renamed to its final name; until then the destructor
  // deletes it.
  bool keep = false;
  // Runs on every way out of Backup, including exceptions, so a backup that stops early leaves no
  // staging folder behind.
  ~Staging() {
    std::error_code ec;
    if (!keep && !path.empty()) fs::remove_all(path, ec);
  }
};

int Backup(Context& ctx, const fs::path& dir) {
  // The folder is checked before the meter is asked: a new one, or an empty one.
  std::error_code ec;
  // An error from exists leaves ec set and is treated as "does not exist", so the checks below are
  // skipped.
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) Fail(ErrorCode::kFileWrite, Text(163), dir.string() + " is not a folder");
    if (!fs::is_empty(dir, ec)) Fail(ErrorCode::kFileWrite, "the backup folder is not empty", dir.string() + ": choose a new folder");
  }
  // A bare name such as "meter1" has no parent path, so the staging folder goes into the working
  // directory.
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  fs::create_directories(parent, ec);
  Staging staging;
  // A hidden sibling named after DIR and the process id, e.g. "out/meter1" with pid 4321 gives
  // "out/.meter1.partial-4321"; sharing DIR's parent keeps the final rename within one folder.
  staging.path = parent / ("." + dir.filename().string() + ".partial-" + std::to_string(::getpid()));
  // Clears anything left under the same name by an earlier run, so create_directory below starts
  // from nothing.
  fs::remove_all(staging.path, ec);
  if (!fs::create_directory(staging.path, ec)) {
    // FailSave reports from errno, so the filesystem error code is copied there first.
    errno = ec.value();
    FailSave(staging.path.string());
  }
  auto inStaging = [&](const std::string& name) { return (staging.path / name).string(); };

  // The meter is contacted only after the folder checks and the staging folder succeeded.
  MeterSession s(ctx);
  s.Connect();
  const int variant = s.Variant();
  BackupManifest m;
  m.created = NowIso8601();
  m.variant = variant;
  m.model = DeviceModelName(variant);
  m.identity = MeterIdentityJson(s);

  // failedPart names the first part that could not be read; once it is set, every later part is
  // skipped.
  std::string failure, failedPart;
  // presets
  s.Step("backup: presets");
  Presets presets;
  if (ReadMeterPresets(s, presets, failure)) {
    m.presets = presets;
  } else {
    failedPart = "presets";
  }
  // satellites
  if (failedPart.empty()) {
    // Satellites are read only if the presets were read.
    s.Step("backup: satellites");
    std::map<int, MeterSatellite> sats;
    if (ReadSatellites(s, sats, failure)) {
      SatDirectory dir;
      SlfFileNamer names;
      for (auto& [slot, sat] : sats) {
        // All satellites share one directory, but each WriteSatListFile call writes only the
        // satellite at `index`, giving one file per satellite.
        const int index = dir.AddSatellite(sat.sat);
        for (const TransponderRecord& tp : sat.transponders) dir.AddTransponder(index, tp);
        // SlfFileNamer is given the satellite and its slot plus one to produce the file name.
        const std::string name = names.Next(sat.sat, slot + 1);
        if (!WriteSatListFile(dir, index, inStaging(name))) FailSave(inStaging(name));
        m.satellites.push_back(ManifestEntryOf(sat, name));
      }
      // The flag is set only after every satellite file was written.
      m.satellitesSaved = true;
    } else {
      failedPart = "satellites";
    }
  }
  // LNB profiles
  if (failedPart.empty()) {
    s.Step("backup: LNB profiles");
    std::map<int, LnbProfile> profiles;
    if (ReadLnbProfiles(s, profiles, failure)) {
      std::vector<LnbProfile> rows;
      // Profiles go to the file and to the manifest in the same slot order; LoadBackup matches
      // them up again by position.
      for (const auto& [slot, p] : profiles) {
        rows.push_back(p);
        m.lnbProfiles.push_back(ManifestEntryOf(p));
      }
      if (!SaveLnbDictionary(inStaging(kBackupLnbFile), rows)) FailSave(inStaging(kBackupLnbFile));
      m.lnbSaved = true;
    } else {
      failedPart = "LNB profiles";
    }
  }
  // measurement records
  if (failedPart.empty()) {
    s.Step("backup: measurement records");
    std::map<int, TMeasRecord> records;
    if (ReadMeasurements(s, records, failure)) {
      MeasProtocol protocol;
      // The manifest keeps the slot of each record in file order, which is how a restore puts them
      // back into the same slots.
      for (const auto& [slot, r] : records) {
        protocol.records.push_back(r);
        m.measurementSlots.push_back(slot);
      }
      if (!protocol.SaveFileAs(inStaging(kBackupTmfFile), variant)) FailSave(inStaging(kBackupTmfFile));
      m.measurementsSaved = true;
    } else {
      failedPart = "measurement records";
    }
  }
  // stored spectra
  if (failedPart.empty()) {
    // On a model without stored spectra the part is noted as not saved, but the backup still
    // counts as complete.
    if (!StoresSpectra(variant)) {
      m.notSaved["spectra"] = "the " + m.model + " has no stored spectra";
    } else {
      s.Step("backup: stored spectra");
      SpectrumSet set;
      if (ReadSpectra(s, set, failure)) {
        // Only the low 16 bits of the record's slot field go into the manifest.
        for (const SpectrumEntry& e : set.spectra) m.spectrumSlots.push_back(static_cast<int>(e.record.slot & 0xFFFF));
        if (!SaveTrr(inStaging(kBackupTrrFile), set)) FailSave(inStaging(kBackupTrrFile));
        m.spectraSaved = true;
      } else {
        failedPart = "stored spectra";
      }
    }
  }
  // Ends any progress display left open by a part that stopped early.
  s.EndProgress();

  // A failed part still yields a manifest and a folder: complete is false, and notSaved gives the
  // failed part and its reason.
  m.complete = failedPart.empty();
  if (!m.complete) m.notSaved[failedPart] = failure;
  const Json manifest = ManifestJson(m);
  if (!SaveFileAtomically(inStaging(kManifestName), manifest.dump(2) + "\n")) FailSave(inStaging(kManifestName));
  // An empty DIR is replaced; rename takes a whole folder over an empty one in one step.
  fs::rename(staging.path, dir, ec);
  // If the rename fails, Staging still removes the staging folder when Backup is left.
  if (ec) {
    errno = ec.value();
    FailSave(dir.string());
  }
  // From here on the folder is DIR itself and must not be deleted.
  staging.keep = true;

  Json out{{"folder", dir.string()}};
  // The JSON output is the folder name followed by every key of the manifest.
  for (auto it = manifest.begin(); it != manifest.end(); ++it) out[it.key()] = it.value();
  // An incomplete backup is still printed in full before failing, so the caller sees what was
  // saved.
  if (!m.complete) {
    WriteJson(ctx, out);
    std::string saved;
    // Builds a comma-separated list of the part names in the manifest's "saved" array.
    for (const Json& part : manifest["saved"]) saved += (saved.empty() ? "" : ", ") + part.get<std::string>();
    const Json& counts = manifest["counts"];
    Fail(ErrorCode::kIncomplete, failure, "backup incomplete: the meter was lost while reading the " + failedPart + "; saved in " +
                      dir.string() + ": " + (saved.empty() ? std::string("identity only") : "identity, " + saved) +
                      " (" + std::to_string(counts["satellites"].get<int>()) + " satellites, " +
                      std::to_string(counts["lnbProfiles"].get<int>()) +
                      " LNB profiles); manifest.json says \"complete\": false");
  }
  WriteJson(ctx, out);
  return kExitOk;
}

}  // namespace

// ---- restore ----------------------------------------------------------------------------

LoadedBackup LoadBackup(const fs::path& dir) {
  // Each check below runs before any meter is contacted; nothing here uses the link.
  const std::string manifestPath = (dir / kManifestName).string();
  RequireReadable(manifestPath);
  LoadedBackup b;
  {
    std::ifstream in(manifestPath, std::ios::binary);
    // Parsing without exceptions yields a discarded value on bad JSON, which is tested next.
    const Json j = Json::parse(in, nullptr, false);
    if (j.is_discarded()) Fail(ErrorCode::kBadFile, "the backup's manifest is not valid JSON", manifestPath);
    std::string error;
    auto parsed = ParseManifest(j, error);
    if (!parsed) Fail(ErrorCode::kBadFile, "the backup's manifest cannot be used", manifestPath + ": " + error);
    b.manifest = std::move(*parsed);
  }
  const BackupManifest& m = b.manifest;
  // A backup written with "complete": false is refused, with every notSaved entry listed as part:
  // reason, separated by semicolons.
  if (!m.complete) {
    std::string missing;
    for (const auto& [part, why] : m.notSaved) missing += (missing.empty() ? "" : "; ") + part + ": " + why;
    Fail(ErrorCode::kIncomplete, "the backup is incomplete and is not restored", dir.string() + ": " + missing);
  }
  std::vector<std::string> problems;
  // Satellite files are read with the VX30's transponder limit; any notice from the reader is
  // reported as more transponders than a meter takes.
  const int widest = MaxTranspondersPerSatellite(kVariantVX30);
  for (const ManifestSatellite& e : m.satellites) {
    const std::string path = (dir / e.file).string();
    SatDirectory one;
    std::error_code ec;
    // Problems are collected instead of failing at once, so one run reports every bad file.
    if (!fs::is_regular_file(path, ec)) {
      problems.push_back(e.file + ": missing");
      continue;
    }
    const SatListReadResult r = ReadSatListFiles(one, {path}, widest);
    // Each satellite file must read cleanly and hold exactly one satellite.
    if (!r.ok || one.SatCount() != 1) {
      problems.push_back(e.file + ": holds no satellite");
      continue;
    }
    if (!r.notices.empty()) {
      problems.push_back(e.file + ": more transponders than any meter takes (" + std::to_string(widest) + ")");
      continue;
    }
    MeterSatellite s{one.Sat(0), one.TranspondersOf(0)};
    // Values kept only in the manifest entry are added onto the satellite read from the file.
    ApplyManifestExtras(e, s);
    // The satellite goes into the slot the manifest names, whatever its file says.
    b.content.satellites[e.slot] = std::move(s);
  }
  if (m.lnbSaved) {
    const std::string path = (dir / kBackupLnbFile).string();
    const LnbDictionaryFile f = LoadLnbDictionary(path);
    if (!f.ok) {
      problems.push_back(std::string(kBackupLnbFile) + ": " + (f.error.empty() ? Text(27) : f.error));
    } else if (f.profiles.size() != m.lnbProfiles.size() || f.skippedLines != 0) {
      problems.push_back(std::string(kBackupLnbFile) + ": " + std::to_string(f.profiles.size()) +
                         " profiles, the manifest lists " + std::to_string(m.lnbProfiles.size()) +
                         (f.skippedLines ? " (" + std::to_string(f.skippedLines) + " lines unreadable)" : ""));
    } else {
      for (size_t i = 0; i < f.profiles.size(); ++i) {
        LnbProfile p = f.profiles[i];
        // A bad reserved-bytes entry is noted but the profile is still stored; the collected
        // problem fails the load anyway.
        if (!ApplyManifestExtras(m.lnbProfiles[i], p)) problems.push_back("manifest: LNB profile reserved bytes malformed");
        b.content.lnbProfiles[m.lnbProfiles[i].slot] = p;
      }
    }
  }
  if (m.measurementsSaved) {
    const std::string path = (dir / kBackupTmfFile).string();
    MeasProtocol protocol;
    const MeasProtocol::OpenResult r = protocol.OpenFile(path);
    // opened distinguishes a file that opened but has the wrong length from one that could not be
    // opened at all.
    if (!r.ok) {
      problems.push_back(std::string(kBackupTmfFile) + ": " + (r.opened ? WrongFileLengthText() : Text(27)));
    } else if (protocol.records.size() != m.measurementSlots.size()) {
      problems.push_back(std::string(kBackupTmfFile) + ": " + std::to_string(protocol.records.size()) +
                         " records, the manifest lists " + std::to_string(m.measurementSlots.size()));
    } else {
      for (size_t i = 0; i < protocol.records.size(); ++i) {
        TMeasRecord rec = protocol.records[i];
        // The slot comes from the manifest by position, overriding the slot stored in the file.
        rec.slot = static_cast<uint16_t>(m.measurementSlots[i]);
        b.content.measurements[rec.slot] = rec;
      }
    }
  }
  // All problems are joined into one failure, one per line under the folder name.
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
    Fail(ErrorCode::kBadFile, "the backup cannot be restored", dir.string() + ":\n" + text);
  }
  // Presets are taken from the manifest, not from a separate file.
  b.content.presets = m.presets;
  // Spectra are only counted; a restore never writes them.
  b.spectra = static_cast<int>(m.spectrumSlots.size());
  return b;
}

namespace {

std::string SlotListText(const std::vector<int>& slotList) {
  std::string s;
  for (int v : slotList) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

int Restore(Context& ctx, const fs::path& dir, bool clear, bool dryRun) {
  // The backup is fully loaded and checked before the meter is connected.
  const LoadedBackup b = LoadBackup(dir);
  MeterSession s(ctx);
  s.Connect();
  const int target = s.Variant();
  // The target's limits are checked before anything is written.
  const std::vector<std::string> problems = TargetLimitProblems(b.content, target);
  // Limit problems stop the restore before any meter content is read or written.
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
    Fail(ErrorCode::kLimit, "the backup does not fit the " + DeviceModelName(target) + "; nothing was written", text);
  }
  s.Step("restore: reading the meter");
  MeterContent current;
  std::string failure;
  // The current content is needed to plan what to write and what to remove; a failure here leaves
  // the meter untouched.
  if (!ReadContent(s, current, failure)) Fail(s.LastFailureCode(), failure, "reading the meter before the restore; nothing was written");
  // With clear set the plan may also delete what the backup does not hold; what it plans is
  // decided by PlanRestore.
  const RestorePlan plan = PlanRestore(b.content, current, clear);

  Json out{{"folder", dir.string()},
           {"source", Json{{"variant", b.manifest.variant}, {"model", b.manifest.model}}},
           {"target", Json{{"variant", target}, {"model", DeviceModelName(target)}}},
           {"dryRun", dryRun},
           {"clear", clear},
           {"satellites", KindPlanJson(plan.satellites)},
           {"lnbProfiles", KindPlanJson(plan.lnbProfiles)},
           {"measurements", KindPlanJson(plan.measurements)},
           {"presets", Json{{"write", plan.writePresets}}}};
  // restored is always 0; reason stays null unless the backup has spectra, and then names either
  // the file they remain in or the target's lack of stored spectra.
  Json spectra{{"inBackup", b.spectra}, {"restored", 0}, {"reason", nullptr}};
  if (b.spectra > 0)
    spectra["reason"] = StoresSpectra(target) ? "stored spectra cannot be written into a meter; they stay in " +
                                                    std::string(kBackupTrrFile)
                                              : "the " + DeviceModelName(target) + " has no stored spectra";
  out["spectra"] = spectra;
  // A dry run prints the plan and returns before writing anything.
  if (dryRun) {
    WriteJson(ctx, out);
    return kExitOk;
  }

  // Writing: satellites through the store job (slots kept), LNB profiles, measurement
  // records, then the deletions, the presets last (they name satellite and profile slots).
  std::vector<std::string> done;
  std::string failedStep;
  // Records the first failing step and its message; every later eachSlot call sees failedStep set
  // and does nothing.
  auto failed = [&](const std::string& step, const std::string& fallback) {
    failedStep = step;
    failure = s.FailureText(fallback);
  };
  // The satellites are written first, so there is no earlier failure to check.
  if (!plan.satellites.write.empty()) {
    s.Step("restore: satellites");
    SatDirectory dir;
    std::vector<int> storeList;
    // The directory is built only from the planned slots; storeList holds their indices in it.
    for (int slot : plan.satellites.write) {
      const MeterSatellite& sat = b.content.satellites.at(slot);
      const int index = dir.AddSatellite(sat.sat);
      for (const TransponderRecord& tp : sat.transponders) dir.AddTransponder(index, tp);
      storeList.push_back(index);
    }
    TStoreSatList job(s.Link(), dir, storeList);
    job.Run();
    // Only result flag 1 counts as a successful store; anything else fails with Text(80).
    if (job.ResultFlag() != 1) {
      failed("satellites", Text(80));
    } else {
      done.push_back("satellites " + SlotListText(plan.satellites.write));
    }
  }
  auto eachSlot = [&](const char* step, const std::vector<int>& slotList, const std::string& fallback,
                      const std::function<bool(int)>& op) {
    // Skipped after an earlier failure or when the plan has nothing for this step.
    if (!failedStep.empty() || slotList.empty()) return;
    s.Step(std::string("restore: ") + step);
    std::vector<int> ok;
    for (size_t i = 0; i < slotList.size(); ++i) {
      s.Progress(step, static_cast<int>(i + 1), static_cast<int>(slotList.size()));
      if (!op(slotList[i])) {
        // Slots already written are recorded before the failure, e.g. for slots {3, 5, 7} failing
        // at 5, done gets "LNB profiles 3" and the failed step is "LNB profiles (slot 5)".
        if (!ok.empty()) done.push_back(std::string(step) + " " + SlotListText(ok));
        failed(std::string(step) + " (slot " + std::to_string(slotList[i]) + ")", fallback);
        return;
      }
      ok.push_back(slotList[i]);
    }
    s.EndProgress();
    done.push_back(std::string(step) + " " + SlotListText(ok));
  };
  TCommVX40& link = s.Link();
  eachSlot("LNB profiles", plan.lnbProfiles.write, Text(80),
           [&](int slot) { return WriteLnbRecord(link, slot, b.content.lnbProfiles.at(slot)); });
  eachSlot("measurements", plan.measurements.write, Text(80),
           [&](int slot) { return WriteMeasRecord(link, slot, b.content.measurements.at(slot).LinkBytes()); });
  // Deletions follow all writes, so an interruption during writing leaves existing slots in place.
  eachSlot("deleted satellites", plan.satellites.remove, Text(82), [&](int slot) { return DeleteSatRecord(link, slot); });
  eachSlot("deleted LNB profiles", plan.lnbProfiles.remove, Text(82),
           [&](int slot) { return DeleteLnbRecord(link, slot); });
  eachSlot("deleted measurements", plan.measurements.remove, Text(82),
           [&](int slot) { return DeleteMeasRecord(link, slot); });
  if (failedStep.empty() && plan.writePresets) {
    if (WritePresets(link, *b.content.presets))
      done.push_back("presets");
    else
      failed("presets", Text(87));
  }
  s.EndProgress();
  // The message lists every step or slot finished before the failure, or "nothing".
  if (!failedStep.empty()) {
    std::string written;
    for (const std::string& d : done) written += (written.empty() ? "" : "; ") + d;
    Fail(ErrorCode::kIncomplete, failure, "restore interrupted while writing the " + failedStep + "; written before: " +
                      (written.empty() ? std::string("nothing") : written) +
                      ". Run the restore again to complete it.");
  }

  // Read back what the meter holds now and compare it with the backup.
  s.Step("restore: reading back");
  MeterContent after;
  // After the writes the whole meter is read again with the same readers the restore began with.
  if (!ReadContent(s, after, failure)) Fail(s.LastFailureCode(), failure, "the restore was written but could not be read back");
  // CompareContent is given the clear flag, and its findings fill "differences".
  const std::vector<std::string> differences = CompareContent(b.content, after, clear);
  // The differences go into the output, which is printed before the mismatch fails the command.
  out["differences"] = differences;
  WriteJson(ctx, out);
  if (!differences.empty()) {
    std::string text;
    for (const std::string& d : differences) text += (text.empty() ? "" : "\n") + d;
    Fail(ErrorCode::kDiffers, "the meter holds something else than the backup after the restore", text);
  }
  return kExitOk;
}

}  // namespace

bool IsBackupCommand(const std::string& command) { return command == "backup" || command == "restore"; }

int RunBackupCommand(Context& ctx, const std::string& command, const std::vector<std::string>& args) {
  if (command == "backup") {
    const ParsedArgs a = ParseArgs(args, {}, {});
    if (a.positional.size() != 1 || a.positional[0].empty()) UsageError("usage: dravion-cli backup DIR");
    fs::path dir(a.positional[0]);
    // Without this, a trailing separator would leave an empty filename, and the staging name would
    // have none to build on.
    if (!dir.has_filename()) dir = dir.parent_path();  // "backup/" names the folder "backup"
    return Backup(ctx, dir);
  }
  // Every command other than "backup" is handled as restore here.
  const ParsedArgs a = ParseArgs(args, {}, {"--clear", "--dry-run"});
  if (a.positional.size() != 1 || a.positional[0].empty())
    UsageError("usage: dravion-cli restore DIR [--clear] [--dry-run]");
  return Restore(ctx, fs::path(a.positional[0]), a.Has("--clear"), a.Has("--dry-run"));
}

}  // namespace dravion::cli
