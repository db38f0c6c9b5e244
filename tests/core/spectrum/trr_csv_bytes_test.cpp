// The .trr file and the CSV export checked against byte images and texts written out by
// hand, field by field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/files.h"
#include "spectrum/csv_export.h"
#include "spectrum/trr_file.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

void Put(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b[at++] = v;
}

// A .trr image: header, two transponder records, one spectrum of three points.
Bytes HandWrittenTrr() {
  Bytes b(339 + 2 * 10 + 39 + 3 * 2, 0);
  Put(b, 0, {'T', 'R', 'R', 'Q', 'U', 'A', 'R', 'E', 'N', 0x01, 0x01, 0x00});
  Put(b, 12, {0xCE, 0xE1, 0xE7, 0xEE, 0xF0});                     // title "Обзор"
  Put(b, 268, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});  // min 1.0
  Put(b, 276, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40});  // max 2.0
  Put(b, 284, {0x01, 0x00, 0x00, 0x00});                          // one spectrum
  Put(b, 288, {0x02, 0x00, 0x00, 0x00});                          // two transponders
  Put(b, 292, {0x1E, 0x00, 0x0E, 0x00, 0x02, 0x00, 0x03, 0x00, 0xD9, 0x07});  // 14:30 2.3.2009
  for (size_t i = 302; i < 339; ++i) b[i] = static_cast<uint8_t>(0xA0 + (i - 302));  // reserved
  // Transponders: spare0, freq, pol, fecMod, symbol rate, owner, spare9.
  Put(b, 339, {0x07, 0xF8, 0x2A, 0x01, 0x42, 0x6C, 0x6B, 0x03, 0x00, 0x09});
  Put(b, 349, {0x00, 0xD5, 0x2F, 0x00, 0x05, 0x30, 0x75, 0x00, 0x00, 0x00});
  // Spectrum: slot 0xFFFF, "spc", span 500, centre 1200.250, time, date, LO 9750,
  // spare33 0xBEEF, flags 0xF1 (automatic attenuator), spare36 0x5A, three points.
  const size_t s = 359;
  Put(b, s, {0xFF, 0xFF, 0x00, 0x00, 's', 'p', 'c'});
  Put(b, s + 21, {0xF4, 0x01, 0xB0, 0x04, 0xFA, 0x00, 0xCE, 0x13, 0x93, 0x7D, 0x16, 0x26, 0xEF, 0xBE, 0xF1, 0x5A,
                  0x03, 0x00});
  Put(b, s + 39, {0x33, 0x02, 0x00, 0x00, 0xFF, 0x07});
  return b;
}

void PutDouble(Bytes& b, size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

TEST(TrrBytes, HandWrittenFileReadsFieldByField) {
  SpectrumSet set;
  const TrrLoadResult r = ParseTrr(HandWrittenTrr(), set);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(set.header.Title(), "Обзор");
  EXPECT_EQ(set.header.spectrumCount, 1);
  EXPECT_EQ(set.header.markCount, 2);
  EXPECT_EQ(set.header.stampMinute, 30);
  EXPECT_EQ(set.header.stampHour, 14);
  EXPECT_EQ(set.header.stampDay, 2);
  EXPECT_EQ(set.header.stampMonth, 3);
  EXPECT_EQ(set.header.stampYear, 2009);
  EXPECT_EQ(set.header.reserved[0], 0xA0);
  EXPECT_EQ(set.header.reserved[36], 0xA0 + 36);
  // The range is recomputed from the spectrum: RF = LO + IF.
  EXPECT_DOUBLE_EQ(set.header.minFreqMHz, 10700.25);
  EXPECT_DOUBLE_EQ(set.header.maxFreqMHz, 11200.25);

  ASSERT_EQ(set.marks.size(), 2u);
  const TransponderRecord& t = set.marks[0].record;
  EXPECT_EQ(t.spare0, 0x07);
  EXPECT_EQ(t.freqMHz, 11000);
  EXPECT_EQ(t.polarisation, 1);
  EXPECT_EQ(t.fecMod, 0x42);
  EXPECT_EQ(t.symbolRate, 27500);
  EXPECT_EQ(t.owner, 3);
  EXPECT_EQ(t.spare9, 0x09);
  EXPECT_TRUE(set.marks[0].shown);
  EXPECT_EQ(set.marks[1].record.freqMHz, 12245);
  EXPECT_EQ(set.marks[1].record.symbolRate, 30000);

  ASSERT_EQ(set.spectra.size(), 1u);
  const SpectrumRecord& sp = set.spectra[0].record;
  EXPECT_EQ(sp.slot, 0xFFFFu);
  EXPECT_EQ(sp.Name(), "spc");
  EXPECT_EQ(sp.spanMHz, 500);
  EXPECT_EQ(sp.centreMHz, 1200);
  EXPECT_EQ(sp.centreKHz, 250);
  EXPECT_EQ(sp.Hour(), 14);
  EXPECT_EQ(sp.Minute(), 30);
  EXPECT_EQ(sp.Day(), 2);
  EXPECT_EQ(sp.Month(), 3);
  EXPECT_EQ(sp.Year(), 2009);
  EXPECT_EQ(sp.loMHz, 9750);
  EXPECT_EQ(sp.spare33, 0xBEEF);
  EXPECT_EQ(sp.flags, 0xF5);  // automatic attenuator reads as 0 dB; bits 4-7 kept
  EXPECT_EQ(sp.spare36, 0x5A);
  EXPECT_EQ(sp.pointCount, 3);
  EXPECT_EQ(set.spectra[0].samples, (std::vector<uint16_t>{563, 0, 2047}));
}

TEST(TrrBytes, EncodedFileEqualsTheHandWrittenBytes) {
  SpectrumSet set;
  ASSERT_TRUE(ParseTrr(HandWrittenTrr(), set).ok);
  // What loading changed by rule: the range and the attenuator bits.
  Bytes want = HandWrittenTrr();
  PutDouble(want, 268, 10700.25);
  PutDouble(want, 276, 11200.25);
  want[359 + 35] = 0xF5;
  EXPECT_EQ(EncodeTrr(set), want);
}

TEST(TrrBytes, SaveWritesMagicAndTheLiveAttenuator) {
  const fs::path dir = fs::temp_directory_path() / ("dravion_review_trr_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "s.trr").string();
  SpectrumSet set;
  ASSERT_TRUE(ParseTrr(HandWrittenTrr(), set).ok);
  set.header.magic.fill(0);  // whatever the header held, the file gets the magic
  ASSERT_TRUE(SaveTrr(path, set, 2));
  Bytes want = HandWrittenTrr();
  PutDouble(want, 268, 10700.25);
  PutDouble(want, 276, 11200.25);
  want[359 + 35] = 0xF9;  // attenuator code 2 in bits 2-3
  auto got = ReadWholeFile(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
  fs::remove_all(dir);
}

TEST(CsvBytes, WholeTableText) {
  SpectrumSet set;
  SpectrumEntry a;
  a.record.SetName("spc");
  a.record.loMHz = 9750;
  a.record.centreMHz = 1200;
  a.record.centreKHz = 250;
  a.record.spanMHz = 5;  // an odd span: the IF start is half of it (2.5) below the centre
  a.record.SetPolarisation(1);
  a.record.pointCount = 3;
  a.samples = {563, 0, 2047};
  SpectrumEntry b;
  b.record.SetName("Спектр 2");
  b.record.loMHz = 5150;  // inverted band
  b.record.centreMHz = 1200;
  b.record.spanMHz = 500;
  b.record.pointCount = 2;
  b.samples = {100, 250};
  set.spectra = {a, b};

  const std::string want =
      "№;Имя;Центр. частота;Гет;Поляриз;Полоса\r\n"
      "1;spc;10950,250;9750;H;5\r\n"
      "2;Спектр 2;3950,000;5150;V;500\r\n"
      "\r\n"
      // Points 5 / 3 MHz apart from 10947.750; the inverted band's two points 250 MHz
      // apart, its last point first.
      "10947,750;56,3;3950,000;25,0;\r\n"
      "10949,417;0,0;4200,000;10,0;\r\n"
      "10951,083;204,7;;;\r\n";
  EXPECT_EQ(SpectrumCsvText(set, false), want);

  const fs::path dir = fs::temp_directory_path() / ("dravion_review_csv_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "t.csv").string();
  ASSERT_TRUE(ExportSpectrumCsv(path, set, false));
  auto data = ReadWholeFile(path);
  ASSERT_TRUE(data);
  const std::string bytes(data->begin(), data->end());
  // "№" is 0xB9 in cp1251; "Спектр" is D1 EF E5 EA F2 F0.
  EXPECT_EQ(bytes.substr(0, 2), "\xB9;");
  EXPECT_NE(bytes.find("2;\xD1\xEF\xE5\xEA\xF2\xF0 2;3950,000"), std::string::npos);
  fs::remove_all(dir);
}

TEST(CsvBytes, RowFrequencyIsThePointsOwnFrequency) {
  // Line 831 of an inverted band carries sample 2400 - 831 = 1569, at RF
  // 5150 - (1168.030 - 5 + 1569 × 10 / 2401) = 3980.435223...
  SpectrumRecord r;
  r.loMHz = 5150;
  r.centreMHz = 1168;
  r.centreKHz = 30;
  r.spanMHz = 10;
  r.pointCount = 2401;
  const CsvPoint point = SpectrumCsvPoint(r, 831);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3.3f", point.freqMHz);
  EXPECT_STREQ(buf, "3980.435");
  EXPECT_EQ(point.sample, 2400 - 831);

  SpectrumSet set;
  SpectrumEntry e;
  e.record = r;
  e.samples.assign(2401, 500);
  set.spectra = {e};
  const std::string text = SpectrumCsvText(set, false);
  EXPECT_NE(text.find("\r\n3980,435;50,0;\r\n"), std::string::npos);
}
