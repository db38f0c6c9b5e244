// Meter commands: each applies the port, finds the meter and runs its link operations.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "commands.h"
#include "meter_session.h"
#include "common/dispatcher.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "compass/compass_commands.h"
#include "compass/compass_logic.h"
#include "firmware/firmware_writer.h"
#include "lnb/lnb_meter.h"
#include "measure/meas_commands.h"
#include "measure/meas_protocol.h"
#include "measure/meas_view.h"
#include "lnb/lnb_commands.h"
#include "qt_settings_store.h"
#include "satdir/sat_commands.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_transfer.h"
#include "spectrum/live_engine.h"
#include "spectrum/panel_logic.h"
#include "spectrum/sweep.h"
#include "spectrum/spectra_table.h"
#include "spectrum/trr_file.h"

namespace dravion::cli {

namespace {

// The failure text for a read that stopped partway; StateErrorText is used instead where the
// meter's state or announced count could not be read at all (see ReadSatDirectory, LnbList and
// ReadSpectraTable).
std::string ReadErrorText() { return Text(78); }
std::string StateErrorText() { return Text(94); }

// Slots are 0-based, so the accepted range is 0..slotCount-1. With a slotCount of 10, "9" is the
// last slot and "10" is out of range.
int SlotArg(const std::string& text, int slotCount) { return ParseIntArg(text, "SLOT", 0, slotCount - 1); }

// ---- identify, presets, compass ----

int Identify(Context& ctx, MeterSession& m) {
  // RunMeterCommand has already connected the session before this runs, so the identity printed is
  // the one found while connecting.
  WriteJson(ctx, MeterIdentityJson(m));
  return kExitOk;
}

// LnbList calls m.CommandFailed several times in a row, which relies on it not returning. The
// presets come back only from a read that succeeded.
Presets ReadPresetsOrFail(MeterSession& m) {
  Presets p;
  if (!ReadPresets(m.Link(), p)) m.CommandFailed(Text(87));
  return p;
}

int ShowPresets(Context& ctx, MeterSession& m) {
  // Prints both the raw preset values and the decoded slots. A raw value that is negative, or at
  // or beyond the slot count of its kind, becomes null in the decoded fields.
  const Presets p = ReadPresetsOrFail(m);
  // Decoded: null where a slot names nothing (beyond the 99 slots).
  auto slot = [](int v, int count) { return v >= 0 && v < count ? Json(v) : Json(nullptr); };
  WriteJson(ctx, Json{{"activeLnb", p.ActiveLnb()},
                      {"lnb1Sat", p.Lnb1Satellite()},
                      {"lnb2Sat", p.Lnb2Satellite()},
                      {"active_lnb_slot", slot(p.ActiveLnb(), kMeterLnbSlots)},
                      {"lnb1_satellite_slot", slot(p.Lnb1Satellite(), kMaxSatellites)},
                      {"lnb2_satellite_slot", slot(p.Lnb2Satellite(), kMaxSatellites)}});
  return kExitOk;
}

// Without --heading, prints the raw sensor vector. With it, starts the sensor, reads a heading
// corrected by the stored calibration, and stops the sensor again.
int Compass(Context& ctx, MeterSession& m, bool heading) {
  if (!heading) {
    CompassVector v;
    if (!ReadCompassVector(m.Link(), v)) m.CommandFailed(Text(194));
    WriteJson(ctx, Json{{"x", v.x}, {"y", v.y}, {"z", v.z}});
    return kExitOk;
  }
  CompassCalibration cal;
  int accuracy = 1;
  // accuracy starts at 1. The heading read gets that value unless the settings load sets another
  // one. "calibrated" reports whether calibration settings were found.
  const bool calibrated = LoadCompassSettings(m.Settings(), cal, accuracy);
  TCommVX40& link = m.Link();
  CompassHeadingReading r;
  // && short-circuits: when the sensor fails to start, no heading is asked for, but the stop below
  // still goes out.
  const bool read = StartCompassSensor(link) && ReadCompassHeading(link, cal, accuracy, r);
  // The sensor is put back to rest whatever the reading gave.
  StopCompassSensor(link);
  if (!read) m.CommandFailed(Text(194));
  Json j{{"x", r.reading.x},     {"y", r.reading.y},   {"z", r.reading.z},
         {"nx", r.heading.nx},   {"ny", r.heading.ny}, {"heading", nullptr},
         {"calibrated", calibrated}};
  // The reading may carry no heading; the field then stays null in the output.
  if (r.heading.heading) j["heading"] = *r.heading.heading;
  WriteJson(ctx, j);
  return kExitOk;
}

// ---- firmware ----

BskFile LoadFirmwareOrFail(const std::string& path) {
  // Checking that the path can be read comes first, so a missing or unreadable file is reported as
  // such rather than as a load failure.
  RequireReadable(path);
  BskLoadResult loaded = LoadBsk(path);
  if (!loaded.ok) Fail(LoadFailureCode(path), loaded.message, "file: " + path);
  return std::move(loaded.file);
}

// The meter is connected normally, not in its boot loader. The file's hardware and firmware lists
// are compared with what the meter reported. The report is written before any refusal, so both
// sides appear in the output even when the check fails.
int FirmwareCheck(Context& ctx, MeterSession& m, const std::string& path, const BskFile& file) {
  m.Connect();
  TCommVX40& link = m.Link();
  const DeviceInfo info = link.LastDeviceInfo();
  const Compatibility c = CheckCompatibility(file, BootInfoFromDeviceInfo(info), link.BootAll());
  // Compatible makes both flags true and HardwareIncompatible makes both false. Any other outcome
  // keeps the hardware flag true and makes the firmware flag false. The hardware refusal is
  // checked first, so it wins.
  const bool hardwareOk = c != Compatibility::HardwareIncompatible;
  const bool firmwareOk = c == Compatibility::Compatible;
  WriteJson(ctx, Json{{"file", path},
                      {"pageCount", file.pageCount},
                      {"hardwareList", file.HardwareTexts()},
                      {"firmwareList", file.FirmwareTexts()},
                      {"model", DeviceModelName(m.Variant())},
                      {"hardware", info.HardwareText()},
                      {"firmware", info.FirmwareText()},
                      {"hardwareCompatible", hardwareOk},
                      {"firmwareCompatible", firmwareOk}});
  if (!hardwareOk) Fail(ErrorCode::kIncompatible, Text(166));
  if (!firmwareOk) Fail(ErrorCode::kIncompatible, Text(158));  // "This is incompatible firmware version"
  return kExitOk;
}

// Only called after a failed update. kSuccess, or any value not listed, maps to kInternal.
ErrorCode FirmwareFailureCode(FirmwareUpdateOutcome outcome) {
  switch (outcome) {
    case FirmwareUpdateOutcome::kNotFound:
    case FirmwareUpdateOutcome::kNotBootLoader:
    case FirmwareUpdateOutcome::kBootInfoFailed:
      return ErrorCode::kNoMeter;
    case FirmwareUpdateOutcome::kHardwareIncompatible:
    case FirmwareUpdateOutcome::kFirmwareDeclined:
      return ErrorCode::kIncompatible;
    case FirmwareUpdateOutcome::kIncomplete:
      return ErrorCode::kIncomplete;
    case FirmwareUpdateOutcome::kSuccess:
      break;
  }
  return ErrorCode::kInternal;
}

// The session is not connected here. Only the port is applied, and the meters are found through
// the firmware writer's own device listing.
int FirmwareUpdate(Context& ctx, MeterSession& m, const BskFile& file, const ParsedArgs& a) {
  TCommVX40& link = m.Link();
  m.ApplyPort();
  const std::vector<FirmwareDeviceEntry> devices = ListFirmwareDevices(link);
  if (devices.empty()) Fail(ErrorCode::kNoMeter, Text(77), "no VX-30 on USB");
  // Device 0 is taken only when exactly one meter is listed. With several and no --device the
  // command refuses and prints the numbered list to choose from.
  size_t index = 0;
  if (a.Value("--device")) {
    // RunMeterCommand already held --device to 0..1000. Here it is checked against the number of
    // meters actually found.
    index = static_cast<size_t>(ParseIntArg(*a.Value("--device"), "--device", 0, 1000));
    if (index >= devices.size())
      Fail(ErrorCode::kNotFound, Text(137), "--device " + std::to_string(index) + ": " + std::to_string(devices.size()) + " meter(s) on USB");
  } else if (devices.size() > 1) {
    std::string names;
    for (size_t i = 0; i < devices.size(); ++i) names += (i ? ", " : "") + std::to_string(i) + ": " + devices[i].text;
    Fail(ErrorCode::kSeveralMeters, Text(137), "choose one with --device N (" + names + ")");
  }
  // The mismatch confirmation is answered by --yes alone; without the flag the answer is no.
  const bool yes = a.flags.count("--yes") != 0;
  FirmwareUpdateHooks hooks;
  int written = 0;
  hooks.confirmFirmwareMismatch = [yes] { return yes; };
  // Counts each page once, in order. With pageCount 3, calls with k = 0, 1, 2 give 1/3, 2/3 and
  // 3/3. A final k = 0 is then ignored, because written is 3, and so is any repeated k.
  hooks.progress = [&](int k) {
    // The loop ends by putting the progress back to 0: only pages count here.
    if (written < file.pageCount && k == written) {
      ++written;
      m.Progress("page", written, file.pageCount);
    }
  };
  // The built-in timeouts apply unless the options carry their own.
  const FirmwareTimeouts timeouts = ctx.options.firmwareTimeouts ? *ctx.options.firmwareTimeouts : FirmwareTimeouts{};
  const FirmwareUpdateResult r = RunFirmwareUpdate(link, file, devices[index], hooks, timeouts,
                                                     ctx.options.firmwareLogFolder);
  // The progress line is ended before any failure, so the error text starts on a line of its own.
  m.EndProgress();
  if (r.outcome != FirmwareUpdateOutcome::kSuccess) {
    std::string detail = "device: " + r.device.text;
    if (r.outcome == FirmwareUpdateOutcome::kFirmwareDeclined)
      detail += " (firmware " + r.bootInfo.FirmwareText() + "; --yes writes it anyway)";
    if (r.outcome == FirmwareUpdateOutcome::kIncomplete)
      detail += "; the meter stays in its boot loader: run the update again";
    // One line: the dialog's text carries "\n\r" before the failed page.
    std::string text = r.text;
    // Line breaks inside the writer's text become spaces, so the failure prints on one line.
    for (char& ch : text)
      if (ch == '\n' || ch == '\r') ch = ' ';
    Fail(FirmwareFailureCode(r.outcome), text, detail);
  }
  WriteJson(ctx, Json{{"result", "success"},
                      {"device", r.device.text},
                      {"pages", file.pageCount},
                      {"hardware", r.bootInfo.HardwareText()},
                      {"firmware", r.bootInfo.FirmwareText()},
                      {"bootRequested", r.bootRequested}});
  return kExitOk;
}

// ---- satellite directory ----

// The directory read job of the editor, run on this thread: the progress handler runs
// inline after each satellite read.
void ReadSatDirectory(MeterSession& m, SatDirectory& dir) {
  // The direct dispatcher runs the job's callbacks inline. The whole read therefore finishes
  // before Run returns.
  DirectDispatcher direct;
  TReadSatList job(m.Link(), direct, [&m](TReadSatList& j) {
    // The final call (the read is over) adds nothing to show.
    if (!j.Failed() && j.ResultFlag() == 0) m.Progress("satellites", j.SlotsRead(), kMaxSatellites);
  });
  job.Run();
  m.EndProgress();
  // No satellite request went out: the directory state could not be read.
  if (job.Failed()) m.CommandFailed(job.SlotsRead() == 0 ? StateErrorText() : ReadErrorText());
  // Copied out only after the failure check, since CommandFailed ends the command.
  dir = job.Directory();
}

int SatdirRead(Context& ctx, MeterSession& m, const ParsedArgs& a) {
  const std::optional<std::string> slfDir = a.Value("--slf-dir");
  if (slfDir) {
    // A folder that does not exist yet is made once the directory has been read; a path
    // taken by something else fails before the meter is asked.
    std::error_code ec;
    // exists() with an error code reports false when the path cannot be examined. That case is
    // left to the later create_directories step.
    if (std::filesystem::exists(*slfDir, ec) && !std::filesystem::is_directory(*slfDir, ec))
      Fail(ErrorCode::kFileWrite, Text(163), *slfDir);
  }
  SatDirectory dir;
  ReadSatDirectory(m, dir);
  Json j = SatListJson(dir);
  if (slfDir) {
    std::error_code ec;
    // create_directories succeeds on a folder that already exists. The is_directory check catches
    // a path that still is not a folder.
    std::filesystem::create_directories(*slfDir, ec);
    if (ec || !std::filesystem::is_directory(*slfDir, ec)) Fail(ErrorCode::kFileWrite, Text(163), *slfDir);
    // One namer serves the whole loop. Each file is named from the satellite and its 1-based slot
    // number (slot + 1).
    SlfFileNamer names;
    for (int i = 0; i < dir.SatCount(); ++i) {
      const std::string name = names.Next(dir.Sat(i), dir.Sat(i).slot + 1);
      const std::string path = (std::filesystem::path(*slfDir) / name).string();
      if (!WriteSatListFile(dir, i, path)) {
        FailSave(path);
      }
      // Entry i of the output is taken to be satellite i of the directory, and gets the path of
      // the file written for it.
      j["satellites"][static_cast<size_t>(i)]["file"] = path;
    }
  }
  WriteJson(ctx, j);
  return kExitOk;
}

int SatdirWrite(Context& ctx, MeterSession& m, const std::string& slotText, const std::string& file) {
  const int slot = SlotArg(slotText, kMaxSatellites);
  SatDirectory dir;
  // The file is read against the connected model's maximum transponders per satellite. Only the
  // first satellite in the file is written, and it is moved to the slot given on the command line.
  const SatListReadResult r = ReadSatListFiles(dir, {file}, MaxTranspondersPerSatellite(m.Variant()));
  // A file that loads but holds no satellite fails in the same way as one that does not load.
  if (!r.ok || dir.SatCount() == 0) Fail(LoadFailureCode(file), Text(163), file);
  // Notices from the file read go to standard error as warnings and do not stop the write.
  for (const UserNotice& n : r.notices) ctx.err << "warning: " << n.text << ": " << file << '\n';
  SatRecord sat = dir.Sat(0);
  sat.slot = static_cast<uint32_t>(slot);
  const std::vector<TransponderRecord> tps = dir.TranspondersOf(0);
  if (!WriteSatRecord(m.Link(), slot, sat, tps)) m.CommandFailed(Text(80));
  WriteJson(ctx, Json{{"slot", slot}, {"name", sat.Name()}, {"transponders", tps.size()}});
  return kExitOk;
}

int SatdirDelete(Context& ctx, MeterSession& m, const std::string& slotText) {
  const int slot = SlotArg(slotText, kMaxSatellites);
  if (!DeleteSatRecord(m.Link(), slot)) m.CommandFailed(Text(82));
  WriteJson(ctx, Json{{"slot", slot}, {"deleted", true}});
  return kExitOk;
}

// ---- LNB profiles, measurement records, spectra ----

int LnbList(Context& ctx, MeterSession& m) {
  LnbMeterDictionary dictionary(m.Link());
  // Progress is reported per LNB slot while the dictionary reads the state, then the profiles,
  // then the presets.
  const bool ok = dictionary.ReadMeterDictionary(SlotProgressHooks(m, "LNB profiles", kMeterLnbSlots));
  m.EndProgress();
  if (!ok) {
    // The state comes first, then the announced profiles, then the presets.
    const int announced = dictionary.AnnouncedCount();
    // An announced count of 255 means the state step failed. If at least the announced number of
    // rows was read, only the presets step can have failed. Otherwise a profile read failed. For
    // example, with 4 announced, 4 rows point to the presets and 2 rows to a profile.
    if (announced == 255) m.CommandFailed(StateErrorText());
    if (dictionary.Table().RowCount() >= announced) m.CommandFailed(Text(87));
    m.CommandFailed(ReadErrorText());
  }
  Json j = LnbJson(dictionary.Table().Rows());
  // Only the profiles array is taken from LnbJson's output; the active slot from the presets is
  // added beside it.
  Json out{{"type", "lnb"}, {"active", dictionary.PresetsBuffer().ActiveLnb()}, {"profiles", std::move(j["profiles"])}};
  WriteJson(ctx, out);
  return kExitOk;
}

int RecordsList(Context& ctx, MeterSession& m) {
  // The recursive link lock is held for the whole load, so the directory and record reads go out
  // as one batch without other link traffic in between.
  std::lock_guard<std::recursive_mutex> batch(m.Link().LinkLock());
  LinkMeasDirectory directory(m.Link());
  MeasProtocol protocol;
  protocol.meter = &directory;
  const bool ok = protocol.LoadFromMeter([&](int slot) { m.Progress("records", slot + 1, kMaxMeasRecords); });
  m.EndProgress();
  if (!ok) m.CommandFailed(ReadErrorText());
  // The .tmf magic follows the model: the VX-30 gets kTmfMagic120 and every other variant gets
  // kTmfMagic110.
  WriteJson(ctx, TmfJson(m.Variant() == kVariantVX30 ? kTmfMagic120 : kTmfMagic110, protocol.records));
  return kExitOk;
}

// Reads the table of stored spectra; `failure` is the fallback text of a failed read.
void ReadSpectraTable(MeterSession& m, SpectraTable& table, const std::string& failure) {
  // With an empty `failure`, the text is chosen from the announced count: 255 means the state
  // could not be read; anything else means a record read failed.
  const bool ok = table.ReadTable(SlotProgressHooks(m, "spectra", kMeterSpectrumSlots));
  m.EndProgress();
  if (!ok) m.CommandFailed(failure.empty() ? (table.AnnouncedCount() == 255 ? StateErrorText() : ReadErrorText())
                                           : failure);
}

int SpectraList(Context& ctx, MeterSession& m) {
  SpectraTable table(m.Link());
  ReadSpectraTable(m, table, {});
  Json list = Json::array();
  for (const SpectrumRecord& r : table.Records()) list.push_back(SpectrumHeaderJson(r));
  WriteJson(ctx, Json{{"spectra", std::move(list)}});
  return kExitOk;
}

int SpectraGet(Context& ctx, MeterSession& m, const std::string& slotText, const std::string& trrPath) {
  // SLOT is the meter's own slot number. It is looked up among the table's rows, and the spectrum
  // is then read by row index.
  const int slot = SlotArg(slotText, kMeterSpectrumSlots);
  const std::string openError = Text(27);
  const std::string emptySlot = "slot " + std::to_string(slot) + " is empty";
  SpectrumSet set;
  SpectrumEntry entry;
  {
    // The stored spectra are addressed as rows of the meter's table, as the table window does.
    std::lock_guard<std::recursive_mutex> whole(m.Link().LinkLock());
    SpectraTable table(m.Link());
    ReadSpectraTable(m, table, openError);
    const auto& records = table.Records();
    const auto row = std::find_if(records.begin(), records.end(), [slot](const SpectrumRecord& r) {
      // Only the low 16 bits of a record's slot word are compared with the requested slot.
      return static_cast<int>(r.slot & 0xFFFF) == slot;
    });
    if (row == records.end()) Fail(ErrorCode::kNotFound, openError, emptySlot);
    if (!table.ReadStoredSpectrum(static_cast<int>(row - records.begin()), entry.record, entry.samples)) {
      // A failure with a link error reports the link failure. A failure without one is reported as
      // an empty slot.
      if (m.Link().ErrorMask() != 0) m.CommandFailed(openError);
      Fail(ErrorCode::kNotFound, openError, emptySlot);
    }
  }
  set.spectra.push_back(std::move(entry));
  UpdateFrequencyRange(set);
  if (!SaveTrr(trrPath, set)) FailSave(trrPath);
  // Print the file as it now reads back.
  SpectrumSet saved;
  // The saved file is loaded again and printed, so the output shows what a later load of it gives.
  const TrrLoadResult r = LoadTrr(trrPath, saved);
  if (!r.ok) Fail(ErrorCode::kFileWrite, r.message.empty() ? openError : r.message, trrPath);
  WriteJson(ctx, TrrJson(saved));
  return kExitOk;
}

// ---- measure and channels ----

// The tuning the command line gives, before the meter is asked: symbol rate,
// polarisation, LNB input and (with --if) the IF. Usage errors for values out of range.
MeasParams TuningArgs(const ParsedArgs& a) {
  // A missing --sr becomes an empty text and fails the range check. Callers require --sr before
  // they get here.
  const int sr = ParseIntArg(a.Value("--sr").value_or(""), "--sr", kMinSymbolRate, kMaxSymbolRate);
  MeasParams p;
  if (auto ifText = a.Value("--if")) {
    const double ifMHz = ParseNumberArg(*ifText, "--if", 1, 65535);
    // The IF is rounded to whole kHz and split. For example, --if 1234.5678 gives khzTotal
    // 1234568, so ifMHz 1234 and ifKHz 568.
    const long khzTotal = std::lround(ifMHz * 1000.0);
    p.ifMHz = static_cast<uint16_t>(khzTotal / 1000);
    p.ifKHz = static_cast<uint16_t>(khzTotal % 1000);
  }
  // --rf is only range-checked here; ResolveTuning turns it into an IF.
  if (auto rfText = a.Value("--rf")) ParseNumberArg(*rfText, "--rf", 1, 65535);
  p.symbolRate = static_cast<uint16_t>(sr);
  p.polarisation = 0;
  if (auto pol = a.Value("--pol")) {
    // Polarisation is the position of the upper-cased letter in kPolarisationLetters, so
    // lower-case letters are accepted too.
    const std::string_view letters(kPolarisationLetters.data(), kPolarisationLetters.size());
    if (pol->size() != 1 || letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>((*pol)[0])))) ==
                                std::string_view::npos) {
      UsageError("--pol must be one of V, H, L, R: " + *pol);
    }
    p.polarisation = static_cast<uint8_t>(letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>((*pol)[0])))));
  }
  // --lnb takes 1 or 2 and is stored 0-based. Without it the lnbInput default of MeasParams stays.
  if (auto lnb = a.Value("--lnb")) p.lnbInput = static_cast<uint8_t>(ParseIntArg(*lnb, "--lnb", 1, 2) - 1);
  p.dvbsCodeRate = 5;  // Auto
  p.s2CodeRate = 5;    // Auto among the QPSK(DVB-S) rates
  p.modulation = 0;
  p.attenuator = 0;  // automatic
  return p;
}

// The tuning against the connected meter, and its decoded description for the output.
struct Tuning {
  MeasParams params;
  Json description;
};

// --if must lie in the meter's IF band (a usage error otherwise). --rf goes through the
// active LNB profile's oscillators of the chosen input as the measurement window chooses
// them: the first LO, the second when the IF through the first falls outside the band
// (high band); an RF that no oscillator brings into the band is a usage error.
Tuning ResolveTuning(MeterSession& m, const ParsedArgs& a) {
  Tuning t;
  MeasParams p = TuningArgs(a);
  const int ifMin = m.Link().BandLow(), ifMax = m.Link().BandHigh();
  const std::string bandText = std::to_string(ifMin) + ".." + std::to_string(ifMax) + " MHz";
  // The output names the LNB input 1-based; only its low bit selects the input.
  t.description = Json{{"lnb_input", (p.lnbInput & 1) + 1}};
  if (!a.Value("--rf")) {
    // The --if path needs no meter reads beyond the IF band limits. For example, 1234 MHz and 568
    // kHz make 1234568 kHz, which is checked against the band.
    const int64_t ifKHz = int64_t(p.ifMHz) * 1000 + p.ifKHz;
    if (!IfInBand(ifKHz, ifMin, ifMax))
      UsageError("--if " + KHzText(ifKHz) + " MHz lies outside the meter's IF band " + bandText);
    t.description["if_mhz"] = Rounded(ifKHz / 1000.0, 3);
    t.params = p;
    return t;
  }
  const double rf = ParseNumberArg(*a.Value("--rf"), "--rf", 1, 65535);
  const int64_t rfKHz = std::llround(rf * 1000.0);
  Presets presets;
  if (!ReadPresets(m.Link(), presets)) m.CommandFailed(Text(87));
  // An active LNB value at or beyond the slot count means no profile is active, and RF tuning
  // needs one.
  if (presets.ActiveLnb() >= kMeterLnbSlots) Fail(ErrorCode::kRefused, "the meter has no active LNB profile", "--rf needs one; --if tunes without it");
  LnbProfile profile;
  if (!ReadLnbRecord(m.Link(), presets.ActiveLnb(), profile)) m.CommandFailed(ReadErrorText());
  std::array<LnbInputLos, 2> los;
  // The oscillators of both inputs are collected, because RebuildMeasParams takes both; only the
  // chosen input's pair is used afterwards.
  for (size_t i = 0; i < 2; ++i) {
    const LnbConverter& c = profile.converters[i];
    los[i] = {c.lowerMHz, c.upperMHz, c.oscillatorSelect != 0, c.polarisationSelect != 0};
  }
  // The RF as the one transponder of the chosen input; the window's rebuild picks the LO.
  std::array<MeasInput, 2> inputs;
  // Only the chosen input gets the one transponder; the other input stays empty.
  MeasInput& input = inputs[p.lnbInput & 1];
  TransponderRecord tp;
  tp.freqMHz = static_cast<uint16_t>(rfKHz / 1000);
  tp.symbolRate = p.symbolRate;
  tp.polarisation = p.polarisation;
  tp.fecMod = 5;  // Auto, QPSK(DVB-S)
  input.transponders = {tp};
  input.count = 1;
  input.index = 0;
  input.sat.slot = 0;
  MeasSelectors sel;
  sel.lnb = p.lnbInput & 1;
  sel.lo = 0;
  sel.attenuator = 0;
  sel.polarisation = p.polarisation;
  sel.codeRate = 5;
  sel.modulation = 0;
  // The rebuild works from the whole-MHz RF and picks the LO and a whole-MHz IF, as the
  // measurement window would.
  MeasParams chosen = RebuildMeasParams(p, sel, los, inputs, ifMin, ifMax);
  const int lo = SelectedLo(chosen, los);
  // The kHz below the whole MHz move the IF up, or down in an inverted band.
  int64_t ifKHz = int64_t(chosen.ifMHz) * 1000 + chosen.ifKHz;
  const int64_t fraction = rfKHz % 1000;
  // An LO of up to 8000 MHz is treated as an inverted band, where the kHz come off the IF. For
  // example, RF 3800.3 through LO 5150 with a rebuilt IF of 1350 gives 1349.700. RF 11747.5
  // through LO 9750 with IF 1997 gives 1997.500.
  ifKHz += lo != 0 && lo <= 8000 ? -fraction : fraction;
  // The final IF must be non-negative, inside the band, and convert back to exactly the requested
  // RF; otherwise no oscillator of this input receives it.
  if (ifKHz < 0 || !IfInBand(ifKHz, ifMin, ifMax) || RfKHzFromIf(lo, ifKHz) != rfKHz) {
    std::string oscillators = std::to_string(los[p.lnbInput & 1].firstLo);
    if (los[p.lnbInput & 1].hasSecondLo) oscillators += " and " + std::to_string(los[p.lnbInput & 1].secondLo);
    UsageError("--rf " + KHzText(rfKHz) + " MHz cannot be received through the LNB profile \"" + profile.Name() +
               "\" (LO " + oscillators + " MHz, IF band " + bandText + ")");
  }
  chosen.ifMHz = static_cast<uint16_t>(ifKHz / 1000);
  chosen.ifKHz = static_cast<uint16_t>(ifKHz % 1000);
  t.params = chosen;
  t.description["if_mhz"] = Rounded(ifKHz / 1000.0, 3);
  t.description["rf_mhz"] = Rounded(rfKHz / 1000.0, 3);
  t.description["lo_mhz"] = lo;
  // "high" is reported only when the high-LO bit is set and the input actually has a second LO.
  t.description["band"] = (chosen.loSelect & 1) && los[p.lnbInput & 1].hasSecondLo ? "high" : "low";
  t.description["lnb_profile"] = profile.Name();
  return t;
}

void Tune(MeterSession& m, const MeasParams& params, TMeasStatus& status) {
  if (!SetMeasParams(m.Link(), params, status)) m.CommandFailed(Text(85));
}

int Measure(Context& ctx, MeterSession& m, const ParsedArgs& a) {
  if ((!a.Value("--if") && !a.Value("--rf")) || !a.Value("--sr")) UsageError("measure needs --if or --rf, and --sr");
  const Tuning tuning = ResolveTuning(m, a);
  const MeasParams& params = tuning.params;
  // A count of 0, the value when --count is absent, makes the loop below run until the command is
  // stopped.
  const int count = a.Value("--count") ? ParseIntArg(*a.Value("--count"), "--count", 1, 1000000000) : 0;
  // One block is tuned once and reused for every reading in the loop.
  auto block = std::make_unique<TMeasBlock>();
  block->params = params;
  Tune(m, params, block->status);
  for (int i = 0; count == 0 || i < count; ++i) {
    if (!ReadMeasVector(m.Link(), *block)) m.CommandFailed(Text(86));
    const MeasFigures f = DeriveMeasFigures(block->status, block->quality, block->ident, m.Variant());
    Json line = MeasFiguresJson(f);
    // The tuning description is merged into every output line, so each line stands alone.
    for (auto it = tuning.description.begin(); it != tuning.description.end(); ++it) line[it.key()] = it.value();
    WriteJson(ctx, line);
    // Flushed after each line, so readers of a pipe see each reading as it is taken.
    ctx.out.flush();
  }
  return kExitOk;
}

int Channels(Context& ctx, MeterSession& m, const ParsedArgs& a) {
  // Tuning is optional: only when any tuning option is given is the meter tuned before the channel
  // table is read.
  if (a.Value("--if") || a.Value("--rf") || a.Value("--sr") || a.Value("--pol") || a.Value("--lnb")) {
    if ((!a.Value("--if") && !a.Value("--rf")) || !a.Value("--sr"))
      UsageError("channels needs --if or --rf, and --sr, to tune");
    TMeasStatus status;
    Tune(m, ResolveTuning(m, a).params, status);
  }
  using Clock = std::chrono::steady_clock;
  const auto pause = std::chrono::milliseconds(ctx.options.channelStartPauseMs);
  int status = 0, count = 0;
  std::vector<ChannelEntry> entries;
  std::this_thread::sleep_for(pause);
  // Mode 1 starts the table read and its result is not checked. The polls below use mode 2 and
  // wait out the pause first.
  ReadChannelTable(m.Link(), 1, status, count, entries);
  std::this_thread::sleep_for(pause);
  ChannelTableView view;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ctx.options.channelReadLimitMs);
  int polls = 0;
  for (;;) {
    status = 0;
    count = 0;
    entries.clear();
    // A poll that fails (a table too long for one answer, a lost answer) is tried again
    // until the time limit rather than for ever.
    if (ReadChannelTable(m.Link(), 2, status, count, entries) && view.OnTable(status, count, entries)) break;
    ++polls;
    // The total number of polls is not known in advance, so the count is shown as its own total.
    m.Progress(Text(113), polls, polls);
    if (Clock::now() >= deadline) m.CommandFailed(Text(25));
  }
  m.EndProgress();
  // The meter is marked idle only after a complete table; the failure paths above end the command
  // without doing so.
  m.Link().SetOperationIdle(true);
  WriteJson(ctx, ChlJson(view.entries));
  return kExitOk;
}


// ---- sweep ----

// The live meter over the link, watched: a sweep mode the meter keeps refusing, or a link
// that keeps failing, ends the command at once instead of waiting for the time limit.
class WatchedLiveMeter : public LinkLiveMeter {
 public:
  // Refusals (or link failures) in a row after which the sweep gives up. The engine sends a
  // refused mode again with the next cycle, so a single refusal is survived.
  static constexpr int kGiveUpAfter = 3;

  using LinkLiveMeter::LinkLiveMeter;
  // Once given up, nothing more is sent: the command ends with the next look at GaveUp.
  bool SetSpectrumMode(const std::array<uint8_t, 3>& mode) override {
    if (GaveUp()) return false;
    const bool ok = LinkLiveMeter::SetSpectrumMode(mode);
    Count(ok, refusedModes_);
    // Refusals of the mode and failed sweep chunks are counted separately. A successful sweep read
    // does not clear a count of refused modes.
    return ok;
  }
  bool ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& values) override {
    if (GaveUp()) return false;
    const bool ok = LinkLiveMeter::ReadSpectrumSweep(startMHz, stopMHz, values);
    Count(ok, failedChunks_);
    return ok;
  }
  // Why the sweep cannot go on, or nullopt while it can.
  std::optional<ErrorCode> GaveUp() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Link failures are checked first, so a link that stopped answering is reported as no reply
    // even when refusals have piled up too.
    if (linkFailures_ >= kGiveUpAfter) return ErrorCode::kNoReply;
    if (refusedModes_ >= kGiveUpAfter || failedChunks_ >= kGiveUpAfter) return ErrorCode::kRefused;
    return std::nullopt;
  }
  bool ModeRefused() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return refusedModes_ > 0;
  }

 private:
  // The engine calls the overrides while the waiting loop in Sweep reads GaveUp, so every counter
  // is touched only under mutex_. A success clears the counter of its kind and the link-failure
  // count.
  void Count(bool ok, int& refusals) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ok) {
      refusals = 0;
      linkFailures_ = 0;
    } else if (Link().ErrorMask() != 0) {
      ++linkFailures_;  // no answer, or a broken one
    } else {
      ++refusals;  // the meter answered and refused
    }
  }
  mutable std::mutex mutex_;
  int refusedModes_ = 0;
  int failedChunks_ = 0;
  int linkFailures_ = 0;
};

// The spans the meter offers, as its span selector lists them; the VX-20 and VX-21 sweep
// only 1200 whatever the selector shows.
std::vector<int> AllowedSpans(TCommVX40& link, bool& maxResolutionOffered) {
  const int variant = link.DeviceVariant();
  const SpanList list = SpanListFor(MeterModel{variant, link.HardwareRevision(), link.NewFirmware()});
  // The flag is set from the model's span list even for the VX-20 and VX-21, whose spans are
  // replaced below.
  maxResolutionOffered = list.maxResolution != SpanList::kDisabled;
  if (variant == kVariantVX20 || variant == kVariantVX21) return {1200};
  std::vector<int> spans;
  for (const std::string& e : list.entries) spans.push_back(SpanFromText(e));
  return spans;
}

int Sweep(Context& ctx, MeterSession& m, const ParsedArgs& a) {
  TCommVX40& link = m.Link();
  // RunMeterCommand already required --centre, --span and --trr and checked their ranges, so the
  // dereferences here have values.
  const double centre = ParseNumberArg(*a.Value("--centre"), "--centre", 0, 65535);
  const int span = ParseIntArg(*a.Value("--span"), "--span", 1, 65535);
  const int sweeps = a.Value("--sweeps") ? ParseIntArg(*a.Value("--sweeps"), "--sweeps", 1, 1000000) : 1;
  const std::string path = *a.Value("--trr");
  // The span and the resolution are checked against the model before the sweep starts.
  bool maxResolutionOffered = true;
  const std::vector<int> spans = AllowedSpans(link, maxResolutionOffered);
  const auto spanAt = std::find(spans.begin(), spans.end(), span);
  if (spanAt == spans.end()) {
    std::string list;
    for (int s : spans) list += (list.empty() ? "" : ", ") + std::to_string(s);
    UsageError("--span " + std::to_string(span) + " is not offered by the " + DeviceModelName(m.Variant()) +
               "; it sweeps " + list + " MHz");
  }
  if (a.Has("--maxres") && !maxResolutionOffered)
    UsageError("--maxres is not offered by this " + DeviceModelName(m.Variant()));
  LiveStartInput in;
  in.span.text = std::to_string(span);
  in.span.maxResolution = a.Has("--maxres");
  in.active = true;
  if (m.Variant() != kVariantVX30) {
    const auto it = std::find(kSpanTable.begin(), kSpanTable.end(), span);
    // On models other than the VX-30 the span is also given as its index in kSpanTable, with the
    // 1200 entry as the fallback.
    in.span.position = it == kSpanTable.end() ? kSpanEntry1200 : static_cast<int>(it - kSpanTable.begin());
  }
  // The centre is split into MHz and kHz, as for --if. For example, 1234.5 gives 1234 MHz and 500
  // kHz.
  const long long khzTotal = std::llround(centre * 1000.0);

  SpectrumSet set;
  PrepareLiveSpectrum(set, link.BandLow(), link.BandHigh());
  MemoryLivePlot plot;
  SerialDispatcher dispatcher;
  WatchedLiveMeter meter(link);
  LiveEngine engine(meter, dispatcher, set, plot);
  LiveStartResult started;
  // The engine is started, and later stopped, only through the dispatcher. The centre is set only
  // when the start succeeded.
  dispatcher.Invoke([&] {
    started = engine.StartLive(in);
    if (started.started) engine.SetIfCentre(static_cast<int>(khzTotal / 1000), static_cast<int>(khzTotal % 1000), true);
  });
  if (!started.started) m.CommandFailed(Text(85));
  // Waits for the sweeps, showing where the sweep is; stops at once when the meter keeps
  // refusing the spectrum mode or stops answering.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000 + 10000LL * sweeps);
  bool done = false;
  std::optional<ErrorCode> gaveUp;
  while (!done && !gaveUp && std::chrono::steady_clock::now() < deadline) {
    // Each turn waits at most 100 ms, so a give-up by the watched meter is seen soon after it
    // happens.
    done = engine.WaitForSweeps(static_cast<uint64_t>(sweeps), std::chrono::milliseconds(100));
    gaveUp = meter.GaveUp();
    if (!done && ctx.options.progress) {
      int position = 0, points = 0;
      dispatcher.Invoke([&] {
        position = plot.SweepPosition();
        points = engine.LiveRecord().pointCount;
      });
      // The sweep shown is the completed count plus one, capped at the requested count.
      m.Progress("sweep " + std::to_string(std::min<uint64_t>(engine.CompletedSweeps() + 1, sweeps)) + "/" +
                     std::to_string(sweeps) + ", point",
                 position, points);
    }
  }
  dispatcher.Invoke([&] { engine.StopLive(); });
  engine.Terminate();
  m.EndProgress();
  // A give-up is reported only when the sweeps did not finish. Link failures come first, then a
  // refused mode, then refused sweep requests.
  if (gaveUp && !done) {
    if (*gaveUp == ErrorCode::kNoReply) m.CommandFailed(Text(25));
    if (meter.ModeRefused())
      Fail(ErrorCode::kRefused, "the meter refused the spectrum analyser mode",
           "asked " + std::to_string(WatchedLiveMeter::kGiveUpAfter) + " times; nothing was swept or saved");
    Fail(ErrorCode::kRefused, "the meter refused the spectrum sweep requests", "nothing was saved");
  }
  if (!done)
    Fail(ErrorCode::kTimeout, "the sweep did not complete in time",
         "completed sweeps: " + std::to_string(engine.CompletedSweeps()));

  // The live spectrum is the first entry PrepareLiveSpectrum put into the set. Its samples are cut
  // to the record's point count before saving.
  SpectrumEntry& live = set.spectra[0];
  const int points = live.record.pointCount;
  live.samples.resize(static_cast<size_t>(points));
  if (!SaveTrr(path, set, live.record.Attenuator(), [](SpectrumSet& s) { StampTrrNow(s); })) FailSave(path);
  // What was actually swept: the centre may have been moved into the band, the span
  // follows the model, the LO is the active profile's for the input and band tuned.
  const SpectrumRecord& r = live.record;
  const MeasParams& tuned = engine.Params().measParams;
  // The record's own LO is used when it is set. Otherwise the LO comes from the active profile for
  // the tuned input and band, and it gives the RF extent below.
  const int lo = r.loMHz != 0 ? r.loMHz : LnbLoMHz(engine.Profile(), tuned.lnbInput & 1, tuned.loSelect & 1);
  SpectrumRecord throughLo = r;
  throughLo.loMHz = static_cast<uint16_t>(lo);
  const RfExtent rf = SpectrumRfExtent(throughLo);
  Json out;
  out["pointCount"] = points;
  out["sweeps"] = engine.CompletedSweeps();
  out["centre_if_mhz"] = Rounded(IfCentre(r), 3);
  out["span_mhz"] = r.spanMHz;
  out["lo_mhz"] = lo;
  out["lnb_input"] = (tuned.lnbInput & 1) + 1;
  out["if_low_mhz"] = Rounded(IfStart(r), 3);
  out["if_high_mhz"] = Rounded(IfEnd(r), 3);
  out["rf_low_mhz"] = Rounded(rf.low, 3);
  out["rf_high_mhz"] = Rounded(rf.high, 3);
  // For example, a span of 1200 MHz over 1000 points gives a resolution of 1.2 MHz. With no points
  // the field is null instead of a division by zero.
  out["resolution_mhz"] = points > 0 ? Json(Rounded(static_cast<double>(r.spanMHz) / points, 3)) : Json(nullptr);
  out["samples"] = live.samples;
  const auto hold = plot.MaxHold();
  out["maxHold"] = std::vector<uint16_t>(hold.begin(), hold.begin() + points);
  WriteJson(ctx, out);
  return kExitOk;
}
}  // namespace

bool IsMeterCommand(const std::string& command) {
  static const std::set<std::string> kCommands = {"identify", "presets",  "satdir",   "lnb",    "records",
                                                  "spectra",  "measure",  "channels", "compass", "sweep",
                                                  "firmware"};
  // RunMeterCommand does not reject an unknown command itself; callers use this set to choose it.
  return kCommands.count(command) != 0;
}

int RunMeterCommand(Context& ctx, const std::string& command, const std::vector<std::string>& args) {
  // Check the whole command line before talking to the meter.
  ParsedArgs a;
  std::string sub;
  // Each subcommand demands its exact count of positional arguments, the subcommand word included.
  auto expect = [&](size_t n, const char* usage) {
    if (a.positional.size() != n) UsageError(std::string("usage: dravion-cli ") + usage);
  };
  if (command == "identify" || command == "presets") {
    a = ParseArgs(args, {}, {});
    expect(0, command.c_str());
  } else if (command == "compass") {
    a = ParseArgs(args, {}, {"--heading"});
    expect(0, "compass [--heading]");
  } else if (command == "firmware") {
    a = ParseArgs(args, {"--device"}, {"--yes"});
    sub = a.positional.empty() ? "" : a.positional[0];
    if (sub == "check") {
      expect(2, "firmware check FILE.bsk");
      // --device and --yes are parsed for the whole firmware command, so check refuses them
      // itself.
      if (a.Has("--device") || a.Has("--yes")) UsageError("--device and --yes belong to firmware update");
    } else if (sub == "update") {
      expect(2, "firmware update FILE.bsk [--device N] [--yes]");
      // Only the form and range of --device are checked here; FirmwareUpdate compares it with the
      // meters found.
      if (a.Value("--device")) ParseIntArg(*a.Value("--device"), "--device", 0, 1000);
    } else {
      UsageError("firmware needs check or update");
    }
  } else if (command == "satdir") {
    a = ParseArgs(args, {"--slf-dir"}, {});
    sub = a.positional.empty() ? "" : a.positional[0];
    if (sub == "read") {
      expect(1, "satdir read [--slf-dir DIR]");
    } else if (sub == "write") {
      expect(3, "satdir write SLOT FILE.slf");
      SlotArg(a.positional[1], kMaxSatellites);
      // The slot and the file are checked here so that a bad argument fails before any meter is
      // opened.
      RequireReadable(a.positional[2]);
    } else if (sub == "delete") {
      expect(2, "satdir delete SLOT");
      SlotArg(a.positional[1], kMaxSatellites);
    } else {
      UsageError("satdir needs read, write or delete");
    }
    if (sub != "read" && a.Has("--slf-dir")) UsageError("--slf-dir belongs to satdir read");
  } else if (command == "lnb" || command == "records") {
    a = ParseArgs(args, {}, {});
    if (a.positional.size() != 1 || a.positional[0] != "list") UsageError(command + " needs list");
    sub = "list";
  } else if (command == "spectra") {
    a = ParseArgs(args, {"--trr"}, {});
    sub = a.positional.empty() ? "" : a.positional[0];
    if (sub == "list") {
      expect(1, "spectra list");
      if (a.Has("--trr")) UsageError("--trr belongs to spectra get");
    } else if (sub == "get") {
      expect(2, "spectra get SLOT --trr FILE");
      SlotArg(a.positional[1], kMeterSpectrumSlots);
      if (!a.Value("--trr")) UsageError("spectra get needs --trr FILE");
    } else {
      UsageError("spectra needs list or get");
    }
  } else if (command == "sweep") {
    a = ParseArgs(args, {"--centre", "--span", "--sweeps", "--trr"}, {"--maxres"});
    expect(0, "sweep --centre IF_MHZ --span MHZ [--maxres] [--sweeps N] --trr FILE");
    if (!a.Value("--centre") || !a.Value("--span") || !a.Value("--trr"))
      UsageError("sweep needs --centre IF_MHZ, --span MHZ and --trr FILE");
    ParseNumberArg(*a.Value("--centre"), "--centre", 0, 65535);
    ParseIntArg(*a.Value("--span"), "--span", 1, 65535);
    if (a.Value("--sweeps")) ParseIntArg(*a.Value("--sweeps"), "--sweeps", 1, 1000000);
  } else if (command == "measure" || command == "channels") {
    if (command == "measure") {
      a = ParseArgs(args, {"--if", "--rf", "--lnb", "--sr", "--pol", "--count"}, {});
      if ((!a.Value("--if") && !a.Value("--rf")) || !a.Value("--sr"))
        UsageError("measure needs --if MHZ or --rf MHZ, and --sr KSPS");
      if (a.Value("--count")) ParseIntArg(*a.Value("--count"), "--count", 1, 1000000000);
    } else {
      a = ParseArgs(args, {"--if", "--rf", "--lnb", "--sr", "--pol"}, {});
      // channels takes tuning options only as a complete set: any one of them requires --sr
      // together with --if or --rf.
      if ((a.Has("--if") || a.Has("--rf") || a.Has("--sr") || a.Has("--pol") || a.Has("--lnb")) &&
          ((!a.Value("--if") && !a.Value("--rf")) || !a.Value("--sr")))
        UsageError("channels needs --if or --rf, and --sr, to tune");
    }
    if (a.Value("--if") && a.Value("--rf")) UsageError("--if and --rf exclude each other");
    expect(0, (command + " --help").c_str());
    // The tuning is parsed here only for its usage errors, and the result is dropped. The real
    // tuning is resolved once the meter is connected.
    if (a.Value("--if") || a.Value("--rf")) TuningArgs(a);
  }

  if (command == "firmware") {
    // The file is checked before the meter is looked for.
    const BskFile file = LoadFirmwareOrFail(a.positional[1]);
    MeterSession m(ctx);
    if (sub == "check") return FirmwareCheck(ctx, m, a.positional[1], file);
    return FirmwareUpdate(ctx, m, file, a);
  }
  MeterSession m(ctx);
  // Every other command runs against a connected session.
  m.Connect();
  if (command == "identify") return Identify(ctx, m);
  if (command == "presets") return ShowPresets(ctx, m);
  if (command == "compass") return Compass(ctx, m, a.flags.count("--heading") != 0);
  if (command == "satdir") {
    if (sub == "read") return SatdirRead(ctx, m, a);
    if (sub == "write") return SatdirWrite(ctx, m, a.positional[1], a.positional[2]);
    return SatdirDelete(ctx, m, a.positional[1]);
  }
  if (command == "lnb") return LnbList(ctx, m);
  if (command == "records") return RecordsList(ctx, m);
  if (command == "spectra") {
    if (sub == "list") return SpectraList(ctx, m);
    return SpectraGet(ctx, m, a.positional[1], *a.Value("--trr"));
  }
  if (command == "measure") return Measure(ctx, m, a);
  if (command == "sweep") return Sweep(ctx, m, a);
  // Every other name in IsMeterCommand returns above, so of the accepted commands only channels
  // gets here.
  return Channels(ctx, m, a);
}

}  // namespace dravion::cli
