/*
 * Checks the report cell helpers against tables of cases. ReportCellText and ReportInfoText turn a
 * measurement record into column texts, and ReportCellColour grades either such a text or a whole
 * record against thresholds. ReportCaption picks the column headings, while ReportColumnWidths and
 * PrintColumnLayout share the screen and print widths among the columns. Most cases start from the
 * one locked record built by Locked() and change a field or two, so each expected text can be
 * traced back to that baseline. Each loop tags its failures with the case inputs, so a failing row
 * names itself.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "common/tables.h"
#include "measure/report_cells.h"

using namespace dravion;

namespace {

// A locked DVB-S measurement of 12 345 MHz, vertical, 27 500 kS/s, 3/4, dated 25-07-2007.
TMeasRecord Locked() {
  TMeasRecord r;
  // The number column shows this slot plus one, "5"; the bare record below, not in the meter,
  // shows the row argument plus one instead.
  r.slot = 4;
  SetFixedText(r.name, "013.0E-12345V ");
  r.preBer = 2.5e-5f;
  r.postBer = 5e-8f;
  // MER is kept in tenths: 123 prints as 12.3.
  r.mer = 123;
  r.noiseMargin = 45;
  // This C/N value is set, yet the column prints "-" because no C/N marker is set on the block.
  r.cn = 99;
  r.day = 25;
  r.month = 7;
  // The year is stored as two digits past 2000: 7 prints as 2007, giving "25-07-2007/09:05".
  r.year = 7;
  r.hour = 9;
  r.minute = 5;
  SetFixedText(r.block.networkName, "Сеть");
  r.block.posDegrees = 13;
  r.block.posFraction = 0;
  r.block.posLetter = 'E';
  r.block.level = -523;  // -52.3 dBm
  r.block.rfMHz = 12345;
  r.block.symbolRate = 27500;
  // As the information texts below show, the arguments are polarisation 0 (V), rate index 2 (3/4
  // for DVB-S), standard 0 (DVB-S) and modulation 0 (QPSK).
  r.block.SetBits(0, 2, 0, 0);
  // Without this marker the level, BER and MER cells print "-" and the information cell is empty,
  // as the bare cases show.
  r.block.valuesMarker = kMarkerValuesValid;
  r.block.noiseMarginMarker = kMarkerNoiseMarginValid;
  // With the noise margin marker set, this 45 prints as "4.5" in the noise margin column.
  r.block.noiseMargin = 45;
  return r;
}

}  // namespace

TEST(ReportCells, TextsOfEveryColumnInBothUnits) {
  const TMeasRecord r = Locked();
  struct Case {
    int column, unit;
    const char* text;
  };
  const Case cases[] = {
      {kColNumber, 0, "5"},
      {kColName, 0, "013.0E-12345V "},
      {kColLevel, 0, "56.5"},   // -52.3 + 108.8
      {kColLevel, 1, "-52.3"},
      {kColPreBer, 0, "2.5E-05"},
      {kColPostBer, 1, "5.0E-08"},
      {kColMer, 0, "12.3"},
      {kColPrs, 0, "45"},
      {kColNoiseMargin, 0, "4.5"},
      {kColCn, 0, "-"},         // no C/N marker
      {kColNetwork, 0, "Сеть"},
      {kColOrbital, 0, "013.00E"},
      {kColInfo, 0, "12345 V 27.500 3/4 QPSK (DVB-S)"},
      {kColDateTime, 0, "25-07-2007/09:05"},
  };
  // The 7 is the row index, used only when the record has no meter slot; the last argument is the
  // meter variant.
  for (const auto& c : cases)
    EXPECT_EQ(ReportCellText(r, 7, c.column, c.unit, kVariantVX40), c.text) << "column " << c.column;

  // Not in the meter: the row number. No values marker: "-" and no information. No lock.
  TMeasRecord bare;
  bare.day = 0;
  // 'x' is neither E nor W, so the orbital cell prints "( --- )".
  bare.block.posLetter = 'x';
  bare.block.noiseMarginMarker = kMarkerNoiseMarginValid;
  // The marker is set, but this value still prints "-", so the value itself also counts as absent.
  bare.block.noiseMargin = -32000;
  const Case bareCases[] = {
      {kColNumber, 0, "8"}, {kColLevel, 0, "-"},         {kColLevel, 1, "-"},     {kColPreBer, 0, "-"},
      {kColPostBer, 0, "-"}, {kColMer, 0, "-"},          {kColNoiseMargin, 0, "-"}, {kColInfo, 0, ""},
      {kColOrbital, 0, "( --- )"}, {kColDateTime, 0, " ( --- ) "}, {kColNetwork, 0, ""},
  };
  for (const auto& c : bareCases)
    EXPECT_EQ(ReportCellText(bare, 7, c.column, c.unit, kVariantVX30), c.text) << "column " << c.column;
}

// On the VX40 a record dated before 25-07-2007, or carrying no date at all, shows no orbital
// position; the other variants show it whatever the date.
TEST(ReportCells, OrbitalPositionDateRuleOnlyForTheVx40) {
  struct Case {
    int day, month, year, variant;
    const char* text;
  };
  const Case cases[] = {
      {25, 7, 7, kVariantVX40, "013.00E"}, {24, 7, 7, kVariantVX40, "( --- )"}, {1, 1, 8, kVariantVX40, "013.00E"},
      {24, 7, 7, kVariantVX30, "013.00E"}, {24, 7, 7, kVariantNone, "013.00E"}, {0, 0, 0, kVariantVX40, "( --- )"},
  };
  for (const auto& c : cases) {
    TMeasRecord r = Locked();
    r.day = static_cast<uint8_t>(c.day);
    r.month = static_cast<uint8_t>(c.month);
    r.year = static_cast<uint8_t>(c.year);
    EXPECT_EQ(ReportCellText(r, 0, kColOrbital, 0, c.variant), c.text) << c.day << "-" << c.month << "-" << c.year;
  }
  TMeasRecord west = Locked();
  // Degrees print in three digits and the fraction in two: 5 and 7 give "005.07W".
  west.block.posDegrees = 5;
  west.block.posFraction = 7;
  west.block.posLetter = 'W';
  EXPECT_EQ(ReportCellText(west, 0, kColOrbital, 0, kVariantVX30), "005.07W");
}

TEST(ReportCells, AdditionalInformationForEveryStandardAndModulation) {
  struct Case {
    int standard, modulation, rate;
    const char* text;
  };
  // The rate index is looked up in the list of its own standard; an index past that list, or a
  // modulation outside it, leaves the name empty and keeps the separating space.
  const Case cases[] = {
      {0, 0, 2, "12345 V 27.500 3/4 QPSK (DVB-S)"},
      {0, 0, 5, "12345 V 27.500 Auto QPSK (DVB-S)"},
      {0, 0, 6, "12345 V 27.500  QPSK (DVB-S)"},      // beyond the DVB-S list: no name
      {0, 1, 2, "12345 V 27.500  8PSK (DVB-S)"},       // DVB-S names a rate only for QPSK
      {1, 0, 0, "12345 V 27.500 1/4 QPSK (DVB-S2)"},
      {1, 0, 11, "12345 V 27.500 Auto QPSK (DVB-S2)"},
      {1, 1, 0, "12345 V 27.500 3/5 8PSK (DVB-S2)"},
      {1, 2, 2, "12345 V 27.500 4/5 16APSK (DVB-S2)"},
      {1, 3, 31, "12345 V 27.500  32APSK (DVB-S2)"},
      // Modulation codes 4..7 have no rate list and no name; never an index out of range.
      {1, 4, 3, "12345 V 27.500 (DVB-S2)"},
      {1, 7, 31, "12345 V 27.500 (DVB-S2)"},
      {5, 0, 2, "12345 V 27.500  QPSK "},               // unknown standard: no rate, no standard
  };
  for (const auto& c : cases) {
    MeasDataBlock b = Locked().block;
    // SetBits takes polarisation, rate, standard and modulation, in that order.
    b.SetBits(0, c.rate, c.standard, c.modulation);
    EXPECT_EQ(ReportInfoText(b), c.text) << c.standard << "/" << c.modulation << "/" << c.rate;
  }
  MeasDataBlock h = Locked().block;
  // Polarisation 3 prints as R, and the symbol rate 1234 prints in thousands to three places as
  // 1.234.
  h.SetBits(3, 0, 1, 0);
  h.symbolRate = 1234;
  EXPECT_EQ(ReportInfoText(h), "12345 R 1.234 1/4 QPSK (DVB-S2)");
}

TEST(ReportCells, ColoursByThreshold) {
  struct Case {
    int column;
    const char* text;
    const char* margin;
    bool dvbs2;
    int unit;
    CellColour colour;
  };
  using C = CellColour;
  // The boundary rows pin each threshold to the side it belongs to: in dBm, -67.8 and -60.0 are
  // yellow and -20.0 is green.
  const Case cases[] = {
      // Level in dBm: thresholds -67.8, -60.0 and -20.0.
      {kColLevel, "-50.0", "", false, 1, C::kGreen},
      {kColLevel, "-65.0", "", false, 1, C::kYellow},
      {kColLevel, "-10.0", "", false, 1, C::kYellow},
      {kColLevel, "-70.0", "", false, 1, C::kRed},
      {kColLevel, "-67.8", "", false, 1, C::kYellow},
      {kColLevel, "-67.9", "", false, 1, C::kRed},
      {kColLevel, "-60.0", "", false, 1, C::kYellow},
      {kColLevel, "-59.9", "", false, 1, C::kGreen},
      {kColLevel, "-20.0", "", false, 1, C::kGreen},
      {kColLevel, "-19.9", "", false, 1, C::kYellow},
      // Level in dBµV: 41, 48.8, 88.8.
      {kColLevel, "40.9", "", false, 0, C::kRed},
      {kColLevel, "41.0", "", false, 0, C::kYellow},
      {kColLevel, "48.8", "", false, 0, C::kYellow},
      {kColLevel, "48.9", "", false, 0, C::kGreen},
      {kColLevel, "88.8", "", false, 0, C::kGreen},
      {kColLevel, "88.9", "", false, 0, C::kYellow},
      {kColLevel, "-", "", false, 0, C::kWhite},
      // preBER: 0.1 and 1e-4 (DVB-S) or 0.01 (DVB-S2).
      {kColPreBer, "2.0E-01", "", false, 0, C::kRed},
      {kColPreBer, "1.0E-01", "", false, 0, C::kYellow},
      {kColPreBer, "1.0E-04", "", false, 0, C::kGreen},
      {kColPreBer, "2.0E-04", "", false, 0, C::kYellow},
      {kColPreBer, "2.0E-04", "", true, 0, C::kGreen},
      {kColPreBer, "-", "", false, 0, C::kRed},
      // postBER: 5E-08 is yellow on DVB-S2, green on DVB-S.
      {kColPostBer, "5.0E-08", "", true, 0, C::kYellow},
      {kColPostBer, "5.0E-08", "", false, 0, C::kGreen},
      {kColPostBer, "2.0E-07", "", true, 0, C::kRed},
      {kColPostBer, "2.0E-07", "", false, 0, C::kYellow},
      {kColPostBer, "2.0E-03", "", false, 0, C::kRed},
      {kColPostBer, "1.0E-08", "", true, 0, C::kGreen},
      {kColPostBer, "-", "", true, 0, C::kRed},
      // MER by the row's noise margin; white when there is none; red without MER.
      {kColMer, "12.3", "0.5", false, 0, C::kRed},
      {kColMer, "12.3", "0.6", false, 0, C::kYellow},
      {kColMer, "12.3", "5.9", false, 0, C::kYellow},
      {kColMer, "12.3", "6.0", false, 0, C::kGreen},
      {kColMer, "12.3", "-", false, 0, C::kWhite},
      {kColMer, "-", "6.0", false, 0, C::kRed},
      {kColNoiseMargin, "-3.0", "", false, 0, C::kRed},
      {kColNoiseMargin, "-", "", false, 0, C::kWhite},
      {kColNoiseMargin, "7.5", "", false, 0, C::kGreen},
      // Columns without colours.
      {kColName, "x", "", false, 0, C::kNone},
      {kColDateTime, "x", "", false, 0, C::kNone},
  };
  // This overload grades the text already formatted; the margin argument is the row's noise margin
  // text, which only the MER column reads.
  for (const auto& c : cases)
    EXPECT_EQ(ReportCellColour(c.column, c.text, c.margin, c.dvbs2, c.unit), c.colour)
        << "column " << c.column << " '" << c.text << "' margin '" << c.margin << "' S2 " << c.dvbs2 << " unit "
        << c.unit;

  // A row without lock: its BER cells are red; a DVB-S2 record's postBER 5E-08 is yellow.
  TMeasRecord unlocked;
  // A default record is treated as unlocked: its BER cells are red, while its level cell, printed
  // "-", is white.
  EXPECT_EQ(ReportCellColour(unlocked, kColPreBer, 0, kVariantVX30), C::kRed);
  EXPECT_EQ(ReportCellColour(unlocked, kColPostBer, 0, kVariantVX30), C::kRed);
  EXPECT_EQ(ReportCellColour(unlocked, kColLevel, 0, kVariantVX30), C::kWhite);
  TMeasRecord s2 = Locked();
  // Switching the standard to DVB-S2 turns the same 5E-08 postBER from green to yellow.
  s2.block.SetBits(0, 0, 1, 0);
  EXPECT_EQ(ReportCellColour(s2, kColPostBer, 0, kVariantVX30), C::kYellow);
  EXPECT_EQ(ReportCellColour(Locked(), kColPostBer, 0, kVariantVX30), C::kGreen);

  // BER 0 is no error counted: on a locked row (MER not 0) the best figure, "0" in green,
  // in either standard; on a row without lock "-" in red.
  struct BerCase {
    float preBer, postBer;
    uint8_t mer;
    bool dvbs2;
    const char* text;  // of both BER cells, when both are 0
    CellColour colour;
  };
  const BerCase berCases[] = {
      {0, 0, 123, false, "0", C::kGreen},
      {0, 0, 123, true, "0", C::kGreen},
      {0, 0, 1, false, "0", C::kGreen},
      {0, 0, 0, false, "-", C::kRed},
      {0, 0, 0, true, "-", C::kRed},
  };
  // A MER of 1 already counts as lock here; only a MER of 0 turns a zero BER into a red "-".
  for (const BerCase& c : berCases) {
    TMeasRecord r = Locked();
    r.preBer = c.preBer;
    r.postBer = c.postBer;
    r.mer = c.mer;
    if (c.dvbs2) r.block.SetBits(0, 0, 1, 0);
    for (int column : {kColPreBer, kColPostBer}) {
      EXPECT_EQ(ReportCellText(r, 0, column, 0, kVariantVX30), c.text) << "column " << column << " MER " << int(c.mer);
      EXPECT_EQ(ReportCellColour(r, column, 0, kVariantVX30), c.colour) << "column " << column << " MER " << int(c.mer);
    }
  }
  // Yellow and green are pale backgrounds, while red cells are also printed in bold.
  EXPECT_EQ(CellColourRgb(C::kYellow), (Rgb{255, 255, 164}));
  EXPECT_EQ(CellColourRgb(C::kGreen), (Rgb{226, 253, 200}));
  EXPECT_EQ(CellColourRgb(C::kRed), (Rgb{255, 0, 0}));
  EXPECT_TRUE(CellTextBold(C::kRed));
  EXPECT_FALSE(CellTextBold(C::kYellow));
}

TEST(ReportCells, CaptionsFollowTheUnitAndTheLanguageList) {
  // Level captions follow the unit: 0 is dBµV and 1 is dBm.
  EXPECT_EQ(ReportCaption(kColLevel, 0), "Уровень, дБмкВ");
  EXPECT_EQ(ReportCaption(kColLevel, 1), "Уровень, дБм");
  EXPECT_EQ(ReportCaption(kColNoiseMargin, 0), "Запас помехоуст., дБ");
  std::vector<std::string> list;
  // A list of exactly 13 entries replaces the captions by position, so the name column takes entry
  // 1.
  for (int i = 0; i < 13; ++i) list.push_back("C" + std::to_string(i));
  EXPECT_EQ(ReportCaption(kColName, 0, list), "C1");
  // Level captions keep their unit text even when a list is given.
  EXPECT_EQ(ReportCaption(kColLevel, 1, list), "Уровень, дБм");  // the unit decides
  list.pop_back();
  EXPECT_EQ(ReportCaption(kColName, 0, list), "Имя");          // not exactly 13: ignored
  // The fourth argument accepts a shorter list, as far as it reaches; the date/time column lies
  // past its end and keeps its built-in caption.
  EXPECT_EQ(ReportCaption(kColName, 0, list, true), "C1");     // after a switch: as far as it reaches
  EXPECT_EQ(ReportCaption(kColDateTime, 0, list, true), "Дата/Время");
  // Eleven columns are shown on screen, the same count ReportColumnWidths returns.
  EXPECT_EQ(ReportShownColumns().size(), 11u);
}

TEST(ReportCells, ScreenColumnWidths) {
  struct Case {
    int listWidth, scroll;
  };
  const Case cases[] = {{1000, 17}, {600, 16}, {40, 17}, {0, 17}, {-10, 17}, {3000, 0}};
  for (const auto& c : cases) {
    const auto w = ReportColumnWidths(c.listWidth, c.scroll);
    ASSERT_EQ(w.size(), 11u);
    // The first column keeps 25 whatever the list width, even 0 or negative.
    EXPECT_EQ(w[0], 25);
    for (int x : w) EXPECT_GE(x, 0) << c.listWidth;
    // The room left is the list width less the scroll bar, never below 0.
    const int avail = std::max(0, c.listWidth - c.scroll);
    if (avail > 400) {
      // The columns with their grid lines fill the room exactly.
      int sum = 0;
      // Each column counts one extra unit for its grid line; above 400 units of room the sum must
      // match the room exactly.
      for (size_t i = 0; i + 1 < w.size(); ++i) sum += w[i] + 1;
      EXPECT_EQ(sum + w.back() + 1, avail);
    }
  }
  // W = 983: name 983 * 40 / 297 = 132; information 983 * 70 / 297 = 231.
  const auto w = ReportColumnWidths(1000, 17);
  // Name and information share the room in the ratio 40 to 70 out of 297.
  EXPECT_EQ(w[1], 132);
  EXPECT_EQ(w[9], 231);
}

TEST(ReportCells, PrintedColumnsStayInTheBand) {
  struct Case {
    int band, numberRight;
    std::vector<int> screen;
    bool comment;
  };
  const Case cases[] = {
      {1000, 20, {25, 100, 50, 50, 50}, true},
      {1000, 20, {25, 100, 50, 50, 50}, false},
      {1000, 20, {1, 1, 1}, true},      // every width - 1 is 0: no division by zero
      {1000, 20, {0, 0}, false},
      {30, 20, {25, 500, 500}, true},   // a band too narrow for anything
      {0, 20, {25, 10}, true},
      {1000, 2000, {25, 10, 10}, false},
      {1000, 20, {25}, false},
  };
  for (const auto& c : cases) {
    const auto cols = PrintColumnLayout(c.band, c.numberRight, c.screen, c.comment);
    // Without a comment column the result has one entry fewer than the screen widths.
    const size_t expected = c.comment ? c.screen.size() : c.screen.size() - 1;
    ASSERT_EQ(cols.size(), expected) << c.band;
    // Lefts never go back, and no column reaches past the band, taken as 0 when it is negative.
    int x = -1;
    for (const auto& col : cols) {
      EXPECT_GE(col.width, 0) << c.band;
      EXPECT_GE(col.left, x) << c.band;
      EXPECT_LE(col.left + col.width, std::max(0, c.band)) << c.band;
      x = col.left;
    }
  }
  // The report: the shown columns share nine tenths of o, the comment takes the rest.
  const auto cols = PrintColumnLayout(1000, 21, {25, 101, 51}, true);
  ASSERT_EQ(cols.size(), 3u);
  // g = 25, o = 975, room = 975 - 97 = 878, S = 24 + 100 + 50 = 174.
  EXPECT_EQ(cols[0].left, 25);
  // Each printed width is its screen width times room over S, truncated: 101 * 878 / 174 = 509.
  EXPECT_EQ(cols[0].width, 101 * 878 / 174);
  // Neighbouring printed columns are 2 units apart.
  EXPECT_EQ(cols[1].left, 25 + cols[0].width + 2);
  EXPECT_EQ(cols[1].width, 51 * 878 / 174);
  // The comment column takes whatever is left, up to the right edge of the band.
  EXPECT_EQ(cols[2].left + cols[2].width, 1000);
}
