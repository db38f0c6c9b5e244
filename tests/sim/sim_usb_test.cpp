/*
 * Exercises the simulated USB transports as a driver would use them: the libusb-style bus (finding
 * the meter, reading string descriptors, moving frames over the bulk endpoints, and the vendor
 * control requests that restart the meter into its boot loader and feed it firmware pages) and the
 * EZ-USB driver's IoControl requests. FindMeter and Text are shared by the tests, and each test
 * builds its own bus or driver.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/sim_usb.h"
#include "sim_test_util.h"

namespace dravion::sim {
namespace {

// Repeats the init and find calls on every call, so a meter that left the bus and came back under
// a new number is seen again. Returns the first device with this vendor and product pair and, when
// devnum is not negative, that device number; nullptr if none matches.
struct usb_device* FindMeter(const UsbApi& api, int devnum = -1) {
  api.usb_init();
  api.usb_find_busses();
  api.usb_find_devices();
  for (struct usb_bus* b = api.usb_get_busses(); b; b = b->next)
    for (struct usb_device* d = b->devices; d; d = d->next)
      if (d->descriptor.idVendor == 0x2226 && d->descriptor.idProduct == 0x000B && (devnum < 0 || d->devnum == devnum))
        return d;
  return nullptr;
}

// Keeps only the low byte of each UTF-16 unit. Returns empty when the call fails, the length byte
// differs from the count returned, or the type byte is not 3. For "VX-30", n is 12 and i runs 2,
// 4, …, 10.
std::string Text(const UsbApi& api, usb_dev_handle* h, int index) {
  char buf[100] = {};
  const int n = api.usb_get_string(h, index, 0, buf, sizeof buf);
  if (n < 2 || static_cast<uint8_t>(buf[0]) != n || buf[1] != 3) return {};
  std::string s;
  for (int i = 2; i + 1 < n; i += 2) s += buf[i];
  return s;
}

// Ten transponders in slot 4 make the answer to the satellite read long enough to need three
// packets.
TEST(SimUsb, FramesTravelOverTheBulkEndpointsIn64BytePackets) {
  SimUsbBus bus;
  auto meter = std::make_shared<SimMeter>(kVariantVX30);
  Satellite s;
  s.name = "Packets";
  s.transponders.assign(10, Transponder{12000, 1, 0, 27500});
  meter->SetSatellite(4, EncodeSatellite(s, 0));
  const int devnum = bus.AddMeter(meter, "VX30-123456");
  const UsbApi api = SimUsbBus::Api();
  struct usb_device* dev = FindMeter(api, devnum);
  ASSERT_NE(dev, nullptr);
  usb_dev_handle* h = api.usb_open(dev);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(api.usb_set_configuration(h, 1), 0);
  EXPECT_EQ(api.usb_claim_interface(h, 0), 0);
  EXPECT_EQ(Text(api, h, dev->descriptor.iProduct), "VX-30");
  EXPECT_EQ(Text(api, h, 5), "Quaren");
  EXPECT_EQ(Text(api, h, 7), "VX30-123456");
  EXPECT_EQ(Text(api, h, 4).substr(0, 4), "main");

  // Command 0x07 with slot 4, the request that ReadSatRecord in the soak test uses for a satellite
  // read.
  Bytes req = BuildRequestFrame({0x07, 4, 0});
  req.resize(64, 0);  // the link pads its write buffer to whole packets
  ASSERT_EQ(api.usb_bulk_write(h, 2, reinterpret_cast<char*>(req.data()), static_cast<int>(req.size()), 500), 64);
  // 27 + 100 data bytes: a 133-byte frame in packets of 64, 64 and 5.
  char buf[256];
  // The second read asks for up to 128 bytes and gets the remaining 69, so the whole 133-byte
  // frame arrives in two calls. ParseResponse then strips the start, address, two LEN bytes,
  // command byte and check byte, leaving 127 data bytes.
  EXPECT_EQ(api.usb_bulk_read(h, 0x82, buf, 64, 500), 64);
  EXPECT_EQ(api.usb_bulk_read(h, 0x82, buf + 64, 128, 100), 64 + 5);
  auto r = test::ParseResponse(Bytes(buf, buf + 133));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, 0xC0);
  EXPECT_EQ(r->data.size(), 127u);
  // Nothing more: the read times out.
  EXPECT_LT(api.usb_bulk_read(h, 0x82, buf, 64, 10), 0);
  EXPECT_STRNE(api.usb_strerror(), "");
  EXPECT_EQ(api.usb_close(h), 0);
  // Closing the only handle must leave the bus with no open handles.
  EXPECT_EQ(bus.OpenHandles(), 0);
}

// Builds a 1038-byte boot-loader page: 0x55, 0x03, then 0xA000 with the page number in its low 12
// bits, then 1032 fill bytes at offsets 4 to 1035, and a CRC16 over bytes 1 to 1035 in the last
// two bytes. Page 0 gives the field 0xA000.
Bytes PageFrame(int page, uint8_t fill) {
  Bytes f(1038, fill);
  f[0] = 0x55;
  f[1] = 0x03;
  PutU16(&f[2], static_cast<uint16_t>(0xA000 | (page & 0x0FFF)));
  PutU16(&f[1036], PageCrc16(f.data() + 1, 1035));
  return f;
}

TEST(SimUsb, BootLoaderTakesPagesWithAGoodCrcOnly) {
  SimUsbBus bus;
  auto meter = std::make_shared<SimMeter>(kVariantVX30);
  // With one poll set, the first status poll after a page reads "still writing" and the next one
  // reads done.
  meter->SetPageWritePolls(1);
  const int devnum = bus.AddMeter(meter, "VX30-000001");
  const UsbApi api = SimUsbBus::Api();
  usb_dev_handle* h = api.usb_open(FindMeter(api, devnum));
  ASSERT_NE(h, nullptr);
  uint8_t info[12];
  // The main firmware knows only the restart; it has no data stage.
  EXPECT_LT(api.usb_control_msg(h, 0xC0, 4, 0, 0, reinterpret_cast<char*>(info), 12, 500), 0);
  EXPECT_EQ(api.usb_control_msg(h, 0xC0, 3, 0, 0, nullptr, 0, 500), 0);
  // The meter left the bus: the old handle is dead, and it comes back under a new number.
  EXPECT_LT(api.usb_control_msg(h, 0xC0, 4, 0, 0, reinterpret_cast<char*>(info), 12, 500), 0);
  api.usb_close(h);
  struct usb_device* boot = FindMeter(api);
  ASSERT_NE(boot, nullptr);
  EXPECT_NE(boot->devnum, devnum);
  EXPECT_EQ(bus.DeviceNumber(0), boot->devnum);
  h = api.usb_open(boot);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Text(api, h, 4).substr(0, 4), "boot");
  EXPECT_EQ(Text(api, h, 8), "VX30-000001");
  ASSERT_EQ(api.usb_control_msg(h, 0xC0, 4, 0, 0, reinterpret_cast<char*>(info), 12, 500), 12);
  EXPECT_EQ(GetU16(info + 2), 0xC310);  // firmware 12.3.1.0 in nibbles
  EXPECT_EQ(GetU16(info + 4), 12);
  EXPECT_EQ(info[6], 6);
  EXPECT_EQ(info[7], 2);

  // Vendor request 2 reads a 12-byte status block, and byte 1 is the write state.
  auto poll = [&]() {
    uint8_t st[12] = {};
    EXPECT_EQ(api.usb_control_msg(h, 0xC0, 2, 0, 0, reinterpret_cast<char*>(st), 12, 50), 12);
    return st[1];
  };
  Bytes good = PageFrame(0, 0x5A);
  // Request type 0x40 sends the page to the device, and the full 1038 bytes are accepted.
  ASSERT_EQ(api.usb_control_msg(h, 0x40, 1, 0, 0, reinterpret_cast<char*>(good.data()), 1038, 2000), 1038);
  EXPECT_EQ(poll(), 0);  // still writing
  EXPECT_EQ(poll(), 1);

  Bytes bad = PageFrame(1, 0x33);
  // One flipped bit spoils the CRC. The transfer is still taken in full, but the page never
  // reports done and is not stored, so only page 0 remains.
  bad[500] ^= 0x01;
  ASSERT_EQ(api.usb_control_msg(h, 0x40, 1, 0, 0, reinterpret_cast<char*>(bad.data()), 1038, 2000), 1038);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(poll(), 0);
  const auto pages = meter->FirmwarePages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages.at(0), Bytes(1032, 0x5A));

  // Frames get no answer from the boot loader.
  Bytes req = BuildRequestFrame({0x99});
  api.usb_bulk_write(h, 2, reinterpret_cast<char*>(req.data()), static_cast<int>(req.size()), 500);
  char buf[64];
  EXPECT_LT(api.usb_bulk_read(h, 0x82, buf, 64, 20), 0);
  api.usb_close(h);
}

TEST(SimUsb, EzUsbDriverAnswersItsFiveRequests) {
  SimEzUsbDriver driver;
  driver.AddMeter(std::make_shared<SimMeter>(kVariantVX30), "EZ-0042");
  EXPECT_EQ(driver.Open("Ezusb-1"), nullptr);
  EXPECT_EQ(driver.Open("COM1"), nullptr);
  // Only "Ezusb-0" opens: there is one meter, and neither another index nor a serial port name
  // finds it.
  auto dev = driver.Open("Ezusb-0");
  ASSERT_NE(dev, nullptr);
  uint32_t got = 0;
  uint8_t desc[18];
  ASSERT_TRUE(dev->IoControl(kEzUsbGetDeviceDescriptor, nullptr, 0, desc, 18, got));
  // Bytes 8 and 10 of a USB device descriptor hold idVendor and idProduct.
  EXPECT_EQ(GetU16(desc + 8), 0x2226);
  EXPECT_EQ(GetU16(desc + 10), 0x000B);

  uint8_t str[64];
  const uint8_t index = 3;
  // The serial number "EZ-0042" has 7 characters, so the descriptor is 2 + 14 bytes long with type
  // 3. For index 9 the request still succeeds, but what comes back is not a string descriptor.
  ASSERT_TRUE(dev->IoControl(kEzUsbGetStringDescriptor, &index, 1, str, 64, got));
  EXPECT_EQ(str[1], 3);
  EXPECT_EQ(str[0], 2 + 2 * 7);
  EXPECT_EQ(str[2], 'E');
  const uint8_t missing = 9;
  ASSERT_TRUE(dev->IoControl(kEzUsbGetStringDescriptor, &missing, 1, str, 64, got));
  EXPECT_NE(str[1], 3);

  Bytes req = BuildRequestFrame({0x99});
  req.resize(64, 0);
  const uint8_t pipe1[4] = {1, 0, 0, 0}, pipe0[4] = {0, 0, 0, 0};
  ASSERT_TRUE(dev->IoControl(kEzUsbBulkWrite, pipe1, 4, req.data(), 64, got));
  uint8_t buf[64];
  ASSERT_TRUE(dev->IoControl(kEzUsbBulkRead, pipe0, 4, buf, 64, got));
  // The answer to 0x99 is a whole 22-byte frame, which fits in one 64-byte read.
  ASSERT_EQ(got, 22u);
  auto r = test::ParseResponse(Bytes(buf, buf + 22));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, 0xC0);

  // The fifth byte carries the request number: 3 for the restart and 4 for the boot information,
  // as in the bus test. Right after the restart, the same device handle already gets the 12
  // information bytes.
  const uint8_t restart[10] = {1, 2, 0, 0, 3, 0, 0, 0, 0, 0};
  ASSERT_TRUE(dev->IoControl(kEzUsbVendorRequest, restart, 10, nullptr, 0, got));
  EXPECT_EQ(got, 0u);
  const uint8_t bootInfo[10] = {1, 2, 0, 0, 4, 0, 0, 0, 0, 0};
  uint8_t info[12];
  ASSERT_TRUE(dev->IoControl(kEzUsbVendorRequest, bootInfo, 10, info, 12, got));
  EXPECT_EQ(got, 12u);
}

}  // namespace
}  // namespace dravion::sim
