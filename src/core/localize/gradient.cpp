#include "localize/gradient.h"

#include <algorithm>

namespace dravion {

int GradientBandCount(int height, int bitsPerPixel, int cap) {
  if (height <= 0) return 0;
  if (bitsPerPixel < 8) return 4;
  return std::min(height, cap);
}

std::vector<GradientBand> GradientBands(int top, int bottom, GradientColour from,
                                        GradientColour to, int bitsPerPixel, int cap) {
  std::vector<GradientBand> bands;
  const int h = bottom - top;
  const int n = GradientBandCount(h, bitsPerPixel, cap);
  if (n <= 0) return bands;
  const int step = h / n;
  auto channel = [n](int i, int a, int b) { return a + (i * 100 / n) * (b - a) / 100; };
  bands.reserve(n);
  for (int i = 0; i < n; ++i) {
    GradientBand band;
    band.top = top + step * i;
    band.height = step + 1;
    band.colour = {channel(i, from.r, to.r), channel(i, from.g, to.g), channel(i, from.b, to.b)};
    // Bands of (h div n) + 1 pixels leave a strip below the band before last whenever
    // h is not a multiple of n; the last band fills it so no background shows through.
    if (i == n - 1) band.height = std::max(band.height, bottom - band.top);
    bands.push_back(band);
  }
  return bands;
}

std::vector<GradientBand> FormGradientBands(int clientHeight, GradientColour from,
                                            GradientColour to, int bitsPerPixel) {
  return GradientBands(0, clientHeight, from, to, bitsPerPixel, 600);
}

}  // namespace dravion
