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
#include "common/dispatcher.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "compass/compass_commands.h"
#include "lnb/lnb_meter.h"
#include "measure/meas_commands.h"
#include "measure/meas_protocol.h"
#include "qt_settings_store.h"
#include "satdir/sat_commands.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_transfer.h"
#include "spectrum/live_engine.h"
#include "spectrum/spectra_table.h"
#include "spectrum/trr_file.h"

namespace dravion::cli {

namespace {

// Keeps the link's last status text: the command's own failure message.
class StatusCapture : public LinkObserver {
 public:
  void StatusText(const std::string& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!text.empty()) last_ = text;
  }
  std::string Take() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string t = std::move(last_);
    last_.clear();
    return t;
  }

 private:
  std::mutex mutex_;
  std::string last_;
};

class Meter {
 public:
  Meter(Context& ctx) : ctx_(ctx), link_(ctx.options.link ? *ctx.options.link : CommVX40()) {
    link_.SetObserver(std::shared_ptr<LinkObserver>(std::shared_ptr<LinkObserver>(), &status_));
  }
  ~Meter() {
    EndProgress();
    link_.SetObserver(nullptr);
  }
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  TCommVX40& Link() { return link_; }
  int Variant() const { return link_.DeviceVariant(); }

  // Applies the port (or the settings, as the program does) and finds the meter.
  void Connect() {
    if (ctx_.port) {
      link_.SetPortName(*ctx_.port);
    } else {
      SettingsStore* settings = ctx_.options.settings;
      std::unique_ptr<SettingsStore> own;
      if (!settings) {
        const char* file = std::getenv(kSettingsFileVariable);
        own = file && *file ? std::make_unique<QtSettingsStore>(QString::fromLocal8Bit(file))
                            : std::make_unique<QtSettingsStore>();
        settings = own.get();
      }
      link_.ApplyLinkSettings(*settings);
    }
    link_.SetDeviceVariant(kVariantNone);
    if (!link_.ProbeDevice()) {
      // A port that did not open says why; only a silent one has no meter on it.
      const std::string reason = link_.OpenFailureText();
      Fail(reason.empty() ? Text(77) : reason, "port: " + link_.PortName());
    }
    status_.Take();
  }

  // Fails with the failure text the link put into its status line, or `fallback` when the
  // command failed without an error code (the meter refused it; the last text is then only
  // the command's progress text).
  [[noreturn]] void CommandFailed(const std::string& fallback) {
    EndProgress();
    const std::string text = status_.Take();
    Fail(link_.ErrorMask() != 0 && !text.empty() ? text : fallback);
  }
  void ClearStatus() { status_.Take(); }

  void Progress(const std::string& label, int done, int total) {
    if (!ctx_.options.progress) return;
    ctx_.err << '\r' << label << ' ' << done << '/' << total << std::flush;
    progressShown_ = true;
  }
  void EndProgress() {
    if (progressShown_) ctx_.err << '\n' << std::flush;
    progressShown_ = false;
  }

 private:
  Context& ctx_;
  TCommVX40& link_;
  StatusCapture status_;
  bool progressShown_ = false;
};

std::string ReadErrorText() { return Text(78); }
std::string StateErrorText() { return Text(94); }

// Hooks of a core slot-reading batch: progress on stderr before each slot, and no device
// status (the command-line tool has no status cell).
MeterReadHooks SlotProgressHooks(Meter& m, const std::string& label, int slotCount) {
  MeterReadHooks hooks;
  hooks.onSlot = [&m, label, slotCount](int slot) { m.Progress(label, slot + 1, slotCount); };
  hooks.deviceStatus = [](int) {};
  return hooks;
}

int SlotArg(const std::string& text, int slotCount) { return ParseIntArg(text, "SLOT", 0, slotCount - 1); }

// ---- identify, presets, compass ----

int Identify(Context& ctx, Meter& m) {
  const int variant = m.Variant();
  TCommVX40& link = m.Link();
  const std::string usbSerial = variant == kVariantVX30 ? link.MeterUsbSerial() : std::string();
  const DeviceFormTexts form = DeviceFormTextsFor(variant, link.LastDeviceInfo(), usbSerial);
  Json j{{"variant", variant},
         {"model", form.edit[0]},
         {"firmware", form.edit[3]},
         {"serial", form.edit[2]},
         {"hardware", form.edit[1]},
         {"hardwareRevision", link.HardwareRevision()},
         {"newFirmware", link.NewFirmware()},
         {"bandLowMHz", link.BandLow()},
         {"bandHighMHz", link.BandHigh()}};
  if (variant == kVariantVX40) {
    j["moduleSerial"] = form.edit[6];
    j["moduleModification"] = form.edit[5];
  }
  WriteJson(ctx, j);
  return kExitOk;
}

Presets ReadPresetsOrFail(Meter& m) {
  Presets p;
  if (!ReadPresets(m.Link(), p)) m.CommandFailed(Text(87));
  return p;
}

int ShowPresets(Context& ctx, Meter& m) {
  const Presets p = ReadPresetsOrFail(m);
  WriteJson(ctx, Json{{"activeLnb", p.ActiveLnb()}, {"lnb1Sat", p.Lnb1Satellite()}, {"lnb2Sat", p.Lnb2Satellite()}});
  return kExitOk;
}

int Compass(Context& ctx, Meter& m) {
  CompassVector v;
  if (!ReadCompassVector(m.Link(), v)) m.CommandFailed(Text(1182));
  WriteJson(ctx, Json{{"x", v.x}, {"y", v.y}, {"z", v.z}});
  return kExitOk;
}

// ---- satellite directory ----

// The directory read job of the editor, run on this thread: the progress handler runs
// inline after each satellite read.
void ReadSatDirectory(Meter& m, SatDirectory& dir) {
  DirectDispatcher direct;
  TReadSatList job(m.Link(), direct, [&m](TReadSatList& j) {
    // The final call (the read is over) adds nothing to show.
    if (!j.Failed() && j.ResultFlag() == 0) m.Progress("satellites", j.SlotsRead(), kMaxSatellites);
  });
  job.Run();
  m.EndProgress();
  // No satellite request went out: the directory state could not be read.
  if (job.Failed()) m.CommandFailed(job.SlotsRead() == 0 ? StateErrorText() : ReadErrorText());
  dir = job.Directory();
}

// "%03i%C.slf" of the whole degrees and the hemisphere (013E.slf).
std::string SlfName(const SatRecord& sat) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03i%c", sat.posDegrees, sat.posWest ? 'W' : 'E');
  return buf;
}

int SatdirRead(Context& ctx, Meter& m, const ParsedArgs& a) {
  const std::optional<std::string> slfDir = a.Value("--slf-dir");
  if (slfDir) {
    // A folder that does not exist yet is made once the directory has been read; a path
    // taken by something else fails before the meter is asked.
    std::error_code ec;
    if (std::filesystem::exists(*slfDir, ec) && !std::filesystem::is_directory(*slfDir, ec))
      Fail(Text(163), *slfDir);
  }
  SatDirectory dir;
  ReadSatDirectory(m, dir);
  Json j = SatListJson(dir);
  if (slfDir) {
    std::error_code ec;
    std::filesystem::create_directories(*slfDir, ec);
    if (ec || !std::filesystem::is_directory(*slfDir, ec)) Fail(Text(163), *slfDir);
    std::set<std::string> used;
    for (int i = 0; i < dir.SatCount(); ++i) {
      std::string name = SlfName(dir.Sat(i));
      if (used.count(name)) name += "-" + std::to_string(dir.Sat(i).slot + 1);
      used.insert(name);
      const std::string path = (std::filesystem::path(*slfDir) / (name + ".slf")).string();
      if (!WriteSatListFile(dir, i, path)) {
        FailSave(path);
      }
      j["satellites"][static_cast<size_t>(i)]["file"] = path;
    }
  }
  WriteJson(ctx, j);
  return kExitOk;
}

int SatdirWrite(Context& ctx, Meter& m, const std::string& slotText, const std::string& file) {
  const int slot = SlotArg(slotText, kMaxSatellites);
  SatDirectory dir;
  const SatListReadResult r = ReadSatListFiles(dir, {file}, MaxTranspondersPerSatellite(m.Variant()));
  if (!r.ok || dir.SatCount() == 0) Fail(Text(163), file);
  for (const UserNotice& n : r.notices) ctx.err << "warning: " << n.text << ": " << file << '\n';
  SatRecord sat = dir.Sat(0);
  sat.slot = static_cast<uint32_t>(slot);
  const std::vector<TransponderRecord> tps = dir.TranspondersOf(0);
  if (!WriteSatRecord(m.Link(), slot, sat, tps)) m.CommandFailed(Text(80));
  WriteJson(ctx, Json{{"slot", slot}, {"name", sat.Name()}, {"transponders", tps.size()}});
  return kExitOk;
}

int SatdirDelete(Context& ctx, Meter& m, const std::string& slotText) {
  const int slot = SlotArg(slotText, kMaxSatellites);
  if (!DeleteSatRecord(m.Link(), slot)) m.CommandFailed(Text(82));
  WriteJson(ctx, Json{{"slot", slot}, {"deleted", true}});
  return kExitOk;
}

// ---- LNB profiles, measurement records, spectra ----

int LnbList(Context& ctx, Meter& m) {
  LnbMeterDictionary dictionary(m.Link());
  const bool ok = dictionary.ReadMeterDictionary(SlotProgressHooks(m, "LNB profiles", kMeterLnbSlots));
  m.EndProgress();
  if (!ok) {
    // The state comes first, then the announced profiles, then the presets.
    const int announced = dictionary.AnnouncedCount();
    if (announced == 255) m.CommandFailed(StateErrorText());
    if (dictionary.Table().RowCount() >= announced) m.CommandFailed(Text(87));
    m.CommandFailed(ReadErrorText());
  }
  Json j = LnbJson(dictionary.Table().Rows());
  Json out{{"type", "lnb"}, {"active", dictionary.PresetsBuffer().ActiveLnb()}, {"profiles", std::move(j["profiles"])}};
  WriteJson(ctx, out);
  return kExitOk;
}

int RecordsList(Context& ctx, Meter& m) {
  std::lock_guard<std::recursive_mutex> batch(m.Link().LinkLock());
  LinkMeasDirectory directory(m.Link());
  MeasProtocol protocol;
  protocol.meter = &directory;
  const bool ok = protocol.LoadFromMeter([&](int slot) { m.Progress("records", slot + 1, kMaxMeasRecords); });
  m.EndProgress();
  if (!ok) m.CommandFailed(ReadErrorText());
  WriteJson(ctx, TmfJson(m.Variant() == kVariantVX30 ? kTmfMagic120 : kTmfMagic110, protocol.records));
  return kExitOk;
}

// Reads the table of stored spectra; `failure` is the fallback text of a failed read.
void ReadSpectraTable(Meter& m, SpectraTable& table, const std::string& failure) {
  const bool ok = table.ReadTable(SlotProgressHooks(m, "spectra", kMeterSpectrumSlots));
  m.EndProgress();
  if (!ok) m.CommandFailed(failure.empty() ? (table.AnnouncedCount() == 255 ? StateErrorText() : ReadErrorText())
                                           : failure);
}

int SpectraList(Context& ctx, Meter& m) {
  SpectraTable table(m.Link());
  ReadSpectraTable(m, table, {});
  Json list = Json::array();
  for (const SpectrumRecord& r : table.Records()) list.push_back(SpectrumHeaderJson(r));
  WriteJson(ctx, Json{{"spectra", std::move(list)}});
  return kExitOk;
}

int SpectraGet(Context& ctx, Meter& m, const std::string& slotText, const std::string& trrPath) {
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
      return static_cast<int>(r.slot & 0xFFFF) == slot;
    });
    if (row == records.end()) Fail(openError, emptySlot);
    if (!table.ReadStoredSpectrum(static_cast<int>(row - records.begin()), entry.record, entry.samples)) {
      if (m.Link().ErrorMask() != 0) m.CommandFailed(openError);
      Fail(openError, emptySlot);
    }
  }
  set.spectra.push_back(std::move(entry));
  UpdateFrequencyRange(set);
  if (!SaveTrr(trrPath, set)) FailSave(trrPath);
  // Print the file as it now reads back.
  SpectrumSet saved;
  const TrrLoadResult r = LoadTrr(trrPath, saved);
  if (!r.ok) Fail(r.message.empty() ? openError : r.message, trrPath);
  WriteJson(ctx, TrrJson(saved));
  return kExitOk;
}

// ---- measure and channels ----

MeasParams TuningArgs(const ParsedArgs& a) {
  const double ifMHz = ParseNumberArg(*a.Value("--if"), "--if", 1, 65535);
  const int sr = ParseIntArg(a.Value("--sr").value_or(""), "--sr", 1, 45000);
  MeasParams p;
  const long khzTotal = std::lround(ifMHz * 1000.0);
  p.ifMHz = static_cast<uint16_t>(khzTotal / 1000);
  p.ifKHz = static_cast<uint16_t>(khzTotal % 1000);
  p.symbolRate = static_cast<uint16_t>(sr);
  p.polarisation = 0;
  if (auto pol = a.Value("--pol")) {
    const std::string_view letters(kPolarisationLetters.data(), kPolarisationLetters.size());
    if (pol->size() != 1 || letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>((*pol)[0])))) ==
                                std::string_view::npos) {
      UsageError("--pol must be one of V, H, L, R: " + *pol);
    }
    p.polarisation = static_cast<uint8_t>(letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>((*pol)[0])))));
  }
  p.dvbsCodeRate = 5;  // Auto
  p.s2CodeRate = 5;    // Auto among the QPSK(DVB-S) rates
  p.modulation = 0;
  p.attenuator = 0;  // automatic
  return p;
}

void Tune(Meter& m, const MeasParams& params, TMeasStatus& status) {
  if (!SetMeasParams(m.Link(), params, status)) m.CommandFailed(Text(85));
}

int Measure(Context& ctx, Meter& m, const ParsedArgs& a) {
  if (!a.Value("--if") || !a.Value("--sr")) UsageError("measure needs --if and --sr");
  const MeasParams params = TuningArgs(a);
  const int count = a.Value("--count") ? ParseIntArg(*a.Value("--count"), "--count", 1, 1000000000) : 0;
  auto block = std::make_unique<TMeasBlock>();
  block->params = params;
  Tune(m, params, block->status);
  for (int i = 0; count == 0 || i < count; ++i) {
    if (!ReadMeasVector(m.Link(), *block)) m.CommandFailed(Text(86));
    const MeasFigures f = DeriveMeasFigures(block->status, block->quality, block->ident, m.Variant());
    WriteJson(ctx, MeasFiguresJson(f));
    ctx.out.flush();
  }
  return kExitOk;
}

int Channels(Context& ctx, Meter& m, const ParsedArgs& a) {
  if (a.Value("--if") || a.Value("--sr") || a.Value("--pol")) {
    if (!a.Value("--if") || !a.Value("--sr")) UsageError("channels needs both --if and --sr to tune");
    TMeasStatus status;
    Tune(m, TuningArgs(a), status);
  }
  using Clock = std::chrono::steady_clock;
  const auto pause = std::chrono::milliseconds(ctx.options.channelStartPauseMs);
  int status = 0, count = 0;
  std::vector<ChannelEntry> entries;
  std::this_thread::sleep_for(pause);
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
    m.Progress(Text(113), polls, polls);
    if (Clock::now() >= deadline) m.CommandFailed(Text(25));
  }
  m.EndProgress();
  m.Link().SetOperationIdle(true);
  WriteJson(ctx, ChlJson(view.entries));
  return kExitOk;
}


// ---- sweep ----

int Sweep(Context& ctx, Meter& m, const ParsedArgs& a) {
  TCommVX40& link = m.Link();
  const double centre = ParseNumberArg(*a.Value("--centre"), "--centre", 0, 65535);
  const int span = ParseIntArg(*a.Value("--span"), "--span", 1, 65535);
  const int sweeps = a.Value("--sweeps") ? ParseIntArg(*a.Value("--sweeps"), "--sweeps", 1, 1000000) : 1;
  const std::string path = *a.Value("--trr");
  LiveStartInput in;
  in.span.text = std::to_string(span);
  in.span.maxResolution = a.Has("--maxres");
  in.active = true;
  if (m.Variant() != kVariantVX30) {
    const auto it = std::find(kSpanTable.begin(), kSpanTable.end(), span);
    if (it == kSpanTable.end()) UsageError("--span must be 50, 100, 200, 500, 1000 or 1200 on this meter");
    in.span.position = static_cast<int>(it - kSpanTable.begin());
  }
  const long long khzTotal = std::llround(centre * 1000.0);

  SpectrumSet set;
  PrepareLiveSpectrum(set, link.BandLow(), link.BandHigh());
  MemoryLivePlot plot;
  SerialDispatcher dispatcher;
  LinkLiveMeter meter(link);
  LiveEngine engine(meter, dispatcher, set, plot);
  LiveStartResult started;
  dispatcher.Invoke([&] {
    started = engine.StartLive(in);
    if (started.started) engine.SetIfCentre(static_cast<int>(khzTotal / 1000), static_cast<int>(khzTotal % 1000), true);
  });
  if (!started.started) m.CommandFailed(Text(85));
  const auto timeout = std::chrono::milliseconds(10000 + 10000LL * sweeps);
  const bool done = engine.WaitForSweeps(static_cast<uint64_t>(sweeps), timeout);
  dispatcher.Invoke([&] { engine.StopLive(); });
  engine.Terminate();
  if (!done) Fail("the sweep did not complete in time", "completed sweeps: " + std::to_string(engine.CompletedSweeps()));

  SpectrumEntry& live = set.spectra[0];
  const int points = live.record.pointCount;
  live.samples.resize(static_cast<size_t>(points));
  if (!SaveTrr(path, set, live.record.Attenuator(), [](SpectrumSet& s) { StampTrrNow(s); }))
    Fail(Text(27), path);
  Json out;
  out["pointCount"] = points;
  out["sweeps"] = engine.CompletedSweeps();
  out["samples"] = live.samples;
  const auto hold = plot.MaxHold();
  out["maxHold"] = std::vector<uint16_t>(hold.begin(), hold.begin() + points);
  WriteJson(ctx, out);
  return kExitOk;
}
}  // namespace

bool IsMeterCommand(const std::string& command) {
  static const std::set<std::string> kCommands = {"identify", "presets",  "satdir",   "lnb",    "records",
                                                  "spectra",  "measure",  "channels", "compass", "sweep"};
  return kCommands.count(command) != 0;
}

int RunMeterCommand(Context& ctx, const std::string& command, const std::vector<std::string>& args) {
  // Check the whole command line before talking to the meter.
  ParsedArgs a;
  std::string sub;
  auto expect = [&](size_t n, const char* usage) {
    if (a.positional.size() != n) UsageError(std::string("usage: dravion-cli ") + usage);
  };
  if (command == "identify" || command == "presets" || command == "compass") {
    a = ParseArgs(args, {}, {});
    expect(0, command.c_str());
  } else if (command == "satdir") {
    a = ParseArgs(args, {"--slf-dir"}, {});
    sub = a.positional.empty() ? "" : a.positional[0];
    if (sub == "read") {
      expect(1, "satdir read [--slf-dir DIR]");
    } else if (sub == "write") {
      expect(3, "satdir write SLOT FILE.slf");
      SlotArg(a.positional[1], kMaxSatellites);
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
      a = ParseArgs(args, {"--if", "--sr", "--pol", "--count"}, {});
      if (!a.Value("--if") || !a.Value("--sr")) UsageError("measure needs --if MHZ and --sr KSPS");
      if (a.Value("--count")) ParseIntArg(*a.Value("--count"), "--count", 1, 1000000000);
    } else {
      a = ParseArgs(args, {"--if", "--sr", "--pol"}, {});
      if ((a.Has("--if") || a.Has("--sr") || a.Has("--pol")) && (!a.Value("--if") || !a.Value("--sr")))
        UsageError("channels needs both --if and --sr to tune");
    }
    expect(0, (command + " --help").c_str());
    if (a.Value("--if")) TuningArgs(a);
  }

  Meter m(ctx);
  m.Connect();
  if (command == "identify") return Identify(ctx, m);
  if (command == "presets") return ShowPresets(ctx, m);
  if (command == "compass") return Compass(ctx, m);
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
  return Channels(ctx, m, a);
}

}  // namespace dravion::cli
