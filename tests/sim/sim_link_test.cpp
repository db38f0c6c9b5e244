// The host's link against the simulated meter: probing and identification over the
// pseudo-terminal for every variant, and over the simulated USB buses.
#include <gtest/gtest.h>

#include "link/comm_vx40.h"
#include "sim/sim_pty.h"
#include "sim/sim_usb.h"

namespace dravion::sim {
namespace {

TEST(SimWithLink, ProbeFindsEachVariantOnTheSerialPort) {
  for (int variant = 0; variant < 4; ++variant) {
    auto meter = std::make_shared<SimMeter>(variant);
    PtyServer server(meter);
    ASSERT_TRUE(server.Start());
    TCommVX40 link;
    link.SetPortName(server.SlavePath());
    link.SetDeviceVariant(-1);
    ASSERT_TRUE(link.ProbeDevice()) << variant;
    EXPECT_EQ(link.DeviceVariant(), variant);
    ASSERT_TRUE(link.ReadDeviceInfo());
    const auto info = link.DeviceInfoBytes();
    const auto expected = meter->DeviceInfo();
    EXPECT_EQ(info, expected);
    // Requests at the VX-40's rate never reach a 250000-baud meter; the variants that
    // share 250000 baud hear the probes of their siblings (and answer with their own
    // address, which the link refuses) before the probe reaches their own variant.
    const int heard[] = {2, 2, 3, 4};
    EXPECT_EQ(meter->RequestCount(0x99), heard[variant]) << variant;
  }
}

TEST(SimWithLink, LostAnswerIsATimeoutAndTheNextCommandSucceeds) {
  auto meter = std::make_shared<SimMeter>(kVariantVX40);
  meter->AddFault(*ParseFaultRule("drop,cmd=0x99,count=1"));
  PtyServer server(meter);
  ASSERT_TRUE(server.Start());
  TCommVX40 link;
  link.SetPortName(server.SlavePath());
  link.SetDeviceVariant(kVariantVX40);
  link.SetResponseTimeout(300);
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_NE(link.ErrorMask(), 0);
  EXPECT_TRUE(link.ReadDeviceInfo());
  EXPECT_EQ(meter->RequestCount(0x99), 2);
}

TEST(SimWithLink, ProbeOverTheSimulatedLibUsbBusEndsAsVx30) {
  SimUsbBus bus;
  auto meter = std::make_shared<SimMeter>(kVariantVX30);
  const int devnum = bus.AddMeter(meter, "VX30-000321");
  const UsbApi api = SimUsbBus::Api();
  TCommVX40 link;
  link.SetUsbApi(&api);
  link.SetPortName("libusb");
  link.SetUsbDeviceNumber(devnum);
  link.SetDeviceVariant(-1);
  ASSERT_TRUE(link.ProbeDevice());
  EXPECT_EQ(link.DeviceVariant(), kVariantVX30);
  EXPECT_TRUE(link.ReadDeviceInfo());
  EXPECT_EQ(link.DeviceInfoBytes(), meter->DeviceInfo());
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST(SimWithLink, ProbeOverTheSimulatedEzUsbDriver) {
  SimEzUsbDriver driver;
  auto meter = std::make_shared<SimMeter>(kVariantVX30);
  driver.AddMeter(meter, "EZ-000555");
  TCommVX40 link;
  link.SetEzUsbDriver(&driver);
  link.SetPortName("Ezusb-0");
  link.SetDeviceVariant(kVariantVX30);
  EXPECT_TRUE(link.ReadDeviceInfo());
  EXPECT_EQ(link.DeviceInfoBytes(), meter->DeviceInfo());
}

}  // namespace
}  // namespace dravion::sim
