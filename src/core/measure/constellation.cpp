/*
 * Keeps a 256 × 256 I/Q density histogram and turns it into pixels. Updates stamp samples into
 * cells. A decay pass through a precomputed table fades every cell. Rendering maps lit cells
 * through a precomputed colour table and a geometry derived from the picture size, then draws the
 * axes over the centre row and column. The window sizing rule stands apart from both.
 */
#include "measure/constellation.h"

#include <algorithm>
#include <cmath>

namespace dravion {

namespace {

// floor(v × (1 − 0.03)) for every cell value, computed once.
const std::array<uint8_t, 256>& DecayTable() {
  // Function-local statics fill each table once; after that they are only read. Example: 255
  // becomes floor(247.35) = 247, 16 becomes 15, and 1 becomes 0, so a lone stamp fades out.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(std::floor(v * (1.0 - kConstellationDecayFactor)));
    return t;
  }();
  return table;
}

// Colour of every cell value as a pixel, computed once.
const std::array<uint32_t, 256>& PixelTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const ConstellationRgb c = ConstellationColour(v);
      t[v] = 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    }
    return t;
  }();
  return table;
}

void FillRect(uint32_t* pixels, int stride, int width, int height, int x0, int y0, int x1, int y1,
              uint32_t colour) {
  // [x0, x1) × [y0, y1), clipped to the picture.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * stride;
    // max(x0, x1) turns an empty or inverted clipped range, such as a rectangle wholly off the
    // right edge, into a zero-length fill instead of a negative one.
    std::fill(row + x0, row + std::max(x0, x1), colour);
  }
}

}  // namespace

void ConstellationHistogram::StampCell(int i, int j) {
  if (i < 0 || i >= kConstellationSide || j < 0 || j >= kConstellationSide) return;
  uint8_t& cell = cells_[Index(i, j)];
  // Saturating add: below 239 the cell gains 16, otherwise it becomes 255; e.g. 238 gives 254 and
  // 240 gives 255.
  cell = cell < 255 - kConstellationIncrement ? static_cast<uint8_t>(cell + kConstellationIncrement) : 255;
}

void ConstellationHistogram::Stamp(const IqSample* samples, int count) {
  if (samples == nullptr) return;
  for (int k = 0; k < count; ++k) {
    const int i = samples[k].i + kConstellationCentre;
    const int j = samples[k].q + kConstellationCentre;
    // The cell and its left, upper, right and lower neighbours.
    StampCell(i, j);
    StampCell(i - 1, j);
    StampCell(i, j - 1);
    StampCell(i + 1, j);
    StampCell(i, j + 1);
  }
}

void ConstellationHistogram::DecayStep() {
  const auto& table = DecayTable();
  for (uint8_t& cell : cells_) cell = table[cell];
}

void ConstellationHistogram::Update(const IqSample* samples, int count) {
  Stamp(samples, count);
  // With a period of 1 every update decays. After Reset the counter starts at -5, so updates one
  // to five only count up, and the sixth reaches 1, decays and resets to 0.
  if (++decayCounter_ >= kConstellationDecayPeriod) {
    DecayStep();
    decayCounter_ = 0;
  }
}

void ConstellationHistogram::Reset() {
  cells_.fill(0);
  decayCounter_ = kConstellationResetCounter;
}

int ConstellationHistogram::LitCells() const {
  return static_cast<int>(std::count_if(cells_.begin(), cells_.end(),
                                        [](uint8_t v) { return v >= kConstellationThreshold; }));
}

ConstellationRgb ConstellationColour(int value) {
  const int d = std::clamp(value - kConstellationThreshold, 0, 255);
  ConstellationRgb c;
  c.r = static_cast<uint8_t>(d);
  const double g = 255.0 * std::sin(d * 3.14 / (256 - kConstellationThreshold));
  c.g = static_cast<uint8_t>(std::clamp(static_cast<int>(g), 0, 255));
  c.b = static_cast<uint8_t>(255 - d);
  return c;
}

ConstellationGeometry ConstellationGeometry::For(int width, int height) {
  ConstellationGeometry g;
  g.cx = width / 2;
  g.cy = height / 2;
  g.radius = g.cx - 5;
  // A picture narrower than 10 pixels has no room for a radius; its pen stays one pixel.
  g.penWidth = g.radius > 0 ? g.radius / 128 + 1 : 1;
  return g;
}

int ConstellationGeometry::X(int i) const {
  // Column 127 lands on cx; with cx 200 and radius 195, column 0 gives trunc(200 − 193.48 + 0.5) =
  // 7.
  return static_cast<int>(cx + (i - kConstellationCentre) * static_cast<double>(radius) / 128.0 + 0.5);
}

int ConstellationGeometry::Y(int j) const {
  return static_cast<int>(cy + (j - kConstellationCentre) * static_cast<double>(radius) / 128.0 + 0.5);
}

bool RenderConstellation(const ConstellationCells& cells, int width, int height, uint32_t* pixels,
                         int stride, uint32_t background, const std::function<bool()>& stop) {
  if (width < 1 || height < 1 || pixels == nullptr) return true;
  FillRect(pixels, stride, width, height, 0, 0, width, height, background);
  const ConstellationGeometry g = ConstellationGeometry::For(width, height);
  const auto& colours = PixelTable();
  const int pen = g.penWidth;
  // A dot is the line from (x, y) to (x + 1, y + 1) drawn with a pen `pen` wide: one
  // pixel for a thin pen, otherwise the two pen squares at its ends.
  const int before = (pen - 1) / 2;
  for (int i = 0; i < kConstellationSide; ++i) {
    // Checked before each column, so a stop request lets the current column finish.
    if (stop && stop()) return false;
    if (i == kConstellationCentre) continue;
    const int x = g.X(i);
    for (int j = 0; j < kConstellationSide; ++j) {
      const uint8_t v = cells[ConstellationHistogram::Index(i, j)];
      // Row and column 127 are left to the axes drawn afterwards.
      if (v < kConstellationThreshold || j == kConstellationCentre) continue;
      const int y = g.Y(j);
      const uint32_t colour = colours[v];
      if (pen == 1) {
        if (x >= 0 && x < width && y >= 0 && y < height) pixels[static_cast<size_t>(y) * stride + x] = colour;
      } else if (x - before >= 0 && y - before >= 0 && x - before + pen < width && y - before + pen < height) {
        // Wholly inside: the union of the two squares row by row, the first row without
        // its last pixel and the last row without its first.
        uint32_t* row = pixels + static_cast<size_t>(y - before) * stride + (x - before);
        // Traced for pen 2, before 0: row y fills x to x + 1, row y + 1 fills x to x + 2, and row
        // y + 2 fills x + 1 to x + 2, which is exactly the two squares.
        for (int r = 0; r <= pen; ++r, row += stride) {
          const int from = r == pen ? 1 : 0;
          const int to = r == 0 ? pen : pen + 1;
          std::fill(row + from, row + to, colour);
        }
      } else {
        FillRect(pixels, stride, width, height, x - before, y - before, x - before + pen, y - before + pen, colour);
        FillRect(pixels, stride, width, height, x + 1 - before, y + 1 - before, x + 1 - before + pen,
                 y + 1 - before + pen, colour);
      }
    }
  }
  // The axes, grey, one pixel, over the cells of I = 0 and Q = 0.
  if (g.radius >= 0) {
    // The vertical axis covers cy − R − 1 to cy + R + 1 inclusive, and the horizontal axis does
    // the same around cx. A picture narrower than 10 pixels has a negative radius and gets no
    // axes.
    FillRect(pixels, stride, width, height, g.cx, g.cy - g.radius - 1, g.cx + 1, g.cy + g.radius + 2,
             kConstellationAxis);
    FillRect(pixels, stride, width, height, g.cx - g.radius - 1, g.cy, g.cx + g.radius + 2, g.cy + 1,
             kConstellationAxis);
  }
  return true;
}

ConstellationPicture RenderConstellation(const ConstellationCells& cells, int width, int height,
                                         uint32_t background) {
  ConstellationPicture p;
  p.width = std::max(width, 0);
  p.height = std::max(height, 0);
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, background);
  // Stride equals width. The pixels already hold the background, and with no stop callback the
  // drawing always completes, so its result is not needed.
  RenderConstellation(cells, p.width, p.height, p.pixels.data(), p.width, background);
  return p;
}

ConstellationSize ConstellationWindowSize(ConstellationSize previous, ConstellationSize asked) {
  constexpr int kMinWidth = 200;
  constexpr int kExtraHeight = 60;
  const bool widthChanged = asked.width != previous.width;
  const bool heightChanged = asked.height != previous.height;
  ConstellationSize s = asked;
  // Examples from 300 × 360: asking 400 × 300 gives 300 × 300, asking 320 × 360 gives 320 × 380,
  // and asking 300 × 420 gives 360 × 420.
  if (widthChanged && heightChanged) {
    s.width = s.height = std::min(asked.width, asked.height);
  } else if (widthChanged) {
    s.height = asked.width + kExtraHeight;
  } else if (heightChanged) {
    s.width = asked.height - kExtraHeight;
  }
  // A too-narrow result is pulled up to 200 wide: a both-changed 150 × 180 becomes 200 × 200, and
  // a height-only 220 becomes 200 × 260.
  if (s.width < kMinWidth) {
    s.height = widthChanged && heightChanged ? kMinWidth : kMinWidth + kExtraHeight;
    s.width = kMinWidth;
  }
  return s;
}

}  // namespace dravion
