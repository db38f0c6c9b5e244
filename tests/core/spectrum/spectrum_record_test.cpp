#include <gtest/gtest.h>
#include <cmath>

#include "spectrum/spectrum_record.h"

using namespace dravion;

namespace {

// A 39-byte spectrum header written out by hand.
const Bytes kRecordBytes = {
    0x05, 0x00, 0x00, 0x00,                                                                    // slot 5
    'A', 's', 't', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                               // name
    0xF4, 0x01,                                                                                // span 500
    0xB0, 0x04,                                                                                // centre 1200
    0x7B, 0x00,                                                                                // 123 kHz
    0x2A, 0x52,                                                                                // time word
    0x41, 0x7E,                                                                                // date word
    0x16, 0x26,                                                                                // LO 9750
    0x34, 0x12,                                                                                // spare33
    0xA6,                                                                                      // flags
    0x77,                                                                                      // spare36
    0x64, 0x00};                                                                               // 100 points

// A 35-byte reply head of the meter for the same spectrum.
Bytes ReplyHead(uint16_t points, uint8_t flagsByte = 0x06) {
  Bytes r(35, 0);
  const char* name = "Meter12";
  std::memcpy(r.data(), name, 7);
  PutU16(r.data() + 17, 36);
  PutU16(r.data() + 19, 1500);
  PutU16(r.data() + 21, 250);
  PutU16(r.data() + 23, 0x1111);
  PutU16(r.data() + 25, 0x0191);
  PutU16(r.data() + 27, 5150);
  r[29] = 0xEE;
  r[30] = 0xEE;
  r[31] = flagsByte;
  r[32] = 0xEE;
  PutU16(r.data() + 33, points);
  return r;
}

}  // namespace

TEST(SpectrumRecord, RoundTripsHandWrittenBytes) {
  ASSERT_EQ(kRecordBytes.size(), kSpectrumRecordSize);
  SpectrumRecord r = SpectrumRecord::FromBytes(kRecordBytes.data());
  EXPECT_EQ(r.slot, 5u);
  EXPECT_EQ(r.Name(), "Astra");
  EXPECT_EQ(r.spanMHz, 500);
  EXPECT_EQ(r.centreMHz, 1200);
  EXPECT_EQ(r.centreKHz, 123);
  EXPECT_EQ(r.loMHz, 9750);
  EXPECT_EQ(r.spare33, 0x1234);
  EXPECT_EQ(r.spare36, 0x77);
  EXPECT_EQ(r.pointCount, 100);
  EXPECT_EQ(r.Polarisation(), 2);
  EXPECT_EQ(r.Attenuator(), 1);
  // 0x522A: hour 10, minute 17, day 10; 0x7E41: month 1, year 2020.
  EXPECT_EQ(r.Hour(), 10);
  EXPECT_EQ(r.Minute(), 17);
  EXPECT_EQ(r.Day(), 10);
  EXPECT_EQ(r.Month(), 1);
  EXPECT_EQ(r.Year(), 2020);
  EXPECT_EQ(r.ToBytes(), kRecordBytes);

  r.SetAttenuator(3);
  r.SetPolarisation(1);
  EXPECT_EQ(r.flags, 0xAD);  // bits 4-7 untouched
}

TEST(SpectrumRecord, FrequencyArithmeticAndRfExtent) {
  struct Case {
    uint16_t lo;
    double low, high;
  };
  const Case cases[] = {{5150, 3700, 4200}, {9750, 10700, 11200}, {0, 950, 1450}, {8000, 6550, 7050}, {8001, 8951, 9451}};
  for (const auto& c : cases) {
    SpectrumRecord r;
    r.loMHz = c.lo;
    r.centreMHz = 1200;
    r.centreKHz = 0;
    r.spanMHz = 500;
    RfExtent e = SpectrumRfExtent(r);
    EXPECT_DOUBLE_EQ(e.low, c.low) << "LO " << c.lo;
    EXPECT_DOUBLE_EQ(e.high, c.high) << "LO " << c.lo;
  }
  SpectrumRecord r;
  r.centreMHz = 1000;
  r.centreKHz = 500;
  r.spanMHz = 100;
  EXPECT_DOUBLE_EQ(IfCentre(r), 1000.5);
  EXPECT_DOUBLE_EQ(IfStart(r), 950.5);
  EXPECT_DOUBLE_EQ(IfEnd(r), 1050.5);
  r.pointCount = 4;
  EXPECT_DOUBLE_EQ(PointIf(r, 2), 1000.5);
  r.pointCount = 0;  // no division by zero
  EXPECT_DOUBLE_EQ(PointIf(r, 2), 950.5);
}

TEST(PackedSamples, TripleHoldsTwoElevenBitSamples) {
  const uint8_t triple[3] = {0x01, 0x08, 0x00};
  auto s = UnpackSamples(triple, 3, 2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 1);

  const uint8_t top[3] = {0xFF, 0xFF, 0x3F};
  s = UnpackSamples(top, 3, 2);
  EXPECT_EQ(s[0], 2047);
  EXPECT_EQ(s[1], 2047);

  const std::vector<uint16_t> values = {0, 2047, 563, 1024, 7};
  Bytes packed = PackSamples(values.data(), values.size());
  ASSERT_EQ(packed.size(), 9u);  // odd count: the last group is whole
  EXPECT_EQ(UnpackSamples(packed.data(), packed.size(), values.size()), values);
  // Fewer bytes than groups needed: only whole groups are read.
  EXPECT_EQ(UnpackSamples(packed.data(), 4, 5).size(), 2u);
}

TEST(SpectrumReply, HeaderDecoding) {
  SpectrumRecord r = SpectrumRecord::FromBytes(kRecordBytes.data());
  const uint8_t one = 0;
  ASSERT_TRUE(DecodeSpectrumHeader(&one, 1, 7, r));
  EXPECT_EQ(r.slot, kSpectrumEmptySlot);
  EXPECT_EQ(r.ToBytes()[0], 0xFF);
  EXPECT_EQ(r.ToBytes()[1], 0xFF);
  EXPECT_EQ(r.ToBytes()[2], 0x00);

  r = SpectrumRecord::FromBytes(kRecordBytes.data());
  Bytes head = ReplyHead(100, 0xFB);
  ASSERT_TRUE(DecodeSpectrumHeader(head.data(), head.size(), 42, r));
  EXPECT_EQ(r.slot, 42u);
  EXPECT_EQ(r.Name(), "Meter12");
  EXPECT_EQ(r.spanMHz, 36);
  EXPECT_EQ(r.centreMHz, 1500);
  EXPECT_EQ(r.centreKHz, 250);
  EXPECT_EQ(r.timeWord, 0x1111);
  EXPECT_EQ(r.dateWord, 0x0191);
  EXPECT_EQ(r.loMHz, 5150);
  EXPECT_EQ(r.flags, 0xAB);       // low nibble from the reply, high nibble kept (0xA6)
  EXPECT_EQ(r.spare33, 0x1234);   // not filled from the meter
  EXPECT_EQ(r.spare36, 0x77);
  EXPECT_EQ(r.pointCount, 100);

  SpectrumRecord untouched;
  EXPECT_FALSE(DecodeSpectrumHeader(head.data(), 34, 1, untouched));
  EXPECT_FALSE(DecodeSpectrumHeader(head.data(), 36, 1, untouched));
}

TEST(SpectrumReply, RecordLengthRule) {
  struct Case {
    size_t len, k;
    bool ok;
  };
  const Case cases[] = {{35 + 150, 100, true}, {35 + 151, 100, false}, {35 + 149, 100, false}, {35, 0, true},
                        {35 + 12, 7, true},    {35 + 10, 7, false},    {35 + 11, 7, false},   {35 + 3600, 2400, true}};
  for (const auto& c : cases) EXPECT_EQ(SpectrumRecordReplyLengthOk(c.len, c.k), c.ok) << c.len << " " << c.k;

  std::vector<uint16_t> values(100);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 20);
  Bytes reply = ReplyHead(100);
  Bytes packed = PackSamples(values.data(), values.size());
  reply.insert(reply.end(), packed.begin(), packed.end());
  ASSERT_EQ(reply.size(), 35u + 150u);

  SpectrumRecord r;
  std::vector<uint16_t> samples;
  ASSERT_TRUE(DecodeSpectrumRecord(reply.data(), reply.size(), 3, r, samples));
  EXPECT_EQ(r.slot, 3u);
  EXPECT_EQ(samples, values);

  reply.push_back(0);
  EXPECT_FALSE(DecodeSpectrumRecord(reply.data(), reply.size(), 3, r, samples));
  EXPECT_FALSE(DecodeSpectrumRecord(reply.data(), 20, 3, r, samples));

  // An odd point count with its last sample in a whole group.
  Bytes odd = ReplyHead(7);
  Bytes packedOdd = PackSamples(values.data(), 7);
  odd.insert(odd.end(), packedOdd.begin(), packedOdd.end());
  ASSERT_TRUE(DecodeSpectrumRecord(odd.data(), odd.size(), 0, r, samples));
  EXPECT_EQ(samples, std::vector<uint16_t>(values.begin(), values.begin() + 7));

  const uint8_t empty = 0;
  ASSERT_TRUE(DecodeSpectrumRecord(&empty, 1, 9, r, samples));
  EXPECT_EQ(r.slot, kSpectrumEmptySlot);
}

// One rule places a point at its frequency (the plot, the marker read-out, the CSV table),
// and the read-out finds the point back from a frequency: RF through each kind of LO, the
// IF axis, points at the ends, half a spacing beyond them, and no points at all.
TEST(SpectrumRecord, PointFrequencyAndNearestPoint) {
  struct Case {
    const char* what;
    uint16_t lo, centreMHz, span, points;
    bool rf;
    double mhz;      // a frequency on the axis shown
    int last, index;  // the last point there is, the point found (-1 none)
  };
  const Case cases[] = {
      {"no LO: first point", 0, 1200, 500, 100, true, 950, 99, 0},
      {"no LO: last point, 5 MHz apart", 0, 1200, 500, 100, true, 1445, 99, 99},
      {"nearest, not truncated", 0, 1200, 500, 100, true, 1002.6, 99, 11},
      {"half-MHz spacing", 0, 1200, 500, 1000, true, 1000.5, 999, 101},
      {"within half a spacing before the start", 0, 1200, 500, 100, true, 947.6, 99, 0},
      {"beyond half a spacing before the start", 0, 1200, 500, 100, true, 940, 99, -1},
      {"beyond the last point", 0, 1200, 500, 100, true, 1900, 99, -1},
      {"the extra point of a live sweep", 0, 1200, 500, 100, true, 1450, 100, 100},
      {"LO above 8000: 100 points over 500 MHz", 10600, 1155, 500, 100, true, 11870, 99, 73},
      {"LO above 8000 on the IF axis", 10600, 1155, 500, 100, false, 1270, 99, 73},
      {"inverted band: point 0 at the high end", 5150, 1200, 500, 100, true, 4200, 99, 0},
      {"inverted band: near the low end", 5150, 1200, 500, 100, true, 3706, 99, 99},
      {"no points", 0, 1200, 500, 0, true, 1000, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpectrumRecord r;
    r.loMHz = c.lo;
    r.centreMHz = c.centreMHz;
    r.spanMHz = c.span;
    r.pointCount = c.points;
    EXPECT_EQ(NearestPoint(r, c.mhz, c.rf, c.last), c.index);
    if (c.index < 0) continue;
    // The point found lies within half a spacing of the frequency asked for.
    const double spacing = double(c.span) / c.points;
    EXPECT_LE(std::abs(PointFrequency(r, c.index, c.rf) - c.mhz), spacing / 2 + 1e-9);
  }
  // Exactly on the grid: 11870 MHz is point 73 of the LO 10600 case, and point 73 lies there.
  SpectrumRecord r;
  r.loMHz = 10600;
  r.centreMHz = 1155;
  r.spanMHz = 500;
  r.pointCount = 100;
  EXPECT_DOUBLE_EQ(PointFrequency(r, 73, true), 11870.0);
  EXPECT_DOUBLE_EQ(PointFrequency(r, 73, false), 1270.0);
}
