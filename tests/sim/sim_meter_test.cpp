/*
 * Drives SimMeter through its wire commands. Requests are built with BuildRequestFrame, cut from a
 * byte stream by RequestAssembler, and checked by address and XOR check byte before the meter logs
 * and answers them; Ask sends command bytes and hands back the parsed answer. Satellite, LNB,
 * measurement, preset and spectrum stores are written, read and deleted by command. Sweeps, the
 * measurement vector, the channel table and compass registers are rendered from what was set up. A
 * one-byte answer is a status, where 0 means accepted and anything else means refused, or, to a
 * read, an empty slot.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sim_records.h"
#include "sim_test_util.h"

namespace dravion::sim {
namespace {

using test::Ask;

// Two carriers, both with polarisation field 1: 11494 MHz at 22000 and 11836 MHz at 27500. The
// third field is the byte the measurement vector echoes at offset 3.
Satellite TwoTransponderSat() {
  Satellite s;
  s.name = "Astra 1";
  s.posDegrees = 19;
  s.posTenths = 2;
  s.band = 1;
  s.transponders = {{11494, 1, (2 << 5) | 1, 22000}, {11836, 1, 2, 27500}};
  return s;
}

// A meter with a universal LNB active and Astra on LNB1.
std::shared_ptr<SimMeter> AstraMeter(int variant = kVariantVX40) {
  // The third argument is a fixed seed, so every run renders the same signals.
  auto m = std::make_shared<SimMeter>(variant, false, 42);
  SimLnb p;
  p.name = "Universal";
  p.conv[0] = {9750, 10600, 1, 1, 1};
  m->SetLnbProfile(0, EncodeLnbProfile(p));
  m->SetSatellite(0, EncodeSatellite(TwoTransponderSat(), 0));
  m->SetPresets(0, 0, 1);
  return m;
}

TEST(SimFrame, RequestFrameForDeviceInfoIsTheKnownSixBytes) {
  // Sync 0x55, address 0x01, LEN 2 little-endian (command plus check byte), command 0x99, and
  // check 0x01^0x02^0x00^0x99 = 0x9A over everything after the sync.
  EXPECT_EQ(BuildRequestFrame({0x99}), (Bytes{0x55, 0x01, 0x02, 0x00, 0x99, 0x9A}));
}

TEST(SimFrame, BadCheckByteOrWrongAddressGetNoAnswer) {
  SimMeter m(kVariantVX40);
  Bytes bad = BuildRequestFrame({0x99});
  bad.back() ^= 1;
  EXPECT_FALSE(m.OnRequestFrame(bad));
  Bytes other = BuildRequestFrame({0x99});
  other[1] = 0x02;
  // The check byte is recomputed so that only the address is wrong.
  other.back() = XorCheck(other.data() + 1, other.data() + other.size() - 1);
  EXPECT_FALSE(m.OnRequestFrame(other));
  EXPECT_EQ(m.FramesRejected(), 2);
  // Rejected frames are counted but never reach the request log.
  EXPECT_TRUE(m.RequestLog().empty());
  EXPECT_TRUE(m.OnRequestFrame(BuildRequestFrame({0x99})));
}

TEST(SimFrame, AssemblerSkipsNoiseAndSplitsBackToBackFrames) {
  RequestAssembler a;
  Bytes stream{0x00, 0x13};
  for (const Bytes& f : {BuildRequestFrame({0x99}), BuildRequestFrame({0x07, 3, 0})}) stream.insert(stream.end(), f.begin(), f.end());
  // Two noise bytes and the first three bytes of the first frame: not yet a whole frame.
  a.Feed(stream.data(), 5);
  Bytes frame;
  EXPECT_FALSE(a.Next(frame));
  a.Feed(stream.data() + 5, stream.size() - 5);
  ASSERT_TRUE(a.Next(frame));
  EXPECT_EQ(frame, BuildRequestFrame({0x99}));
  ASSERT_TRUE(a.Next(frame));
  EXPECT_EQ(frame, BuildRequestFrame({0x07, 3, 0}));
  EXPECT_FALSE(a.Next(frame));
}

TEST(SimFrame, PageCrcOfTheCheckString) {
  const char* s = "123456789";
  // The reference check value for the nine-digit string pins the CRC's parameters down together.
  EXPECT_EQ(PageCrc16(reinterpret_cast<const uint8_t*>(s), 9), 0xBEEF);
}

TEST(SimMeter, DeviceInfoHas16BytesAtEachVariantsAddress) {
  // Response addresses of variants 0 to 3, in kMeterVariants order.
  const uint8_t addresses[] = {0x28, 0xA0, 0xB0, 0xC0};
  for (int v = 0; v < 4; ++v) {
    SimMeter m(v);
    auto r = Ask(m, {0x99});
    ASSERT_TRUE(r) << v;
    EXPECT_EQ(r->address, addresses[v]);
    EXPECT_EQ(r->command, 0x99);
    EXPECT_EQ(r->data.size(), 16u);
  }
  // Firmware older or newer than 12.2.2.6 on request.
  EXPECT_EQ(Ask(*std::make_shared<SimMeter>(0, true), {0x99})->data[3], 5);
  EXPECT_EQ(Ask(*std::make_shared<SimMeter>(0, false), {0x99})->data[1], 3);
  // The VX-21 carries the fourth serial byte at offset 10.
  EXPECT_EQ(Ask(*std::make_shared<SimMeter>(2), {0x99})->data[10], 0x0A);
}

TEST(SimMeter, SatelliteRecordWriteReadDeleteRoundTrip) {
  SimMeter m(kVariantVX40);
  auto empty = Ask(m, {0x07, 5, 0});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data.size(), 1u);

  const Bytes stored = EncodeSatellite(TwoTransponderSat(), 7);
  Bytes write{0x06, 5, 0};
  write.insert(write.end(), stored.begin(), stored.end());
  // Three request bytes (command, slot, zero) plus a 27-byte header and 10 bytes per transponder.
  EXPECT_EQ(write.size(), 30u + 10u * 2);  // command byte included
  auto status = Ask(m, write);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->data, Bytes{0});

  auto read = Ask(m, {0x07, 5, 0});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data.size(), 27u + 10u * 2);
  EXPECT_EQ(read->data, stored);  // byte for byte, owner fields and spare bytes included

  auto state = Ask(m, {0x63});
  ASSERT_TRUE(state);
  // The store counts; the second entry is the satellite count, now 1.
  EXPECT_EQ(state->data, (Bytes{0, 1, 0, 0}));

  // 0x09 deletes slot 5, after which a read finds it empty again.
  EXPECT_EQ(Ask(m, {0x09, 5, 0})->data, Bytes{0});
  EXPECT_EQ(Ask(m, {0x07, 5, 0})->data.size(), 1u);
}

TEST(SimMeter, SatelliteWritesTheMeterCannotHoldAreRefused) {
  struct Case {
    int variant;
    int transponders;
    int lengthError;  // bytes missing from the request
    uint8_t slot;
    uint8_t expected;
  } cases[] = {
      {kVariantVX40, 150, 0, 0, 0}, {kVariantVX40, 151, 0, 0, 1}, {kVariantVX30, 223, 0, 0, 0},
      {kVariantVX30, 224, 0, 0, 1}, {kVariantVX40, 2, 1, 0, 1},   {kVariantVX40, 2, 0, 99, 1},
  };
  // A VX-40 takes up to 150 transponders and a VX-30 up to 223. One more transponder, a record one
  // byte short, or slot 99 each get status 1.
  for (const Case& c : cases) {
    SimMeter m(c.variant);
    Satellite s;
    s.name = "X";
    s.transponders.assign(static_cast<size_t>(c.transponders), Transponder{11000, 0, 0, 27500});
    Bytes stored = EncodeSatellite(s, 0);
    // Cuts lengthError bytes off the end of the record.
    stored.resize(stored.size() - static_cast<size_t>(c.lengthError));
    Bytes write{0x06, c.slot, 0};
    write.insert(write.end(), stored.begin(), stored.end());
    auto r = Ask(m, write);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes{c.expected}) << c.variant << " " << c.transponders;
  }
}

TEST(SimMeter, LnbMeasurementAndPresetStores) {
  SimMeter m(kVariantVX40);
  Bytes profile(96);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7);
  Bytes w{0x03, 49, 0};
  w.insert(w.end(), profile.begin(), profile.end());
  EXPECT_EQ(Ask(m, w)->data, Bytes{0});
  EXPECT_EQ(Ask(m, {0x04, 49, 0})->data, profile);
  // Slot 50 answers empty, though slot 49 was written.
  EXPECT_EQ(Ask(m, {0x04, 50, 0})->data.size(), 1u);
  EXPECT_EQ(Ask(m, {0x05, 49, 0})->data, Bytes{0});
  EXPECT_EQ(Ask(m, {0x04, 49, 0})->data.size(), 1u);

  Bytes record(290);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i);
  Bytes wm{0x30, 99, 0};
  wm.insert(wm.end(), record.begin(), record.end());
  EXPECT_EQ(Ask(m, wm)->data, Bytes{0});
  EXPECT_EQ(Ask(m, {0x31, 99, 0})->data, record);
  EXPECT_EQ(Ask(m, {0x31, 100, 0})->data.size(), 1u);
  // The third count is the measurement just written; the LNB profile was already deleted above.
  EXPECT_EQ(Ask(m, {0x63})->data, (Bytes{0, 0, 1, 0}));
  EXPECT_EQ(Ask(m, {0x32, 99, 0})->data, Bytes{0});
  EXPECT_EQ(Ask(m, {0x31, 99, 0})->data.size(), 1u);

  EXPECT_EQ(Ask(m, {0x61, 3, 7, 9})->data, Bytes{0});
  auto presets = Ask(m, {0x60});
  ASSERT_TRUE(presets);
  ASSERT_GE(presets->data.size(), 5u);
  EXPECT_EQ(presets->data[0], 3);
  EXPECT_EQ(presets->data[1], 7);
  // The three values come back at offsets 0, 1 and 3.
  EXPECT_EQ(presets->data[3], 9);
}

TEST(SimMeter, StoredSpectraKeepTheirPackedLength) {
  SimMeter m(kVariantVX40);
  SimSpectrumHeader h;
  h.name = "odd";
  h.spanMHz = 100;
  h.centreMHz = 1200;
  for (int points : {100, 7}) {
    std::vector<uint16_t> samples(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) samples[static_cast<size_t>(i)] = static_cast<uint16_t>(300 + i);
    m.SetSpectrum(3, EncodeSpectrum(h, samples));
    auto rec = Ask(m, {0x42, 3, 0});
    ASSERT_TRUE(rec);
    // A 35-byte header, then three bytes for each pair of 11-bit samples. 100 points take 50
    // groups (185 bytes); 7 points take 4 groups (47 bytes), the last group padded.
    EXPECT_EQ(rec->data.size(), 35u + 3u * static_cast<size_t>((points + 1) / 2));
    // The point count at offset 33 keeps the odd 7, so the pad sample is not counted.
    EXPECT_EQ(GetU16(rec->data.data() + 33), points);
    // Sample 1 sits in bits 11-21 of the first group.
    EXPECT_EQ((GetU24(rec->data.data() + 35) >> 11) & 0x7FF, 301u);
    // 0x43 answers with the header alone.
    EXPECT_EQ(Ask(m, {0x43, 3, 0})->data.size(), 35u);
  }
  EXPECT_EQ(Ask(m, {0x40, 3, 0})->data, Bytes{0});
  EXPECT_EQ(Ask(m, {0x42, 3, 0})->data.size(), 1u);
}

TEST(SimMeter, SweepSampleCountFollowsTheSpectrumMode) {
  auto m = AstraMeter();
  struct Case {
    uint8_t resolution;
    int start, stop;
    size_t bytes;
  } cases[] = {
      {1, 950, 1825, 3 * 88},   // 175 points of 5 MHz: odd, padded with a zero sample
      {0, 1000, 1015, 3 * 15},  // 30 points of 0.5 MHz
      {3, 950, 2150, 3 * 50},   // 100 points of 12 MHz
      {0, 950, 2150, 3 * 341},  // 2400 points asked, 682 the most one answer carries
  };
  // Each case sets the resolution with 0x45, then sweeps start to stop with 0x44. 950 to 1825 MHz
  // at 5 MHz is 175 points, 88 groups; 1000 to 1015 at 0.5 MHz is 30 points, 15 groups. 950 to
  // 2150 at 12 MHz is 100 points; at 0.5 MHz it would be 2400 points, cut to 682, 341 groups.
  for (const Case& c : cases) {
    ASSERT_EQ(Ask(*m, {0x45, 0, 5, c.resolution})->data, Bytes{0});
    Bytes req{0x44, 0, 0, 0, 0};
    PutU16(&req[1], static_cast<uint16_t>(c.start));
    PutU16(&req[3], static_cast<uint16_t>(c.stop));
    auto r = Ask(*m, req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data.size(), c.bytes) << int(c.resolution);
  }
  EXPECT_EQ(Ask(*m, {0x45, 0, 5, 6})->data, Bytes{1});  // no such resolution
}

TEST(SimMeter, SweepShowsTransponderHumpsOfTheBoundSatellite) {
  auto m = AstraMeter();
  Tuning fe;
  fe.polarisation = 1;  // horizontal, low band
  // 11494 MHz with a 9750 MHz oscillator lands near 1744 MHz IF.
  const auto s = m->RenderSweep(1600, 2, 150, fe);
  // 1744 MHz maps to index (1744 - 1600) / 2 = 72.
  const auto at = [&](double f) { return s[static_cast<size_t>((f - 1600) / 2)]; };
  EXPECT_GT(at(1744), at(1660) + 80);  // at least 8 dB above the floor
  EXPECT_LT(at(1660), 450);
  fe.polarisation = 0;  // the other polarisation sees only a trace of it
  const auto v = m->RenderSweep(1600, 2, 150, fe);
  // Index 72 is the 1744 MHz hump; the other polarisation must sit at least 10 dB lower there.
  EXPECT_LT(v[72], s[72] - 100);
}

TEST(SimMeter, MeasurementVectorLocksOnATunedTransponder) {
  auto m = AstraMeter(kVariantVX30);  // 11494 MHz is a DVB-S2 carrier
  Tuning fe;
  fe.ifMHz = 11494 - 9750;
  fe.symbolRate = 22000;
  fe.polarisation = 1;
  const auto block = EncodeTuning(fe);
  Bytes set{0x50};
  set.insert(set.end(), block.begin(), block.end());
  // Setting the tuning with 0x50 answers four bytes, with the lock flag 0x02 in byte 2; 0x62 then
  // reads the same block back.
  auto st = Ask(*m, set);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->data.size(), 4u);
  EXPECT_TRUE(st->data[2] & 0x02);
  EXPECT_EQ(Ask(*m, {0x62})->data, Bytes(block.begin(), block.end()));

  auto v = Ask(*m, {0x65, 2, 255, 0});
  ASSERT_TRUE(v);
  ASSERT_EQ(v->data.size(), 57u + 2 * 255);
  EXPECT_TRUE(v->data[2] & 0x02);
  EXPECT_EQ(v->data[3], (2 << 5) | 1);  // 8PSK, the code rate of the transponder
  // Level in tenths at offset 0.
  const double level = GetI16(v->data.data()) / 10.0;
  EXPECT_GT(level, -70);
  EXPECT_LT(level, -25);
  // Bytes 19 and 18 of the answer, counted past its four-byte start.
  const int cn = v->data[4 + 15], mer = v->data[4 + 14];
  EXPECT_GT(cn, 60);
  EXPECT_NEAR(mer, cn, 15);
  // -32000 marks a noise margin with no figure, as the unlocked case below shows.
  EXPECT_NE(GetI16(v->data.data() + 4 + 10), -32000);
  // A 17-byte name at 21, the position in degrees at 38, and a letter at 40 that is 'E' here and
  // 'x' without lock.
  EXPECT_EQ(FixedText(v->data.data() + 21, 17), "Astra 1");
  EXPECT_EQ(v->data[21 + 17], 19);
  EXPECT_EQ(v->data[21 + 19], 'E');
  // Samples cluster around the eight 8PSK points: far from the centre.
  double meanRadius = 0;
  for (int i = 0; i < 255; ++i) {
    const double x = static_cast<int8_t>(v->data[57 + 2 * i]), y = static_cast<int8_t>(v->data[58 + 2 * i]);
    meanRadius += std::sqrt(x * x + y * y) / 255;
  }
  EXPECT_GT(meanRadius, 60);

  // Off the transponder: no lock, no figures, no position.
  fe.ifMHz += 40;
  const auto off = EncodeTuning(fe);
  set.assign(1, 0x50);
  set.insert(set.end(), off.begin(), off.end());
  Ask(*m, set);
  auto u = Ask(*m, {0x65, 2, 10, 0});
  ASSERT_TRUE(u);
  // Ten samples asked for: 57 + 20 bytes.
  EXPECT_EQ(u->data.size(), 57u + 20);
  EXPECT_FALSE(u->data[2] & 0x02);
  EXPECT_EQ(GetI16(u->data.data() + 4 + 10), -32000);
  EXPECT_EQ(u->data[21 + 19], 'x');
}

TEST(SimMeter, OnlyTheVx30LocksOnDvbS2Carriers) {
  struct Case {
    int variant;
    int freq, sr;  // 11494: 8PSK DVB-S2; 11836: QPSK DVB-S
    bool locks;
  } cases[] = {
      {kVariantVX40, 11836, 27500, true},  {kVariantVX40, 11494, 22000, false},
      {kVariantVX20, 11836, 27500, true},  {kVariantVX20, 11494, 22000, false},
      {kVariantVX21, 11836, 27500, true},  {kVariantVX21, 11494, 22000, false},
      {kVariantVX30, 11836, 27500, true},  {kVariantVX30, 11494, 22000, true},
  };
  for (const Case& c : cases) {
    auto m = AstraMeter(c.variant);
    Tuning fe;
    fe.ifMHz = c.freq - 9750;
    fe.symbolRate = c.sr;
    fe.polarisation = 1;
    const auto block = EncodeTuning(fe);
    Bytes set{0x50};
    set.insert(set.end(), block.begin(), block.end());
    const auto st = Ask(*m, set);
    ASSERT_TRUE(st);
    // The lock flag in the 0x50 status, the flag in the 0x65 vector and the presence of a noise
    // margin must all agree.
    EXPECT_EQ((st->data[2] & 0x02) != 0, c.locks) << c.variant << " at " << c.freq;
    const auto v = Ask(*m, {0x65, 2, 10, 0});
    ASSERT_TRUE(v);
    EXPECT_EQ((v->data[2] & 0x02) != 0, c.locks) << c.variant << " at " << c.freq;
    EXPECT_EQ(GetI16(v->data.data() + 4 + 10) != -32000, c.locks) << "noise margin, " << c.variant << " at " << c.freq;
  }
}

TEST(SimMeter, ChannelTableIsReadingThenEntriesOrEmpty) {
  auto m = AstraMeter(kVariantVX30);  // 11494 MHz is a DVB-S2 carrier
  // Two polls answer "reading" before the entries come.
  m->SetChannelTablePolls(2);
  SimChannel e;
  e.name = "Das Erste HD";
  m->SetChannelTable(11494, 1, {EncodeChannel(e), EncodeChannel(e)});
  // {4} answers a poll with no reading started, and later a reading that found nothing.
  EXPECT_EQ(Ask(*m, {0x68, 2})->data, Bytes{4});  // nothing started
  Tuning fe;
  fe.ifMHz = 11494 - 9750;
  fe.symbolRate = 22000;
  fe.polarisation = 1;
  m->SetDecoderParams(fe);
  // 0x68 with 1 starts a reading; the next two polls give {2} and the third gives the entries.
  EXPECT_EQ(Ask(*m, {0x68, 1})->data.size(), 1u);
  EXPECT_EQ(Ask(*m, {0x68, 2})->data, Bytes{2});
  EXPECT_EQ(Ask(*m, {0x68, 2})->data, Bytes{2});
  auto t = Ask(*m, {0x68, 2});
  ASSERT_TRUE(t);
  // One leading byte, then 45 bytes per entry, with a 32-byte name first.
  ASSERT_EQ(t->data.size(), 1u + 45 * 2);
  EXPECT_EQ(t->data[0], 2);
  EXPECT_EQ(FixedText(t->data.data() + 1, 32), "Das Erste HD");

  // Tuned to nothing: the reading ends empty.
  fe.ifMHz = 1000;
  m->SetDecoderParams(fe);
  Ask(*m, {0x68, 1});
  Ask(*m, {0x68, 2});
  Ask(*m, {0x68, 2});
  // Three polls: two {2}, then the empty end.
  EXPECT_EQ(Ask(*m, {0x68, 2})->data, Bytes{4});
}

TEST(SimMeter, CompassRegistersFollowTheHeading) {
  SimMeter m(kVariantVX40);
  // Mode 2 writes 8 to register 0 and mode 3 reads it back; the second byte of each answer stays
  // 0.
  EXPECT_EQ(Ask(m, {0x95, 2, 0, 8})->data, (Bytes{8, 0}));
  EXPECT_EQ(Ask(m, {0x95, 3, 0, 0})->data, (Bytes{8, 0}));
  for (double heading : {30.0, 120.0, 250.0}) {
    m.SetCompassMotion(heading, 0);
    int16_t axis[2];
    for (int a = 0; a < 2; ++a) {
      // Each axis is a signed 16-bit value spread over two registers, high byte first: registers 3
      // and 4, then 5 and 6.
      const auto hi = Ask(m, {0x95, 3, static_cast<uint8_t>(3 + 2 * a), 0});
      const auto lo = Ask(m, {0x95, 3, static_cast<uint8_t>(4 + 2 * a), 0});
      ASSERT_TRUE(hi && lo);
      EXPECT_EQ(hi->data[1], 0);
      axis[a] = static_cast<int16_t>((hi->data[0] << 8) | lo->data[0]);
    }
    // The compass window's formula, centred on the sensor's offset.
    const double nx = (axis[0] - 120) / 400.0, ny = (axis[1] + 80) / 400.0;
    double h = std::atan(-nx / ny) * 180 / 3.14159265 + 90 + (ny > 0 ? 180 : 0);
    EXPECT_NEAR(h, heading, 2.0);
  }
}

TEST(SimMeter, UnknownCommandsAndMalformedReadsAreUnanswered) {
  SimMeter m(kVariantVX40);
  EXPECT_FALSE(Ask(m, {0x77}));
  EXPECT_FALSE(Ask(m, {0x07, 1}));
  EXPECT_FALSE(Ask(m, {0x65, 2}));
  // Unanswered requests still enter the log, unlike frames refused for their address or check
  // byte.
  EXPECT_EQ(m.RequestLog(), (std::vector<uint8_t>{0x77, 0x07, 0x65}));
}

}  // namespace
}  // namespace dravion::sim
