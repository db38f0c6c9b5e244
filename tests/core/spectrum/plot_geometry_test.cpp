#include <gtest/gtest.h>

#include "spectrum/plot_geometry.h"

using namespace dravion::plot;

TEST(PlotGeometry, ScaleFontsAndMargins) {
  EXPECT_DOUBLE_EQ(Scale(1200), 1.0);
  EXPECT_DOUBLE_EQ(Scale(514), 0.5);
  EXPECT_EQ(LabelFontHeight(Scale(514)), 9);
  EXPECT_EQ(LabelFontHeight(Scale(1200)), 18);
  EXPECT_EQ(PlotBottom(600, false), 598);
  EXPECT_EQ(PlotBottom(600, true), 578);
  EXPECT_EQ(LeftMargin(50), 43);
  EXPECT_EQ(GridLineLimit(1200, 50), 12);
  EXPECT_EQ(GridLineLimit(2000, 50), 15);
}

TEST(PlotGeometry, FrequencyStepChoice) {
  struct Case { double width; int limit; double step; int decimals; FreqUnit unit; };
  const Case cases[] = {
      {1200, 15, 50, 0, FreqUnit::MHz},    // 1200/50 = 24 > 15
      {40, 15, 2.5, 1, FreqUnit::MHz},     // 40/2.5 = 16 > 15
      {20000, 15, 1000, 0, FreqUnit::GHz},
      {3000, 15, 100, 1, FreqUnit::GHz},
      {1, 15, 0.1, 1, FreqUnit::kHz},      // nothing exceeds: the last one
      {5, 15, 0.25, 2, FreqUnit::kHz},
  };
  for (const auto& c : cases) {
    auto s = ChooseFrequencyStep(c.width, c.limit);
    EXPECT_DOUBLE_EQ(s.stepMHz, c.step) << c.width;
    EXPECT_EQ(s.decimals, c.decimals) << c.width;
    EXPECT_EQ(s.unit, c.unit) << c.width;
  }
  FrequencyStep ghz{100, 1, FreqUnit::GHz};
  EXPECT_EQ(GridLabel(ghz.LabelValue(1100), ghz.decimals), "1.1");
  EXPECT_EQ(GridLabel(950, 0), "950");
  EXPECT_EQ(GridLabel(5, 0), "5");  // "%-4.0f" pads with blanks; the label ends at the first
  EXPECT_EQ(ghz.Unit().Key(), 71);
  EXPECT_EQ(ghz.Unit().BuiltIn(), "ГГц");
  EXPECT_EQ((FrequencyStep{0.1, 1, FreqUnit::kHz}.Unit().BuiltIn()), "кГц");
  EXPECT_EQ((FrequencyStep{}.Unit().BuiltIn()), "МГц");
}

TEST(PlotGeometry, FrequencyGridLines) {
  // 950..2150 MHz on a 1200-pixel panel with leftX 40: step 50, lines from 950.
  auto step = ChooseFrequencyStep(1200, 15);
  auto lines = FrequencyGridLines(950, 1200, step, 1200, 40);
  ASSERT_FALSE(lines.empty());
  // k = 0 lies at leftX + 1 and is skipped only when at or left of leftX.
  EXPECT_EQ(lines.front().x, 41);
  EXPECT_DOUBLE_EQ(lines.front().freqMHz, 950);
  EXPECT_EQ(lines.size(), 26u);  // k = 0 .. n + 1, n = 24
  double K = 50.0 * (1200 - 40 - 2) / 1200;
  EXPECT_EQ(lines[1].x, static_cast<int>(K + 41));
  EXPECT_FALSE(lines.back().labelled);
  // A view starting between grid lines: the first line is left of the plot and dropped.
  auto shifted = FrequencyGridLines(960, 1200, step, 1200, 40);
  EXPECT_DOUBLE_EQ(shifted.front().freqMHz, 1000);
}

TEST(PlotGeometry, LevelRange) {
  // No spectra: 0..120.
  auto r = ComputeLevelRange(false, true, false, false, 0, 0);
  EXPECT_EQ(r.low, 0);
  EXPECT_EQ(r.high, 120);
  // Spectra without points: 120 down to -120, no level grid.
  r = ComputeLevelRange(true, true, false, false, 0, 0);
  EXPECT_EQ(r.low, 120);
  EXPECT_EQ(r.high, -120);
  EXPECT_LT(ComputeLevelGrid(r).count, 0);
  // Data 40..80 dBµV.
  r = ComputeLevelRange(true, true, false, true, 40.0, 80.0);
  EXPECT_EQ(r.low, 40);
  EXPECT_EQ(r.high, 80);
  r = ComputeLevelRange(true, true, true, true, 40.0, 80.0);
  EXPECT_EQ(r.low, -68);
  EXPECT_EQ(r.high, -28);
  // Rounded outward to tens.
  r = ComputeLevelRange(true, true, false, true, 43.7, 71.2);
  EXPECT_EQ(r.low, 40);
  EXPECT_EQ(r.high, 80);
  // Fixed axis.
  r = ComputeLevelRange(true, false, false, true, 43.7, 71.2);
  EXPECT_EQ(r.low, 0);
  EXPECT_EQ(r.high, 120);
  r = ComputeLevelRange(true, false, true, true, 0, 0);
  EXPECT_EQ(r.low, -108);
  EXPECT_EQ(r.high, 11);
  // Equal ends open downwards by 10.
  r = ComputeLevelRange(true, true, false, true, 50.0, 50.0);
  EXPECT_EQ(r.low, 40);
  EXPECT_EQ(r.high, 50);
  auto g = ComputeLevelGrid({40, 80});
  EXPECT_DOUBLE_EQ(g.step, 5);  // first step >= 40 / 11
  EXPECT_EQ(g.count, 8);
}

TEST(PlotGeometry, PixelMapping) {
  EXPECT_EQ(FrequencyToX(950, 950, 1200, 1200, 40), 41);  // raised past the margin
  EXPECT_EQ(FrequencyToX(2150, 950, 1200, 1200, 40), 1200);
  EXPECT_EQ(FrequencyToX(1550, 950, 1200, 1200, 40), 620);
  EXPECT_EQ(FrequencyToX(1000, 950, 0, 1200, 40), 41);  // empty view: no division by zero
  LevelRange r{40, 80};
  EXPECT_EQ(LevelToY(40, r, 500, 10), 500);
  EXPECT_EQ(LevelToY(100, r, 500, 10), 100);  // clamped to the top
  EXPECT_DOUBLE_EQ(XToFrequency(41, 41, 1200, 950, 2150, false), 950);
  EXPECT_DOUBLE_EQ(XToFrequency(0, 41, 1200, 0, 100, false), 0);  // negative taken as 0
  EXPECT_NEAR(XToFrequency(1199, 41, 1200, 0, 1159, true), 1159, 1e-9);
}

TEST(PlotGeometry, MarkerSnapping) {
  // Spectrum 0: 1000 points over 500 MHz from IF 950: spacing 0.5 MHz.
  const double origin = 950, s = 0.5;
  EXPECT_DOUBLE_EQ(SnapAddedMarker(1000.3, origin, s), 1000.5);
  EXPECT_DOUBLE_EQ(SnapAddedMarker(1000.2, origin, s), 1000.0);
  // Dragging snaps to whole MHz (trunc(0.5) = 0 raised to 1).
  EXPECT_DOUBLE_EQ(SnapDraggedMarker(1000.0, 1003.7, origin, s), 1003.0);
  EXPECT_DOUBLE_EQ(SnapDraggedMarker(1000.0, 1000.4, origin, s), 1000.0);  // not past half a step
  // Releasing snaps to the 0.5 MHz points.
  EXPECT_DOUBLE_EQ(SnapReleasedMarker(1003.0, 1004.7, origin, s), 1004.5);
  EXPECT_DOUBLE_EQ(SnapReleasedMarker(1003.0, 1003.4, origin, s), 1003.0);  // within one spacing
  // No spacing: 1 MHz.
  EXPECT_DOUBLE_EQ(SnapAddedMarker(1000.6, origin, 0), 1001.0);
  // Keypad.
  EXPECT_DOUBLE_EQ(NudgeMarker(0.5, -1, 2150), 0.0);
  EXPECT_DOUBLE_EQ(NudgeMarker(2150, 1, 2150), 2150.0);
  EXPECT_DOUBLE_EQ(NudgeMarker(1000, 1, 2150), 1001.0);
}

TEST(PlotGeometry, ZoomAndScroll) {
  ViewRange v;
  v.dataLow = 950;
  v.dataHigh = 2150;
  v.viewLow = 1000;
  v.viewHigh = 1040;
  ZoomBy(v, 1);  // 40 MHz view: 30, not 20
  EXPECT_DOUBLE_EQ(v.viewHigh - v.viewLow, 30);
  EXPECT_DOUBLE_EQ(v.viewLow, 1005);

  ViewRange full;
  full.dataLow = 950;
  full.dataHigh = 2150;
  full.Normalise();
  EXPECT_DOUBLE_EQ(full.viewLow, 950);
  EXPECT_DOUBLE_EQ(full.viewHigh, 2150);
  EXPECT_FALSE(full.Zoomed());
  // A selection narrower than 15 MHz changes nothing.
  ViewRange before = full;
  EXPECT_FALSE(ApplyZoomSelection(full, 100, 110, 1200));  // 10 MHz
  EXPECT_DOUBLE_EQ(full.viewLow, before.viewLow);
  EXPECT_DOUBLE_EQ(full.viewHigh, before.viewHigh);
  EXPECT_FALSE(ApplyZoomSelection(full, 100, 100, 1200));
  ASSERT_TRUE(ApplyZoomSelection(full, 600, 300, 1200));  // either direction
  EXPECT_DOUBLE_EQ(full.viewLow, 1250);
  EXPECT_DOUBLE_EQ(full.viewHigh, 1550);
  EXPECT_TRUE(full.Zoomed());
  EXPECT_EQ(full.scrollPos, static_cast<int>((1400.0 - 950) * 99 / 1200));

  // Scrolling reaches both ends of the data.
  ScrollTo(full, 99);
  EXPECT_DOUBLE_EQ(full.viewHigh, 2150);
  EXPECT_DOUBLE_EQ(full.viewLow, 1850);
  ScrollTo(full, 0);
  EXPECT_DOUBLE_EQ(full.viewLow, 950);
  EXPECT_DOUBLE_EQ(full.viewHigh, 1250);

  // Zooming out past the data returns to the whole range.
  ZoomBy(full, -5);
  EXPECT_DOUBLE_EQ(full.viewLow, 950);
  EXPECT_DOUBLE_EQ(full.ViewTop(), 2150);
}
