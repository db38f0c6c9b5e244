#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/level_trend.h"
#include "measure/tone_pitch.h"

using namespace dravion;

namespace {

std::vector<int64_t> Times(const LevelTrend& t) {
  std::vector<int64_t> out;
  for (const TrendSample& s : t.Samples()) out.push_back(s.msecs);
  return out;
}

}  // namespace

TEST(LevelTrend, KeepsTheLastTwoMinutesAndThePeaksBeyondThem) {
  LevelTrend trend;
  EXPECT_TRUE(trend.Empty());
  EXPECT_FALSE(trend.PeakLevel());
  EXPECT_FALSE(trend.Latest());

  // A sweep of the dish: the level rises to 81 at 10 s and falls; MER only while locked.
  trend.Add(0, 60.0, std::nullopt);
  trend.Add(10000, 81.0, 9.5);
  trend.Add(60000, 70.0, 6.0);
  trend.Add(120000, 65.0, 4.0);
  EXPECT_EQ(Times(trend), (std::vector<int64_t>{0, 10000, 60000, 120000}));  // exactly 2 min: kept

  trend.Add(125000, 64.0, std::nullopt);
  EXPECT_EQ(Times(trend), (std::vector<int64_t>{10000, 60000, 120000, 125000}));
  trend.Add(131000, 63.0, 3.0);
  EXPECT_EQ(Times(trend), (std::vector<int64_t>{60000, 120000, 125000, 131000}));

  // The peak sample has left the strip; its value and time stay known.
  ASSERT_TRUE(trend.PeakLevel());
  EXPECT_DOUBLE_EQ(*trend.PeakLevel(), 81.0);
  EXPECT_EQ(trend.PeakLevelMsecs(), 10000);
  ASSERT_TRUE(trend.PeakMer());
  EXPECT_DOUBLE_EQ(*trend.PeakMer(), 9.5);
  EXPECT_EQ(trend.PeakMerMsecs(), 10000);

  ASSERT_TRUE(trend.Latest());
  EXPECT_EQ(trend.Latest()->msecs, 131000);
  EXPECT_DOUBLE_EQ(trend.Latest()->level, 63.0);
  ASSERT_TRUE(trend.Latest()->merDb);
  EXPECT_DOUBLE_EQ(*trend.Latest()->merDb, 3.0);
}

TEST(LevelTrend, PeaksFollowOnlyHigherValuesAndNegativeLevels) {
  // dBm levels are negative: the first sample is the peak, not 0.
  LevelTrend trend;
  trend.Add(0, -45.0, std::nullopt);
  ASSERT_TRUE(trend.PeakLevel());
  EXPECT_DOUBLE_EQ(*trend.PeakLevel(), -45.0);
  EXPECT_FALSE(trend.PeakMer());  // no lock yet: no MER peak

  trend.Add(1000, -30.0, 2.0);
  trend.Add(2000, -30.0, 1.0);  // equal level: the earlier peak time stays
  trend.Add(3000, -50.0, 5.0);
  EXPECT_DOUBLE_EQ(*trend.PeakLevel(), -30.0);
  EXPECT_EQ(trend.PeakLevelMsecs(), 1000);
  EXPECT_DOUBLE_EQ(*trend.PeakMer(), 5.0);
  EXPECT_EQ(trend.PeakMerMsecs(), 3000);
}

TEST(LevelTrend, ClearForgetsSamplesAndPeaks) {
  LevelTrend trend;
  trend.Add(0, 90.0, 12.0);
  trend.Add(500, 70.0, 8.0);
  trend.Clear();
  EXPECT_TRUE(trend.Empty());
  EXPECT_FALSE(trend.PeakLevel());
  EXPECT_FALSE(trend.PeakMer());

  // After "Сброс" a lower maximum is the new peak.
  trend.Add(1000, 60.0, 4.0);
  EXPECT_DOUBLE_EQ(*trend.PeakLevel(), 60.0);
  EXPECT_EQ(trend.PeakLevelMsecs(), 1000);
  EXPECT_DOUBLE_EQ(*trend.PeakMer(), 4.0);
}

TEST(LevelTrend, ClockStepBackAndBadFiguresKeepTheTrendSound) {
  LevelTrend trend(10000);
  EXPECT_EQ(trend.SpanMs(), 10000);
  trend.Add(50000, 70.0, 7.0);
  trend.Add(51000, 72.0, 7.5);
  // The clock went back: the old samples would otherwise sit in the strip for ever.
  trend.Add(1000, 65.0, std::nullopt);
  EXPECT_EQ(Times(trend), (std::vector<int64_t>{1000}));
  EXPECT_DOUBLE_EQ(*trend.PeakLevel(), 72.0);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  trend.Add(2000, nan, 3.0);  // no reading: ignored
  EXPECT_EQ(Times(trend), (std::vector<int64_t>{1000}));
  trend.Add(3000, 66.0, nan);  // a MER that is not a number counts as no lock
  ASSERT_EQ(trend.Samples().size(), 2u);
  EXPECT_FALSE(trend.Samples().back().merDb);
  EXPECT_DOUBLE_EQ(*trend.PeakMer(), 7.5);

  EXPECT_EQ(LevelTrend(0).SpanMs(), LevelTrend::kDefaultSpanMs);
}

TEST(TonePitch, MapsTheScaleMonotonicallyAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value, minimum, maximum, hz;
  };
  const Case cases[] = {
      {40, 40, 120, 300},     {120, 40, 120, 1500},  {80, 40, 120, 900},   {60, 40, 120, 600},
      {20, 40, 120, 300},     {200, 40, 120, 1500},  {-70, -70, 10, 300},  {-30, -70, 10, 900},
      {10, -70, 10, 1500},    {15, -70, 10, 1500},   {10, 0, 20, 900},     {50, 50, 50, 300},
      {50, 60, 40, 300},      {nan, 40, 120, 300},   {inf, 40, 120, 300},  {80, nan, 120, 300},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TonePitchHz(c.value, c.minimum, c.maximum), c.hz)
        << c.value << " on " << c.minimum << ".." << c.maximum;
  }
  // Rising everywhere on the scale, never outside the tone's range.
  double last = 0;
  for (double v = 30; v <= 130; v += 0.5) {
    const double hz = TonePitchHz(v, 40, 120);
    EXPECT_GE(hz, last);
    EXPECT_GE(hz, kToneMinHz);
    EXPECT_LE(hz, kToneMaxHz);
    if (v > 40 && v <= 120) EXPECT_GT(hz, last) << v;
    last = hz;
  }
}

// The MER the meter reports runs up to 25.5 dB (a byte in tenths): the tone and the trend
// strip spread that whole range, so figures above 20 dB still tell apart.
TEST(MerScale, CoversTheMetersWholeMerRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double merDb, fraction;
  };
  const Case cases[] = {
      {0.0, 0.0}, {12.75, 0.5}, {20.0, 20.0 / 25.5}, {22.0, 22.0 / 25.5}, {25.5, 1.0},
      {30.0, 1.0}, {-1.0, 0.0}, {nan, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(MerScaleFraction(c.merDb), c.fraction) << c.merDb;
    EXPECT_DOUBLE_EQ(MerPitchHz(c.merDb), kToneMinHz + c.fraction * (kToneMaxHz - kToneMinHz)) << c.merDb;
  }
  // Every tenth of a dB the meter can report above 20 dB moves the pitch up.
  for (int tenths = 200; tenths < 255; ++tenths)
    EXPECT_LT(MerPitchHz(tenths * 0.1), MerPitchHz((tenths + 1) * 0.1)) << tenths;
}
