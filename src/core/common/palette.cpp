/*
 * Builds the 100-entry spectrum colour table once and looks up colours in it. Entries 0 to 8 are
 * fixed colours; entries 9 to 99 are computed from their index.
 */
#include "common/palette.h"

namespace dravion {
namespace {

std::array<Rgb, kPaletteSize> BuildPalette() {
  std::array<Rgb, kPaletteSize> p{};
  const Rgb first[9] = {{255, 255, 0}, {255, 0, 0},   {0, 0, 255},   {0, 255, 255},  {0, 128, 0},
                        {128, 128, 128}, {0, 255, 0}, {128, 0, 128}, {166, 202, 240}};
  for (int i = 0; i < 9; ++i) p[i] = first[i];
  for (int i = 9; i < kPaletteSize; ++i) {
    // For i = 9, b = int(3 * 3 * 7.65) = 68, d = int(2 * 4 * 7.65) = 61 and c = int(1 * 7 * 7.65)
    // = 53.
    auto b = static_cast<int64_t>((i / 3) * 3 * 7.65);
    auto d = static_cast<int64_t>((i / 4) * 4 * 7.65);
    auto c = static_cast<int64_t>((i / 7) * 7 * 7.65);
    int64_t value = 50331647 - c * 65536 - b * 256 - d;
    // Read as a colour reference, so red comes from the low byte and the top byte is ignored.
    p[i] = RgbFromColorRef(static_cast<uint32_t>(value));
  }
  return p;
}

}  // namespace

const std::array<Rgb, kPaletteSize>& SpectrumPalette() {
  static const std::array<Rgb, kPaletteSize> palette = BuildPalette();
  return palette;
}

Rgb SpectrumColour(int index) {
  index %= kPaletteSize;
  // The C++ % operator keeps the sign of the left operand, so -1 % 100 gives -1 and this step
  // turns it into 99.
  if (index < 0) index += kPaletteSize;
  return SpectrumPalette()[index];
}

}  // namespace dravion
