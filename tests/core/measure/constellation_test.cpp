#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "measure/constellation.h"
#include "measure/constellation_paint.h"
#include "support/waitable_dispatcher.h"

using namespace dravion;
using namespace std::chrono_literals;

namespace {

using test::QueuedDispatcher;
using test::Watchdog;

std::vector<IqSample> Repeat(int i, int q, int times) {
  return std::vector<IqSample>(static_cast<size_t>(times), IqSample{static_cast<int8_t>(i), static_cast<int8_t>(q)});
}

// Pixels that are neither the background nor the axis grey.
int ColouredPixels(const ConstellationPicture& p) {
  int n = 0;
  for (uint32_t px : p.pixels)
    if (px != kConstellationBackground && px != kConstellationAxis) ++n;
  return n;
}

uint32_t Pixel(const ConstellationRgb& c) {
  return 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

}  // namespace

// ---- the histogram ----

TEST(ConstellationHistogram, SampleAtOriginStampsItsCellAndFourNeighbours) {
  ConstellationHistogram h;
  const auto s = Repeat(0, 0, 1);
  h.Stamp(s.data(), 1);
  EXPECT_EQ(h.Cell(127, 127), 16);
  EXPECT_EQ(h.Cell(126, 127), 16);  // left
  EXPECT_EQ(h.Cell(127, 126), 16);  // upper
  EXPECT_EQ(h.Cell(128, 127), 16);  // right
  EXPECT_EQ(h.Cell(127, 128), 16);  // lower
  EXPECT_EQ(h.LitCells(), 5);
  EXPECT_EQ(h.Cell(126, 126), 0);   // diagonals stay empty

  // In an update with a decay step the centre ends at 15, drawn mostly blue.
  ConstellationHistogram u;
  u.Update(s.data(), 1);
  EXPECT_EQ(u.At(0, 0), 15);
  const ConstellationRgb c = ConstellationColour(15);
  EXPECT_GT(c.b, 200);
  EXPECT_GT(c.b, c.g);
  EXPECT_GT(c.b, c.r);
}

TEST(ConstellationHistogram, StampsSaturateAt255AndTheDecayLeaves247) {
  struct Case {
    int stamps;
    int afterStamps;
    int afterUpdate;  // with the decay step: floor(v × 0.97)
  };
  const Case cases[] = {
      {1, 16, 15}, {14, 224, 217}, {15, 240, 232}, {16, 255, 247}, {40, 255, 247},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamps);
    const auto s = Repeat(-40, 33, c.stamps);
    ConstellationHistogram stamped;
    stamped.Stamp(s.data(), c.stamps);
    EXPECT_EQ(stamped.At(-40, 33), c.afterStamps);
    ConstellationHistogram updated;
    updated.Update(s.data(), c.stamps);
    EXPECT_EQ(updated.At(-40, 33), c.afterUpdate);
  }
}

TEST(ConstellationHistogram, StampsOffTheGridAreDroppedAndNeverWrapIntoTheNextRow) {
  struct Case {
    int i, q;
    int lit;  // cells stamped
  };
  const Case cases[] = {
      {-128, 0, 1},     // column -1 dropped with its row neighbours; its right neighbour stays
      {0, -128, 1},     // row -1 dropped; its lower neighbour stays
      {-128, -128, 0},  // nothing of it lies on the grid
      {-127, 0, 4},     // column 0: the left neighbour is dropped
      {127, 0, 5},      // column 254: the right neighbour, column 255, is on the grid
      {-127, -127, 3},  // cell (0, 0): left and upper neighbours dropped
      {127, 127, 5},    // cell (254, 254)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.i << "," << c.q);
    ConstellationHistogram h;
    const auto s = Repeat(c.i, c.q, 1);
    h.Stamp(s.data(), 1);
    EXPECT_EQ(h.LitCells(), c.lit);
    // A left neighbour off column 0 must not land on the last column of the row above.
    if (c.q == 0) {
      EXPECT_EQ(h.Cell(255, 126), 0);
    }
  }
}

TEST(ConstellationHistogram, AfterResetFiveUpdatesBuildUpWithoutDecayAndTheSixthDecays) {
  ConstellationHistogram h;
  const auto first = Repeat(20, 20, 3);
  h.Update(first.data(), 3);
  ASSERT_GT(h.LitCells(), 0);
  h.Reset();
  EXPECT_EQ(h.LitCells(), 0);
  EXPECT_EQ(h.DecayCounter(), -5);
  const auto s = Repeat(10, -10, 1);
  for (int k = 1; k <= 5; ++k) {
    h.Update(s.data(), 1);
    EXPECT_EQ(h.At(10, -10), 16 * k) << "update " << k;
  }
  h.Update(s.data(), 1);  // 96 then floor(96 × 0.97)
  EXPECT_EQ(h.At(10, -10), 93);
  // An update without samples is a pure decay step.
  h.Update(nullptr, 0);
  EXPECT_EQ(h.At(10, -10), 90);
}

// ---- colours and geometry ----

TEST(ConstellationColour, RampRunsFromBlueThroughGreenToRed) {
  struct Case {
    int value;
    ConstellationRgb rgb;
  };
  auto green = [](int d) { return static_cast<uint8_t>(255.0 * std::sin(d * 3.14 / 255)); };
  const Case cases[] = {
      {0, {0, 0, 255}},                 // below the threshold: d clamped to 0
      {1, {0, 0, 255}},
      {15, {14, green(14), 241}},
      {128, {127, green(127), 128}},
      {255, {254, green(254), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ConstellationColour(c.value), c.rgb);
  }
  EXPECT_GT(ConstellationColour(128).g, 250);  // medium cells are green
}

TEST(ConstellationGeometry, PositionsUseARealDivisionAndLargerQLiesLower) {
  const ConstellationGeometry g = ConstellationGeometry::For(200, 229);
  EXPECT_EQ(g.cx, 100);
  EXPECT_EQ(g.cy, 114);
  EXPECT_EQ(g.radius, 95);
  EXPECT_EQ(g.penWidth, 1);
  // (191 - 127) × 95 / 128 = 47.5: a whole-number division would give 147.
  EXPECT_EQ(g.X(191), 148);
  EXPECT_EQ(g.X(127), 100);
  EXPECT_EQ(g.X(0), 6);
  EXPECT_GT(g.Y(200), g.Y(50));
  EXPECT_EQ(ConstellationGeometry::For(600, 600).penWidth, 3);  // 295 / 128 + 1
}

// ---- the drawing ----

TEST(ConstellationRender, CellsOnRowAndColumn127AreNeverDrawn) {
  ConstellationCells cells{};
  for (int k = 0; k < kConstellationSide; ++k) {
    cells[ConstellationHistogram::Index(127, k)] = 200;
    cells[ConstellationHistogram::Index(k, 127)] = 200;
  }
  for (int size : {200, 300, 600}) {
    SCOPED_TRACE(size);
    const ConstellationPicture p = RenderConstellation(cells, size, size + 60);
    EXPECT_EQ(ColouredPixels(p), 0);
    const ConstellationGeometry g = ConstellationGeometry::For(size, size + 60);
    EXPECT_EQ(p.At(g.cx, g.cy - g.radius), kConstellationAxis);
    EXPECT_EQ(p.At(g.cx + g.radius, g.cy), kConstellationAxis);
  }
}

TEST(ConstellationRender, ACellIsDrawnAtItsPlaceInItsColourWithThePenWidth) {
  ConstellationCells cells{};
  const int i = 127 + 40, j = 127 - 60;  // I = 40, Q = -60: right of centre, above it
  cells[ConstellationHistogram::Index(i, j)] = 128;
  const uint32_t colour = Pixel(ConstellationColour(128));

  const ConstellationPicture thin = RenderConstellation(cells, 200, 260);
  const ConstellationGeometry gt = ConstellationGeometry::For(200, 260);
  EXPECT_EQ(thin.At(gt.X(i), gt.Y(j)), colour);
  EXPECT_EQ(ColouredPixels(thin), 1);
  EXPECT_GT(gt.X(i), gt.cx);
  EXPECT_LT(gt.Y(j), gt.cy);

  // At 600 × 600 the pen is 3 pixels: the line from (x, y) to (x + 1, y + 1) covers a
  // 3 × 3 square at each end, 14 pixels in all.
  const ConstellationPicture wide = RenderConstellation(cells, 600, 600);
  const ConstellationGeometry gw = ConstellationGeometry::For(600, 600);
  const int x = gw.X(i), y = gw.Y(j);
  for (int dy = -1; dy <= 2; ++dy)
    for (int dx = -1; dx <= 2; ++dx) {
      const bool corner = (dx == 2 && dy == -1) || (dx == -1 && dy == 2);
      EXPECT_EQ(wide.At(x + dx, y + dy) == colour, !corner) << dx << "," << dy;
    }
  EXPECT_EQ(ColouredPixels(wide), 14);
}

TEST(ConstellationRender, TinyAndEmptySizesAndAStopRequest) {
  ConstellationCells full{};
  full.fill(255);
  for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {3, 500}, {9, 9}, {500, 2}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const ConstellationPicture p = RenderConstellation(full, w, h);  // no write out of bounds
    EXPECT_EQ(p.pixels.size(), static_cast<size_t>(w) * h);
  }
  std::vector<uint32_t> pixels(100 * 100);
  EXPECT_FALSE(RenderConstellation(full, 100, 100, pixels.data(), 100, kConstellationBackground, [] { return true; }));
  EXPECT_TRUE(RenderConstellation(full, 100, 100, pixels.data(), 100));
}

TEST(ConstellationWindowSize, SizingRule) {
  struct Case {
    ConstellationSize previous, asked, result;
  };
  const Case cases[] = {
      {{300, 360}, {400, 360}, {400, 460}},  // only the width: height = width + 60
      {{300, 360}, {300, 500}, {440, 500}},  // only the height: width = height - 60
      {{300, 360}, {450, 420}, {420, 420}},  // both: the smaller of the two
      {{300, 360}, {150, 360}, {200, 260}},  // never below 200
      {{300, 360}, {300, 220}, {200, 260}},  // height - 60 = 160: widened
      {{300, 360}, {120, 180}, {200, 200}},  // both, too small
      {{76, 136}, {76, 136}, {200, 260}},    // as created: 76 wide is widened
      {{400, 460}, {400, 460}, {400, 460}},  // unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.asked.width << "x" << c.asked.height);
    EXPECT_EQ(ConstellationWindowSize(c.previous, c.asked), c.result);
  }
}

// ---- the renderer and the panel ----

class ConstellationPanelTest : public ::testing::Test {
 protected:
  QueuedDispatcher ui;
  std::vector<ConstellationPicture> shown;
  std::unique_ptr<ConstellationPanel> panel =
      std::make_unique<ConstellationPanel>(&ui, [this](ConstellationPicture&& p) { shown.push_back(std::move(p)); });

  void SetUp() override { panel->SetSize(300, 300); }
  bool ServeUntilIdle() {
    return ui.ServeUntil([&] { return panel->Idle(); });
  }
};

TEST_F(ConstellationPanelTest, OneRendererAtATimeDrawingTheSnapshotItStartedWith) {
  Watchdog dog("renderer hand-over", 20s);
  const auto a = Repeat(-60, -60, 16);
  panel->AddSamples(a.data(), 16);
  EXPECT_EQ(panel->RenderersStarted(), 1);
  // The renderer waits for the interface thread to take its picture; updates meanwhile
  // stamp the histogram but start no second renderer.
  ASSERT_TRUE(ui.WaitForPosted(1));
  const auto b = Repeat(60, 60, 16);
  for (int k = 0; k < 5; ++k) panel->AddSamples(b.data(), 16);
  EXPECT_EQ(panel->RenderersStarted(), 1);
  EXPECT_GT(panel->Histogram().At(60, 60), 0);

  ASSERT_TRUE(ServeUntilIdle());
  ASSERT_EQ(shown.size(), 1u);
  const ConstellationGeometry g = ConstellationGeometry::For(300, 300);
  EXPECT_NE(shown[0].At(g.X(127 - 60), g.Y(127 - 60)), kConstellationBackground);
  // The later samples were not in the snapshot.
  EXPECT_EQ(shown[0].At(g.X(127 + 60), g.Y(127 + 60)), kConstellationBackground);

  // The next update draws them.
  panel->AddSamples(nullptr, 0);
  EXPECT_EQ(panel->RenderersStarted(), 2);
  ASSERT_TRUE(ServeUntilIdle());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[1].At(g.X(127 + 60), g.Y(127 + 60)), kConstellationBackground);
}

TEST_F(ConstellationPanelTest, ResetDropsTheRunningRenderersPictureAndDrawsTheHistogramFirst) {
  Watchdog dog("reset during a drawing", 20s);
  const auto a = Repeat(30, -30, 16);
  panel->AddSamples(a.data(), 16);
  ASSERT_TRUE(ui.WaitForPosted(1));  // the renderer waits to hand over
  panel->Reset();
  EXPECT_TRUE(panel->Idle());
  ASSERT_EQ(shown.size(), 1u);  // Reset's own drawing, of the histogram before clearing
  const ConstellationGeometry g = ConstellationGeometry::For(300, 300);
  EXPECT_NE(shown[0].At(g.X(127 + 30), g.Y(127 - 30)), kConstellationBackground);
  EXPECT_EQ(panel->Histogram().LitCells(), 0);
  // The abandoned hand-over, served late, shows nothing.
  ui.Serve();
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(panel->PicturesShown(), 1);
}

TEST_F(ConstellationPanelTest, AfterCloseNothingIsShownAndNoRendererStarts) {
  Watchdog dog("close during a drawing", 20s);
  const auto a = Repeat(5, 5, 3);
  panel->AddSamples(a.data(), 3);
  panel->Close();
  panel->AddSamples(a.data(), 3);
  panel->Reset();
  ui.Serve();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(panel->RenderersStarted(), 1);
  EXPECT_TRUE(panel->Closed());
}

TEST_F(ConstellationPanelTest, NegativeCountsAreNoSamples) {
  const auto a = Repeat(5, 5, 3);
  panel->AddSamples(a.data(), -7);
  EXPECT_EQ(panel->Histogram().LitCells(), 0);
  panel->Close();
}

// Updates, resets and closes while renderers draw and wait to hand over, in every order;
// the panel is destroyed with a renderer running. Run under ThreadSanitizer too.
TEST(ConstellationPanelStress, ResetAndCloseWhileRenderersRun) {
  Watchdog dog("constellation stress", 300s);
  std::mt19937 rng(20);
  std::normal_distribution<double> noise(0, 12);
  for (int round = 0; round < 40; ++round) {
    QueuedDispatcher ui;
    int shown = 0;
    auto panel = std::make_unique<ConstellationPanel>(&ui, [&](ConstellationPicture&& p) {
      EXPECT_EQ(p.width, 240);
      ++shown;
    });
    panel->SetSize(240, 300);
    std::vector<IqSample> s(255);
    for (int step = 0; step < 60; ++step) {
      for (auto& x : s) {
        x.i = static_cast<int8_t>(std::clamp<long>(std::lround(50 + noise(rng)), -127, 127));
        x.q = static_cast<int8_t>(std::clamp<long>(std::lround(-50 + noise(rng)), -127, 127));
      }
      panel->AddSamples(s.data(), 255);
      switch (rng() % 5) {
        case 0: panel->Reset(); break;
        case 1: ui.Serve(); break;
        case 2: ui.ServeUntil([&] { return panel->Idle(); }, 5s); break;
        default: break;  // leave the renderer running into the next update
      }
      EXPECT_LE(panel->RenderersStarted(), step + 1);
    }
    if (round % 2 == 0) panel->Close();
    panel.reset();  // joins whatever still runs
    ui.Serve();     // hand-overs left in the queue do nothing
    EXPECT_GE(shown, 0);
  }
}
