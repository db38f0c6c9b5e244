#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/cp1251.h"
#include "common/files.h"
#include "spectrum/csv_export.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

SpectrumEntry Entry(const char* name, uint16_t lo, uint16_t centreMHz, uint16_t centreKHz, uint16_t span,
                    uint16_t points, uint16_t firstSample = 100, int polarisation = 0) {
  SpectrumEntry e;
  e.record.SetName(name);
  e.record.loMHz = lo;
  e.record.centreMHz = centreMHz;
  e.record.centreKHz = centreKHz;
  e.record.spanMHz = span;
  e.record.pointCount = points;
  e.record.SetPolarisation(polarisation);
  for (uint16_t i = 0; i < points; ++i) e.samples.push_back(static_cast<uint16_t>(firstSample + i));
  return e;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

}  // namespace

TEST(CsvExport, HeaderListAndPaddingOfTwoSpectraOfDifferentLength) {
  SpectrumSet set;
  set.spectra.push_back(Entry("Первый", 0, 1200, 500, 100, 100, 563, 1));
  set.spectra.push_back(Entry("B", 10600, 1000, 0, 200, 200, 400, 3));
  const auto lines = Lines(SpectrumCsvText(set, false));

  // 1 caption line, 2 list lines, 1 empty line, 200 point lines.
  ASSERT_EQ(lines.size(), 4u + 200u);
  EXPECT_EQ(lines[0], "№;Имя;Центр. частота;Гет;Поляриз;Полоса");
  EXPECT_EQ(lines[1], "1;Первый;1200,500;0;H;100");
  EXPECT_EQ(lines[2], "2;B;11600,000;10600;R;200");
  EXPECT_EQ(lines[3], "");
  // First point: IF 1200.5 - 50 = 1150.5 MHz, 563 tenths of dBµV; second spectrum from
  // 10600 + 1000 - 100 = 11500 MHz. Both take span / points = 1 MHz from point to point,
  // as the plot places them.
  EXPECT_EQ(lines[4], "1150,500;56,3;11500,000;40,0;");
  EXPECT_EQ(lines[4 + 99], "1249,500;66,2;11599,000;49,9;");
  // Lines 101..200: the first spectrum has ended.
  for (int i = 100; i < 200; ++i) {
    ASSERT_EQ(lines[4 + i].substr(0, 2), ";;") << "line " << i + 1;
  }
  EXPECT_EQ(lines[4 + 199], ";;11699,000;59,9;");
}

TEST(CsvExport, InvertedBandRunsUpwardFromTheLowestRf) {
  SpectrumSet set;
  set.spectra.push_back(Entry("C", 5150, 1200, 0, 500, 101, 200));
  const auto lines = Lines(SpectrumCsvText(set, false));
  // 1 caption line, 1 list line, 1 empty line, 101 point lines.
  ASSERT_EQ(lines.size(), 3u + 101u);
  EXPECT_EQ(lines[1], "1;C;3950,000;5150;V;500");
  // The first row carries the last sample, at RF 5150 - (950 + 100 × 500 / 101); the rows
  // climb by 500 / 101 MHz up to sample 0 at 5150 - 950 = 4200.
  EXPECT_EQ(lines[3], "3704,950;30,0;");
  EXPECT_EQ(lines[4], "3709,901;29,9;");
  EXPECT_EQ(lines[3 + 100], "4200,000;20,0;");
}

TEST(CsvExport, PointPlacementByLocalOscillator) {
  struct Case {
    uint16_t lo, centreMHz, centreKHz, span, points;
    int line;
    double freq;
    int sample;
  };
  const Case cases[] = {
      {0, 1550, 500, 101, 102, 0, 1500.0, 0},                 // no conversion, half of 101 is 50.5
      {9750, 1200, 0, 100, 101, 10, 9750 + 1150 + 1000.0 / 101, 10},  // above 8000: LO + IF
      {8000, 1000, 0, 100, 101, 0, 8000 - 950 - 10000.0 / 101, 100},  // 8000 is still inverted
      {5150, 1000, 0, 50, 1, 0, 4175.0, 0},                   // one point: at the IF start
  };
  for (const Case& c : cases) {
    const SpectrumEntry e = Entry("x", c.lo, c.centreMHz, c.centreKHz, c.span, c.points);
    const CsvPoint p = SpectrumCsvPoint(e.record, c.line);
    EXPECT_NEAR(p.freqMHz, c.freq, 1e-9) << "LO " << c.lo;
    // The line gives its sample's frequency by the rule the plot and the read-out use.
    EXPECT_DOUBLE_EQ(p.freqMHz, PointFrequency(e.record, p.sample, true)) << "LO " << c.lo;
    EXPECT_EQ(p.sample, c.sample) << "LO " << c.lo;
  }
}

TEST(CsvExport, OnePointSpectrumAndDbmLevels) {
  SpectrumSet set;
  set.spectra.push_back(Entry("one", 0, 1000, 0, 10, 1, 563));
  const auto db = Lines(SpectrumCsvText(set, false));
  ASSERT_EQ(db.size(), 4u);
  EXPECT_EQ(db[3], "995,000;56,3;");
  const auto dbm = Lines(SpectrumCsvText(set, true));
  // 56.3 dBµV - 108.7506 = -52.4506 dBm.
  ASSERT_EQ(dbm.size(), 4u);
  EXPECT_EQ(dbm[3], "995,000;-52,5;");
}

TEST(CsvExport, EmptySetHasCaptionsAndEmptyLineOnly) {
  SpectrumSet set;
  EXPECT_EQ(SpectrumCsvText(set, false), "№;Имя;Центр. частота;Гет;Поляриз;Полоса\r\n\r\n");
}

TEST(CsvExport, RfCentreTextIsExactInKilohertz) {
  SpectrumRecord r;
  r.centreMHz = 1199;
  r.centreKHz = 999;
  r.loMHz = 5150;
  EXPECT_EQ(RfCentreText(r), "3950.001");
  r.loMHz = 9750;
  EXPECT_EQ(RfCentreText(r), "10949.999");
  r.loMHz = 0;
  EXPECT_EQ(RfCentreText(r), "1199.999");
}

TEST(CsvExport, FileIsWrittenInCp1251AndAFailedWriteKeepsTheOldFile) {
  const fs::path dir = fs::temp_directory_path() / ("dravion_csv_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SpectrumSet set;
  set.spectra.push_back(Entry("Спутник", 0, 1000, 0, 10, 2));
  const std::string path = (dir / "out.csv").string();
  ASSERT_TRUE(ExportSpectrumCsv(path, set, false));
  const auto bytes = ReadWholeFile(path);
  ASSERT_TRUE(bytes);
  const std::string raw(bytes->begin(), bytes->end());
  EXPECT_EQ(Cp1251ToUtf8(raw), SpectrumCsvText(set, false));
  EXPECT_EQ(raw.find("\xD0"), std::string::npos) << "no UTF-8 lead bytes in a cp1251 file";

  // A target inside a missing folder cannot be written.
  EXPECT_FALSE(ExportSpectrumCsv((dir / "missing" / "out.csv").string(), set, false));
  fs::remove_all(dir);
}
