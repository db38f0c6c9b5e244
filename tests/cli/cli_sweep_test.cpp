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
#include "spectrum/trr_file.h"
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
  int Run(std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), {"--port", server_->SlavePath()});
    std::ostringstream o, e;
    cli::CliOptions options;
    options.link = &link_;
    options.settings = &settings_;
    const int code = cli::RunCli(args, o, e, options);
    out = o.str();
    err = e.str();
    return code;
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
  EXPECT_GE(j["sweeps"].get<int>(), 2);
  ASSERT_EQ(j["samples"].size(), 400u);
  ASSERT_EQ(j["maxHold"].size(), 400u);
  for (size_t i = 0; i < 400; ++i) {
    EXPECT_GT(j["samples"][i].get<int>(), 0) << i;
    EXPECT_GE(j["maxHold"][i].get<int>(), j["samples"][i].get<int>()) << i;
  }
  EXPECT_EQ(meter_->SpectrumMode(), (std::array<uint8_t, 3>{1, 5, 0}));
  EXPECT_GE(meter_->RequestCount(0x44), 2 * (400 / 30));

  SpectrumSet set;
  ASSERT_TRUE(LoadTrr(trr, set).ok);
  ASSERT_EQ(set.spectra.size(), 1u);
  EXPECT_EQ(set.spectra[0].record.pointCount, 400);
  EXPECT_EQ(set.spectra[0].record.spanMHz, 200);
  // The meter sweeps from whole MHz: the centre 1200.5 is swept (and stored) as 1201.
  EXPECT_EQ(set.spectra[0].record.centreMHz, 1201);
  EXPECT_EQ(set.spectra[0].record.centreKHz, 0);
  for (size_t i = 0; i < 400; ++i) EXPECT_EQ(set.spectra[0].samples[i], j["samples"][i].get<int>());
}

TEST_F(CliSweep, CentreOutsideTheBandIsMovedIn) {
  const std::string trr = dir_ / "edge.trr";
  std::string out, err;
  ASSERT_EQ(Run({"sweep", "--centre", "2140", "--span", "1200", "--trr", trr}, out, err), 0) << err;
  SpectrumSet set;
  ASSERT_TRUE(LoadTrr(trr, set).ok);
  // The simulated VX-40 has new firmware: IF band 900..2650.
  EXPECT_EQ(set.spectra[0].record.centreMHz, 2650 - 600);
  EXPECT_EQ(json::parse(out)["pointCount"], 100);
}

TEST_F(CliSweep, UsageErrors) {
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
    EXPECT_EQ(err.rfind("error: ", 0), 0u);
    EXPECT_TRUE(out.empty());
  }
  std::string out, err;
  EXPECT_EQ(Run({"sweep", "--centre", "1200", "--span", "300", "--trr", dir_ / "b.trr"}, out, err), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.trr"));
}

}  // namespace
}  // namespace dravion
