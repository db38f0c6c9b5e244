// The vertical background gradients several windows paint: the band arithmetic, kept
// apart from any drawing so that the GUI only fills the rectangles it is given.
#pragma once
#include <cstdint>
#include <vector>

namespace dravion {

struct GradientColour {
  int r = 0, g = 0, b = 0;
  bool operator==(const GradientColour&) const = default;
};

struct GradientBand {
  int top = 0;
  int height = 0;
  GradientColour colour;
  bool operator==(const GradientBand&) const = default;
};

// Band count for a rectangle `height` pixels high on a display of `bitsPerPixel`:
// the height, at most `cap` (3000 for a window area, 600 for a whole window's client
// area), and 4 on displays of fewer than 8 bits per pixel.
int GradientBandCount(int height, int bitsPerPixel, int cap = 3000);

// The bands of a gradient from `from` at `top` to `to` at `bottom`. Band i has each
// channel at from + (i*100 div n) * (to - from) div 100, is (h div n) + 1 pixels high and
// starts at top + (h div n) * i. The last band reaches down to `bottom`, so the whole
// rectangle is covered even where h is not a multiple of n.
std::vector<GradientBand> GradientBands(int top, int bottom, GradientColour from,
                                        GradientColour to, int bitsPerPixel, int cap = 3000);

// The band list for a whole window's client area (at most 600 bands).
std::vector<GradientBand> FormGradientBands(int clientHeight, GradientColour from,
                                            GradientColour to, int bitsPerPixel);

}  // namespace dravion
