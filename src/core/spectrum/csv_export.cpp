/*
 * Builds the spectra-list texts and the semicolon-separated table of a spectrum set.
 * SpectrumCsvText joins the captions, then the row texts from SpectraListRowTexts (whose RF centre
 * comes from RfCentreText), then one point line per index whose sample and frequency come from
 * SpectrumCsvPoint. ExportSpectrumCsv converts that text to cp1251 and hands it to
 * SaveFileAtomically.
 */
#include "spectrum/csv_export.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/cp1251.h"
#include "common/files.h"
#include "common/tables.h"
#include "localize/catalogue.h"

namespace dravion {

namespace {

// snprintf truncates anything longer than 63 characters to fit the buffer.
std::string Format(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Every '.' in the line becomes ',', including any inside a spectrum name.
void CommasForPoints(std::string& line) { std::replace(line.begin(), line.end(), '.', ','); }

std::string Join(const std::string* begin, const std::string* end) {
  std::string out;
  for (const std::string* p = begin; p != end; ++p) {
    if (p != begin) out += ';';
    out += *p;
  }
  return out;
}

}  // namespace

std::array<std::string, 7> SpectraListCaptions() {
  std::array<std::string, 7> captions = {" ", "№", "Имя", "Центр. частота", "Гет", "Поляриз", "Полоса"};
  std::vector<std::string> translated(captions.begin(), captions.end());
  // When CopyArray returns false, the built-in captions are returned unchanged.
  if (Catalogue().CopyArray("SPTR1", translated, captions.size())) {
    std::copy(translated.begin(), translated.end(), captions.begin());
  }
  return captions;
}

std::string RfCentreText(const SpectrumRecord& r) {
  // The sums are done in whole kHz: a centre of 1550 MHz 500 kHz gives ifKHz 1550500.
  const long long ifKHz = static_cast<long long>(r.centreMHz) * 1000 + r.centreKHz;
  const long long loKHz = static_cast<long long>(r.loMHz) * 1000;
  long long rfKHz = ifKHz;
  // An LO above 8000 MHz adds the IF: LO 9750 with IF 1200.000 gives 10950000 kHz, "10950.000". An
  // LO of 1..8000 subtracts the IF: LO 5150 with IF 1000.250 gives 4149750, "4149.750". An LO of 0
  // leaves the IF as the result.
  if (r.loMHz > 8000) {
    rfKHz = loKHz + ifKHz;
  } else if (r.loMHz > 0) {
    rfKHz = loKHz - ifKHz;
  }
  // The sign is printed apart from the magnitude because / and % on a negative value would spread
  // the minus over both parts; -1500 kHz prints "-1.500".
  const bool negative = rfKHz < 0;
  const long long magnitude = negative ? -rfKHz : rfKHz;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", negative ? "-" : "", magnitude / 1000, magnitude % 1000);
  return buf;
}

std::array<std::string, 6> SpectraListRowTexts(const SpectrumRecord& r, int row) {
  return {std::to_string(row + 1), r.Name(), RfCentreText(r), std::to_string(r.loMHz),
          std::string(1, kPolarisationLetters[static_cast<size_t>(r.Polarisation())]), std::to_string(r.spanMHz)};
}

CsvPoint SpectrumCsvPoint(const SpectrumRecord& r, int line) {
  const int p = r.pointCount;
  const bool inverted = r.loMHz > 0 && r.loMHz <= 8000;
  // The lines run upward in RF: an inverted band starts from its last point. Each line
  // gives its point's frequency by the same rule as the plot and the marker read-out.
  CsvPoint point;
  point.sample = inverted && p > 0 ? p - 1 - line : line;
  point.freqMHz = PointFrequency(r, point.sample, true);
  return point;
}

std::string SpectrumCsvText(const SpectrumSet& set, bool dbm, const std::array<std::string, 7>& captions) {
  static const std::string kEnd = "\r\n";
  // Starting at the second caption drops the swatch column, so the header has as many fields as
  // each row.
  std::string out = Join(captions.data() + 1, captions.data() + captions.size()) + kEnd;

  for (size_t i = 0; i < set.spectra.size(); ++i) {
    const auto texts = SpectraListRowTexts(set.spectra[i].record, static_cast<int>(i));
    std::string line = Join(texts.data(), texts.data() + texts.size());
    CommasForPoints(line);
    out += line + kEnd;
  }
  // An empty line separates the spectra list from the point block.
  out += kEnd;

  int longest = 0;
  // The largest point count sets how many point lines are written.
  for (const SpectrumEntry& e : set.spectra) longest = std::max<int>(longest, e.record.pointCount);
  for (int i = 0; i < longest; ++i) {
    std::string line;
    for (const SpectrumEntry& e : set.spectra) {
      const int p = e.record.pointCount;
      const CsvPoint point = SpectrumCsvPoint(e.record, i);
      // A spectrum whose sample buffer is shorter than its point count has no level there.
      if (i >= p || point.sample < 0 || static_cast<size_t>(point.sample) >= e.samples.size()) {
        // The two empty fields keep the columns of the later spectra aligned.
        line += ";;";
        continue;
      }
      // Samples are stored in tenths of a dB: a stored 725 becomes 72.5 dBµV.
      double level = e.samples[static_cast<size_t>(point.sample)] * 0.1;
      if (dbm) level = DbuvToDbm(level);
      // Each pair ends with ';', so every point line ends with a trailing separator.
      line += Format("%3.3f", point.freqMHz) + ";" + Format("%2.1f", level) + ";";
    }
    CommasForPoints(line);
    out += line + kEnd;
  }
  return out;
}

bool ExportSpectrumCsv(const std::string& path, const SpectrumSet& set, bool dbm) {
  // This uses the overload that fetches the captions from SpectraListCaptions.
  return SaveFileAtomically(path, Utf8ToCp1251(SpectrumCsvText(set, dbm)));
}

}  // namespace dravion
