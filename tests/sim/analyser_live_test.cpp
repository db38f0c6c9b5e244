// The live analyser engine over the real link against the simulated meter on a
// pseudo-terminal: the requests the meter receives when a sweep starts, complete sweeps
// filling the live spectrum and its max-hold trace, and a refused sweep mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/comm_vx40.h"
#include "sim/sim_faults.h"
#include "sim_test_util.h"
#include "spectrum/live_engine.h"

namespace dravion {
namespace {

class AnalyserLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench.ok);
    link.SetBandLimits(950, 2150);
    PrepareLiveSpectrum(set, 950, 2150);
    live = std::make_unique<LinkLiveMeter>(link);
    engine = std::make_unique<LiveEngine>(*live, dispatcher, set, plot);
  }
  void TearDown() override { engine.reset(); }
  LiveStartResult Start() {
    LiveStartInput in;
    in.span = {"500", 3, false};
    LiveStartResult r;
    dispatcher.Invoke([&] { r = engine->StartLive(in); });
    return r;
  }

  sim::test::SimMeterLink bench;
  std::shared_ptr<sim::SimMeter> meter = bench.meter;
  TCommVX40& link = bench.link;
  SerialDispatcher dispatcher;
  SpectrumSet set;
  MemoryLivePlot plot;
  std::unique_ptr<LinkLiveMeter> live;
  std::unique_ptr<LiveEngine> engine;
};

TEST_F(AnalyserLive, StartSendsPresetsProfileTuningModeThenSweeps) {
  ASSERT_TRUE(Start().started);
  ASSERT_TRUE(engine->WaitForSweeps(2, std::chrono::seconds(10)));
  dispatcher.Invoke([&] { engine->StopLive(); });
  engine->Terminate();

  const std::vector<uint8_t> log = meter->RequestLog();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(log.begin(), log.begin() + 4), (std::vector<uint8_t>{0x60, 0x04, 0x50, 0x45}));
  EXPECT_TRUE(std::all_of(log.begin() + 4, log.end(), [](uint8_t c) { return c == 0x44; }));
  EXPECT_EQ(meter->SpectrumMode(), (std::array<uint8_t, 3>{0, 5, 1}));

  // 500 MHz at 5 MHz per point: 100 points, all filled; max hold at least the live trace.
  const SpectrumRecord& r = set.spectra[0].record;
  EXPECT_EQ(r.pointCount, 100);
  for (int i = 0; i < r.pointCount; ++i) {
    EXPECT_GT(set.spectra[0].samples[i], 0) << i;
    EXPECT_GE(plot.MaxHold()[i], set.spectra[0].samples[i]) << i;
  }
  EXPECT_GE(engine->CompletedSweeps(), 2u);
}

TEST_F(AnalyserLive, RefusedModeIsSentAgainBeforeAnySampleIsMerged) {
  meter->AddFault(*sim::ParseFaultRule("status=1,cmd=0x45,count=1"));
  ASSERT_TRUE(Start().started);
  ASSERT_TRUE(engine->WaitForSweeps(1, std::chrono::seconds(10)));
  engine->Terminate();
  const std::vector<uint8_t> log = meter->RequestLog();
  // 0x60 0x04 0x50, the refused 0x45, then the worker's next cycle sends the pending mode
  // again before it asks for any chunk: no sample is read under the refused mode. One
  // chunk covers the whole span, so the log may end with that first 0x44.
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(log.begin(), log.begin() + 6),
            (std::vector<uint8_t>{0x60, 0x04, 0x50, 0x45, 0x45, 0x44}));
  EXPECT_EQ(meter->RequestCount(0x45), 2);
}

}  // namespace
}  // namespace dravion
