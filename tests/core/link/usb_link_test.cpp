// The link over simulated USB: libusb through a substitute function table, EZ-USB
// through the libusb-backed driver and through a hand-made driver.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/link/fake_usb.h"
#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"
#include "link/ezusb_libusb_driver.h"
#include "settings/settings.h"

namespace dravion {
namespace {

using test::FakeUsbBus;
using test::FakeUsbDevice;
using test::ResponseFrame;

const Bytes kInfo = {12, 2, 2, 6, 1, 2, 3, 1, 4, 2, 0, 0, 0, 0, 0, 0};

// Sets the string descriptors a meter reports: product at index 2, serial at both 3 and 7, and
// maker at 5 only when one is given, so an empty maker leaves index 5 absent.
void MeterStrings(FakeUsbDevice& d, const std::string& product, const std::string& maker,
                  const std::string& serial) {
  d.strings[2] = product;
  if (!maker.empty()) d.strings[5] = maker;
  d.strings[7] = serial;
  d.strings[3] = serial;
}

// The meter answers every request with `data` under its own command byte.
void Answer(FakeUsbDevice& d, Bytes data, uint8_t address = 0xC0) {
  // Byte 4 of a request is its command byte, as the expected request frames below show, so the
  // reply always carries the command that was sent.
  d.responder = [data, address](const Bytes& req) { return ResponseFrame(address, req[4], data); };
}

// Fixture for the direct libusb transport: one meter at device number 3 on a fake bus, a link that
// uses the bus's function table, and recording sinks that capture the counter texts.
class LibUsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetUsbApi(bus.Api());
    link.SetPortName("libusb");
    link.SetUsbDeviceNumber(3);
    link.SetDeviceVariant(3);
    // Short waits keep silent and trickling cases quick; the 5 ms header read lets empty reads
    // return fast.
    link.SetResponseTimeout(150);
    link.Timeouts().usbBodyTotalMs = 60;
    link.Timeouts().usbHeaderReadMs = 5;
    link.SetObserver(test::Unowned(sinks));
  }
  FakeUsbBus bus;
  // bus is declared before meter, so it already exists when Add runs; swapping these two members
  // would leave the reference bound to an unbuilt bus.
  FakeUsbDevice& meter = bus.Add(0x2226, 0x000B, 3);
  TCommVX40 link;
  test::RecordingSinks sinks;
};

TEST_F(LibUsbLink, ExchangeDrainsStaleInputAndReassemblesPackets) {
  Bytes data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Answer(meter, data);
  // A late answer from an earlier command is still waiting.
  meter.input.push_back(ResponseFrame(0xC0, 0x44, Bytes(10, 1)));
  CommandSpec def;
  def.command = 0x42;
  Bytes reply;
  const uint8_t index[] = {4, 0};
  // The index bytes {4, 0} follow the command in the request.
  ASSERT_TRUE(link.RunCommand(def, index, 2, reply));
  EXPECT_EQ(reply, data);
  EXPECT_GE(bus.drainReads, 1);
  ASSERT_EQ(meter.writes.size(), 1u);
  // Bytes 2 and 3 carry the length, 4 here, as the oversized test's 0xFF 0xFF shows, and the last
  // byte 0x43 matches 0x01^0x04^0x00^0x42^0x04^0x00.
  EXPECT_EQ(meter.writes[0], (Bytes{0x55, 0x01, 0x04, 0x00, 0x42, 0x04, 0x00, 0x43}));
  // RunCommand on a link that was not opened opens and closes the device around the exchange.
  EXPECT_EQ(meter.opens, 1);
  EXPECT_EQ(meter.closes, 1);

  // The rest of a response that trickles in, with empty reads between the pieces.
  meter.responder = nullptr;
  // The frame is built once so it can be cut at fixed offsets: 64 bytes, then 30, then the rest.
  const Bytes frame = ResponseFrame(0xC0, 0x42, data);
  CommandSpec late;
  late.command = 0x42;
  // The pieces are queued instead of returned, so reads see 64 bytes, an empty read, 30 bytes, two
  // empty reads and then the remainder; the link must keep reading past the empty reads to rebuild
  // all 200 data bytes.
  meter.responder = [&](const Bytes&) {
    meter.input.push_back(Bytes(frame.begin(), frame.begin() + 64));
    meter.input.push_back({});
    meter.input.push_back(Bytes(frame.begin() + 64, frame.begin() + 94));
    meter.input.push_back({});
    meter.input.push_back({});
    meter.input.push_back(Bytes(frame.begin() + 94, frame.end()));
    return Bytes();
  };
  ASSERT_TRUE(link.RunCommand(late, index, 2, reply));
  EXPECT_EQ(reply, data);
}

// A late answer to an earlier request that comes in while the link waits (after the drain
// before the send) is skipped over libusb and EZ-USB alike, whole packets and all: the
// own answer behind it is taken, and without one the wait ends as silence does.
TEST(UsbLateAnswers, AreSkippedOnBothUsbTransports) {
  Bytes data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(3 * i + 1);
  const Bytes staleShort = ResponseFrame(0xC0, 0x60, Bytes{12, 3, 0, 0, 0, 0, 0});
  // 300 data bytes alone already need more than four 64-byte packets.
  const Bytes staleLong = ResponseFrame(0xC0, 0x42, Bytes(300, 9));  // five packets
  struct Case {
    const char* what;
    std::vector<Bytes> late;
    bool ownAnswer;
  };
  const std::vector<Case> cases = {
      {"one late answer", {staleShort}, true},
      {"a late answer of several packets and a short one", {staleLong, staleShort}, true},
      {"only a late answer", {staleShort}, false},
  };
  // Each case runs on both transports with a fresh bus, meter, driver and link, so no state
  // carries over between runs.
  for (const bool ezusb : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ezusb ? "EZ-USB: " : "libusb: ") + c.what);
      FakeUsbBus bus;
      FakeUsbDevice& meter = bus.Add(0x2226, 0x000B, 3);
      MeterStrings(meter, "VX-30", "Quaren", "SN1");
      // The driver is built in both modes but handed to the link only for EZ-USB.
      LibUsbEzUsbDriver driver{[&bus] { return bus.Api(); }};
      driver.bulkReadTimeoutMs = 5;
      TCommVX40 link;
      link.SetDeviceVariant(3);
      link.SetResponseTimeout(150);
      link.Timeouts().usbBodyTotalMs = 60;
      link.Timeouts().usbHeaderReadMs = 5;
      if (ezusb) {
        link.SetEzUsbDriver(&driver);
        link.SetPortName("Ezusb-0");
      } else {
        link.SetUsbApi(bus.Api());
        link.SetPortName("libusb");
        link.SetUsbDeviceNumber(3);
      }
      // Every late frame is queued in 64-byte pieces before the reply is returned, so the link
      // meets them after its drain and ahead of its own answer.
      meter.responder = [&](const Bytes& req) {
        for (const Bytes& f : c.late)
          for (size_t off = 0; off < f.size(); off += 64)
            meter.input.emplace_back(f.begin() + static_cast<long>(off),
                                     f.begin() + static_cast<long>(std::min(f.size(), off + 64)));
        return c.ownAnswer ? ResponseFrame(0xC0, req[4], data) : Bytes();
      };
      CommandSpec def;
      def.command = 0x31;
      def.replyCapacity = data.size() + 1;
      Bytes reply;
      const uint8_t index[] = {1, 0};
      const bool ok = link.RunCommand(def, index, 2, reply);
      // Kept from the first run to compare with the silent-line run below.
      const int code = link.ErrorMask();
      EXPECT_EQ(ok, c.ownAnswer);
      EXPECT_EQ(reply, c.ownAnswer ? data : Bytes());
      // Each late frame counts once, however many packets it spans.
      EXPECT_EQ(link.StaleAnswers(), static_cast<int>(c.late.size()));
      EXPECT_FALSE(link.ExchangeBusy());
      if (!c.ownAnswer) {
        // The same as a line that stays silent.
        meter.responder = nullptr;
        EXPECT_FALSE(link.RunCommand(def, index, 2, reply));
        EXPECT_NE(link.ErrorMask(), 0);
        // A wait that met only late answers ends with the same error mask as plain silence.
        EXPECT_EQ(code, link.ErrorMask());
      } else {
        EXPECT_EQ(code, 0);
      }
    }
  }
}

TEST_F(LibUsbLink, ShortResponseIsAnIoError) {
  // The frame announces 100 data bytes but is cut to one 64-byte packet, so the body never
  // completes; this is reported as an I/O error rather than a timeout, and the counter text names
  // the response's command 0x99.
  meter.responder = [](const Bytes&) {
    Bytes f = ResponseFrame(0xC0, 0x99, Bytes(100, 9));
    f.resize(64);
    return f;
  };
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_EQ(link.ErrorMask(), kErrIo);
  EXPECT_EQ(sinks.counterTexts.back(), "TO=0, IO=1, CRC=0, F=0, CMD=0x99");
}

TEST_F(LibUsbLink, OpenNeedsTheConfiguredMeter) {
  // -1 means no meter is configured: opening fails without setting any error bit.
  link.SetUsbDeviceNumber(-1);
  EXPECT_FALSE(link.LinkOpen());
  EXPECT_EQ(link.ErrorMask(), 0);

  // No device 8 is on the bus, which counts as the wrong device.
  link.SetUsbDeviceNumber(8);
  EXPECT_FALSE(link.LinkOpen());
  EXPECT_EQ(link.ErrorMask(), kErrWrongDevice);

  link.SetUsbDeviceNumber(3);
  // A failed claim gives kErrOpen, and the handle already opened must be closed again.
  meter.claimFails = true;
  EXPECT_FALSE(link.LinkOpen());
  EXPECT_EQ(link.ErrorMask(), kErrOpen);
  EXPECT_EQ(meter.opens, meter.closes);  // the handle was closed again

  meter.claimFails = false;
  ASSERT_TRUE(link.LinkOpen());
  EXPECT_EQ(link.Transport(), TransportKind::LibUsb);
  link.LinkClose();
  EXPECT_EQ(meter.opens, meter.closes);
}

TEST_F(LibUsbLink, ProbeAlwaysEndsWithTheVx30) {
  Answer(meter, kInfo);
  // With the variant unknown, the probe settles on variant 3 after a single request.
  link.SetDeviceVariant(-1);
  ASSERT_TRUE(link.ProbeDevice());
  EXPECT_EQ(link.DeviceVariant(), 3);
  EXPECT_EQ(meter.writes.size(), 1u);
}

TEST_F(LibUsbLink, StringsAndControlRequests) {
  MeterStrings(meter, "VX-30", "Quaren", "A1B2C3");
  ASSERT_TRUE(link.LinkOpen());
  EXPECT_EQ(link.ReadUsbString(2), "VX-30");
  EXPECT_EQ(link.ReadUsbString(7), "A1B2C3");
  // Over libusb an index the meter lacks reads as an empty string; over EZ-USB the same case reads
  // "(END-OF-LIST)".
  EXPECT_EQ(link.ReadUsbString(9), "");

  const std::string dir = ::testing::TempDir();
  // The trace log is written as log.txt in the temp directory and read back after it is closed.
  ASSERT_TRUE(link.Log().OpenTraceLog(dir));
  uint8_t buf[4] = {};
  int moved = -1;
  // The in direction gives request type 0xC0 and the out direction 0x40, as checked below; value
  // and index pass through unchanged.
  EXPECT_TRUE(link.UsbControlRequest(0xB1, 0x0102, 0x0304, buf, 4, true, 1000, moved));
  EXPECT_EQ(moved, 4);
  // Accepted by the device but without data stage: reported as a failure.
  EXPECT_FALSE(link.UsbControlRequest(0xB2, 0, 0, nullptr, 0, false, 1000, moved));
  link.Log().CloseTraceLog();
  link.LinkClose();

  ASSERT_EQ(meter.controls.size(), 2u);
  EXPECT_EQ(meter.controls[0].requestType, 0xC0);
  EXPECT_EQ(meter.controls[0].request, 0xB1);
  EXPECT_EQ(meter.controls[0].value, 0x0102);
  EXPECT_EQ(meter.controls[0].index, 0x0304);
  EXPECT_EQ(meter.controls[1].requestType, 0x40);

  // Log lines end in CRLF; the log must hold the result 4, a result 0 and the simulated stall
  // error text.
  std::ifstream in(dir + "log.txt", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string log = ss.str();
  EXPECT_NE(log.find(": i_usb_control_msg result: 4\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": i_usb_control_msg result: 0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": i_usb_control_msg ERROR: simulated: pipe stalled\r\n"), std::string::npos) << log;
}

TEST(LibUsbListing, MetersListedByTheirStrings) {
  FakeUsbBus bus;
  MeterStrings(bus.Add(0x2226, 0x000B, 3), "VX-30", "QUAREN", "111");
  MeterStrings(bus.Add(0x2226, 0x000B, 4), "VX-30", "", "222");   // no maker string
  MeterStrings(bus.Add(0x2226, 0x000B, 5), "Other", "Acme", "333");
  FakeUsbDevice& held = bus.Add(0x2226, 0x000B, 6);                 // cannot be claimed
  MeterStrings(held, "VX-30", "Quaren", "444");
  held.claimFails = true;
  MeterStrings(bus.Add(0x1234, 0x000B, 7), "VX-30", "Quaren", "555");  // foreign vendor

  // Without boot-all, only claimable VX-30 meters of vendor 0x2226 are listed, and a missing maker
  // shows as "Unknown device N"; an unclaimable meter appears only when it is the configured one.
  // With boot-all, every claimable device of that vendor shows as VX-30 with its serial. result is
  // the configured meter's position in the list, -1 when none is configured.
  struct Case {
    bool bootAll;
    int configured;
    std::vector<std::string> texts;
    int result;
  } cases[] = {
      {false, -1, {"VX-30 (111)", "Unknown device 4"}, -1},
      {false, 4, {"VX-30 (111)", "Unknown device 4"}, 1},
      {false, 6, {"VX-30 (111)", "Unknown device 4", "VX-30 (444)"}, 2},
      {true, 5, {"VX-30 (111)", "VX-30 (222)", "VX-30 (333)"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    TCommVX40 link;
    link.SetUsbApi(bus.Api());
    link.SetBootAll(c.bootAll);
    link.SetUsbDeviceNumber(c.configured);
    std::vector<UsbListEntry> list;
    EXPECT_EQ(link.EnumerateLibUsbDevices(list), c.result);
    std::vector<std::string> texts;
    for (const auto& e : list) texts.push_back(e.text);
    EXPECT_EQ(texts, c.texts);
    // Device 3 comes first in every case.
    if (!list.empty()) {
      EXPECT_EQ(list[0].number, 3);
    }
  }
  // Every open made while listing is matched by a close, the unclaimable meter's included.
  for (const auto& d : bus.devices) EXPECT_EQ(d->opens, d->closes);
}

// ---- EZ-USB through the libusb-backed driver ----

class EzUsbLink : public ::testing::Test {
 protected:
  // EZ-USB indexes count meters only, so SN1 is 0 and SN2 is 1 even though a device of another
  // vendor sits between them.
  void SetUp() override {
    MeterStrings(bus.Add(0x2226, 0x000B, 10), "VX-30", "Quaren", "SN1");
    bus.Add(0x0403, 0x6001, 11);  // not a meter: not counted
    MeterStrings(bus.Add(0x2226, 0x000B, 12), "VX-30", "Quaren", "SN2");
    driver.bulkReadTimeoutMs = 5;
    link.SetEzUsbDriver(&driver);
    link.SetDeviceVariant(3);
    link.SetResponseTimeout(120);
  }
  FakeUsbBus bus;
  // The lambda reads bus through this; bus is declared before driver and outlives it.
  LibUsbEzUsbDriver driver{[this] { return bus.Api(); }};
  TCommVX40 link;
};

TEST_F(EzUsbLink, ListingAndSerialSearch) {
  std::vector<std::string> texts;
  std::vector<int> numbers;
  ASSERT_TRUE(link.EnumerateEzUsbDevices(texts, numbers));
  EXPECT_EQ(texts, (std::vector<std::string>{"VX-30 (SN1)", "VX-30 (SN2)"}));
  EXPECT_EQ(numbers, (std::vector<int>{0, 1}));

  // A match sets the port name to that meter's index; a miss leaves Ezusb-2, one past the two
  // meters.
  EXPECT_TRUE(link.FindEzUsbBySerial("SN2"));
  EXPECT_EQ(link.PortName(), "Ezusb-1");
  EXPECT_FALSE(link.FindEzUsbBySerial("sn2"));  // exact comparison
  EXPECT_EQ(link.PortName(), "Ezusb-2");

  MemorySettingsStore store;
  store.WriteSettingString("SerialPortName", "ezusb");
  store.WriteSettingString("USB_DEV_SN", "SN2");
  // With port name "ezusb", the serial setting picks the port: a found serial gives its index, an
  // unknown one falls back to Ezusb-0.
  link.ApplyLinkSettings(store);
  EXPECT_EQ(link.PortName(), "Ezusb-1");
  store.WriteSettingString("USB_DEV_SN", "nothing");
  link.ApplyLinkSettings(store);
  EXPECT_EQ(link.PortName(), "Ezusb-0");

  ASSERT_TRUE(link.LinkOpen());
  // Index 3 holds the serial, as MeterStrings sets it.
  EXPECT_EQ(link.ReadUsbString(3), "SN1");
  EXPECT_EQ(link.ReadUsbString(9), "(END-OF-LIST)");
  link.LinkClose();
  for (const auto& d : bus.devices) EXPECT_EQ(d->opens, d->closes);
}

TEST_F(EzUsbLink, ExchangeInWholePackets) {
  Bytes data(150);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i);
  // devices[0] is the meter at 10, which is EZ-USB index 0.
  Answer(*bus.devices[0], data);
  link.SetPortName("Ezusb-0");
  CommandSpec def;
  def.command = 0x31;
  Bytes reply;
  const uint8_t index[] = {1, 0};
  ASSERT_TRUE(link.RunCommand(def, index, 2, reply));
  EXPECT_EQ(reply, data);
  // The request goes out as one whole 64-byte packet.
  ASSERT_EQ(bus.devices[0]->writes.size(), 1u);
  const Bytes& w = bus.devices[0]->writes[0];
  // The 8-byte request is zero-padded to a full packet; its last byte 0x35 again matches the XOR
  // of the bytes between the first and the last.
  ASSERT_EQ(w.size(), 64u);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 8), (Bytes{0x55, 0x01, 0x04, 0x00, 0x31, 0x01, 0x00, 0x35}));
  EXPECT_TRUE(std::all_of(w.begin() + 8, w.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(EzUsbLink, OversizedLengthFailsCleanly) {
  // LEN 65535: the whole frame would not fit the receive buffer.
  bus.devices[0]->responder = [](const Bytes&) {
    Bytes f = {0x55, 0xC0, 0xFF, 0xFF, 0x99};
    f.resize(64, 0);
    return f;
  };
  link.SetPortName("Ezusb-0");
  // The announced length can't fit, so the read must stop with a format error instead of waiting
  // for more bytes.
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
}

TEST(LibUsbEzUsbDriverBackend, DescriptorVendorRequestsAndNames) {
  FakeUsbBus bus;
  FakeUsbDevice& meter = bus.Add(0x2226, 0x000B, 1);
  LibUsbEzUsbDriver driver([&] { return bus.Api(); });
  // Indexes count meters, so with one meter only Ezusb-0 opens.
  EXPECT_EQ(driver.Open("Ezusb-1"), nullptr);  // only one meter
  auto dev = driver.Open("Ezusb-0");
  ASSERT_NE(dev, nullptr);
  uint8_t desc[18] = {};
  uint32_t got = 0;
  ASSERT_TRUE(dev->IoControl(kEzUsbGetDeviceDescriptor, nullptr, 0, desc, 18, got));
  EXPECT_EQ(got, 18u);
  // Standard device descriptor fields: length 18, type 1, USB 2.00, max packet 64, then vendor
  // 0x2226 and product 0x000B, low byte first.
  EXPECT_EQ(Bytes(desc, desc + 12), (Bytes{18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x26, 0x22, 0x0B, 0x00}));

  // From this record the fake sees request 0xB5 from byte 4, value 0x1234 from bytes 6 and 7 and
  // index 0x5678 from bytes 8 and 9, each low byte first, sent with request type 0xC0.
  const uint8_t record[10] = {1, 2, 0, 0, 0xB5, 0, 0x34, 0x12, 0x78, 0x56};
  uint8_t stage[8] = {};
  ASSERT_TRUE(dev->IoControl(kEzUsbVendorRequest, record, 10, stage, 8, got));
  EXPECT_EQ(got, 8u);
  ASSERT_EQ(meter.controls.size(), 1u);
  EXPECT_EQ(meter.controls[0].requestType, 0xC0);
  EXPECT_EQ(meter.controls[0].request, 0xB5);
  EXPECT_EQ(meter.controls[0].value, 0x1234);
  EXPECT_EQ(meter.controls[0].index, 0x5678);
  // Dropping the device handle closes the underlying device.
  dev.reset();
  EXPECT_EQ(meter.opens, meter.closes);

  struct Case {
    const char* name;
    int index;
  } cases[] = {{"Ezusb-0", 0}, {"EZUSB-7", 7}, {"Ezusb-", -1}, {"Ezusb-x", -1}, {"COM1", -1}, {"Ezusb-12", 12}};
  // Prefixes match regardless of case; an empty or non-numeric suffix gives -1, and multi-digit
  // suffixes parse.
  for (const auto& c : cases) EXPECT_EQ(LibUsbEzUsbDriver::DeviceIndexFromName(c.name), c.index) << c.name;
}

// ---- EZ-USB with a hand-made driver: a foreign device and the control record ----

struct RecordingEzDevice : EzUsbDevice {
  // Reported in descriptor bytes 8 and 9, so a test can pose as a foreign device.
  uint16_t vendor = 0x2226;
  // Points at the owning driver's records; set by RecordingEzDriver::Open.
  std::vector<Bytes>* records = nullptr;
  // Returns a fixed descriptor carrying vendor, appends each vendor-request record and reports the
  // full output size as moved; any other code fails.
  bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t& returned) override {
    returned = 0;
    if (code == kEzUsbGetDeviceDescriptor && outSize >= 18) {
      uint8_t d[18] = {18, 1, 0, 2, 0, 0, 0, 64, static_cast<uint8_t>(vendor), static_cast<uint8_t>(vendor >> 8),
                       0x0B, 0};
      std::memcpy(out, d, 18);
      returned = 18;
      return true;
    }
    if (code == kEzUsbVendorRequest) {
      const auto* b = static_cast<const uint8_t*>(in);
      records->emplace_back(b, b + inSize);
      returned = outSize;
      return true;
    }
    return false;
  }
};

struct RecordingEzDriver : EzUsbDriver {
  uint16_t vendor = 0x2226;
  std::vector<Bytes> records;
  // Only "Ezusb-0" opens; each device copies the current vendor and writes into this driver's
  // records, so the driver must outlive its devices.
  std::unique_ptr<EzUsbDevice> Open(const std::string& name) override {
    if (name != "Ezusb-0") return nullptr;
    auto d = std::make_unique<RecordingEzDevice>();
    d->vendor = vendor;
    d->records = &records;
    return d;
  }
};

TEST(EzUsbOpen, ForeignDeviceAndControlRecord) {
  RecordingEzDriver driver;
  TCommVX40 link;
  link.SetEzUsbDriver(&driver);
  link.SetPortName("Ezusb-3");
  // The driver has no Ezusb-3, which counts as an open failure.
  EXPECT_FALSE(link.LinkOpen());
  EXPECT_EQ(link.ErrorMask(), kErrOpen);

  link.SetPortName("Ezusb-0");
  // A descriptor with another vendor makes the open fail as the wrong device.
  driver.vendor = 0x1234;
  EXPECT_FALSE(link.LinkOpen());
  EXPECT_EQ(link.ErrorMask(), kErrWrongDevice);

  driver.vendor = 0x2226;
  ASSERT_TRUE(link.LinkOpen());
  uint8_t stage[2] = {};
  uint32_t moved = 0;
  EXPECT_TRUE(link.EzUsbVendorRequest(0xA0, 0xE600, 0x0001, stage, 2, false, moved));
  ASSERT_EQ(driver.records.size(), 1u);
  // The out request's record: 0 in byte 0, where the in request above used 1, request 0xA0 in byte
  // 4, and value 0xE600 and index 0x0001 low byte first.
  EXPECT_EQ(driver.records[0], (Bytes{0, 2, 0, 0, 0xA0, 0, 0x00, 0xE6, 0x01, 0x00}));
  link.LinkClose();
}

}  // namespace
}  // namespace dravion
