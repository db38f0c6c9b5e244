// The spectra table's row texts, column widths and reading progress.
#include <gtest/gtest.h>

#include "satdir/meter_batch.h"
#include "spectrum/spectra_table.h"

using namespace dravion;

namespace {
// Sets only the LO, the centre MHz and the centre kHz, each cast to the record's uint16_t fields;
// every other field keeps the record's default.
SpectrumRecord Record(int lo, int centre, int khz) {
  SpectrumRecord r;
  r.loMHz = static_cast<uint16_t>(lo);
  r.centreMHz = static_cast<uint16_t>(centre);
  r.centreKHz = static_cast<uint16_t>(khz);
  return r;
}
}  // namespace

// The column is always the whole-MHz value of SpectraRfCentreMHz, with the fraction dropped. With
// LO 0 it shows the IF, so 1200.999 gives 1200. Above 8000 it shows LO + IF (9750 + 1250 = 11000).
// At 8000 or below the band is inverted and it shows LO − IF: 5150 − 1100.5 = 4049.5 gives 4049,
// and 8000 − 1000.001 gives 6999.
TEST(SpectraTableTexts, FrequencyColumnTakesTheKHzPart) {
  struct Case {
    int lo, centre, khz, rf;
  };
  const Case cases[] = {
      {0, 1200, 0, 1200},     {0, 1200, 999, 1200},      // no LO: the IF itself
      {10600, 1100, 500, 11700}, {9750, 1250, 0, 11000}, // above 8000: LO + IF
      {5150, 1100, 500, 4049},                           // inverted band: 4049.5 MHz
      {5150, 1100, 0, 4050},  {8000, 1000, 1, 6999},     // 8000 is still inverted
  };
  for (const Case& c : cases) {
    const SpectrumRecord r = Record(c.lo, c.centre, c.khz);
    EXPECT_EQ(SpectraRfCentreMHz(r), c.rf) << c.lo << " " << c.centre << "." << c.khz;
    EXPECT_EQ(SpectraRowTexts(r)[kSpectraColFrequency], std::to_string(c.rf));
  }
}

TEST(SpectraTableTexts, DateAndYearField) {
  SpectrumRecord r = Record(0, 1000, 0);
  // Slot 40 shows as "41", so the number column counts from one.
  r.slot = 40;
  // The minute takes bits 5 to 10 and the day starts at bit 11, which puts the hour (23) in the
  // low five bits.
  r.timeWord = static_cast<uint16_t>((3 << 11) | (7 << 5) | 23);  // day 3, 23:07
  // The month takes the low four bits; year field 9 is expected to read 2009.
  r.dateWord = static_cast<uint16_t>((9 << 4) | 12);               // December, year field 9
  r.flags = 2 | (1 << 2);
  const auto texts = SpectraRowTexts(r);
  EXPECT_EQ(texts[kSpectraColNumber], "41");
  EXPECT_EQ(texts[kSpectraColDateTime], "03-12-2009/23:07");
  EXPECT_EQ(texts[kSpectraColPolarisation], "Лев.вр.");
  EXPECT_EQ(texts[kSpectraColAttenuator], "0");
}

TEST(SpectraTableLayout, ColumnWidthsNeverNegative) {
  // A 600-pixel list with a 17-pixel arrow: w = 583.
  const auto wide = SpectraColumnWidths(600, 17);
  // The first six widths are each one less than the figure subtracted, and the last column takes
  // what remains less one: 583 − 466 − 1 = 116.
  EXPECT_EQ(wide, (std::array<int, 7>{25, 116, 87, 58, 58, 116, 583 - (26 + 117 + 88 + 59 + 59 + 117) - 1}));
  // Widths narrower than the fixed columns, and a negative width, must clamp each column at zero.
  for (int width : {0, 1, 17, 30, 60, 120}) {
    for (int w : SpectraColumnWidths(width, 17)) EXPECT_GE(w, 0) << width;
  }
  for (int w : SpectraColumnWidths(-40, 17)) EXPECT_GE(w, 0);
}

TEST(SpectraTableLayout, ProgressStaysWithinTheBar) {
  struct Case {
    int min, max, slot, position;
  };
  // The position stays within min..max. Slot 49 reaches the midpoint, slot 98 is already at the
  // top, higher slots clamp to max, a zero-length range gives min, and a negative slot gives min.
  const Case cases[] = {{0, 100, 0, 0},   {0, 100, 49, 50},  {0, 100, 98, 100},
                        {0, 100, 99, 100}, {10, 20, 99, 20}, {5, 5, 99, 5}, {0, 100, -3, 0}};
  for (const Case& c : cases) EXPECT_EQ(SlotProgressPosition(c.min, c.max, c.slot), c.position) << c.slot;
}
