#include "localize/gradient.h"

#include <gtest/gtest.h>

namespace dravion {
namespace {

TEST(Gradient, BandCount) {
  struct Case { int height, bpp, cap, n; } cases[] = {
      {100, 32, 3000, 100}, {5000, 24, 3000, 3000}, {100, 4, 3000, 4},
      {800, 32, 600, 600},  {0, 32, 3000, 0},       {-5, 32, 3000, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GradientBandCount(c.height, c.bpp, c.cap), c.n) << c.height << " " << c.bpp;
}

TEST(Gradient, BandArithmetic) {
  const GradientColour from{230, 238, 247}, to{252, 253, 254};
  auto bands = GradientBands(10, 110, from, to, 32);
  ASSERT_EQ(bands.size(), 100u);
  EXPECT_EQ(bands[0], (GradientBand{10, 2, from}));
  // i = 50: 50*100 div 100 = 50; 230 + 50*22 div 100 = 241; 238 + 50*15/100 = 245; 247 + 3 = 250
  EXPECT_EQ(bands[50], (GradientBand{60, 2, {241, 245, 250}}));
  EXPECT_EQ(bands[99].colour, (GradientColour{251, 252, 253}));

  // Falling channels truncate toward zero: 4 bands on a low-colour display.
  auto low = GradientBands(0, 10, {200, 0, 0}, {0, 0, 7}, 4);
  ASSERT_EQ(low.size(), 4u);
  const GradientBand expect[] = {{0, 3, {200, 0, 0}}, {2, 3, {150, 0, 1}},
                                 {4, 3, {100, 0, 3}}, {6, 4, {50, 0, 5}}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(low[i], expect[i]) << i;
}

TEST(Gradient, BandsCoverTheWholeArea) {
  // 800 pixels in 600 bands: steps of 1 pixel would stop near row 600 without the
  // last band reaching the bottom.
  auto bands = FormGradientBands(800, {0, 0, 0}, {255, 255, 255}, 32);
  ASSERT_EQ(bands.size(), 600u);
  EXPECT_EQ(bands.back().top + bands.back().height, 800);
  for (size_t i = 1; i < bands.size(); ++i)
    EXPECT_LE(bands[i].top, bands[i - 1].top + bands[i - 1].height);
}

}  // namespace
}  // namespace dravion
