// dravion-cli sweep against the simulated meter: the live analyser run headless for a
// number of sweeps, its .trr file and its JSON, and the usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "sim/sim_faults.h"
#include "spectrum/trr_file.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace dravion {
namespace {

using nlohmann::json;

class CliSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(dir_.Made());
  }
  void TearDown() override { server_->Stop(); }
  // Serves another meter instead.
  void Use(std::shared_ptr<sim::SimMeter> meter) {
    // The running server is built around the old meter, so it is stopped first; a new server has
    // to be made for the new meter because each server takes one meter at construction.
    server_->Stop();
    meter_ = std::move(meter);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    ASSERT_TRUE(server_->Start());
  }
  int Run(std::vector<std::string> args, std::string& out, std::string& err) {
    // link_ and settings_ are fixture members, so every Run within one test reuses the same link
    // object and the same stored settings.
    const test::CliResult r = test::RunCliOn(server_->SlavePath(), std::move(args), link_, settings_);
    out = r.out;
    err = r.err;
    return r.code;
  }
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  TCommVX40 link_;
  MemorySettingsStore settings_;
  test::TempDir dir_{"dravion_cli_sweep"};
};

TEST_F(CliSweep, RunsCompleteSweepsAndSavesTheLiveSpectrum) {
  const std::string trr = dir_ / "live.trr";
  std::string out, err;
  ASSERT_EQ(Run({"sweep", "--centre", "1200.5", "--span", "200", "--sweeps", "2", "--trr", trr}, out, err), 0) << err;
  const json j = json::parse(out);
  // Span 200 on a VX-40: fine mode at 0.5 MHz per point, 400 points in chunks of 30.
  EXPECT_EQ(j["pointCount"], 400);
  // The reported count may be higher than the two sweeps asked for, so only a lower bound is
  // checked.
  EXPECT_GE(j["sweeps"].get<int>(), 2);
  ASSERT_EQ(j["samples"].size(), 400u);
  ASSERT_EQ(j["maxHold"].size(), 400u);
  for (size_t i = 0; i < 400; ++i) {
    EXPECT_GT(j["samples"][i].get<int>(), 0) << i;
    // Max hold is checked point by point to be at least the latest sample, as a peak kept over the
    // sweeps must be.
    EXPECT_GE(j["maxHold"][i].get<int>(), j["samples"][i].get<int>()) << i;
  }
  EXPECT_EQ(meter_->SpectrumMode(), (std::array<uint8_t, 3>{1, 5, 0}));
  // With 30 points per chunk, 400 / 30 truncates to 13 chunk requests per sweep, so two sweeps
  // need at least 2 × 13 = 26.
  EXPECT_GE(meter_->RequestCount(0x44), 2 * (400 / 30));

  SpectrumSet set;
  ASSERT_TRUE(LoadTrr(trr, set).ok);
  ASSERT_EQ(set.spectra.size(), 1u);
  EXPECT_EQ(set.spectra[0].record.pointCount, 400);
  EXPECT_EQ(set.spectra[0].record.spanMHz, 200);
  // The meter sweeps from whole MHz: the centre 1200.5 is swept (and stored) as 1201.
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1201);
  EXPECT_EQ(set.spectra[0].record.centreKHz, 0);
  // The file stores the same array that the JSON prints as samples, point for point.
  for (size_t i = 0; i < 400; ++i) EXPECT_EQ(set.spectra[0].samples[i], j["samples"][i].get<int>());
}

TEST_F(CliSweep, CentreOutsideTheBandIsMovedIn) {
  const std::string trr = dir_ / "edge.trr";
  std::string out, err;
  // Span 1200 leaves 600 MHz on each side, so a 2140 centre would reach 2740, past the band's 2650
  // top; the centre is pulled down to 2650 - 600 = 2050 and the run still succeeds.
  ASSERT_EQ(Run({"sweep", "--centre", "2140", "--span", "1200", "--trr", trr}, out, err), 0) << err;
  SpectrumSet set;
  ASSERT_TRUE(LoadTrr(trr, set).ok);
  // The simulated VX-40 has new firmware: IF band 900..2650.
  EXPECT_EQ(set.spectra[0].record.centreMHz, 2650 - 600);
  EXPECT_EQ(json::parse(out)["pointCount"], 100);
}

TEST_F(CliSweep, UsageErrors) {
  // A bare command, a missing --trr, a non-numeric centre, zero sweeps and a stray positional
  // argument must each fail as usage errors with nothing on stdout.
  const std::vector<std::vector<std::string>> cases = {
      {"sweep"},
      {"sweep", "--centre", "1200", "--span", "500"},
      {"sweep", "--centre", "x", "--span", "500", "--trr", "a.trr"},
      {"sweep", "--centre", "1200", "--span", "500", "--sweeps", "0", "--trr", "a.trr"},
      {"sweep", "--centre", "1200", "--span", "500", "--trr", "a.trr", "extra"},
  };
  for (const auto& args : cases) {
    std::string out, err;
    EXPECT_EQ(Run(args, out, err), 2) << args.size();
    // rfind with start position 0 can only match at the very beginning, so this asserts that err
    // starts with the usage prefix.
    EXPECT_EQ(err.rfind("error: [usage] ", 0), 0u) << err;
    EXPECT_TRUE(out.empty());
  }
  std::string out, err;
  // Span 300 is well formed but not one of the VX-40's spans; it is still a usage error and the
  // .trr is never created.
  EXPECT_EQ(Run({"sweep", "--centre", "1200", "--span", "300", "--trr", dir_ / "b.trr"}, out, err), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.trr"));
}

TEST_F(CliSweep, SpanOutsideTheModelsListIsRefusedBeforeTheSweepStarts) {
  struct Case {
    int variant;
    const char* span;
    const char* allowed;
  };
  // For the VX-40 the message must list its allowed spans; for the VX-20 and VX-21 it must say
  // that the model sweeps 1200 MHz only.
  const Case cases[] = {
      {kVariantVX40, "300", "50, 100, 200, 500, 1000, 1200 MHz"},
      {kVariantVX40, "1750", "50, 100, 200, 500, 1000, 1200 MHz"},
      {kVariantVX20, "200", "sweeps 1200 MHz"},
      {kVariantVX21, "500", "sweeps 1200 MHz"},
  };
  for (const Case& c : cases) {
    // Each case serves a fresh meter of its variant, so its request counters start from zero.
    Use(std::make_shared<sim::SimMeter>(c.variant));
    const std::string trr = dir_ / "refused.trr";
    std::string out, err;
    EXPECT_EQ(Run({"sweep", "--centre", "1200", "--span", c.span, "--trr", trr}, out, err), 2) << c.span;
    EXPECT_EQ(err.rfind("error: [usage] --span " + std::string(c.span), 0), 0u) << err;
    EXPECT_NE(err.find(c.allowed), std::string::npos) << err;
    EXPECT_EQ(meter_->RequestCount(0x50), 0) << "nothing tuned";
    EXPECT_EQ(meter_->RequestCount(0x45), 0) << "no sweep mode sent";
    EXPECT_FALSE(std::filesystem::exists(trr));
  }
}

TEST_F(CliSweep, ReportsTheCentreSpanLoAndRangeActuallySwept) {
  std::string error;
  // The demo meter carries the LNB profile that the run reports as LO and input below.
  auto demo = sim::MakeDemoMeter(kVariantVX40, &error);
  ASSERT_TRUE(demo) << error;
  Use(demo);
  struct Case {
    const char* centre;
    const char* span;
    double centreIf;
  };
  // The second centre lies too high for the span: it is moved into the IF band (900..2650).
  const Case cases[] = {{"1200.5", "200", 1201}, {"2600", "1000", 2650 - 500}};
  for (const Case& c : cases) {
    const std::string trr = dir_ / "range.trr";
    std::string out, err;
    ASSERT_EQ(Run({"sweep", "--centre", c.centre, "--span", c.span, "--trr", trr}, out, err), 0) << err;
    const json j = json::parse(out);
    // span / 2 is integer division, and both spans are even, so the edges are exact: 1201 ± 100
    // gives 1101..1301, and 2150 ± 500 gives 1650..2650.
    const int span = std::stoi(c.span);
    EXPECT_EQ(j["centre_if_mhz"].get<double>(), c.centreIf) << c.centre;
    EXPECT_EQ(j["span_mhz"], span);
    EXPECT_EQ(j["if_low_mhz"].get<double>(), c.centreIf - span / 2);
    EXPECT_EQ(j["if_high_mhz"].get<double>(), c.centreIf + span / 2);
    // Input 1 of the demo's "Universal" profile, low band: LO 9750 above 8000, RF = LO + IF.
    EXPECT_EQ(j["lo_mhz"], 9750);
    EXPECT_EQ(j["lnb_input"], 1);
    // RF edges add the 9750 LO to the IF edges; for the first case 9750 + 1101 = 10851 and 9750 +
    // 1301 = 11051.
    EXPECT_EQ(j["rf_low_mhz"].get<double>(), 9750 + c.centreIf - span / 2);
    EXPECT_EQ(j["rf_high_mhz"].get<double>(), 9750 + c.centreIf + span / 2);
    SpectrumSet set;
    ASSERT_TRUE(LoadTrr(trr, set).ok);
    // The file stores the centre in whole MHz, hence the cast of the expected IF centre.
    EXPECT_EQ(set.spectra[0].record.centreMHz, static_cast<int>(c.centreIf));
    EXPECT_EQ(set.spectra[0].record.spanMHz, span);
  }
}

TEST_F(CliSweep, AMeterThatRefusesTheSpectrumModeEndsTheCommandAtOnce) {
  // With no count given, the status-1 answer applies to every 0x45 request, so each attempt to set
  // the spectrum mode is refused.
  meter_->AddFault(*sim::ParseFaultRule("status=1,cmd=0x45"));
  const std::string trr = dir_ / "never.trr";
  std::string out, err;
  EXPECT_EQ(Run({"sweep", "--centre", "1200", "--span", "500", "--trr", trr}, out, err), 1);
  EXPECT_EQ(err.rfind("error: [refused] ", 0), 0u) << err;
  EXPECT_NE(err.find("spectrum"), std::string::npos) << err;
  // Given up after a few refusals, not after the time limit: no chunk was ever asked for.
  EXPECT_GE(meter_->RequestCount(0x45), 2);
  EXPECT_LE(meter_->RequestCount(0x45), 4);
  EXPECT_EQ(meter_->RequestCount(0x44), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(std::filesystem::exists(trr));
}

TEST_F(CliSweep, ASingleRefusalIsSurvived) {
  // count=1 refuses only the first 0x45 request, so the repeated request succeeds and exactly two
  // are counted.
  meter_->AddFault(*sim::ParseFaultRule("status=1,cmd=0x45,count=1"));
  const std::string trr = dir_ / "once.trr";
  std::string out, err;
  ASSERT_EQ(Run({"sweep", "--centre", "1200", "--span", "500", "--trr", trr}, out, err), 0) << err;
  EXPECT_EQ(meter_->RequestCount(0x45), 2);
  EXPECT_TRUE(std::filesystem::exists(trr));
}

}  // namespace
}  // namespace dravion
