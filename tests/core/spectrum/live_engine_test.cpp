// The live analyser engine against a scripted meter: what it sends at the start, the
// sweep mode of each cycle, the merge and its discards, panel and front-end changes.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "spectrum/panel_logic.h"
// (keep above)
#include "spectrum/live_engine.h"
#include "support/waitable_dispatcher.h"

namespace dravion {
namespace {

struct ScriptedMeter : LiveMeter {
  int variant = 0;
  int hwRev = 6;
  bool newFw = true;
  int low = 950, high = 2150;
  bool openOk = true, presetsOk = true, lnbOk = true, measOk = true;
  std::deque<bool> modeResults;  // results of SetSpectrumMode, true when empty
  Presets presets;
  LnbProfile profile;
  std::vector<std::string> calls;
  std::vector<MeasParams> sentParams;
  std::vector<std::array<uint8_t, 3>> sentModes;

  bool OpenMeter() override { calls.push_back("open"); return openOk; }
  void CloseMeter() override {}
  int Variant() const override { return variant; }
  int HardwareRevision() const override { return hwRev; }
  bool NewFirmware() const override { return newFw; }
  int IfLow() const override { return low; }
  int IfHigh() const override { return high; }
  bool ReadPresets(Presets& p) override {
    calls.push_back("presets");
    if (presetsOk) p = presets;
    return presetsOk;
  }
  bool ReadLnbRecord(int slot, LnbProfile& p) override {
    calls.push_back("lnb" + std::to_string(slot));
    if (lnbOk) p = profile;
    return lnbOk;
  }
  bool SetMeasParams(const MeasParams& p) override {
    calls.push_back("meas");
    sentParams.push_back(p);
    return measOk;
  }
  bool SetSpectrumMode(const std::array<uint8_t, 3>& m) override {
    calls.push_back("mode");
    sentModes.push_back(m);
    if (modeResults.empty()) return true;
    bool r = modeResults.front();
    modeResults.pop_front();
    return r;
  }
  bool ReadSpectrumSweep(int, int, std::vector<uint16_t>&) override { return false; }
};

class LiveEngineTest : public ::testing::Test {
 protected:
  void Make() {
    PrepareLiveSpectrum(set, meter.low, meter.high);
    engine = std::make_unique<LiveEngine>(meter, dispatcher, set, plot);
    // The hooks are driven by hand here: the worker never starts.
    engine->Thread().Terminate();
  }
  LiveStartResult Start(const std::string& span = "500", int position = 3, bool maxRes = false) {
    LiveStartInput in;
    in.span = {span, position, maxRes};
    LiveStartResult r;
    dispatcher.Invoke([&] { r = engine->StartLive(in); });
    return r;
  }
  // The parameter hook of a cycle, then what the worker sends with it.
  SweepCycleParams Cycle() {
    SweepCycleParams p;
    dispatcher.Invoke([&] { engine->OnSweepParams(p); });
    engine->SendPending(p);
    return p;
  }
  ScriptedMeter meter;
  SerialDispatcher dispatcher;
  SpectrumSet set;
  MemoryLivePlot plot;
  std::unique_ptr<LiveEngine> engine;
};

TEST_F(LiveEngineTest, PrepareLiveSpectrumTakesTheMiddleOfTheBand) {
  PrepareLiveSpectrum(set, 900, 2650);
  ASSERT_EQ(set.spectra.size(), 1u);
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1775);
  EXPECT_EQ(set.spectra[0].record.slot, 0xFFFFu);
  EXPECT_EQ(set.spectra[0].record.Name(), "spc");
  EXPECT_EQ(set.spectra[0].record.spanMHz, 500);
  EXPECT_EQ(set.spectra[0].samples.size(), 16384u);
  PrepareLiveSpectrum(set, 950, 2150);
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1550);
}

TEST_F(LiveEngineTest, StartTunesAtTheLowerLimitAndSendsTheModeOnTheFirstCycle) {
  meter.presets.SetActiveLnb(2);
  meter.profile.SetName("Universal");
  Make();
  set.spectra[0].record.pointCount = 0;
  const LiveStartResult r = Start();
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(engine->Paused());
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"open", "presets", "lnb2", "meas"}));
  ASSERT_EQ(meter.sentParams.size(), 1u);
  EXPECT_EQ(meter.sentParams[0].ifMHz, 950);
  EXPECT_EQ(meter.sentParams[0].symbolRate, 27500);
  EXPECT_TRUE(engine->Params().paramsChanged);
  EXPECT_EQ(engine->Profile().Name(), "Universal");
  EXPECT_EQ(plot.SweepPosition(), 0);

  // VX-40, span 500: 5 MHz per point, 100 points, one request of 100 points.
  const SweepCycleParams p = Cycle();
  ASSERT_EQ(meter.sentModes.size(), 1u);
  EXPECT_EQ(meter.sentModes[0], (std::array<uint8_t, 3>{0, 5, 1}));
  EXPECT_FALSE(engine->Params().paramsChanged);
  EXPECT_EQ(p.pointCount, 100);
  EXPECT_EQ(p.chunkLength, 100);
  EXPECT_EQ(set.spectra[0].record.pointCount, 100);
}

TEST_F(LiveEngineTest, StartFailures) {
  struct Case {
    const char* what;
    bool open, presets, lnb, meas;
    bool opened, started;
  };
  const Case cases[] = {
      {"no meter", false, true, true, true, false, false},
      {"presets", true, false, true, true, true, false},
      {"lnb", true, true, false, true, true, false},
      {"front end", true, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    meter = ScriptedMeter{};
    meter.openOk = c.open;
    meter.presetsOk = c.presets;
    meter.lnbOk = c.lnb;
    meter.measOk = c.meas;
    Make();
    const LiveStartResult r = Start();
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.started, c.started);
    EXPECT_TRUE(engine->Paused());
    EXPECT_FALSE(engine->Params().paramsChanged);
    Cycle();
    EXPECT_TRUE(meter.sentModes.empty());
    engine.reset();
  }
}

TEST_F(LiveEngineTest, VariantRulesAtStart) {
  struct Case {
    int variant, hwRev;
    bool newFw;
    const char* span;
    bool maxRes;
    std::array<uint8_t, 3> mode;
    bool select1200;
  };
  const Case cases[] = {
      {1, 0, false, "1200", false, {0, 5, 4}, true},   // VX-20: only 1200
      {2, 0, false, "1200", false, {0, 5, 4}, true},   // VX-21
      {3, 6, true, "100", false, {1, 5, 5}, false},    // VX-30 span 100
      {3, 6, true, "1200", false, {0, 6, 2}, false},   // VX-30 span 1200
      {3, 6, true, "500", true, {1, 5, 5}, false},     // VX-30 "Макс. разр."
      {3, 6, true, "300", false, {0, 5, 4}, false},    // a span without a row keeps the start mode
      {3, 2, false, "1200", false, {0, 6, 2}, true},   // old VX-30: only 1200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.variant) + " " + c.span);
    meter = ScriptedMeter{};
    meter.variant = c.variant;
    meter.hwRev = c.hwRev;
    meter.newFw = c.newFw;
    Make();
    const LiveStartResult r = Start(c.span, 0, c.maxRes);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.selectSpanEntry1200, c.select1200);
    EXPECT_EQ(engine->Params().Mode(), (SweepMode{c.mode[0], c.mode[1], c.mode[2]}));
    engine.reset();
  }
}

TEST_F(LiveEngineTest, FailedModeStaysPendingAndChunksAreDiscarded) {
  Make();
  ASSERT_TRUE(Start().started);
  meter.modeResults = {false, true};
  const SweepCycleParams refused = Cycle();
  EXPECT_TRUE(refused.sendMode);
  // The worker does not request a chunk after a refused mode and reports a failed one.
  dispatcher.Invoke([&] { engine->OnSweepChunk(false, {}); });
  EXPECT_TRUE(engine->Params().paramsChanged);  // the meter refused: keep it pending
  std::vector<uint16_t> chunk(100, 500);
  dispatcher.Invoke([&] { engine->OnSweepChunk(true, chunk); });
  EXPECT_EQ(plot.SweepPosition(), 0);
  EXPECT_EQ(set.spectra[0].samples[0], 0);

  Cycle();  // sent again, accepted
  EXPECT_EQ(meter.sentModes.size(), 2u);
  EXPECT_FALSE(engine->Params().paramsChanged);
  dispatcher.Invoke([&] { engine->OnSweepChunk(true, chunk); });
  EXPECT_EQ(set.spectra[0].samples[0], 500);
  EXPECT_EQ(plot.MaxHold()[99], 500);
  EXPECT_EQ(plot.SweepPosition(), 0);  // 100 of 100 points: wrapped
  EXPECT_EQ(engine->CompletedSweeps(), 1u);
}

TEST_F(LiveEngineTest, MergeAdvancesDropsTrailingZeroAndIgnoresStaleChunks) {
  Make();
  ASSERT_TRUE(Start("500", 4).started);  // VX-40 span 1000: 10 MHz, 50 points
  set.spectra[0].record.spanMHz = 1000;
  engine->Params().SetMode({0, 5, 1});
  Cycle();
  std::vector<uint16_t> chunk = {400, 410, 420, 0};
  dispatcher.Invoke([&] { engine->OnSweepChunk(true, chunk); });
  EXPECT_EQ(plot.SweepPosition(), 3);
  EXPECT_EQ(set.spectra[0].samples[2], 420);
  EXPECT_EQ(set.spectra[0].samples[3], 0);

  // A failed request changes nothing.
  dispatcher.Invoke([&] { engine->OnSweepChunk(false, chunk); });
  EXPECT_EQ(plot.SweepPosition(), 3);

  // A chunk asked for before the centre moved is not merged at the new start.
  Cycle();
  dispatcher.Invoke([&] { engine->SetIfCentre(1300, 0, true); });
  EXPECT_EQ(plot.SweepPosition(), 0);
  dispatcher.Invoke([&] { engine->OnSweepChunk(true, {700, 700}); });
  EXPECT_EQ(plot.SweepPosition(), 0);
  EXPECT_EQ(set.spectra[0].samples[0], 0);
}

TEST_F(LiveEngineTest, PanelChangeSetsModeClampsCentreAndRestarts) {
  Make();
  ASSERT_TRUE(Start().started);
  Cycle();
  set.spectra[0].record.centreMHz = 2100;
  set.spectra[0].record.centreKHz = 250;
  set.spectra[0].samples[5] = 300;
  plot.MaxHold()[5] = 300;
  plot.SetSweepPosition(40);
  ASSERT_TRUE(engine->ApplyPanelChange({"1200", 5, false}, 1, false));
  EXPECT_EQ(engine->Params().Mode(), (SweepMode{0, 6, 3}));
  const SpectrumRecord& r = set.spectra[0].record;
  EXPECT_EQ(r.spanMHz, 1200);
  EXPECT_EQ(r.pointCount, 100);
  EXPECT_EQ(r.centreMHz, 2150 - 600);
  EXPECT_EQ(r.centreKHz, 0);
  EXPECT_EQ(plot.SweepPosition(), 0);
  EXPECT_EQ(set.spectra[0].samples[5], 0);
  EXPECT_EQ(plot.MaxHold()[5], 0);
  EXPECT_FALSE(plot.maxHoldOn);
  EXPECT_EQ(plot.levelUnits, 1);
  EXPECT_TRUE(engine->Params().paramsChanged);

  // "Макс. разр." on span 500: 0.5 MHz per point, 1000 points, fine chunks of 30.
  ASSERT_TRUE(engine->ApplyPanelChange({"500", 3, true}, 0, true));
  const SweepCycleParams p = Cycle();
  EXPECT_EQ(p.pointCount, 1000);
  EXPECT_EQ(p.chunkLength, 30);
  EXPECT_EQ(meter.sentModes.back(), (std::array<uint8_t, 3>{1, 5, 0}));
}

TEST_F(LiveEngineTest, FrontEndChangeFlagsWordAndLo) {
  meter.profile.converterCount = 1;
  meter.profile.converters[0] = {9750, 10600, 1, 1, 1};
  meter.profile.converters[1] = {5150, 5150, 0, 0, 2};
  Make();
  ASSERT_TRUE(Start().started);
  set.spectra[0].record.centreMHz = 1234;
  set.spectra[0].record.centreKHz = 567;
  struct Case {
    FrontEndSelection sel;
    uint16_t flags;  // bits 0-15 of the block's flags word
    int lo;
  };
  const Case cases[] = {
      {{1, 1, 0, 2}, (1 << 3) | (1 << 5) | (2 << 7), 10600},
      {{3, 0, 1, 3}, (3 << 3) | (1 << 6) | (3 << 7), 5150},
      {{4, 0, 0, 0}, 0, 9750},            // "(недоступно)" goes out as 0
      {{-1, -1, -1, -1}, 0, 9750},        // nothing selected
      {{2, 1, 1, 1}, (2 << 3) | (1 << 5) | (1 << 6) | (1 << 7), 5150},  // LNB 2 has no upper LO
  };
  for (const Case& c : cases) {
    engine->Params().paramsChanged = false;
    ASSERT_TRUE(engine->ApplyFrontEndChange(c.sel, 0));
    const auto bytes = meter.sentParams.back().ToBytes();
    EXPECT_EQ(GetU16(bytes.data()), 1234);
    EXPECT_EQ(GetU16(bytes.data() + 2), 567);
    EXPECT_EQ(GetU16(bytes.data() + 4), 0);
    EXPECT_EQ(GetU16(bytes.data() + 6), c.flags);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(set.spectra[0].record.loMHz, c.lo);
    EXPECT_TRUE(engine->Params().paramsChanged);
  }
  // Refused: the block, the LO and the pending flag stay.
  meter.measOk = false;
  engine->Params().paramsChanged = false;
  const MeasParams before = engine->Params().measParams;
  EXPECT_FALSE(engine->ApplyFrontEndChange({0, 0, 1, 0}, 0));
  EXPECT_EQ(engine->Params().measParams, before);
  EXPECT_EQ(set.spectra[0].record.loMHz, 5150);
  EXPECT_FALSE(engine->Params().paramsChanged);
}

TEST_F(LiveEngineTest, CentreStepsFromTheCaret) {
  Make();
  ASSERT_TRUE(Start().started);
  // "1550.000": caret before the last integer digit adds 1 MHz; after the point the
  // step is finer than the meter sweeps, so the live centre moves by 1 MHz.
  engine->StepCentre(1, "1550.000", 3, true, true);
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1551);
  engine->StepCentre(1, "1551.000", 5, true, true);
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1552);
  EXPECT_EQ(set.spectra[0].record.centreKHz, 0);
  engine->StepCentre(2, "1552.000", 7, true, true);
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1551);
  engine->StepCentre(2, "1551.000", 0, true, true);  // -1000 MHz: clamped to low + span/2
  EXPECT_EQ(set.spectra[0].record.centreMHz, 950 + 250);
  EXPECT_EQ(set.spectra[0].record.centreKHz, 0);
}

// The meter is asked for whole MHz from centreMHz - span div 2: every point of the live
// spectrum lies where the meter measured it, whatever kHz the user typed.
TEST_F(LiveEngineTest, LivePointsLieAtTheRequestedFrequencies) {
  struct Case {
    const char* span;
    int position;  // span selector position (VX-40)
    int mhz, khz;  // the centre typed
    int centre;    // the centre swept
  };
  const Case cases[] = {
      {"500", 3, 1725, 500, 1726},   // 11725.500 with LO 10000 is IF 1725.500
      {"500", 3, 1725, 499, 1725},
      {"50", 0, 1300, 999, 1301},    // 0.5 MHz per point
      {"1200", 5, 1550, 250, 1550},  // 12 MHz per point
      {"1000", 4, 1500, 750, 1501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.span) + " " + std::to_string(c.mhz) + "." + std::to_string(c.khz));
    meter = ScriptedMeter{};
    Make();
    ASSERT_TRUE(Start().started);
    ASSERT_TRUE(engine->ApplyPanelChange({c.span, c.position, false}, 0, true));
    engine->SetIfCentre(c.mhz, c.khz, true);
    const SpectrumRecord& r = set.spectra[0].record;
    EXPECT_EQ(r.centreMHz, c.centre);
    EXPECT_EQ(r.centreKHz, 0);
    // Each chunk's request starts where the record places the chunk's first point.
    SweepCycleParams p = Cycle();
    for (int position = 0; position < p.pointCount; position += p.chunkLength) {
      const auto [start, stop] = SweepRequest(p.spanMHz, p.centreMHz, position, p.pointCount, p.chunkLength,
                                              p.resolutionIndex, p.ifLowMHz, p.ifHighMHz);
      EXPECT_DOUBLE_EQ(PointIf(r, position), start) << "position " << position;
      (void)stop;
    }
    engine.reset();
  }
}

// A front-end block the link was too busy for is kept and sent by the worker with the
// next cycle, followed by the sweep mode; only then does the live record take its LO.
TEST_F(LiveEngineTest, BusyFrontEndChangeIsSentWithALaterCycle) {
  struct BusyMeter : ScriptedMeter {
    bool busy = false;
    bool SetMeasParams(const MeasParams& p) override {
      if (busy) {
        calls.push_back("busy");
        return false;
      }
      return ScriptedMeter::SetMeasParams(p);
    }
    bool LastCallBusy() const override { return busy; }
  };
  BusyMeter busyMeter;
  busyMeter.profile.converterCount = 1;
  busyMeter.profile.converters[0] = {9750, 10600, 1, 1, 1};
  PrepareLiveSpectrum(set, busyMeter.low, busyMeter.high);
  engine = std::make_unique<LiveEngine>(busyMeter, dispatcher, set, plot);
  engine->Thread().Terminate();
  int applied = 0;
  engine->onFrontEndApplied = [&] { ++applied; };
  LiveStartInput in;
  in.span = {"500", 3, false};
  ASSERT_TRUE(engine->StartLive(in).started);
  SweepCycleParams p;
  engine->OnSweepParams(p);
  engine->SendPending(p);
  engine->OnSweepChunk(true, std::vector<uint16_t>(100, 300));
  ASSERT_FALSE(engine->Params().paramsChanged);
  const size_t paramsBefore = busyMeter.sentParams.size();

  busyMeter.busy = true;
  EXPECT_FALSE(engine->ApplyFrontEndChange({1, 1, 0, 0}, 0));  // band: upper LO
  EXPECT_TRUE(engine->FrontEndPending());
  EXPECT_EQ(set.spectra[0].record.loMHz, 0);
  busyMeter.busy = false;

  busyMeter.calls.clear();
  engine->OnSweepParams(p);
  EXPECT_TRUE(p.sendFrontEnd);
  EXPECT_TRUE(p.sendMode);
  EXPECT_TRUE(engine->SendPending(p));
  EXPECT_EQ(busyMeter.calls, (std::vector<std::string>{"meas", "mode"}));
  ASSERT_EQ(busyMeter.sentParams.size(), paramsBefore + 1);
  EXPECT_EQ(GetU16(busyMeter.sentParams.back().ToBytes().data() + 6), (1 << 3) | (1 << 5));
  engine->OnSweepChunk(true, std::vector<uint16_t>(100, 300));
  EXPECT_FALSE(engine->FrontEndPending());
  EXPECT_EQ(set.spectra[0].record.loMHz, 10600);
  EXPECT_EQ(engine->Params().measParams, busyMeter.sentParams.back());
  EXPECT_FALSE(engine->Params().paramsChanged);  // the mode went out after the block
  EXPECT_EQ(applied, 1);

  // A cycle that never reports back (the sweep was paused on the way) sends the mode again.
  engine->OnSweepParams(p);
  EXPECT_FALSE(p.sendMode);
  ASSERT_TRUE(engine->ApplyPanelChange({"1000", 4, false}, 0, true));
  engine->OnSweepParams(p);
  EXPECT_TRUE(p.sendMode);
  engine->OnSweepParams(p);  // no chunk came for it
  EXPECT_TRUE(p.sendMode);
  engine.reset();
}

// A sweep exchange that fails tells the window the meter is lost; the next good chunk
// tells it that it is back.
TEST_F(LiveEngineTest, FailedExchangesReportTheMeterLost) {
  Make();
  std::vector<bool> reports;
  engine->onMeterLostChanged = [&](bool lost) { reports.push_back(lost); };
  ASSERT_TRUE(Start().started);
  Cycle();
  dispatcher.Invoke([&] { engine->OnSweepChunk(true, std::vector<uint16_t>(50, 300)); });
  EXPECT_FALSE(engine->MeterLost());
  for (int i = 0; i < 3; ++i) {
    Cycle();
    dispatcher.Invoke([&] { engine->OnSweepChunk(false, {}); });
  }
  EXPECT_TRUE(engine->MeterLost());
  Cycle();
  dispatcher.Invoke([&] { engine->OnSweepChunk(true, std::vector<uint16_t>(50, 300)); });
  EXPECT_FALSE(engine->MeterLost());
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));  // once per change
}

// With a real sweep worker and a queued interface thread, the sweep mode is sent on the
// worker: the interface thread never waits for the meter's answer.
TEST(LiveEngineThreads, SweepModeIsSentOnTheWorker) {
  struct ThreadMeter : ScriptedMeter {
    std::mutex mutex;
    std::vector<std::thread::id> modeThreads;
    bool SetSpectrumMode(const std::array<uint8_t, 3>&) override {
      std::lock_guard lock(mutex);
      modeThreads.push_back(std::this_thread::get_id());
      return true;
    }
    bool ReadSpectrumSweep(int, int, std::vector<uint16_t>& v) override {
      v.assign(100, 400);
      return true;
    }
  };
  ThreadMeter meter;
  test::QueuedDispatcher ui;
  SpectrumSet set;
  MemoryLivePlot plot;
  PrepareLiveSpectrum(set, meter.low, meter.high);
  auto engine = std::make_unique<LiveEngine>(meter, ui, set, plot);
  LiveStartInput in;
  in.span = {"500", 3, false};
  ASSERT_TRUE(engine->StartLive(in).started);
  ASSERT_TRUE(ui.ServeUntil([&] { return engine->CompletedSweeps() >= 2; }));
  {
    std::lock_guard lock(meter.mutex);
    ASSERT_FALSE(meter.modeThreads.empty());
    for (const auto& id : meter.modeThreads) EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(set.spectra[0].samples[0], 400);
  {
    test::Watchdog watchdog("stopping the sweep", std::chrono::seconds(20));
    engine.reset();
  }
  ui.Serve();
}

// The analyser window closing while the sweep waits for its parameter hook on the
// interface thread: the engine's destruction there returns, and the queued hook (which
// would send the pending sweep mode) never runs.
TEST(LiveEngineThreads, DestroyedOnTheInterfaceThreadWhileTheSweepWaitsThere) {
  ScriptedMeter meter;
  test::QueuedDispatcher ui;
  SpectrumSet set;
  MemoryLivePlot plot;
  PrepareLiveSpectrum(set, meter.low, meter.high);
  auto engine = std::make_unique<LiveEngine>(meter, ui, set, plot);
  LiveStartInput in;
  in.span = {"500", 3, false};
  ASSERT_TRUE(engine->StartLive(in).started);  // this thread is the interface thread
  ASSERT_TRUE(ui.WaitForPosted(1));
  {
    test::Watchdog watchdog("destroying the live engine", std::chrono::seconds(20));
    engine.reset();
  }
  ui.Serve();
  EXPECT_TRUE(meter.sentModes.empty());
}

}  // namespace
}  // namespace dravion
