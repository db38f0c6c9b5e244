// The command set and the meter identification against the simulated meter: every
// operation round-trips through the meter's stores, retries show in the meter's request
// log, and the main window's caption names the meter found.
#include <gtest/gtest.h>

#include "link/comm_vx40.h"
#include "link/device_identity.h"
#include "compass/compass_commands.h"
#include "lnb/lnb_commands.h"
#include "measure/meas_commands.h"
#include "satdir/sat_commands.h"
#include "spectrum/spectrum_commands.h"
#include "sim_test_util.h"

namespace dravion {
namespace {

using sim::ParseFaultRule;
using sim::SimMeter;

// Each test opens its own simulated meter through Open, so stores, request counts and fault rules
// start fresh in every test; the accessors reach into the bench that Open created.
class SimCommands : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE here returns only from Open, not from the calling test, which then goes
  // on with a bench that is not ok.
  void Open(int variant, bool oldFirmware = false) {
    sim::test::SimLinkOptions o;
    o.oldFirmware = oldFirmware;
    // A short probe time-out keeps opening quick when the bench probes the meter.
    o.probeTimeoutMs = 100;
    o.writeTimeoutMs = 0;  // the link's own write time-outs
    sim_ = std::make_unique<sim::test::SimMeterLink>(variant, o);
    ASSERT_TRUE(sim_->ok);
  }
  TCommVX40& Link() { return sim_->link; }
  SimMeter& Meter() { return *sim_->meter; }
  sim::test::StatusRecorder& Status() { return sim_->status; }

 private:
  std::unique_ptr<sim::test::SimMeterLink> sim_;
};

TEST_F(SimCommands, SatellitesRoundTrip) {
  Open(kVariantVX40);
  SatRecord sat;
  sat.SetName("Hot Bird");
  sat.posDegrees = 13;
  sat.band = 1;
  std::vector<TransponderRecord> tps(2);
  tps[0].freqMHz = 11034;
  tps[0].symbolRate = 27500;
  tps[1].freqMHz = 12380;
  tps[1].polarisation = 1;
  tps[1].symbolRate = 30000;
  // An empty last status text means no failure text was posted for the write.
  ASSERT_TRUE(WriteSatRecord(Link(), 4, sat, tps));
  EXPECT_EQ(Status().Last(), "");

  SatRecord back;
  std::vector<TransponderRecord> backTps;
  ASSERT_TRUE(ReadSatRecord(Link(), 4, back, backTps));
  // The read fills slot from the slot it was asked for, while the written record carried none, so
  // slot 4 is set before the whole records are compared.
  sat.slot = 4;
  EXPECT_EQ(back, sat);
  EXPECT_EQ(backTps, tps);

  DirectoryState state;
  ASSERT_TRUE(ReadDirectoryState(Link(), state));
  // The store was empty before the write, so exactly one satellite is counted.
  EXPECT_EQ(state.satCount, 1);

  ASSERT_TRUE(DeleteSatRecord(Link(), 4));
  // A deleted slot still reads successfully; emptiness shows as slot 0xFFFF and no transponders.
  ASSERT_TRUE(ReadSatRecord(Link(), 4, back, backTps));
  EXPECT_EQ(back.slot, 0xFFFFu);
  EXPECT_TRUE(backTps.empty());
  // 0x06 is the satellite write: one request means the successful write was not retried.
  EXPECT_EQ(Meter().RequestCount(0x06), 1);
}

TEST_F(SimCommands, LnbProfilesAndPresetsRoundTrip) {
  // The LNB and preset commands run against the VX-30 variant rather than the VX-40.
  Open(kVariantVX30);
  LnbProfile p = DefaultLnbProfile("Universal");
  p.converters[0].lowerMHz = 9750;
  p.converters[0].upperMHz = 10600;
  p.converters[0].oscillatorSelect = 1;
  ASSERT_TRUE(WriteLnbRecord(Link(), 2, p));
  LnbProfile back;
  ASSERT_TRUE(ReadLnbRecord(Link(), 2, back));
  // As with satellites, the read fills in the slot, so the written profile gets slot 2 before the
  // comparison.
  p.slot = 2;
  EXPECT_EQ(back, p);
  ASSERT_TRUE(DeleteLnbRecord(Link(), 2));
  ASSERT_TRUE(ReadLnbRecord(Link(), 2, back));
  EXPECT_EQ(back.slot, 0xFFFFu);

  Presets presets;
  ASSERT_TRUE(ReadPresets(Link(), presets));
  presets.SetActiveLnb(2);
  presets.SetLnb1Satellite(7);
  presets.SetLnb2Satellite(9);
  ASSERT_TRUE(WritePresets(Link(), presets));
  Presets read;
  ASSERT_TRUE(ReadPresets(Link(), read));
  // A read after the write returns what was written, checking every preset setter round-trips.
  EXPECT_EQ(read, presets);
  // The LNB2 satellite set above lands in byte 3 of the meter's preset array.
  EXPECT_EQ(Meter().Presets()[3], 9);
}

TEST_F(SimCommands, MeasurementsRoundTripThroughTheDirectoryAdapter) {
  Open(kVariantVX40);
  TMeasRecord rec;
  SetFixedText(rec.name, "013.0E-11034V");
  rec.mer = 93;
  rec.hour = 12;
  rec.block.level = -452;
  const auto bytes = rec.LinkBytes();
  LinkMeasDirectory dir(Link());
  // Slot 3 goes through the directory adapter and slot 0 through the direct command, so
  // LoadFromMeter below must find both, in slot order.
  ASSERT_TRUE(dir.WriteMeasRecord(3, bytes));
  ASSERT_TRUE(WriteMeasRecord(Link(), 0, rec));
  EXPECT_EQ(Link().ResponseTimeout(), 300);

  MeasProtocol protocol;
  protocol.meter = &dir;
  ASSERT_TRUE(protocol.LoadFromMeter());
  // Index 0 is the record from slot 0 and index 1 the one from slot 3; no other slots hold
  // records.
  ASSERT_EQ(protocol.records.size(), 2u);
  EXPECT_EQ(protocol.records[1].slot, 3);
  EXPECT_EQ(protocol.records[1].LinkBytes(), bytes);
  EXPECT_EQ(protocol.records[0].Name(), "013.0E-11034V");
  // Slots 0..3 read; the loop stops once both were found.
  EXPECT_EQ(Meter().RequestCount(0x31), 4);

  // After deleting slot 3 the read still succeeds, reports the slot empty, and the directory
  // counts only the slot 0 record.
  ASSERT_TRUE(dir.DeleteMeasRecord(3));
  bool empty = false;
  std::array<uint8_t, kMeasRecordLinkSize> got{};
  ASSERT_TRUE(dir.ReadMeasRecord(3, empty, got));
  EXPECT_TRUE(empty);
  int count = -1;
  ASSERT_TRUE(dir.ReadDirectoryState(count));
  EXPECT_EQ(count, 1);
}

TEST_F(SimCommands, SpectraStoredInTheMeter) {
  Open(kVariantVX30);
  SpectrumRecord head;
  head.SetName("Sweep A");
  head.spanMHz = 1750;
  head.centreMHz = 1825;
  head.pointCount = 175;
  std::vector<uint16_t> values(175);
  // Distinct values 300 to 474 make a lost, repeated or reordered sample show in the comparison.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(300 + i);
  // The stored form is a header of kSpectrumReplyHeaderSize bytes followed by the packed samples;
  // the record bytes after the four skipped ones must fit in that header, and any remaining header
  // bytes stay zero.
  Bytes stored(kSpectrumReplyHeaderSize, 0);
  const Bytes full = head.ToBytes();
  std::copy(full.begin() + 4, full.end(), stored.begin());  // the meter keeps the record without its slot
  const Bytes packed = PackSamples(values.data(), values.size());
  stored.insert(stored.end(), packed.begin(), packed.end());
  // The test puts the spectrum straight into the meter's store, so only the read and delete
  // commands are under test here.
  Meter().SetSpectrum(6, stored);

  SpectrumRecord h;
  // The header read sets slot 6 and decodes the name and point count without fetching the samples.
  ASSERT_TRUE(ReadSpectrumHeader(Link(), 6, h));
  EXPECT_EQ(h.slot, 6u);
  EXPECT_EQ(h.Name(), "Sweep A");
  EXPECT_EQ(h.pointCount, 175);
  SpectrumRecord r;
  std::vector<uint16_t> samples;
  // The full read unpacks the samples, which must equal the 175 values packed above.
  ASSERT_TRUE(ReadSpectrumRecord(Link(), 6, r, samples));
  EXPECT_EQ(samples, values);
  EXPECT_EQ(r.spanMHz, 1750);

  ASSERT_TRUE(DeleteSpectrumRecord(Link(), 6));
  ASSERT_TRUE(ReadSpectrumHeader(Link(), 6, h));
  EXPECT_EQ(h.slot, 0xFFFFu);
}

TEST_F(SimCommands, LiveMeasurementAndSpectrumCommands) {
  Open(kVariantVX40);
  MeasParams params;
  params.ifMHz = 1420;
  params.ifKHz = 250;
  params.symbolRate = 27500;
  params.polarisation = 1;
  params.modulation = 2;
  TMeasStatus st;
  // Parameters set with SetMeasParams must come back unchanged from ReadDecoderParams.
  ASSERT_TRUE(SetMeasParams(Link(), params, st));
  MeasParams back;
  ASSERT_TRUE(ReadDecoderParams(Link(), back));
  EXPECT_EQ(back, params);

  ASSERT_TRUE(SetSpectrumMode(Link(), {0, 5, 2}));
  // The three mode bytes reach the meter exactly as given.
  EXPECT_EQ(Meter().SpectrumMode(), (std::array<uint8_t, 3>{0, 5, 2}));
  std::vector<uint16_t> sweep;
  auto readSweep = MakeSweepReadHook(Link());
  ASSERT_TRUE(readSweep(950, 1100, sweep));
  // 150 MHz at 10 MHz per point: 15 samples in 8 groups, counted as 2 * 24 / 3.
  EXPECT_EQ(sweep.size(), 16u);
  // A resolution the meter refuses: false, no error code.
  EXPECT_FALSE(SetSpectrumMode(Link(), {0, 5, 9}));
  EXPECT_EQ(Link().ErrorMask(), 0);

  TMeasBlock block;
  block.n = 255;
  auto measure = MakeMeasureHook(Link());
  // The measure hook starts a measurement; ReadMeasVector then reads the vector and reports the
  // milliseconds it took, here expected within 2 seconds.
  ASSERT_TRUE(measure(block));
  int64_t elapsedMs = -1;
  ASSERT_TRUE(ReadMeasVector(Link(), block, &elapsedMs));
  EXPECT_GE(elapsedMs, 0);
  EXPECT_LT(elapsedMs, 2000);
  EXPECT_EQ(Status().Last(), "");

  auto readTable = MakeReadTableHook(Link());
  int tableStatus = -1, count = 0;
  std::vector<ChannelEntry> entries;
  // For table 1 the simulated meter answers status 2 and count -1, and the call still returns
  // true.
  ASSERT_TRUE(readTable(1, tableStatus, count, entries));
  EXPECT_EQ(tableStatus, 2);
  EXPECT_EQ(count, -1);

  CompassVector v;
  ASSERT_TRUE(ReadCompassVector(Link(), v));
  // Compass register reads share command 0x95, and one vector read costs eight of them.
  EXPECT_EQ(Meter().RequestCount(0x95), 8);
}

TEST_F(SimCommands, OnlyMarkedCommandsAreRetried) {
  Open(kVariantVX40);
  // 150 ms time-outs keep each lost or refused answer cheap to wait out.
  Link().SetResponseTimeout(150);
  Link().Timeouts().writeSatMs = 150;
  // A lost answer: the retried measurement read tries again, the LNB read does not.
  Meter().AddFault(*ParseFaultRule("drop,cmd=0x31,count=1"));
  Meter().AddFault(*ParseFaultRule("drop,cmd=0x04,count=1"));
  TMeasRecord rec;
  // The dropped first answer is followed by a second try that succeeds, so two 0x31 requests are
  // logged.
  EXPECT_TRUE(ReadMeasRecord(Link(), 0, rec));
  EXPECT_EQ(Meter().RequestCount(0x31), 2);
  LnbProfile p;
  // The LNB read is not retried: one request, a failure, and the directory read failure text in
  // the status.
  EXPECT_FALSE(ReadLnbRecord(Link(), 0, p));
  EXPECT_EQ(Status().Last(), "Ошибка чтения справочника!");
  EXPECT_EQ(Meter().RequestCount(0x04), 1);
  // The next read succeeds and clears the status text.
  EXPECT_TRUE(ReadLnbRecord(Link(), 0, p));
  EXPECT_EQ(Status().Last(), "");

  // A refused write is tried twice and fails without a code.
  Meter().AddFault(*ParseFaultRule("status=3,cmd=0x06"));
  SatRecord sat;
  EXPECT_FALSE(WriteSatRecord(Link(), 0, sat, {}));
  EXPECT_EQ(Link().ErrorMask(), 0);
  EXPECT_EQ(Meter().RequestCount(0x06), 2);
  Meter().AddFault(*ParseFaultRule("status=3,cmd=0x09"));
  // The satellite delete is not retried: a refusal costs one request.
  EXPECT_FALSE(DeleteSatRecord(Link(), 0));
  EXPECT_EQ(Meter().RequestCount(0x09), 1);

  // A corrupted answer to the sweep: tried again.
  Meter().AddFault(*ParseFaultRule("corrupt,cmd=0x44,count=1"));
  std::vector<uint16_t> sweep;
  // The corrupted first answer to command 0x44 is thrown away and the second try succeeds.
  EXPECT_TRUE(ReadSpectrumSweep(Link(), 950, 1000, sweep));
  EXPECT_EQ(Meter().RequestCount(0x44), 2);
}

TEST(SimIdentify, CaptionNamesTheMeterFound) {
  struct Case {
    int variant;
    bool oldFirmware;
    const char* caption;
    int low, high, revision;
  };
  // Band limits and hardware revision follow the variant: VX-40 and VX-21 read 900 to 2650 MHz,
  // the older-firmware VX-20 950 to 2150 MHz.
  const Case cases[] = {
      {kVariantVX40, false, "Dravion v1.17 VX-40 HW: 01.06.02 S/N: 401234 SW: 12.03.01.00", 900, 2650, 6},
      {kVariantVX21, false, "Dravion v1.17 VX-21 HW: 01.05.00 S/N: 2100420A SW: 12.03.01.00", 900, 2650, 5},
      {kVariantVX20, true, "Dravion v1.17 VX-20 HW: 01.04.00 S/N: 201005 SW: 12.02.02.05", 950, 2150, 4},
  };
  for (const Case& c : cases) {
    sim::test::SimLinkOptions o;
    o.oldFirmware = c.oldFirmware;
    o.responseTimeoutMs = o.writeTimeoutMs = 0;
    o.probeTimeoutMs = 100;
    // Each case gets its own meter and pseudo-terminal, so nothing carries over between variants.
    sim::test::SimMeterLink bench(c.variant, o);
    ASSERT_TRUE(bench.ok);
    TCommVX40& link = bench.link;
    link.SetDeviceVariant(kVariantVX30);  // whatever was found before
    const IdentifyResult r = IdentifyMeter(link);
    EXPECT_TRUE(r.known) << c.variant;
    EXPECT_EQ(r.caption, c.caption);
    EXPECT_EQ(link.DeviceVariant(), c.variant);
    EXPECT_EQ(link.BandLow(), c.low);
    EXPECT_EQ(link.BandHigh(), c.high);
    EXPECT_EQ(link.HardwareRevision(), c.revision);
    // Only the VX-40 case expects group 2 of the form to be visible.
    EXPECT_EQ(r.form.group2Visible, c.variant == kVariantVX40);
  }
}

TEST(SimIdentify, OfflineWithoutAMeter) {
  TCommVX40 link;
  link.SetPortName("/nonexistent/dravion-tty");
  // A 50 ms probe keeps the failed attempt on the missing port short.
  link.Timeouts().probeTimeoutMs = 50;
  const IdentifyResult r = IdentifyMeter(link);
  EXPECT_FALSE(r.known);
  EXPECT_EQ(r.caption, "Dravion v1.17 offline");
  EXPECT_EQ(link.DeviceVariant(), -1);
  EXPECT_EQ(link.BandLow(), 900);  // nothing read: the wide band
  // The menu shows no dialog without a meter, and nothing at all while busy.
  EXPECT_FALSE(OpenDeviceInfo(link).show);
  link.SetOperationIdle(false);
  EXPECT_TRUE(OpenDeviceInfo(link).refused);
}

// "Информация о приборе" probes before it fills the dialog: a meter plugged in after
// start-up, or another meter put in the place of the first, is the one shown.
TEST(SimIdentify, DeviceInfoShowsTheMeterFoundNowNotTheOneBefore) {
  sim::test::SimLinkOptions fast;
  fast.probeTimeoutMs = 80;
  // Two meters on two pseudo-terminals; the one link is moved between them by changing its port
  // name.
  sim::test::SimMeterLink vx40(kVariantVX40, fast);
  sim::test::SimMeterLink vx20(kVariantVX20, fast);
  ASSERT_TRUE(vx40.ok && vx20.ok);
  TCommVX40& link = vx40.link;

  // Started without a meter: offline.
  link.SetPortName("/nonexistent/dravion-tty");
  link.SetDeviceVariant(kVariantNone);
  EXPECT_FALSE(OpenDeviceInfo(link).show);

  // Plugged in: the dialog and the caption name it, nothing "-Unknown-".
  link.SetPortName(vx40.server->SlavePath());
  // Opening the dialog probes the port again, so the meter now plugged in is found without a
  // separate identify call.
  DeviceInfoMenuResult menu = OpenDeviceInfo(link);
  ASSERT_TRUE(menu.show);
  EXPECT_EQ(menu.form.edit[0], "VX-40");
  // rfind with position 0 is a starts-with test: the caption must begin with the VX-40 prefix.
  EXPECT_EQ(menu.caption.rfind("Dravion v1.17 VX-40 HW: ", 0), 0u) << menu.caption;
  // No field of the form may contain the unknown-field text.
  for (const std::string& field : menu.form.edit) EXPECT_EQ(field.find(kUnknownField), std::string::npos);

  // Another model on the same port: the new one, not the old.
  link.SetPortName(vx20.server->SlavePath());
  menu = OpenDeviceInfo(link);
  ASSERT_TRUE(menu.show);
  EXPECT_EQ(menu.form.edit[0], "VX-20");
  EXPECT_EQ(menu.caption.rfind("Dravion v1.17 VX-20 HW: ", 0), 0u) << menu.caption;
}

TEST(SimIdentify, Vx30OnUsbShowsItsSerialString) {
  sim::test::LibUsbMeterLink usb("VX30-000321");
  TCommVX40& link = usb.link;
  const IdentifyResult r = IdentifyMeter(link);
  ASSERT_TRUE(r.known);
  EXPECT_EQ(r.caption, "Dravion v1.17 VX-30 HW: 12.06.02 S/N: VX30-000321 SW: 12.03.01.00");
  // Identification leaves no USB handle open on the simulated bus.
  EXPECT_EQ(usb.bus.OpenHandles(), 0);
  const DeviceInfoMenuResult menu = OpenDeviceInfo(link);
  EXPECT_TRUE(menu.show);
  EXPECT_EQ(menu.caption, r.caption);

  sim::test::EzUsbMeterLink ez("EZ-000555", usb.meter);
  // The EZ link shares the first bench's meter; the third form field must carry the EZ serial
  // string, not the one given to the first link.
  EXPECT_EQ(FillDeviceForm(ez.link).edit[2], "EZ-000555");
}

}  // namespace
}  // namespace dravion
