// The compass window's arithmetic: averaging over the timer ticks, calibration extremes and
// their settings, the heading and its texts, and the geometry of the compass card.
#include <gtest/gtest.h>

#include <cmath>

#include "compass/compass_logic.h"
#include "settings/settings.h"

namespace dravion {
namespace {

// With N = 4 the fifth tick shows the mean and clears the sums, so the second round of the same
// samples gives the same reading. Worked: x sums to 101 and y to -201, and dividing by 4 gives 25
// and -50, so the mean truncates toward zero. z gives 10 / 4 = 2.
TEST(CompassAverager, WithFourSamplesEveryFifthTickShowsTheirMean) {
  CompassAverager avg;
  const CompassVector samples[] = {{10, -20, 1}, {20, -40, 2}, {30, -60, 3}, {41, -81, 4}};
  std::vector<std::optional<CompassReading>> shown;
  for (int round = 0; round < 2; ++round) {
    for (const CompassVector& s : samples) shown.push_back(avg.Tick(s, 4));
    shown.push_back(avg.Tick(CompassVector{9999, 9999, 9999}, 4));  // its own reading is not used
  }
  ASSERT_EQ(shown.size(), 10u);
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i == 4 || i == 9) {
      ASSERT_TRUE(shown[i]) << i;
      EXPECT_EQ(*shown[i], (CompassReading{25, -50, 2})) << i;  // 101 / 4 and -201 / 4 toward zero
    } else {
      EXPECT_FALSE(shown[i]) << i;
    }
  }
  // N = 1: every second tick shows the one reading summed.
  EXPECT_FALSE(avg.Tick(CompassVector{7, 8, 9}, 1));
  // The previous tick summed one reading, so this tick shows it. Its own empty vector is discarded
  // like the 9999 readings above.
  EXPECT_EQ(avg.Tick(CompassVector{}, 1), (CompassReading{7, 8, 9}));
}

TEST(CompassAverager, FailedReadsAddNothingAndTheMeanDividesByTheSamplesSummed) {
  CompassAverager avg;
  // N is 3 here. A reading is shown on the first tick after Count has reached N, not on a fixed
  // tick number.
  EXPECT_FALSE(avg.Tick(CompassVector{100, 100, 100}, 3));
  EXPECT_FALSE(avg.Tick(std::nullopt, 3));  // a failed read
  // The failed read left Count at 1, so the fourth tick (300) still sums instead of showing.
  EXPECT_EQ(avg.Count(), 1);
  EXPECT_FALSE(avg.Tick(CompassVector{200, 200, 200}, 3));
  EXPECT_FALSE(avg.Tick(CompassVector{300, 300, 300}, 3));
  // Count is 3 by now, so this tick shows (100 + 200 + 300) / 3 = 200 and clears the sums. That
  // the tick itself is a failed read makes no difference.
  EXPECT_EQ(avg.Tick(std::nullopt, 3), (CompassReading{200, 200, 200}));

  // The accuracy lowered while three are summed: the mean of those three, not of two.
  for (int v : {30, 60, 90}) EXPECT_FALSE(avg.Tick(CompassVector{static_cast<int16_t>(v), 0, 0}, 4));
  // Three readings were summed under N = 4. Passing N = 2 lets this tick show at once, and the
  // mean is 180 / 3 = 60, the sum divided by the samples actually summed, after which Count is
  // back at zero.
  EXPECT_EQ(avg.Tick(std::nullopt, 2), (CompassReading{60, 0, 0}));
  EXPECT_EQ(avg.Count(), 0);
}

TEST(CompassHeading, NormalisingClampingAndTheHeading) {
  // The expected nx and ny in the cases below fit 2 * (value - middle) / range, clamped to [-1,
  // 1]. For example x = 50 with X middle 0 and range 201 gives 100 / 201, and y = -201 with Y
  // range 401 gives -1.0025, clamped to -1.
  CompassCalibration cal;
  cal.minX = -100;
  cal.maxX = 101;  // middle 0, range 201
  cal.minY = -200;
  cal.maxY = 201;
  struct Case {
    const char* what;
    CompassCalibration cal;
    int x, y;
    double nx, ny;
    std::optional<double> heading;
  };
  // Degrees per radian are taken as 180 / 3.14. With the 1e-6 tolerance below, the heading under
  // test must use this same factor.
  const double k = 180.0 / 3.14;
  // Each expected heading equals 90 plus atan(-nx / ny) in degrees, with 180 more when ny > 0. An
  // ny of exactly 0 gives no heading. Equal extremes on an axis give that axis 0 instead of
  // dividing by a zero range.
  const Case cases[] = {
      {"north-ish: nx 0, ny < 0", cal, 0, -201, 0.0, -1.0, 90.0},
      {"ny > 0 adds 180", cal, 0, 201, 0.0, 1.0, 270.0},
      {"diagonal", cal, 201, -201, 1.0, -1.0, std::atan(1.0) * k + 90.0},
      {"y at the middle: no heading", cal, 50, 0, 100.0 / 201.0, 0.0, std::nullopt},
      // Start extremes (nothing stored): the range is negative; ny (65536 / 65535) is clamped to 1.
      {"start extremes", CompassCalibration{}, 32767, -32768, -65534.0 / 65535.0, 1.0,
       270.0 + std::atan(65534.0 / 65535.0) * k},
      {"equal X extremes: no heading, no division", CompassCalibration{5, 5, -10, 10}, 7, 3, 0.0, 0.3, std::nullopt},
      {"equal Y extremes", CompassCalibration{-10, 10, 4, 4}, 3, 4, 0.3, 0.0, std::nullopt},
      {"far outside: clamped", cal, 5000, -5000, 1.0, -1.0, std::atan(1.0) * k + 90.0},
  };
  // Every case also checks that nx stays within [-1, 1]. The far-outside and start-extremes cases
  // depend on that clamping.
  for (const Case& c : cases) {
    const CompassHeading h = ComputeHeading(c.x, c.y, c.cal);
    EXPECT_NEAR(h.nx, c.nx, 1e-3) << c.what;
    EXPECT_NEAR(h.ny, c.ny, 1e-3) << c.what;
    EXPECT_GE(h.nx, -1.0) << c.what;
    EXPECT_LE(h.nx, 1.0) << c.what;
    // Presence is asserted before comparing, so a missing heading is never dereferenced below.
    ASSERT_EQ(h.heading.has_value(), c.heading.has_value()) << c.what;
    if (c.heading) {
      EXPECT_NEAR(*h.heading, *c.heading, 1e-6) << c.what;
    }
  }
}

// 12 and 301 are padded to four digits. Z is shown as four hex digits of its 16-bit
// two's-complement pattern, so -2 gives FFFE. The angle text has one decimal for the heading and
// two for nx and ny, with three dashes for a missing heading.
TEST(CompassHeading, FieldTexts) {
  EXPECT_EQ(CompassAxisText(12, -300, 301), "0012 -300 0301");
  EXPECT_EQ(CompassZText(-2), "0xFFFE");
  EXPECT_EQ(CompassZText(0x1A), "0x001A");
  CompassHeading h;
  h.nx = 0.5;
  h.ny = -0.25;
  h.heading = 153.42;
  EXPECT_EQ(CompassAngleText(h), "153.4 0.50 -0.25");
  h.heading.reset();
  EXPECT_EQ(CompassAngleText(h), "--- 0.50 -0.25");
  EXPECT_EQ(CompassHeadingLabel(std::nullopt), "---");
  EXPECT_EQ(CompassHeadingLabel(7.04), "7.0\xC2\xB0");
}

// Worked extremes: x saw 100, -250, 32767 and 7, and y saw -40, 300, -32768 and 7. That makes the
// x extremes -250 and 32767 and the y extremes -32768 and 300. Each maximum is stored one higher
// (EC2 32768, EC4 301), while the minima are stored as they are.
TEST(CompassCalibration, TwoPressesKeepTheExtremesSeenBetweenThem) {
  MemorySettingsStore settings;
  CompassCalibration cal{-5, 5, -5, 5};
  cal.Reset();  // the first press
  const int seen[][2] = {{100, -40}, {-250, 300}, {32767, -32768}, {7, 7}};
  for (const auto& s : seen) cal.Extend(s[0], s[1]);
  StoreCompassCalibration(settings, cal);  // the second press
  EXPECT_EQ(settings.ReadSettingInt("EC1"), -250);
  EXPECT_EQ(settings.ReadSettingInt("EC2"), 32768);  // one above the largest, kept in int
  EXPECT_EQ(settings.ReadSettingInt("EC3"), -32768);
  EXPECT_EQ(settings.ReadSettingInt("EC4"), 301);

  // Loaded back only together with the accuracy.
  CompassCalibration loaded;
  int accuracy = 1;
  // All four extremes are present, yet without an accuracy setting the load fails and leaves the
  // calibration at its start value. Once the accuracy is stored, the loaded extremes equal cal
  // again, so the stored maxima come back down by one.
  EXPECT_FALSE(LoadCompassSettings(settings, loaded, accuracy));
  EXPECT_EQ(loaded, CompassCalibration{});
  StoreCompassAccuracy(settings, 6);
  ASSERT_TRUE(LoadCompassSettings(settings, loaded, accuracy));
  EXPECT_EQ(loaded, cal);
  EXPECT_EQ(accuracy, 6);
}

// Each case starts from a complete store (extremes -10, 11, -20, 21 and accuracy 4) and changes
// one setting. EC2 at 40000 is refused, while 32768 passed in the previous test.
TEST(CompassCalibration, EveryStoredExtremeIsCheckedBeforeUse) {
  struct Case {
    const char* what;
    const char* name;      // value changed or removed
    std::optional<int> v;  // empty: removed
    bool loads;
    int accuracy;
  };
  const Case cases[] = {
      {"all present", "EACC", 4, true, 4},
      {"EC3 missing", "EC3", std::nullopt, false, 9},
      {"EC2 beyond 16 bits", "EC2", 40000, false, 9},
      {"EC4 far below", "EC4", -70000, false, 9},
      {"accuracy 0 brought to 1", "EACC", 0, true, 1},
      {"accuracy 99 brought to 16", "EACC", 99, true, 16},
  };
  for (const Case& c : cases) {
    MemorySettingsStore settings;
    StoreCompassCalibration(settings, CompassCalibration{-10, 11, -20, 21});
    StoreCompassAccuracy(settings, 4);
    if (c.v) {
      settings.WriteSettingInt(c.name, *c.v);
    } else {
      // For an empty optional the setting is overwritten with a text that does not read as a
      // number, which the load treats like a missing extreme.
      settings.WriteSettingString(c.name, "not a number");
    }
    CompassCalibration cal;
    // accuracy starts at 9 so an untouched output can be told apart. A failed load leaves both
    // outputs alone, while an accuracy out of range is clamped into 1..16 and the load still
    // succeeds.
    int accuracy = 9;
    EXPECT_EQ(LoadCompassSettings(settings, cal, accuracy), c.loads) << c.what;
    EXPECT_EQ(accuracy, c.accuracy) << c.what;
    EXPECT_EQ(cal == (CompassCalibration{-10, 11, -20, 21}), c.loads) << c.what;
  }
}

TEST(CompassCard, DialLettersDotsAndTheTurnedNeedle) {
  const CompassCardGeometry none = ComputeCompassCard(320, 275, std::nullopt);
  // At 320 x 275 the centre is the integer halves (160, 137) and the radius is 135, two less than
  // half the smaller side. The 6 x 6 card below follows the same pattern with radius 1.
  EXPECT_EQ(none.centre, (CardPoint{160, 137}));
  EXPECT_EQ(none.radius, 135);
  ASSERT_EQ(none.letters.size(), 4u);
  // Letters are expected in the order W, S, E, N, each a little inside the rim.
  const std::pair<const char*, CardPoint> letters[] = {
      {"W", {52, 136}}, {"S", {159, 244}}, {"E", {267, 137}}, {"N", {160, 29}}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(none.letters[i].text, letters[i].first);
    EXPECT_EQ(none.letters[i].centre, letters[i].second) << letters[i].first;
  }
  EXPECT_EQ(none.dots.size(), 8u);
  EXPECT_FALSE(none.headingDot);  // a heading that is not a number draws no dot or needle
  EXPECT_TRUE(none.needle.empty());
  // A NaN heading is treated like no heading at all.
  EXPECT_TRUE(ComputeCompassCard(320, 275, std::nan("")).needle.empty());

  struct Case {
    double heading;
    CardPoint tip, dot;
  };
  // Heading 0 puts the tip to the right of the centre and 90 above it, since screen y grows
  // downward. The tip lies about 80 pixels out and the heading dot about 67, roughly half the
  // radius.
  const Case cases[] = {{0, {240, 138}, {227, 137}},
                        {90, {161, 56}, {160, 69}},
                        {180, {79, 135}, {92, 136}},
                        {270, {158, 217}, {159, 204}},
                        {45.5, {217, 80}, {207, 88}}};
  for (const Case& c : cases) {
    const CompassCardGeometry g = ComputeCompassCard(320, 275, c.heading);
    // Nine points with the first and last both at the tip form a closed outline.
    ASSERT_EQ(g.needle.size(), 9u) << c.heading;
    EXPECT_EQ(g.needle.front(), c.tip) << c.heading;
    EXPECT_EQ(g.needle.back(), c.tip) << c.heading;  // the polyline closes on the tip
    ASSERT_TRUE(g.headingDot);
    EXPECT_EQ(*g.headingDot, c.dot) << c.heading;
  }
  // A point one pixel above the centre row (dy = 0) stays where it is.
  const CompassCardGeometry tiny = ComputeCompassCard(6, 6, 90.0);
  EXPECT_EQ(tiny.radius, 1);
  EXPECT_EQ(tiny.needle[6], (CardPoint{3, 2}));
}

}  // namespace
}  // namespace dravion
