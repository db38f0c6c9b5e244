// The 100-colour spectrum palette: spectrum i is drawn and listed in colour i.
#pragma once
#include <array>
#include <cstdint>

namespace dravion {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A colour reference written 0xBBGGRR (red in the low byte); the top byte is ignored.
inline constexpr Rgb RgbFromColorRef(uint32_t ref) {
  return Rgb{static_cast<uint8_t>(ref & 0xFF), static_cast<uint8_t>((ref >> 8) & 0xFF),
             static_cast<uint8_t>((ref >> 16) & 0xFF)};
}

inline constexpr int kPaletteSize = 100;
const std::array<Rgb, kPaletteSize>& SpectrumPalette();
// Entry i of the palette; indexes outside 0..99 wrap around.
Rgb SpectrumColour(int index);

}  // namespace dravion
