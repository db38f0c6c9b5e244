// backup and restore against simulated meters: a backup restored onto an empty meter of
// the same or another model gives the same directories (compared in the simulator's own
// stores), the model limits refuse before anything is written, --clear and --dry-run, and
// the link cut half-way through a backup and through a restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "link/comm_vx40.h"
#include "meter_backup.h"
#include "settings/settings.h"
#include "sim/sim_faults.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

using namespace dravion;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Result of one CLI run: exit code and captured stdout and stderr. Json() parses only the text up
// to the first newline, so the JSON report must be the first line of stdout; parse throws if that
// line is not JSON.
struct Outcome {
  int code = -1;
  std::string out, err;
  json Json() const { return json::parse(out.substr(0, out.find('\n'))); }
};

// What a meter holds, as its stores keep it, less what a restore rightly changes: the
// reserved header byte and the table owner of each transponder.
struct Snapshot {
  // Whole stored satellite records by slot, with the reserved header byte and the per-transponder
  // owner bytes zeroed by Take, so source and target compare equal after a restore.
  std::map<int, Bytes> sats;
  std::map<int, std::array<uint8_t, sim::kLnbProfileSize>> lnbs;
  std::map<int, Bytes> meas;
  std::array<uint8_t, 3> presets{};
  bool operator==(const Snapshot&) const = default;
};

// Builds the comparable view of a meter by scanning every slot the loops cover: 99 satellite
// slots, 50 LNB profile slots and 100 measurement slots; empty slots are left out of the maps.
Snapshot Take(const sim::SimMeter& m) {
  Snapshot s;
  for (int slot = 0; slot < 99; ++slot) {
    if (auto b = m.Satellite(slot)) {
      Bytes x = *b;
      // Byte 2 is the reserved header byte.
      x[2] = 0;
      // Transponder entries are 10 bytes each, starting at offset 27; bytes 7 and 8 of each entry
      // are cleared. The bound e + 10 <= size stops at the last whole entry. For example, a
      // 67-byte record has entries at 27, 37, 47 and 57.
      for (size_t e = 27; e + 10 <= x.size(); e += 10) x[e + 7] = x[e + 8] = 0;
      s.sats[slot] = x;
    }
  }
  for (int slot = 0; slot < 50; ++slot)
    if (auto p = m.LnbProfileRecord(slot)) s.lnbs[slot] = *p;
  for (int slot = 0; slot < 100; ++slot)
    if (auto r = m.MeasRecord(slot)) s.meas[slot] = *r;
  // Only presets 0, 1 and 3 are compared; index 2 is left out of the snapshot.
  const auto p = m.Presets();
  s.presets = {p[0], p[1], p[3]};
  return s;
}

// Makes a satellite at half a degree past `degrees`. posCode counts tenths of a degree and runs
// round to 3600 for west: 13E gives 130 + 5 = 135, and 30W gives 3600 - 300 - 5 = 3295.
sim::Satellite MakeSat(const char* name, int degrees, int west, int count, int firstFreq = 10700) {
  sim::Satellite sat;
  sat.name = name;
  sat.posDegrees = degrees;
  sat.posTenths = 5;
  sat.posWest = west;
  sat.posCode = west ? 3600 - degrees * 10 - 5 : degrees * 10 + 5;
  // Packed date fields. By the test further down, the field from bit 5 up is the month, here 3.
  sat.updateDate = (9 << 9) | (3 << 5) | 2;
  for (int i = 0; i < count; ++i)
    sat.transponders.push_back({firstFreq + i, i % 2, i % 3 == 0 ? ((2 << 5) | 1) : 2, 27500 + i});
  return sat;
}

// Carried spare bytes (which no list file holds) on a stored satellite.
Bytes WithSpares(Bytes stored) {
  // Marks the first and last byte of every 10-byte transponder entry. The last byte takes the
  // entry's own offset (27, 37, ...), so a restore that drops or shifts spares shows up as a
  // difference.
  for (size_t e = 27; e + 10 <= stored.size(); e += 10) {
    stored[e] = 0xA5;
    stored[e + 9] = static_cast<uint8_t>(e);
  }
  return stored;
}

// Gives the source meter three satellites (slots 0, 5 and 98), two LNB profiles (slots 2 and 17),
// presets, and two measurements (slots 3 and 42). The backup counts are therefore 3 satellites and
// transpondersOnFirst + 3 transponders, since slot 5 has 3 and slot 98 has 0.
void Fill(sim::SimMeter& m, int transpondersOnFirst) {
  m.SetSatellite(0, WithSpares(sim::EncodeSatellite(MakeSat("Спутник", 13, 0, transpondersOnFirst), 0)));
  m.SetSatellite(5, sim::EncodeSatellite(MakeSat("Запад", 30, 1, 3, 11000), 1));
  // Same position as slot 0, so the backup needs a second file name for 13E, which the first test
  // checks as 013E-99.slf.
  m.SetSatellite(98, sim::EncodeSatellite(MakeSat("Пустой", 13, 0, 0), 2));  // same name base as slot 0
  sim::SimLnb universal;
  universal.name = "Universal";
  universal.conv[0] = {9750, 10600, 1, 1, 1};
  auto profile = sim::EncodeLnbProfile(universal);
  profile[0] = 7;     // reserved bytes the dictionary file does not hold
  profile[95] = 0x5A;
  m.SetLnbProfile(2, profile);
  sim::SimLnb twin;
  twin.name = "Twin C";
  twin.converterCount = 2;
  twin.conv[0] = {5150, 0, 0, 1, 2};
  twin.conv[1] = {5750, 0, 0, 2, 3};
  m.SetLnbProfile(17, sim::EncodeLnbProfile(twin));
  // Preset values the restore must carry over; Take compares entries 0, 1 and 3 of what Presets()
  // returns.
  m.SetPresets(17, 5, 0);
  sim::MeasFigures f;
  f.name = "Замер 1";
  f.preBer = 1e-5f;
  f.network = "Net";
  f.year = 2009;
  f.rfMHz = 11766;
  m.SetMeasRecord(3, sim::EncodeMeasRecord(f));
  f.name = "Замер 2";
  f.rfMHz = 12111;
  m.SetMeasRecord(42, sim::EncodeMeasRecord(f));
  // Only models other than the VX-30 get a stored spectrum; the VX-30 manifest is expected to name
  // spectra as not saved.
  if (m.Variant() != kVariantVX30) {
    sim::SimSpectrumHeader h;
    h.name = "Stored";
    h.spanMHz = 100;
    h.centreMHz = 1200;
    h.loMHz = 9750;
    m.SetSpectrum(7, sim::EncodeSpectrum(h, {500, 501, 502, 503}));
  }
}

// Each test runs the CLI against a source meter and a target meter, each served on its own
// pseudo-terminal, through one shared link and one in-memory settings store.
class CliBackup : public ::testing::Test {
 protected:
  // A source meter and a target meter on their own pseudo-terminals.
  void Start(int sourceVariant, int targetVariant, int transpondersOnFirst = 4) {
    // Assigning new meters and servers replaces those of a previous Start, which lets a test loop
    // restart the fixture after calling TearDown.
    source_ = std::make_shared<sim::SimMeter>(sourceVariant);
    target_ = std::make_shared<sim::SimMeter>(targetVariant);
    Fill(*source_, transpondersOnFirst);
    for (auto* server : {&sourceServer_, &targetServer_}) {
      *server = std::make_unique<sim::PtyServer>(server == &sourceServer_ ? source_ : target_);
      std::string error;
      ASSERT_TRUE((*server)->Start(&error)) << error;
    }
    // Two attempts per request. CutAtFrame drops four answers in a row, so the retry of a dropped
    // request is dropped too and the run fails instead of recovering.
    link_.SetAttempts(2);
  }
  void TearDown() override {
    // Null pointers are skipped, so TearDown is harmless before the first Start and when called
    // again by gtest after a test's own call.
    for (auto* server : {&sourceServer_, &targetServer_})
      if (*server) (*server)->Stop();
  }

  Outcome Run(const sim::PtyServer& server, std::vector<std::string> args) {
    // Each run is a separate CLI invocation on the given meter's slave path, reusing link_ and
    // settings_.
    const test::CliResult r = test::RunCliOn(server.SlavePath(), std::move(args), link_, settings_);
    return Outcome{r.code, r.out, r.err};
  }
  Outcome Backup(const fs::path& dir) { return Run(*sourceServer_, {"backup", dir.string()}); }
  // Extra flags are appended after the folder argument.
  Outcome Restore(const fs::path& dir, std::vector<std::string> flags = {}) {
    std::vector<std::string> args{"restore", dir.string()};
    args.insert(args.end(), flags.begin(), flags.end());
    return Run(*targetServer_, args);
  }
  // Whether the meter was sent any command that changes its stores.
  static bool AnyWrite(const sim::SimMeter& m) {
    // The listed command bytes are the ones these tests count as store-changing. Any of them in
    // the log since the last ClearRequestLog counts as a write.
    for (uint8_t cmd : m.RequestLog())
      if (cmd == 0x06 || cmd == 0x09 || cmd == 0x03 || cmd == 0x05 || cmd == 0x30 || cmd == 0x32 || cmd == 0x61)
        return true;
    return false;
  }
  // Drops the answers to request frames first .. first + 3 of the next run (counted from 1
  // after ClearRequestLog): the cable pulled at that request.
  static void CutAtFrame(sim::SimMeter& m, long first) {
    // Clears the log so frame numbers restart at 1 and match the numbers FrameOf read from a clean
    // run. For example, first = 10 drops the answers to frames 10, 11, 12 and 13.
    m.ClearRequestLog();
    for (long f = first; f < first + 4; ++f) {
      sim::FaultRule drop;
      drop.action = sim::FaultAction::Drop;
      drop.frame = f;
      m.AddFault(drop);
    }
  }
  // Returns the 1-based frame number of the occurrence-th request with command cmd, or -1 if there
  // are fewer. For example, log {0x01, 0x07, 0x07} with cmd 0x07 and occurrence 2 gives 3.
  static long FrameOf(const sim::SimMeter& m, uint8_t cmd, int occurrence) {
    const auto log = m.RequestLog();
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == cmd && --occurrence == 0) return static_cast<long>(i) + 1;
    return -1;
  }

  std::shared_ptr<sim::SimMeter> source_, target_;
  std::unique_ptr<sim::PtyServer> sourceServer_, targetServer_;
  TCommVX40 link_;
  MemorySettingsStore settings_;
  test::TempDir dir_;
};

}  // namespace

TEST_F(CliBackup, BackupThenRestoreOntoAnEmptyMeterGivesTheSameDirectories) {
  struct Case {
    int source, target;
    int transponders;  // on the first satellite
  };
  // The last case restores onto a third model, kVariantVX21.
  const Case cases[] = {
      {kVariantVX40, kVariantVX40, 150},  // the model's maximum
      {kVariantVX40, kVariantVX30, 4},
      {kVariantVX30, kVariantVX40, 4},
      {kVariantVX30, kVariantVX30, 223},
      {kVariantVX40, kVariantVX21, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    // Stops the previous case's servers before Start replaces both meters, so each case starts
    // from an empty target.
    TearDown();
    Start(c.source, c.target, c.transponders);
    // A per-case parent folder, so the check below can count its entries and see only "meter" in
    // it.
    const fs::path folder = dir_.Path() / ("b" + std::to_string(c.source) + std::to_string(c.target)) / "meter";
    const Outcome b = Backup(folder);
    ASSERT_EQ(b.code, 0) << b.err;
    const json manifest = json::parse(std::ifstream(folder / "manifest.json"));
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_EQ(manifest["variant"], c.source);
    EXPECT_EQ(manifest["counts"]["satellites"], 3);
    EXPECT_EQ(manifest["counts"]["transponders"], c.transponders + 3);
    EXPECT_EQ(manifest["counts"]["lnbProfiles"], 2);
    EXPECT_EQ(manifest["counts"]["measurements"], 2);
    // The summary on stdout must report the same counts as the manifest on disk.
    EXPECT_EQ(b.Json()["counts"], manifest["counts"]);
    EXPECT_TRUE(fs::is_regular_file(folder / "013E.slf"));
    EXPECT_TRUE(fs::is_regular_file(folder / "013E-99.slf")) << "a second satellite at 13E keeps its own file";
    EXPECT_TRUE(fs::is_regular_file(folder / "030W.slf"));
    EXPECT_TRUE(fs::is_regular_file(folder / "lnb.txt"));
    EXPECT_TRUE(fs::is_regular_file(folder / "records.tmf"));
    EXPECT_EQ(fs::is_regular_file(folder / "spectra.trr"), c.source != kVariantVX30);
    if (c.source == kVariantVX30) EXPECT_TRUE(manifest["notSaved"].contains("spectra"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator{}), 1)
        << "no staging folder left beside the backup";

    const Outcome r = Restore(folder);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = r.Json();
    EXPECT_EQ(j["differences"], json::array());
    EXPECT_EQ(j["satellites"]["write"], json::parse("[0,5,98]"));
    EXPECT_EQ(j["spectra"]["restored"], 0);
    EXPECT_EQ(j["spectra"]["reason"].is_string(), c.source != kVariantVX30);
    // Compares whole satellite, LNB, measurement and preset stores, apart from the bytes Take
    // clears.
    EXPECT_TRUE(Take(*source_) == Take(*target_)) << "the target's stores hold what the source's do";

    // Restoring again finds everything in place and writes nothing.
    target_->ClearRequestLog();
    const Outcome again = Restore(folder);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_FALSE(AnyWrite(*target_));
    // The satellite list reports the slots compared equal and skipped.
    EXPECT_EQ(again.Json()["satellites"]["unchanged"], json::parse("[0,5,98]"));
  }
}

TEST_F(CliBackup, RestoreRefusesWhatTheTargetModelCannotHoldBeforeWritingAnything) {
  struct Case {
    const char* what;
    int transponders;
    int lnbInput;  // of converter 1 of an extra profile; 0 none
    const char* reason;
  };
  const Case cases[] = {
      {"too many transponders", 151, 0, "151 transponders; the VX-40 takes at most 150 per satellite"},
      {"an input only the VX-30 has", 4, 5, "uses input LNB A, which only the VX-30 has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    // Always a VX-30 backup onto a VX-40; the cases vary the transponder count or add an LNB
    // profile using input 5.
    Start(kVariantVX30, kVariantVX40, c.transponders);
    if (c.lnbInput) {
      sim::SimLnb p;
      p.name = "Dual";
      p.conv[0] = {9750, 10600, 1, 1, c.lnbInput};
      source_->SetLnbProfile(4, sim::EncodeLnbProfile(p));
    }
    const fs::path folder = dir_.Path() / c.what;
    ASSERT_EQ(Backup(folder).code, 0);
    // Gives the target something of its own, so the unchanged snapshot also shows that --clear
    // deleted nothing.
    target_->SetSatellite(1, sim::EncodeSatellite(MakeSat("Старый", 36, 0, 2), 0));
    const Snapshot before = Take(*target_);
    // Plain, --clear and --dry-run must all fail with the same message and leave the log free of
    // write commands.
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--clear"}, {"--dry-run"}}) {
      target_->ClearRequestLog();
      const Outcome r = Restore(folder, flags);
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("does not fit the VX-40; nothing was written"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_FALSE(AnyWrite(*target_));
      EXPECT_TRUE(Take(*target_) == before);
    }
  }
}

TEST_F(CliBackup, DryRunShowsTheChangesAndClearDeletesWhatTheBackupDoesNotHold) {
  Start(kVariantVX40, kVariantVX40);
  const fs::path folder = dir_.Path() / "b";
  ASSERT_EQ(Backup(folder).code, 0);
  // The target already holds one of the satellites, another one in a different slot, an
  // altered copy of slot 5, and records of every kind the backup does not have.
  target_->SetSatellite(0, *source_->Satellite(0));
  // Slot 5 with 2 transponders instead of 3, so it differs from the backup and must be rewritten.
  target_->SetSatellite(5, sim::EncodeSatellite(MakeSat("Запад", 30, 1, 2, 11000), 1));
  target_->SetSatellite(7, sim::EncodeSatellite(MakeSat("Лишний", 40, 0, 1), 2));
  sim::SimLnb extra;
  extra.name = "Extra";
  target_->SetLnbProfile(9, sim::EncodeLnbProfile(extra));
  sim::MeasFigures f;
  f.name = "Чужой";
  target_->SetMeasRecord(50, sim::EncodeMeasRecord(f));
  const Snapshot before = Take(*target_);

  struct Case {
    std::vector<std::string> flags;
    const char* satelliteDeletes;
  };
  // Both dry runs plan the same writes. Only the --clear one also plans deleting satellite 7,
  // which the backup lacks.
  for (const Case& c : {Case{{"--dry-run"}, "[]"}, Case{{"--dry-run", "--clear"}, "[7]"}}) {
    target_->ClearRequestLog();
    const Outcome r = Restore(folder, c.flags);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = r.Json();
    EXPECT_EQ(j["dryRun"], true);
    // Slot 0 already matches and is left out; the altered slot 5 and the missing slot 98 are
    // written.
    EXPECT_EQ(j["satellites"]["write"], json::parse("[5,98]"));
    EXPECT_EQ(j["satellites"]["unchanged"], json::parse("[0]"));
    EXPECT_EQ(j["satellites"]["delete"], json::parse(c.satelliteDeletes));
    EXPECT_EQ(j["lnbProfiles"]["write"], json::parse("[2,17]"));
    EXPECT_EQ(j["presets"]["write"], true);
    // A dry run writes nothing, so it has no read-back step to report differences from.
    EXPECT_FALSE(j.contains("differences")) << "nothing written, nothing read back";
    EXPECT_FALSE(AnyWrite(*target_));
    EXPECT_TRUE(Take(*target_) == before);
  }

  // Without --clear the target's own records stay beside the restored ones.
  Outcome r = Restore(folder);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json()["differences"], json::array());
  EXPECT_TRUE(target_->Satellite(7).has_value());
  EXPECT_TRUE(target_->LnbProfileRecord(9).has_value());
  EXPECT_TRUE(target_->MeasRecord(50).has_value());
  // Snapshots are compared slot by slot here because the whole snapshots still differ by the
  // target's own records.
  EXPECT_EQ(Take(*target_).sats.at(5), Take(*source_).sats.at(5)) << "the altered satellite is put back";

  // With --clear they go, and the meter holds exactly the backup.
  r = Restore(folder, {"--clear"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["satellites"]["delete"], json::parse("[7]"));
  EXPECT_EQ(j["lnbProfiles"]["delete"], json::parse("[9]"));
  EXPECT_EQ(j["measurements"]["delete"], json::parse("[50]"));
  EXPECT_EQ(j["differences"], json::array());
  EXPECT_TRUE(Take(*source_) == Take(*target_));
}

TEST_F(CliBackup, LinkCutHalfWayThroughABackupKeepsOnlyWholeFilesAndSaysWhatWasSaved) {
  Start(kVariantVX40, kVariantVX40);
  // A short wait for each answer, so the dropped answers fail the run quickly.
  link_.SetResponseTimeout(150);
  // A clean run tells which request frame reads what.
  source_->ClearRequestLog();
  // This clean run's request log is the map from command to frame number used by FrameOf.
  ASSERT_EQ(Backup(dir_.Path() / "clean").code, 0);
  struct Case {
    const char* what;
    uint8_t cmd;
    int occurrence;
    const char* failedPart;
    bool satellitesSaved;
  };
  // Reading command 0x07 the second time cuts during the satellites, so none are saved. Reading
  // command 0x04 the first time cuts after all satellites were read, so they are saved.
  const Case cases[] = {
      {"second satellite", 0x07, 2, "satellites", false},
      {"first LNB profile", 0x04, 1, "LNB profiles", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long frame = FrameOf(*source_, c.cmd, c.occurrence);
    ASSERT_GT(frame, 0);
    const auto cleanLog = source_->RequestLog();
    CutAtFrame(*source_, frame);
    const fs::path folder = dir_.Path() / c.what;
    const Outcome r = Backup(folder);
    // Faults are cleared right after the cut run, so the restore and the rerun below see a working
    // meter.
    source_->ClearFaults();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string("backup incomplete: the meter was lost while reading the ") + c.failedPart),
              std::string::npos)
        << r.err;
    const json manifest = json::parse(std::ifstream(folder / "manifest.json"));
    EXPECT_EQ(manifest["complete"], false);
    EXPECT_TRUE(manifest["notSaved"].contains(c.failedPart));
    EXPECT_EQ(manifest.contains("satellites"), c.satellitesSaved);
    EXPECT_EQ(fs::exists(folder / "013E.slf"), c.satellitesSaved) << "no satellite file unless all were read";
    EXPECT_FALSE(fs::exists(folder / "lnb.txt"));
    EXPECT_FALSE(fs::exists(folder / "records.tmf"));
    // Scans the whole temporary folder, not just this case's folder, for leftover .partial names.
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();

    // Such a backup is not restored.
    target_->ClearRequestLog();
    // The manifest says incomplete, so the restore stops before sending any request.
    const Outcome restore = Restore(folder);
    EXPECT_EQ(restore.code, 1);
    EXPECT_NE(restore.err.find("the backup is incomplete"), std::string::npos) << restore.err;
    EXPECT_TRUE(target_->RequestLog().empty()) << "refused before the meter is asked";
    // Put the log back the way the clean run left it for the next case's frame numbers.
    source_->ClearRequestLog();
    // The rerun's log must equal the clean one, because the next case's FrameOf reads the source
    // log as this rerun leaves it.
    ASSERT_EQ(Backup(dir_.Path() / (std::string("again ") + c.what)).code, 0);
    EXPECT_EQ(source_->RequestLog(), cleanLog);
  }
}

TEST_F(CliBackup, LinkCutHalfWayThroughARestoreSaysWhatWasWrittenAndARerunCompletesIt) {
  Start(kVariantVX40, kVariantVX40);
  link_.SetResponseTimeout(150);
  // Write answers time out after 300 ms, so a cut during a write fails quickly.
  link_.Timeouts().writeSatMs = link_.Timeouts().writeLnbMs = link_.Timeouts().writeMeasMs = 300;
  const fs::path folder = dir_.Path() / "b";
  ASSERT_EQ(Backup(folder).code, 0);
  // The dry run sends what the restore sends before its first write.
  target_->ClearRequestLog();
  ASSERT_EQ(Restore(folder, {"--dry-run"}).code, 0);
  // The dry run's frame count equals the reads before the first write. Frame reads + 1 writes slot
  // 0 and reads + 2 writes slot 5, and the cut starts there.
  const long reads = static_cast<long>(target_->RequestLog().size());
  // First satellite written, the cable pulled at the second.
  CutAtFrame(*target_, reads + 2);
  Outcome r = Restore(folder);
  target_->ClearFaults();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("restore interrupted while writing the satellites"), std::string::npos) << r.err;
  EXPECT_TRUE(target_->Satellite(0).has_value());
  // The drop removes only the answer, so the write itself still reached the store.
  EXPECT_TRUE(target_->Satellite(5).has_value()) << "the meter stored it; only its answer was lost";
  EXPECT_FALSE(target_->Satellite(98).has_value());
  EXPECT_FALSE(target_->LnbProfileRecord(2).has_value()) << "nothing after the failed write";

  // Cut while the measurement records are written: what was written before is named.
  sim::FaultRule drop;
  drop.action = sim::FaultAction::Drop;
  // Dropping every answer to command 0x30 cuts the run at the first measurement write. Satellites
  // 0 and 5 already match, so only 98 is written before, followed by LNB profiles 2 and 17.
  drop.command = 0x30;
  target_->AddFault(drop);
  r = Restore(folder);
  target_->ClearFaults();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("restore interrupted while writing the measurements (slot 3); written before: "
                       "satellites 98; LNB profiles 2,17"),
            std::string::npos)
      << r.err;

  // A third run with no faults. It finds all satellites in place and writes only what is still
  // missing.
  r = Restore(folder);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json()["satellites"]["unchanged"], json::parse("[0,5,98]"));
  EXPECT_TRUE(Take(*source_) == Take(*target_));
}

TEST_F(CliBackup, BadFoldersAndBackupsFailBeforeTheMeterIsAsked) {
  Start(kVariantVX40, kVariantVX40);
  const fs::path good = dir_.Path() / "good";
  ASSERT_EQ(Backup(good).code, 0);
  // Each bad case starts as a full recursive copy of a good backup and then changes one thing.
  auto copyOf = [&](const char* name) {
    const fs::path p = dir_.Path() / name;
    fs::copy(good, p, fs::copy_options::recursive);
    return p;
  };
  auto editManifest = [](const fs::path& folder, const std::function<void(json&)>& edit) {
    json m = json::parse(std::ifstream(folder / "manifest.json"));
    edit(m);
    std::ofstream(folder / "manifest.json") << m.dump();
  };
  const fs::path missing = copyOf("missing");
  fs::remove(missing / "030W.slf");
  const fs::path climbing = copyOf("climbing");
  // A path that leaves the backup folder must be refused even though the file it names exists.
  editManifest(climbing, [](json& m) { m["satellites"][0]["file"] = "../good/013E.slf"; });
  const fs::path twice = copyOf("twice");
  // Gives the second satellite entry slot 0, which the first entry already uses.
  editManifest(twice, [](json& m) { m["satellites"][1]["slot"] = 0; });
  const fs::path shortLnb = copyOf("short lnb");
  // One profile line where the manifest lists two.
  std::ofstream(shortLnb / "lnb.txt", std::ios::trunc) << "Universal,0,9750,10600,1,1,1,0,0,0,0,0\r\n";
  const fs::path notJson = copyOf("not json");
  std::ofstream(notJson / "manifest.json", std::ios::trunc) << "{";

  struct Case {
    fs::path folder;
    const char* error;
  };
  const Case restores[] = {
      {missing, "030W.slf: missing"},
      {climbing, "is not a file name inside the backup"},
      {twice, "a slot stands twice"},
      {shortLnb, "lnb.txt: 1 profiles, the manifest lists 2"},
      {notJson, "not valid JSON"},
      {dir_.Path() / "nowhere", "Ошибка открытия файла"},
  };
  for (const Case& c : restores) {
    SCOPED_TRACE(c.folder.string());
    target_->ClearRequestLog();
    const Outcome r = Restore(c.folder);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Every refusal happens before any frame goes to the target.
    EXPECT_TRUE(target_->RequestLog().empty());
  }

  // A backup goes only into a new or empty folder.
  source_->ClearRequestLog();
  // "good" already holds a backup, so the folder is not empty and the source is never asked.
  const Outcome r = Backup(good);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the backup folder is not empty"), std::string::npos) << r.err;
  EXPECT_TRUE(source_->RequestLog().empty());
  fs::create_directory(dir_.Path() / "empty");
  EXPECT_EQ(Backup(dir_.Path() / "empty").code, 0);
  EXPECT_TRUE(fs::is_regular_file(dir_.Path() / "empty" / "manifest.json"));

  // Usage.
  EXPECT_EQ(Run(*targetServer_, {"restore"}).code, 2);
  EXPECT_EQ(Run(*targetServer_, {"restore", good.string(), "--force"}).code, 2);
  EXPECT_EQ(Run(*sourceServer_, {"backup", "a", "b"}).code, 2);
  EXPECT_NE(cli::HelpText("restore").find("--dry-run"), std::string::npos);
}

TEST(BackupManifest, CarriesWhatTheFilesCannotHoldAndRefusesMalformedOnes) {
  cli::MeterSatellite s;
  s.sat.slot = 12;
  s.sat.SetName("Sat");
  s.sat.updateDate = (9 << 9) | 2;  // month 0: the date line writes JAN
  TransponderRecord tp;
  tp.spare0 = 1;
  tp.spare9 = 2;
  s.transponders = {tp, TransponderRecord{}};
  cli::BackupManifest m;
  m.complete = true;
  m.created = "2024-01-02T03:04:05+00:00";
  m.variant = kVariantVX40;
  m.model = "VX-40";
  m.satellitesSaved = true;
  m.satellites.push_back(cli::ManifestEntryOf(s, "013E.slf"));
  std::string error;
  // Round trip through JSON text: ManifestJson, dump, parse, then ParseManifest.
  const auto back = cli::ParseManifest(json::parse(cli::ManifestJson(m).dump()), error);
  ASSERT_TRUE(back.has_value()) << error;
  // Stands for the satellite as its list file gives it back: no slot, a date changed by the date
  // line's round trip, and zero spare bytes.
  cli::MeterSatellite fromFile = s;
  fromFile.sat.slot = kNoSatSlot;
  fromFile.sat.updateDate = ParseDateLine(DateLine(s.sat.updateDate));  // what the file gives back
  // Guards the premise: the date line really loses something here, so the manifest must carry the
  // exact date.
  ASSERT_NE(fromFile.sat.updateDate, s.sat.updateDate);
  for (auto& t : fromFile.transponders) t.spare0 = t.spare9 = 0;
  // Applying the manifest entry must bring back the slot, the date and the spares, making the copy
  // equal to the original.
  cli::ApplyManifestExtras(back->satellites.at(0), fromFile);
  EXPECT_TRUE(cli::SameSatellite(fromFile, s));
  EXPECT_EQ(fromFile.sat.slot, 12u);

  const std::pair<const char*, const char*> bad[] = {
      {R"({"format":2})", "format 2"},
      {R"({"format":1,"complete":true,"created":"x","variant":7,"model":"m"})", "\"variant\" out of range"},
      {R"({"format":1,"complete":true,"created":"x","variant":0,"model":"m",
          "satellites":[{"slot":99,"file":"a.slf","name":"a","transponders":0,"updateDate":0}]})",
       "\"slot\" out of range"},
      {R"({"format":1,"complete":true,"created":"x","variant":0,"model":"m",
          "measurements":{"file":"../records.tmf","slots":[]}})",
       "not a file name inside the backup"},
  };
  // Each malformed manifest must parse to nothing and name its reason in error; error is cleared
  // so one case's message cannot satisfy the next.
  for (const auto& [text, reason] : bad) {
    error.clear();
    EXPECT_FALSE(cli::ParseManifest(json::parse(text), error).has_value()) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}
