// The host's link against the simulated meter: probing and identification over the
// pseudo-terminal for every variant, and over the simulated USB buses.
#include <gtest/gtest.h>

#include "link/comm_vx40.h"
#include "sim_test_util.h"

namespace dravion::sim {
namespace {

// The link's own time-outs.
const test::SimLinkOptions kLinkDefaults{false, false, 0, 0, 0};

TEST(SimWithLink, ProbeFindsEachVariantOnTheSerialPort) {
  for (int variant = 0; variant < 4; ++variant) {
    test::SimMeterLink bench(variant, kLinkDefaults);
    ASSERT_TRUE(bench.ok);
    const std::shared_ptr<SimMeter>& meter = bench.meter;
    TCommVX40& link = bench.link;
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
  test::SimMeterLink bench(kVariantVX40);
  ASSERT_TRUE(bench.ok);
  const std::shared_ptr<SimMeter>& meter = bench.meter;
  TCommVX40& link = bench.link;
  meter->AddFault(*ParseFaultRule("drop,cmd=0x99,count=1"));
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_NE(link.ErrorMask(), 0);
  EXPECT_TRUE(link.ReadDeviceInfo());
  EXPECT_EQ(meter->RequestCount(0x99), 2);
}

TEST(SimWithLink, ProbeOverTheSimulatedLibUsbBusEndsAsVx30) {
  test::LibUsbMeterLink usb("VX30-000321");
  TCommVX40& link = usb.link;
  link.SetDeviceVariant(-1);
  ASSERT_TRUE(link.ProbeDevice());
  EXPECT_EQ(link.DeviceVariant(), kVariantVX30);
  EXPECT_TRUE(link.ReadDeviceInfo());
  EXPECT_EQ(link.DeviceInfoBytes(), usb.meter->DeviceInfo());
  EXPECT_EQ(usb.bus.OpenHandles(), 0);
}

TEST(SimWithLink, ProbeOverTheSimulatedEzUsbDriver) {
  test::EzUsbMeterLink ez("EZ-000555");
  EXPECT_TRUE(ez.link.ReadDeviceInfo());
  EXPECT_EQ(ez.link.DeviceInfoBytes(), ez.meter->DeviceInfo());
}

}  // namespace
}  // namespace dravion::sim
