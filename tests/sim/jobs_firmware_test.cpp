// Firmware pages and the whole update against the simulated meter's boot loader, over
// the simulated libusb bus and EZ-USB driver, and the page frame on a serial line.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "firmware/firmware_writer.h"
#include "sim/sim_usb.h"

namespace dravion {
namespace {

namespace fs = std::filesystem;

// Fills one page with seed + 7*i, wrapping modulo 256 through the uint8_t cast; for seed 3 the
// bytes run 3, 10, 17 and on, so pages from different seeds differ and a test can tell which write
// reached the meter.
Bytes PageData(uint8_t seed) {
  Bytes page(kBskPageSize);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(seed + i * 7);
  return page;
}

// Shrinks every wait and limit of the writer so runs against the simulated meter finish in
// milliseconds; pollLimit 20 matches the refused page's expected last trace line, "try 19".
FirmwareTimeouts FastTimeouts() {
  FirmwareTimeouts t;
  t.firstPagesWaitMs = 1;
  t.pollSleepMs = 1;
  t.pollLimit = 20;
  t.bootSwitchWaitMs = 5;
  t.findLimitMs = 2000;
  t.openLimitMs = 2000;
  t.stepMs = 2;
  return t;
}

// Reads the whole file as bytes; a missing file gives an empty string, so the log checks below
// then fail on find rather than throw.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh VX-30 simulated meter on the simulated libusb bus under serial
// "VX30-000042", a link wired to that bus's API, and a log directory of its own.
class JobsFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    meter = std::make_shared<sim::SimMeter>(kVariantVX30);
    // The meter confirms a page only after two polls, which is why the trace expects try 0 with
    // write status 0 before try 2 with write status 1.
    meter->SetPageWritePolls(2);
    api = sim::SimUsbBus::Api();
    bus.AddMeter(meter, "VX30-000042");
    link.SetUsbApi(&api);
    link.SetDeviceVariant(kVariantVX30);
    // The process id in the name keeps parallel test processes out of each other's logs; TearDown
    // removes the directory again.
    logDir = fs::temp_directory_path() / ("dravion_fw_" + std::to_string(::getpid()));
    fs::create_directories(logDir);
  }
  void TearDown() override { fs::remove_all(logDir); }

  std::shared_ptr<sim::SimMeter> meter;
  sim::SimUsbBus bus;
  UsbApi api{};
  TCommVX40 link;
  fs::path logDir;
};

TEST_F(JobsFirmware, PagesReachTheBootLoaderOverLibUsbAndEzUsbAndABadCrcIsRefused) {
  // Puts the simulated meter straight into its boot loader, so the page writes below reach it
  // without the update's restart step.
  meter->VendorRequest(true, kBootRestart, nullptr, 0);
  ASSERT_TRUE(meter->InBootLoader());

  // libusb, with the trace log.
  link.SetPortName("libusb");
  link.SetUsbDeviceNumber(bus.DeviceNumber(0));
  ASSERT_TRUE(link.LinkOpen());
  ASSERT_TRUE(link.Log().OpenTraceLog(logDir.string()));
  FirmwareWriter writer(link);
  writer.Timeouts() = FastTimeouts();
  // With the meter in its boot loader the writer's mode string begins with "boot".
  EXPECT_EQ(writer.ReadModeString().substr(0, 4), "boot");
  const Bytes page3 = PageData(3);
  ASSERT_TRUE(writer.WriteFirmwarePage(3, page3.data(), page3.size()));
  EXPECT_EQ(link.ErrorMask(), 0);
  // One page goes out as 1038 bytes, the same length the serial test reads back as one whole
  // frame.
  EXPECT_EQ(writer.LastWriteCount(), 1038);
  EXPECT_EQ(meter->FirmwarePages().at(3), page3);

  // The same page with one CRC bit wrong: the boot loader never confirms it.
  Bytes bad = BuildPageFrame(4, PageData(4).data(), kBskPageSize);
  // Flips one bit of the built frame, the bit the comment above places in the CRC; the frame is
  // sent, the boot loader never confirms it, and page 4 stays absent.
  bad[1036] ^= 0x01;
  EXPECT_FALSE(writer.SendPageFrame(4, bad));
  EXPECT_EQ(link.ErrorMask(), 4);
  EXPECT_EQ(meter->FirmwarePages().count(4), 0u);
  // Refused while an exchange is out.
  link.SetExchangeBusy(true);
  EXPECT_FALSE(writer.WriteFirmwarePage(5, page3.data(), page3.size()));
  EXPECT_EQ(link.ErrorMask(), 2);
  link.SetExchangeBusy(false);
  link.Log().CloseTraceLog();
  link.LinkClose();

  // Trace lines end in CR LF; each expected line is looked up as a substring and printed on
  // failure.
  const std::string log = ReadText((logDir / "log.txt").string());
  for (const char* line : {"Send page\r\n", "Send page ok\r\n", "Send Request\r\n", "Write page 3, try 0, write status 0, read status 1\r\n",
                           "Write page 3, try 2, write status 1, read status 1\r\n", "Write page ok. Time write 00:",
                           "Write page 4, try 19, write status 0, read status 1\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  // EZ-USB.
  sim::SimEzUsbDriver driver;
  // The EZ-USB driver shares the same meter object, still in its boot loader, so the same checks
  // run over the other transport; the bad frame is the one built for page 4, now sent as page 7.
  driver.AddMeter(meter, "EZ-000042");
  TCommVX40 ez;
  ez.SetEzUsbDriver(&driver);
  ez.SetPortName("Ezusb-0");
  ASSERT_TRUE(ez.LinkOpen());
  FirmwareWriter ezWriter(ez);
  ezWriter.Timeouts() = FastTimeouts();
  const Bytes page0 = PageData(0);
  ASSERT_TRUE(ezWriter.WriteFirmwarePage(0, page0.data(), page0.size()));
  EXPECT_EQ(meter->FirmwarePages().at(0), page0);
  EXPECT_FALSE(ezWriter.SendPageFrame(7, bad));
  EXPECT_EQ(ez.ErrorMask(), 4);
  ez.LinkClose();
}

TEST(JobsFirmwareSerial, ThePageFrameGoesOutOnTheLineAsBuilt) {
  int master = -1, slave = -1;
  char name[128] = {};
  // openpty gives a master and slave pair; the link opens the slave by its name and the test reads
  // what was written from the master.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  TCommVX40 link;
  link.SetDeviceVariant(kVariantVX30);
  link.SetPortName(name);
  ASSERT_TRUE(link.LinkOpen());
  FirmwareWriter writer(link);
  const Bytes page = PageData(9);
  ASSERT_TRUE(writer.WriteFirmwarePage(9, page.data(), page.size()));
  EXPECT_TRUE(link.LinkIsOpen());
  Bytes got;
  uint8_t buf[2048];
  // A read may return the frame in pieces, so bytes are gathered until all 1038 are in before they
  // are compared with a freshly built frame.
  while (got.size() < 1038) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf, buf + n);
  }
  EXPECT_EQ(got, BuildPageFrame(9, page.data(), page.size()));
  link.LinkClose();
  ::close(slave);
  ::close(master);
}

// Builds an update file with hardware first field 12 and third field 2, the given list of accepted
// middle fields, one firmware version, and pages from seeds 10, 11 and on, so page 7 holds
// PageData(17).
BskFile FirmwareFile(std::vector<uint16_t> middles, int pages) {
  BskFile f;
  f.pageCount = static_cast<uint16_t>(pages);
  f.pageSize = kBskPageSize;
  f.hwFirst = 12;
  f.hwThird = 2;
  f.hwMiddles = std::move(middles);
  f.fwVersions = {0xC310};
  for (int k = 0; k < pages; ++k) {
    const Bytes p = PageData(static_cast<uint8_t>(10 + k));
    f.pages.insert(f.pages.end(), p.begin(), p.end());
  }
  return f;
}

TEST_F(JobsFirmware, TheWholeUpdateSwitchesToTheBootLoaderFindsTheMeterAgainAndWritesEveryPage) {
  const BskFile file = FirmwareFile({5, 6}, 10);
  // Before the update the meter runs its main program and is listed once, named by variant and
  // serial.
  std::vector<FirmwareDeviceEntry> before = ListFirmwareDevices(link);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].text, "VX-30 (VX30-000042)");
  const int mainNumber = before[0].number;

  std::vector<int> progress;
  std::vector<bool> indicator;
  int maximum = -1;
  FirmwareUpdateHooks hooks;
  hooks.progressMaximum = [&](int m) { maximum = m; };
  hooks.progress = [&](int k) { progress.push_back(k); };
  hooks.indicator = [&](bool lime) { indicator.push_back(lime); };
  // The update restarts the meter into its boot loader, finds it again, writes all ten pages, then
  // closes the link and every bus handle.
  const FirmwareUpdateResult r = RunFirmwareUpdate(link, file, before[0], hooks, FastTimeouts(), logDir.string());
  EXPECT_EQ(r.outcome, FirmwareUpdateOutcome::kSuccess) << r.text;
  EXPECT_TRUE(r.bootRequested);
  EXPECT_NE(r.device.number, mainNumber);  // it came back under a new number
  EXPECT_EQ(r.caption, "Information");
  EXPECT_EQ(r.text, "Firmware update was successful.");
  EXPECT_EQ(r.bootInfo.FirmwareText(), "12.3.1.0");
  // Ten pages give a maximum of 9; progress reports each page index 0 to 9 and then 0 again at the
  // end.
  EXPECT_EQ(maximum, 9);
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  EXPECT_EQ(indicator, (std::vector<bool>{false, true}));  // after pages 0 and 8
  const auto pages = meter->FirmwarePages();
  ASSERT_EQ(pages.size(), 10u);
  EXPECT_EQ(pages.at(7), PageData(17));
  EXPECT_FALSE(link.LinkIsOpen());
  EXPECT_EQ(bus.OpenHandles(), 0);
  const std::string log = ReadText((logDir / "log.txt").string());
  for (const char* line : {"Start update\r\n", "Successful write page 9\r\n", "Update successful\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  // Already in the boot loader: no restart; the hardware does not fit this file.
  const FirmwareUpdateResult wrong =
      RunFirmwareUpdate(link, FirmwareFile({2, 3}, 2), r.device, {}, FastTimeouts(), logDir.string());
  // r.device already names the boot loader, so no restart is requested, and middles 2 and 3 do not
  // fit the meter's hardware, so nothing is written.
  EXPECT_FALSE(wrong.bootRequested);
  EXPECT_EQ(wrong.outcome, FirmwareUpdateOutcome::kHardwareIncompatible);
  EXPECT_EQ(wrong.text, "Hardware version not compatible!");
  // SetBootAll(true) lets the update past the hardware check, as the bootall case in the next test
  // shows; the cancel hook turns true after the first page, so the run ends incomplete and logs
  // "Update error".
  link.SetBootAll(true);
  FirmwareUpdateHooks cancel;
  int written = 0;
  cancel.progress = [&](int) { ++written; };
  cancel.cancelled = [&] { return written >= 1; };
  const FirmwareUpdateResult stopped =
      RunFirmwareUpdate(link, FirmwareFile({2, 3}, 4), r.device, cancel, FastTimeouts(), logDir.string());
  EXPECT_EQ(stopped.outcome, FirmwareUpdateOutcome::kIncomplete);
  EXPECT_EQ(stopped.caption, "Ошибка");  // key 31 as a caption, built in Russian
  EXPECT_EQ(stopped.text.rfind("Firmware update is incomplete. Please try again...\n\r", 0), 0u);
  EXPECT_NE(ReadText((logDir / "log.txt").string()).find("Update error\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dravion

namespace dravion {
namespace {

// Hardware 12.1.2, firmware 12.3.1.0: the meter of the version checks.
void SetMeterVersions(sim::SimMeter& meter) {
  auto info = sim::DefaultDeviceInfo(kVariantVX30, false);
  info[7] = 12;
  info[8] = 1;
  info[9] = 2;
  meter.SetDeviceInfo(info);
}

TEST_F(JobsFirmware, TheVersionChecksEndTheUpdateBeforeAnyPageAndMarkTheLinkBusyMeanwhile) {
  SetMeterVersions(*meter);
  const std::vector<FirmwareDeviceEntry> list = ListFirmwareDevices(link);
  ASSERT_EQ(list.size(), 1u);

  struct Case {
    const char* what;
    std::vector<uint16_t> middles;
    uint16_t firmware;
    bool bootAll;
    bool answerYes;
    FirmwareUpdateOutcome outcome;
    bool asked;
  };
  const Case cases[] = {
      {"hardware 12.1.2 against middles 2 and 3", {2, 3}, 0xC310, false, true,
       FirmwareUpdateOutcome::kHardwareIncompatible, false},
      {"the same with bootall", {2, 3}, 0xC310, true, true, FirmwareUpdateOutcome::kSuccess, false},
      {"firmware not listed, user says No", {1}, 0xC311, false, false, FirmwareUpdateOutcome::kFirmwareDeclined,
       true},
      {"firmware not listed, user says Yes", {1}, 0xC311, false, true, FirmwareUpdateOutcome::kSuccess, true},
  };
  FirmwareDeviceEntry device = list[0];
  // The seed rises by 3 per case, starting at 103, so each case's three pages differ from every
  // earlier case's and page 2 on the meter shows whether this run wrote.
  uint8_t seed = 100;
  for (const Case& c : cases) {
    link.SetBootAll(c.bootAll);
    BskFile file = FirmwareFile(c.middles, 3);
    file.fwVersions = {c.firmware};
    // Pages of their own per case: what reached the meter tells which run wrote it.
    seed = static_cast<uint8_t>(seed + 3);
    file.pages.clear();
    for (int k = 0; k < 3; ++k) {
      const Bytes p = PageData(static_cast<uint8_t>(seed + k));
      file.pages.insert(file.pages.end(), p.begin(), p.end());
    }
    bool asked = false;
    bool busyWhileAsked = false;
    FirmwareUpdateHooks hooks;
    // Called only on a firmware mismatch; it records whether the link is still marked busy while
    // the user is asked and returns the case's answer.
    hooks.confirmFirmwareMismatch = [&] {
      asked = true;
      busyWhileAsked = !link.OperationIdle();
      return c.answerYes;
    };
    const FirmwareUpdateResult r = RunFirmwareUpdate(link, file, device, hooks, FastTimeouts(), logDir.string());
    device = r.device;  // after the first run the meter stays in its boot loader
    EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.text;
    EXPECT_EQ(asked, c.asked) << c.what;
    if (asked) EXPECT_TRUE(busyWhileAsked) << c.what;
    EXPECT_TRUE(link.OperationIdle()) << c.what;  // the mark ends with the update
    EXPECT_FALSE(link.LinkIsOpen()) << c.what;
    const bool written = c.outcome == FirmwareUpdateOutcome::kSuccess;
    const auto pages = meter->FirmwarePages();
    // Page 2 holds this case's data only after a successful run; a declined or incompatible run
    // leaves the earlier case's page in place.
    EXPECT_EQ(pages.count(2) && pages.at(2) == PageData(static_cast<uint8_t>(seed + 2)), written) << c.what;
  }
  link.SetBootAll(false);

  // "No" ends with a text of its own, not the question.
  BskFile file = FirmwareFile({1}, 1);
  // 0x1111 replaces the listed version so the mismatch is reached; with no hooks there is no
  // confirmation hook, and the run ends declined with its own text.
  file.fwVersions = {0x1111};
  const FirmwareUpdateResult no = RunFirmwareUpdate(link, file, device, {}, FastTimeouts(), logDir.string());
  EXPECT_EQ(no.outcome, FirmwareUpdateOutcome::kFirmwareDeclined);
  EXPECT_EQ(no.caption, "Information");
  EXPECT_EQ(no.text, "Firmware update stopped: the meter's firmware version is not in the file's list. Nothing was written.");
  EXPECT_NE(no.text, "Software version not compatible! Continue?");
}

TEST_F(JobsFirmware, AMeterThatDoesNotComeBackIsNotFoundAndAnEmptySerialMatchesNoOtherMeter) {
  // A second meter in its boot loader that keeps no serial string.
  auto other = std::make_shared<sim::SimMeter>(kVariantVX30);
  other->VendorRequest(true, kBootRestart, nullptr, 0);
  bus.AddMeter(other, "");
  // Both serial strings of the second meter are emptied, so an empty serial has something it could
  // wrongly match.
  bus.Function(1).SetString(sim::kStrSerialBoot, "");
  bus.Function(1).SetString(sim::kStrSerialEz, "");
  // The chosen meter's list text is gone after the restart and its own serial is empty:
  // nothing may be taken for it.
  bus.Function(0).SetString(sim::kStrSerialBoot, "");
  bus.Function(0).SetString(sim::kStrSerialEz, "");
  // This entry's text matches no listed meter after the restart and the chosen meter's serials are
  // empty too, so the search has nothing to find it by.
  FirmwareDeviceEntry gone{"VX-30 (gone)", TransportKind::LibUsb, bus.DeviceNumber(0)};
  FirmwareTimeouts t = FastTimeouts();
  // A 100 ms find limit keeps the failing search short.
  t.findLimitMs = 100;
  const FirmwareUpdateResult r = RunFirmwareUpdate(link, FirmwareFile({1}, 1), gone, {}, t, logDir.string());
  EXPECT_EQ(r.outcome, FirmwareUpdateOutcome::kNotFound);
  EXPECT_EQ(r.text, "Device was not recognized!");
  // Neither meter received a page and no bus handle was left open.
  EXPECT_TRUE(other->FirmwarePages().empty());
  EXPECT_TRUE(meter->FirmwarePages().empty());
  EXPECT_EQ(bus.OpenHandles(), 0);
}

}  // namespace
}  // namespace dravion
