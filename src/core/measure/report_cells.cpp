/*
 * Turns measurement records into report cells. ReportCellText formats each column, and
 * ReportCellColour reads that text back against the threshold rules; the record overload chains
 * the two, so colours follow exactly what the cells show. Numbers are written with to_chars and
 * read with from_chars, so the locale never changes the decimal separator. ReportColumnWidths
 * splits the list width among the shown columns by weight, and PrintColumnLayout scales the
 * on-screen widths onto the printed band.
 */
#include "measure/report_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/tables.h"
#include "localize/messages.h"
#include "satdir/sat_records.h"

namespace dravion {

namespace {

// Printf-style numbers that do not depend on the process locale (the table and the
// colour rules read them back with "." as decimal separator).
std::string Fixed(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // r.ptr marks the end of the written characters; to_chars writes no terminator, so the string is
  // built from the range.
  return std::string(buf, r.ptr);
}

// "%2.1E": one decimal, upper-case E, a signed exponent of at least two digits.
std::string Scientific1(double v) {
  char buf[64];
  // to_chars writes the exponent with its sign and at least two digits, e.g. 1.2e-5 as "1.2e-05",
  // so only the letter is raised, giving "1.2E-05".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 1);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

std::string TwoDigits(int v, int width = 2) {
  char buf[32];
  // %0*d pads with zeros to the given width: TwoDigits(7) is "07" and TwoDigits(2007, 4) is
  // "2007". Wider numbers are not cut.
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

std::optional<double> Number(const std::string& text) {
  // Only spaces are trimmed. The '+' is skipped because from_chars rejects it. An empty text,
  // trailing characters, or inf/nan give no value, e.g. " 5.0 " gives 5.0 and "-" gives none.
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  size_t e = text.find_last_not_of(' ');
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  double v = 0;
  auto r = std::from_chars(first, last, v);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Tenths, rounded: level thresholds are compared at the resolution the cells show, so a
// cell reading exactly a threshold is not pushed across it by binary fractions.
long Tenths(double v) { return std::lround(v * 10.0); }

constexpr int kCaptionKeys[kReportColumnCount] = {50, 140, 151, 142, 143, 144, 145, 152, 146, 147, 148, 149, 150};
constexpr Message kCaptions[kReportColumnCount] = {50, 140, 151, 142, 143, 144, 145, 152, 146, 147, 148, 149, 150};
constexpr Message kLevelDbmCaption{141};
// Each column's share of the list width, indexed by ReportColumn. Only shown columns enter the
// sum, and the number column gets a fixed width instead of its 0.
constexpr int kWeights[kReportColumnCount] = {0, 40, 16, 20, 20, 16, 16, 20, 35, 20, 20, 70, 50};

}  // namespace

const std::vector<int>& ReportShownColumns() {
  static const std::vector<int> shown = {kColNumber, kColName,    kColLevel,   kColPreBer, kColPostBer, kColMer,
                                         kColNoiseMargin, kColNetwork, kColOrbital, kColInfo,  kColDateTime};
  return shown;
}

int ReportCaptionKey(int column, int unit) {
  if (column < 0 || column >= kReportColumnCount) return 0;
  if (column == kColLevel) return unit == 1 ? 141 : 151;
  return kCaptionKeys[column];
}

std::string ReportCaption(int column, int unit, const std::vector<std::string>& sphParams, bool refresh) {
  if (column < 0 || column >= kReportColumnCount) return {};
  // Without refresh, the language list is used only when it has one entry per column. With
  // refresh, any column the list reaches takes its entry, e.g. a 5-entry list replaces the
  // captions of columns 0–4 except the level column.
  const bool useList = refresh ? static_cast<size_t>(column) < sphParams.size()
                               : sphParams.size() == static_cast<size_t>(kReportColumnCount);
  if (column != kColLevel && useList) return sphParams[static_cast<size_t>(column)];
  if (column == kColLevel && unit == 1) return Text(kLevelDbmCaption);
  return Text(kCaptions[column]);
}

// Level cells in dBm are not shifted into dBµV, so the dBµV colour thresholds are moved down by
// the same constant instead.
double ReportLevelOffset(int unit) { return unit == 1 ? -kDbmToDbuvRounded : 0.0; }

std::string ReportCodeRateName(int standard, int modulation, int index) {
  int row = -1;
  // DVB-S has a row only for modulation 0. DVB-S2 modulations 0–3 use rows 1–4, and any other pair
  // gives an empty name.
  if (standard == 0 && modulation == 0) row = 0;
  else if (standard == 1 && modulation >= 0 && modulation <= 3) row = modulation + 1;
  if (row < 0 || index < 0) return {};
  int count = 0;
  // The index counts only the rates present in the row, skipping kNoCodeRate entries. If a row
  // lacks the second name, index 1 names the third.
  for (size_t i = 0; i < kCodeRateNames.size(); ++i) {
    if (CodeRateTable[static_cast<size_t>(row)][i] == kNoCodeRate) continue;
    if (count == index) return kCodeRateNames[i];
    ++count;
  }
  return {};
}

std::string ReportInfoText(const MeasDataBlock& b) {
  if (!b.ValuesValid()) return {};
  static constexpr const char* kModulation[] = {" QPSK ", " 8PSK ", " 16APSK ", " 32APSK "};
  std::string s = std::to_string(b.rfMHz) + " ";
  s += kPolarisationLetters[static_cast<size_t>(b.Polarisation())];
  s += ' ';
  // Three decimals of a thousandth, e.g. a symbolRate of 27500 is written "27.500".
  s += Fixed(b.symbolRate * 0.001, 3) + " ";
  s += ReportCodeRateName(b.Standard(), b.Modulation(), b.CodeRate());
  // Only modulations up to 3 have a name. The spaces around each name separate it from the code
  // rate and the standard.
  if (b.Modulation() <= 3) s += kModulation[b.Modulation()];
  if (b.Standard() == 0) s += "(DVB-S)";
  else if (b.Standard() == 1) s += "(DVB-S2)";
  return s;
}

std::string ReportCellText(const TMeasRecord& r, int row, int column, int unit, int variant) {
  switch (column) {
    case kColNumber:
      // A record held in the meter shows its slot from 1, e.g. slot 4 gives "5". A record with
      // kMeasSlotNone shows its row from 1 instead.
      return std::to_string(r.slot == kMeasSlotNone ? row + 1 : r.slot + 1);
    case kColName:
      return r.Name();
    case kColLevel:
      if (!r.block.ValuesValid()) return "-";
      // level holds tenths in dBm: -523 shows "-52.3" for unit 1. For dBµV the value is shifted by
      // kDbmToDbuvRounded first.
      return Fixed(r.block.level * 0.1 + (unit == 1 ? 0.0 : kDbmToDbuvRounded), 1);
    // A ratio of 0 on a row measured with lock (MER not 0) is no error at all: "0", which
    // the colour rules read as the best value. "-" stays for rows without lock.
    case kColPreBer:
      if (r.preBer != 0) return Scientific1(r.preBer);
      return r.mer != 0 ? "0" : "-";
    case kColPostBer:
      if (r.postBer != 0) return Scientific1(r.postBer);
      return r.mer != 0 ? "0" : "-";
    case kColMer:
      // mer holds tenths, e.g. 123 shows "12.3". A mer of 0 is taken as no lock.
      return r.mer != 0 ? Fixed(r.mer * 0.1, 1) : "-";
    case kColPrs:
      return std::to_string(r.noiseMargin);
    case kColNoiseMargin:
      if (!r.block.NoiseMarginValid() || r.block.noiseMargin == -32000) return "-";
      return Fixed(r.block.noiseMargin * 0.1, 1);
    case kColCn:
      return r.block.CnValid() ? Fixed(r.cn * 0.1, 1) : "-";
    case kColNetwork:
      return r.block.NetworkName();
    case kColOrbital: {
      // Records the VX-40 made before 25-07-2007 carry no usable orbital position.
      const int dayNumber = r.year * 365 + r.month * 31 + r.day;
      if (r.block.posLetter == 'x' || (variant == kVariantVX40 && dayNumber < 2797)) return "( --- )";
      // The degrees are padded to three digits and the fraction to two, e.g. 19, 2 and 'E' give
      // "019.02E".
      std::string s = TwoDigits(r.block.posDegrees, 3) + "." + TwoDigits(r.block.posFraction);
      // A letter byte outside ASCII is shown as '?' rather than as a broken character.
      const uint8_t letter = r.block.posLetter;
      s += (letter >= 0x20 && letter < 0x7F) ? static_cast<char>(letter) : '?';
      return s;
    }
    case kColInfo:
      return ReportInfoText(r.block);
    case kColDateTime:
      if (r.day == 0) return " ( --- ) ";
      // The year is stored from 2000, e.g. day 5, month 3, year 21, 9:04 gives "05-03-2021/09:04".
      return TwoDigits(r.day) + "-" + TwoDigits(r.month) + "-" + TwoDigits(r.year + 2000, 4) + "/" +
             TwoDigits(r.hour) + ":" + TwoDigits(r.minute);
    default:
      return {};
  }
}

Rgb CellColourRgb(CellColour colour) {
  switch (colour) {
    case CellColour::kRed: return {255, 0, 0};
    case CellColour::kYellow: return {255, 255, 164};
    case CellColour::kGreen: return {226, 253, 200};
    case CellColour::kWhite: return {255, 255, 255};
    case CellColour::kNone: break;
  }
  // Reached for kNone and for any value outside the enum.
  return {255, 255, 255};
}

CellColour ReportCellColour(int column, const std::string& text, const std::string& noiseMarginText, bool dvbs2,
                            int unit) {
  // The margin is compared in tenths. Up to 0.5 dB is red, below 6.0 is yellow, and 6.0 or more is
  // green; "-" leaves the cell white. For example, "0.5" gives 5, which is red, and "6.0" gives
  // 60, which is green.
  auto byMargin = [&](const std::string& marginText) {
    const auto n = Number(marginText);
    if (!n) return CellColour::kWhite;
    const long t = Tenths(*n);
    if (t <= 5) return CellColour::kRed;
    if (t < 60) return CellColour::kYellow;
    return CellColour::kGreen;
  };
  switch (column) {
    case kColLevel: {
      const auto v = Number(text);
      if (!v) return CellColour::kWhite;
      const double offset = ReportLevelOffset(unit);
      const long t = Tenths(*v);
      // In dBµV, a level under 41 is red, a level up to 48.8 or above 88.8 is yellow, and anything
      // between is green. In dBm every bound moves by the offset. In tenths, "48.8" is yellow and
      // "48.9" is green.
      if (t < Tenths(41 + offset)) return CellColour::kRed;
      if (t <= Tenths(48.8 + offset) || t > Tenths(88.8 + offset)) return CellColour::kYellow;
      return CellColour::kGreen;
    }
    case kColPreBer: {
      const auto v = Number(text);
      // Unlike level and margin, an unreadable ratio ("-", no lock) is red. The text "0" parses to
      // 0 and is green.
      if (!v) return CellColour::kRed;
      const double t = dvbs2 ? 0.01 : 1e-4;
      if (*v > 0.1) return CellColour::kRed;
      if (*v > t) return CellColour::kYellow;
      return CellColour::kGreen;
    }
    case kColPostBer: {
      const auto v = Number(text);
      if (!v) return CellColour::kRed;
      const double t1 = dvbs2 ? 1e-7 : 1e-3;
      const double t2 = dvbs2 ? 1e-8 : 1e-7;
      // For DVB-S2, red means above 1e-7 and yellow above 1e-8; for DVB-S the bounds are 1e-3 and
      // 1e-7. For example, "5.0E-08" is yellow for DVB-S2 and green for DVB-S.
      if (*v > t1) return CellColour::kRed;
      if (*v > t2) return CellColour::kYellow;
      return CellColour::kGreen;
    }
    case kColMer:
      // No MER (no lock) is red; otherwise the row's noise margin decides.
      if (!Number(text)) return CellColour::kRed;
      return byMargin(noiseMarginText);
    case kColNoiseMargin:
      return byMargin(text);
    default:
      return CellColour::kNone;
  }
}

CellColour ReportCellColour(const TMeasRecord& r, int column, int unit, int variant) {
  // Row 0 is passed because only the number column uses it, and that column has no colour.
  return ReportCellColour(column, ReportCellText(r, 0, column, unit, variant),
                          ReportCellText(r, 0, kColNoiseMargin, unit, variant), r.block.Standard() == 1, unit);
}

std::vector<int> ReportColumnWidths(int listWidth, int scrollBarWidth) {
  const auto& shown = ReportShownColumns();
  const int w = std::max(0, listWidth - std::max(0, scrollBarWidth));
  // s is the weight sum of the shown columns plus 5: 292 + 5 = 297.
  int s = 5;
  for (int c : shown) s += kWeights[c];
  std::vector<int> widths(shown.size(), 0);
  widths[0] = 25;
  int used = widths[0] + 1;
  // Middle columns take w·weight/s, rounded down, and each adds 1 for a separator. For example,
  // with w 594 every width is twice its weight: 80, 32, 40, 40, 32, 40, 40, 40, 140, so used
  // reaches 26 + 484 + 9 = 519.
  for (size_t i = 1; i + 1 < shown.size(); ++i) {
    widths[i] = static_cast<int>(static_cast<long long>(w) * kWeights[shown[i]] / s);
    used += widths[i] + 1;
  }
  // The last column takes the rest less one separator: 594 − 519 − 1 = 74 in the example.
  widths.back() = std::max(0, w - used - 1);
  return widths;
}

std::vector<PrintColumn> PrintColumnLayout(int bandWidth, int numberRight, const std::vector<int>& screenWidths,
                                           bool commentColumn) {
  std::vector<PrintColumn> out;
  if (screenWidths.empty()) return out;
  bandWidth = std::max(0, bandWidth);
  // Printing starts 4 past the "№" label's right edge, kept inside the band. o is the width to the
  // right of that start.
  const int g = std::clamp(numberRight + 4, 0, bandWidth);
  const int o = bandWidth - g;
  long long s = 0;
  for (int w : screenWidths) s += std::max(0, w - 1);
  // With the comment column, all printed screen columns are scaled into nine tenths of o and the
  // comment takes the rest. Without it, the last screen column takes the rest.
  const size_t scaled = commentColumn ? screenWidths.size() - 1 : (screenWidths.size() > 1 ? screenWidths.size() - 2 : 0);
  const size_t total = commentColumn ? screenWidths.size() : screenWidths.size() - 1;
  const long long room = commentColumn ? o - o / 10 : o;
  int x = g;
  for (size_t i = 0; i < total; ++i) {
    PrintColumn c;
    c.left = std::min(x, bandWidth);
    if (i < scaled) {
      const int screen = std::max(0, screenWidths[i + 1]);
      // Without any on-screen width the columns share the room evenly.
      c.width = s > 0 ? static_cast<int>(screen * room / s) : static_cast<int>(room / static_cast<long long>(total));
      c.width = std::clamp(c.width, 0, std::max(0, bandWidth - c.left));
    } else {
      // The last column takes the rest of the band, up to its right edge.
      c.width = std::max(0, bandWidth - c.left);
    }
    // Columns are separated by 2. Because left is capped at the band, columns past the edge end up
    // with width 0.
    x = c.left + c.width + 2;
    out.push_back(c);
  }
  return out;
}

}  // namespace dravion
