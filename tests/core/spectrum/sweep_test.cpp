#include <gtest/gtest.h>

#include <vector>

#include "spectrum/sweep.h"

using namespace dravion;

TEST(Sweep, SpanRulesAndPointCounts) {
  struct Case {
    int variant; std::string text; int position; bool maxRes;
    int span; SweepMode mode; int points; int chunk;
  };
  const Case cases[] = {
      // VX-40, span 1200: 12 MHz per point, 100 points, one request per sweep.
      {0, "1200", 5, false, 1200, {0, 6, 3}, 100, 100},
      // VX-40, 500 with maximum resolution: 0.5 MHz per point, 1000 points, 30-point chunks.
      {0, "500", 3, true, 500, {1, 5, 0}, 1000, 30},
      {0, "500", 3, false, 500, {0, 5, 1}, 100, 100},
      {0, "1000", 4, false, 1000, {0, 5, 2}, 100, 100},
      {1, "50", 0, false, 50, {1, 5, 0}, 100, 30},
      {0, "x", 9, false, 1200, {0, 6, 3}, 100, 100},  // position clamped to 5
      // VX-30, span 100: 1 MHz per point, fine mode.
      {3, "100", 0, false, 100, {1, 5, 5}, 100, 30},
      {3, "1750", 0, false, 1750, {0, 5, 2}, 175, 175},
      {3, "1200", 0, false, 1200, {0, 6, 2}, 120, 120},
      {3, "500", 0, true, 500, {1, 5, 5}, 500, 30},
      {3, "abc", 0, false, 1200, {0, 6, 2}, 120, 120},
  };
  for (const auto& c : cases) {
    SweepMode m{0, 0, 4};
    int span = ApplySpanRules(m, c.variant, c.text, c.position, c.maxRes);
    EXPECT_EQ(span, c.span) << c.variant << " " << c.text;
    EXPECT_EQ(m, c.mode) << c.variant << " " << c.text;
    int points = LivePointCount(span, m.resolutionIndex);
    EXPECT_EQ(points, c.points) << c.variant << " " << c.text;
    // The second cycle: the chunk was 175 after the first.
    EXPECT_EQ(ChunkLength(points, kNormalChunk, m.fineMode == 1), c.chunk) << c.variant << " " << c.text;
  }
  // An unlisted VX-30 span keeps the resolution.
  SweepMode m{0, 6, 4};
  EXPECT_EQ(ApplySpanRules(m, 3, "300", 0, false), 300);
  EXPECT_EQ(m, (SweepMode{1, 5, 4}));
}

TEST(Sweep, CentreClampAndRequests) {
  int mhz = 2100, khz = 500;
  ClampCentre(mhz, khz, 500, 950, 2150);
  EXPECT_EQ(mhz, 1900);
  EXPECT_EQ(khz, 0);
  mhz = 960, khz = 250;
  ClampCentre(mhz, khz, 500, 950, 2150);
  EXPECT_EQ(mhz, 1200);
  EXPECT_EQ(khz, 0);
  mhz = 1550, khz = 250;
  ClampCentre(mhz, khz, 500, 950, 2150);
  EXPECT_EQ(mhz, 1550);
  EXPECT_EQ(khz, 250);

  // 500 MHz around 1550 at 5 MHz per point: 100 points.
  EXPECT_EQ(SweepRequest(500, 1550, 0, 100, 100, 1, 950, 2150), std::make_pair(1300, 1800));
  EXPECT_EQ(SweepRequest(500, 1550, 50, 100, 30, 1, 950, 2150), std::make_pair(1550, 1700));
  // Clamped to the IF limits.
  EXPECT_EQ(SweepRequest(1200, 1550, 0, 100, 175, 3, 950, 2150), std::make_pair(950, 2150));
  EXPECT_EQ(SweepRequest(500, 1000, 0, 0, 30, 1, 950, 2150).first, 950);  // no points: no division
}

TEST(Sweep, MergeAdvanceWrapAndDiscard) {
  std::vector<uint16_t> live(kLiveSamples, 0), hold(kLiveSamples, 0);
  hold[1] = 900;
  std::vector<uint16_t> chunk = {500, 600, 700, 0};
  // A trailing zero is dropped: the position advances by 3.
  int pos = MergeChunk(live, hold, 0, 100, chunk, true, false);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(live[0], 500);
  EXPECT_EQ(live[2], 700);
  EXPECT_EQ(live[3], 0);
  EXPECT_EQ(hold[0], 500);
  EXPECT_EQ(hold[1], 900);  // max hold only rises
  // Discarded: failure, empty, not sweeping, parameters pending.
  std::vector<uint16_t> other = {1, 2, 3};
  EXPECT_EQ(MergeChunk(live, hold, 3, 100, other, false, false), 3);
  EXPECT_EQ(MergeChunk(live, hold, 3, 100, {}, true, false), 3);
  EXPECT_EQ(MergeChunk(live, hold, -1, 100, other, true, false), -1);
  EXPECT_EQ(MergeChunk(live, hold, 3, 100, other, true, true), 3);
  EXPECT_EQ(live[3], 0);
  // Past the end: stored up to pointCount, the position wraps to 0.
  std::vector<uint16_t> tail(10, 333);
  EXPECT_EQ(MergeChunk(live, hold, 95, 100, tail, true, false), 0);
  EXPECT_EQ(live[100], 333);
  EXPECT_EQ(live[101], 0);
}

TEST(Sweep, CaretSteps) {
  struct Case { std::string text; int caret; bool focused; int mhz; int khz; };
  const Case cases[] = {
      {"1550.000", 3, true, 1, 0},     // before the last integer digit
      {"1550.000", 2, true, 10, 0},
      {"1550.000", 0, true, 1000, 0},
      {"1550.000", 4, true, 1, 0},     // right before the point: 0.1 becomes 1
      {"1550.000", 1, false, 1, 0},    // no focus: 1 MHz
      {"1550.000", 5, true, 0, 100},   // after the point
      {"1550.000", 6, true, 0, 10},
      {"1550.000", 7, true, 0, 1},
      {"1550.000", 8, true, 0, 1},
      {"1550", 2, true, 10, 0},
  };
  for (const auto& c : cases) {
    auto s = CentreStepFromCaret(c.text, c.caret, c.focused);
    EXPECT_EQ(s.mhz, c.mhz) << c.text << " caret " << c.caret;
    EXPECT_EQ(s.khz, c.khz) << c.text << " caret " << c.caret;
  }
  int mhz = 1550, khz = 950;
  StepCentre(mhz, khz, 1, {0, 100});
  EXPECT_EQ(mhz, 1551);
  EXPECT_EQ(khz, 50);
  StepCentre(mhz, khz, 2, {0, 100});
  EXPECT_EQ(mhz, 1550);
  EXPECT_EQ(khz, 950);
  StepCentre(mhz, khz, 2, {10, 0});
  EXPECT_EQ(mhz, 1540);
  StepCentre(mhz, khz, 0, {10, 0});
  EXPECT_EQ(mhz, 1540);
}
