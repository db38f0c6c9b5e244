// dravion-cli firmware check | update and compass --heading against the simulated meter:
// the update over the simulated libusb bus and boot loader, the check and the heading over
// the simulated meter on a pseudo-terminal; the exit status of every outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "common/bytes.h"
#include "common/files.h"
#include "compass/compass_logic.h"
#include "firmware/firmware_writer.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_usb.h"
#include "support/bsk_image.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

using namespace dravion;
using nlohmann::json;

namespace {

using Result = test::CliResult;
using test::MakeBsk;


class CliFirmwareUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A VX-30 on the simulated libusb bus, with page writes finishing after one poll so the update
    // runs fast.
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX30);
    meter_->SetPageWritePolls(1);
    auto info = sim::DefaultDeviceInfo(kVariantVX30, false);
    info[7] = 12;  // hardware 12.1.2, firmware 12.3.1.0
    info[8] = 1;
    info[9] = 2;
    meter_->SetDeviceInfo(info);
    // link_ keeps a pointer to this copy of the function table, and those functions act on bus_.
    // Both members are declared before link_, so they outlive it.
    api_ = sim::SimUsbBus::Api();
    bus_.AddMeter(meter_, "VX30-000042");
    link_.SetUsbApi(&api_);
    // Millisecond waits and small limits keep the boot-switch and polling loops short in tests.
    timeouts_.firstPagesWaitMs = 1;
    timeouts_.pollSleepMs = 1;
    timeouts_.pollLimit = 20;
    timeouts_.bootSwitchWaitMs = 5;
    timeouts_.findLimitMs = 2000;
    timeouts_.openLimitMs = 2000;
    timeouts_.stepMs = 2;
  }

  // Writes the bytes into the temporary folder and returns the path. A failed save is reported but
  // the path is still returned.
  std::string File(const Bytes& b, const char* name = "fw.bsk") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(SaveFileAtomically(path, b));
    return path;
  }

  Result Run(std::vector<std::string> args, bool progress = false) {
    cli::CliOptions options;
    options.progress = progress;
    options.firmwareTimeouts = &timeouts_;
    options.firmwareLogFolder = dir_.Path().string();
    // "libusb" as the device path sends the run over the simulated bus. The trace log goes into
    // dir_.
    return test::RunCliOn("libusb", std::move(args), link_, settings_, options);
  }

  std::shared_ptr<sim::SimMeter> meter_;
  sim::SimUsbBus bus_;
  UsbApi api_{};
  TCommVX40 link_;
  MemorySettingsStore settings_;
  FirmwareTimeouts timeouts_;
  test::TempDir dir_;
};

}  // namespace

TEST_F(CliFirmwareUpdate, UpdateWritesEveryPageAndReportsTheVersions) {
  // A five-page image whose hardware and firmware entries match the meter's set-up versions.
  const Bytes image = MakeBsk(12, {1}, 2, {0xC310}, 5);
  const Result r = Run({"firmware", "update", File(image), "--yes"}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"j({"result":"success","device":"VX-30 (VX30-000042)","pages":5,
      "hardware":"12.1.2","firmware":"12.3.1.0","bootRequested":true})j"));
  // With progress on, the progress lines go to stderr.
  EXPECT_NE(r.err.find("page 5/5"), std::string::npos) << r.err;
  const auto pages = meter_->FirmwarePages();
  ASSERT_EQ(pages.size(), 5u);
  // Page 4 is compared with image bytes starting at 5 * kBskPageSize, so the image holds one
  // page-sized block before its first page.
  EXPECT_EQ(pages.at(4), Bytes(image.begin() + 5 * kBskPageSize, image.begin() + 6 * kBskPageSize));
  // Every device the update opened has been closed again.
  EXPECT_EQ(bus_.OpenHandles(), 0);
  // The trace log goes where the caller said, not beside the program.
  const std::optional<Bytes> log = ReadWholeFile(dir_ / "log.txt");
  ASSERT_TRUE(log.has_value());
  const std::string trace(log->begin(), log->end());
  EXPECT_NE(trace.find("Start update\r\n"), std::string::npos);
  EXPECT_NE(trace.find("Update successful\r\n"), std::string::npos);

  // Already in the boot loader: written again without the restart request.
  const Result again = Run({"firmware", "update", File(image)});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.Json()["bootRequested"], false);
}

TEST_F(CliFirmwareUpdate, EveryRefusalExitsWithOneAndWritesNothing) {
  Bytes offByOne = MakeBsk(12, {1}, 2, {0xC310}, 2);
  // Changing only the last byte must be enough to fail the file check.
  offByOne.back() = static_cast<uint8_t>(offByOne.back() + 1);
  struct Case {
    const char* what;
    Bytes image;
    std::vector<std::string> extra;
    bool bootAll;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {"last byte off by one", offByOne, {}, false, 1, "error: [bad-file] This is incompatible file format"},
      {"hardware 12.1.2 against middles 2 and 3", MakeBsk(12, {2, 3}, 2, {0xC310}, 2), {"--yes"}, false, 1,
       "error: [incompatible] Hardware version not compatible!"},
      {"firmware not listed, no --yes", MakeBsk(12, {1}, 2, {0xC200}, 2), {}, false, 1,
       "error: [incompatible] Firmware update stopped: the meter's firmware version is not in the file's list. Nothing was written."},
      {"no such device", MakeBsk(12, {1}, 2, {0xC310}, 2), {"--device", "3"}, false, 1, "error: [not-found] Прибор не выбран"},
      {"a device number that is no number", MakeBsk(12, {1}, 2, {0xC310}, 2), {"--device", "x"}, false, 2,
       "error: [usage] --device must be a whole number from 0 to 1000: x"},
  };
  // Every refusal writes no pages and prints nothing on stdout. Only the non-numeric --device is a
  // usage error with code 2.
  for (const Case& c : cases) {
    link_.SetBootAll(c.bootAll);
    std::vector<std::string> args = {"firmware", "update", File(c.image)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.FirstErrorLine(), c.error) << c.what;
    EXPECT_TRUE(r.out.empty()) << c.what;
    EXPECT_TRUE(meter_->FirmwarePages().empty()) << c.what;
  }
  // The "bootall" switch lets the hardware through.
  link_.SetBootAll(true);
  const Result r = Run({"firmware", "update", File(MakeBsk(12, {2, 3}, 2, {0xC310}, 2))});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(meter_->FirmwarePages().size(), 2u);
}

TEST_F(CliFirmwareUpdate, SeveralMetersNeedTheDeviceOption) {
  // A second meter on the same bus.
  bus_.AddMeter(std::make_shared<sim::SimMeter>(kVariantVX30), "VX30-000043");
  const std::string path = File(MakeBsk(12, {1, 6}, 2, {0xC310}, 1));
  const Result r = Run({"firmware", "update", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("choose one with --device N (0: VX-30 (VX30-000042), 1: VX-30 (VX30-000043))"),
            std::string::npos)
      << r.err;
  // --device 1 picks the second meter, so the first meter's page list stays empty.
  const Result second = Run({"firmware", "update", path, "--device", "1"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.Json()["device"], "VX-30 (VX30-000043)");
  EXPECT_TRUE(meter_->FirmwarePages().empty());
}

namespace {

class CliFirmwareCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);  // hardware 01.06.02, firmware 12.03.01.00
    server_ = std::make_unique<sim::PtyServer>(meter_);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override { server_->Stop(); }

  Result Run(std::vector<std::string> args) {
    return test::RunCliOn(server_->SlavePath(), std::move(args), link_, settings_);
  }

  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  TCommVX40 link_;
  MemorySettingsStore settings_;
  test::TempDir dir_;
};

}  // namespace

TEST_F(CliFirmwareCheck, ComparesTheMetersVersionsWithTheFileAndWritesNothing) {
  struct Case {
    const char* what;
    std::vector<uint16_t> middles;
    uint16_t firmware;
    int code;
    bool hardwareOk, firmwareOk;
    const char* error;
  };
  const Case cases[] = {
      {"both listed", {4, 6}, 0xC310, 0, true, true, ""},
      {"hardware middle not listed", {2, 3}, 0xC310, 1, false, false, "error: [incompatible] Hardware version not compatible!"},
      {"firmware not listed", {6}, 0xC226, 1, true, false, "error: [incompatible] This is incompatible firmware version"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ / "check.bsk";
    // A one-page image for hardware 1. The cases vary its middle numbers and its one firmware
    // entry against the VX-40's versions.
    ASSERT_TRUE(SaveFileAtomically(path, MakeBsk(1, c.middles, 2, {c.firmware}, 1)));
    const Result r = Run({"firmware", "check", path});
    EXPECT_EQ(r.code, c.code) << c.what << r.err;
    // The report is printed for refusals too, so every case checks it.
    const json j = r.Json();
    EXPECT_EQ(j["model"], "VX-40") << c.what;
    EXPECT_EQ(j["hardware"], "01.06.02") << c.what;  // as "identify" prints it
    EXPECT_EQ(j["firmware"], "12.03.01.00") << c.what;
    EXPECT_EQ(j["hardwareCompatible"], c.hardwareOk) << c.what;
    EXPECT_EQ(j["firmwareCompatible"], c.firmwareOk) << c.what;
    EXPECT_EQ(j["pageCount"], 1) << c.what;
    EXPECT_EQ(r.FirstErrorLine(), c.error) << c.what;
  }
  // A bad file is refused before the meter is asked.
  Bytes bad = MakeBsk(1, {6}, 2, {0xC310}, 1);
  // Flipping the last bit makes the file fail before the meter's versions are read.
  bad.back() ^= 1;
  const std::string path = dir_ / "bad.bsk";
  ASSERT_TRUE(SaveFileAtomically(path, bad));
  const Result r = Run({"firmware", "check", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.FirstErrorLine(), "error: [bad-file] This is incompatible file format");
  // Usage errors exit with 2: a missing path, --yes, which check does not take, or an unknown
  // subcommand.
  EXPECT_EQ(Run({"firmware", "check"}).code, 2);
  EXPECT_EQ(Run({"firmware", "check", path, "--yes"}).code, 2);
  EXPECT_EQ(Run({"firmware", "flash", path}).code, 2);
}

TEST_F(CliFirmwareCheck, CompassHeadingUsesTheStoredCalibration) {
  // Without a stored calibration the heading still exits 0, and "calibrated" is false.
  meter_->SetCompassMotion(45.0, 0.0);
  // Without a stored calibration: the start extremes, and the reading says so.
  Result r = Run({"compass", "--heading"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json()["calibrated"], false);

  // The simulated sensor circles (120, -80) with radius 400.
  StoreCompassCalibration(settings_, CompassCalibration{-280, 521, -480, 321});
  StoreCompassAccuracy(settings_, 4);
  for (double heading : {45.0, 200.0}) {
    meter_->SetCompassMotion(heading, 0.0);
    r = Run({"compass", "--heading"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = r.Json();
    EXPECT_EQ(j["calibrated"], true);
    ASSERT_TRUE(j["heading"].is_number()) << r.out;
    // Within 2 degrees of the simulated heading.
    EXPECT_NEAR(j["heading"].get<double>(), heading, 2.0) << r.out;
  }
  // A calibration with equal Y extremes gives no heading (and no division by zero).
  StoreCompassCalibration(settings_, CompassCalibration{-280, 521, 5, 5});
  r = Run({"compass", "--heading"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.Json()["heading"].is_null());
  // --heading takes no value; a value is a usage error.
  EXPECT_EQ(Run({"compass", "--heading=1"}).code, 2);
}
