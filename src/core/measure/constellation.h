// The constellation picture: a 256 × 256 density histogram of I/Q samples that fades
// slowly, and the drawing of it into a plain 32-bit pixel buffer (0xAARRGGBB, the layout
// of a QImage in Format_RGB32), so the logic stays free of the window toolkit.
#pragma once
#include <array>
#include <functional>
#include <cstdint>
#include <vector>

#include "measure/meas_block.h"

namespace dravion {

inline constexpr int kConstellationSide = 256;
inline constexpr int kConstellationCells = kConstellationSide * kConstellationSide;
inline constexpr int kConstellationCentre = 127;   // row / column of I = 0 / Q = 0
inline constexpr int kConstellationIncrement = 16;  // added per stamp
inline constexpr int kConstellationThreshold = 1;   // cells below it are not drawn
inline constexpr int kConstellationDecayPeriod = 1; // updates between decay steps
inline constexpr double kConstellationDecayFactor = 0.03;
inline constexpr int kConstellationResetCounter = -5;  // updates without decay after Reset

using ConstellationCells = std::array<uint8_t, kConstellationCells>;

class ConstellationHistogram {
 public:
  // Cell of column i (I + 127) and row j (Q + 127).
  static constexpr int Index(int i, int j) { return j * kConstellationSide + i; }

  // One update: stamps every sample into its cell and the four neighbours (+16, at most
  // 255), then counts towards the decay step and runs it when due. A stamp that falls
  // outside the grid (I or Q of -128, neighbours beyond an edge) is dropped; a left or
  // right neighbour never wraps into the next row.
  void Update(const IqSample* samples, int count);
  // Only the stamping of an update.
  void Stamp(const IqSample* samples, int count);
  // Every cell becomes floor(cell × 0.97).
  void DecayStep();
  // Clears every cell; the next five updates build up without decay.
  void Reset();

  uint8_t Cell(int i, int j) const { return cells_[Index(i, j)]; }
  uint8_t At(int sampleI, int sampleQ) const {
    return Cell(sampleI + kConstellationCentre, sampleQ + kConstellationCentre);
  }
  const ConstellationCells& Cells() const { return cells_; }
  int DecayCounter() const { return decayCounter_; }
  // Cells at or above the drawing threshold.
  int LitCells() const;

 private:
  void StampCell(int i, int j);

  ConstellationCells cells_{};
  int decayCounter_ = 0;
};

struct ConstellationRgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const ConstellationRgb&, const ConstellationRgb&) = default;
};

// The colour of a cell value: d = v - threshold (not below 0); red d, green
// trunc(255 sin(d × 3.14 / (256 - threshold))), blue 255 - d. Sparse cells are blue,
// medium ones green, dense ones red.
ConstellationRgb ConstellationColour(int value);

// Geometry of a w × h picture: centre (w/2, h/2), radius cx - 5, pen width R / 128 + 1.
struct ConstellationGeometry {
  int cx = 0, cy = 0, radius = 0, penWidth = 1;
  static ConstellationGeometry For(int width, int height);
  // Screen position of column i (or row j): trunc(c + (i - 127) × R / 128 + 0.5), with a
  // real division.
  int X(int i) const;
  int Y(int j) const;
};

// A plain picture: width × height pixels 0xFFRRGGBB, row after row.
struct ConstellationPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline constexpr uint32_t kConstellationBackground = 0xFF000000;  // black
inline constexpr uint32_t kConstellationAxis = 0xFFC0C0C0;        // grey 192

// Draws the histogram into `pixels` (width × height, `stride` pixels per row): background,
// every cell at or above the threshold off row and column 127 as a pen-wide dot, then the
// two grey axes. `stop`, when given, is polled between columns; a set flag ends the
// drawing early (the picture is then incomplete and must not be shown). Returns whether
// the drawing was completed. Sizes below 1 draw nothing and count as complete.
bool RenderConstellation(const ConstellationCells& cells, int width, int height, uint32_t* pixels,
                         int stride, uint32_t background = kConstellationBackground,
                         const std::function<bool()>& stop = {});
// The same into a new picture.
ConstellationPicture RenderConstellation(const ConstellationCells& cells, int width, int height,
                                         uint32_t background = kConstellationBackground);

// The window's sizing rule, from the previous size to the asked one: only the width
// changed: height = width + 60; only the height: width = height - 60; both: both become
// the smaller one. The width is never below 200; a widened window takes the height its
// case gives (width + 60, or the width itself when both changed).
struct ConstellationSize {
  int width = 0, height = 0;
  friend bool operator==(const ConstellationSize&, const ConstellationSize&) = default;
};
ConstellationSize ConstellationWindowSize(ConstellationSize previous, ConstellationSize asked);

}  // namespace dravion
