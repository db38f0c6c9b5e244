// Synthetic spectra for the plot tests and the render tool: a noise floor with
// transponder humps, as a Ku-band LNB delivers them to the meter's IF input.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "spectrum/trr_file.h"

namespace dravion::plottest {

struct Hump {
  double ifMHz;      // centre of the carrier in IF
  double widthMHz;   // occupied bandwidth
  double heightDb;   // above the floor
};

// A spectrum of `points` samples over `spanMHz` around the IF centre, in tenths of dBµV.
inline SpectrumEntry MakeSpectrum(double centreMHz, int spanMHz, int points, uint16_t loMHz,
                                  const std::vector<Hump>& humps, double floorDb = 42.0, unsigned seed = 1,
                                  const std::string& name = "spc") {
  SpectrumEntry e;
  e.record.centreMHz = static_cast<uint16_t>(centreMHz);
  e.record.centreKHz = static_cast<uint16_t>(std::lround((centreMHz - std::floor(centreMHz)) * 1000));
  e.record.spanMHz = static_cast<uint16_t>(spanMHz);
  e.record.pointCount = static_cast<uint16_t>(points);
  e.record.loMHz = loMHz;
  e.record.SetName(name);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.8);
  const double start = centreMHz - spanMHz * 0.5;
  e.samples.resize(static_cast<size_t>(points));
  for (int i = 0; i < points; ++i) {
    const double f = start + double(i) * spanMHz / points;
    // The LNB's gain rolls off towards the band edges.
    double level = floorDb + 4.0 * std::sin((f - 950.0) / 1200.0 * 3.14159) + noise(rng);
    for (const Hump& h : humps) {
      const double d = std::fabs(f - h.ifMHz) / (h.widthMHz * 0.5);
      if (d < 1.3) level = std::max(level, floorDb + h.heightDb * (d < 0.85 ? 1.0 : std::exp(-(d - 0.85) * 9)) +
                                               noise(rng) * 0.6);
    }
    e.samples[static_cast<size_t>(i)] = static_cast<uint16_t>(std::clamp(level, 0.0, 204.7) * 10);
  }
  return e;
}

// Transponder humps of a busy Ku-band satellite, in IF of a 9750/10600 MHz LNB.
inline std::vector<Hump> KuHumps(int band) {
  std::vector<Hump> h;
  const double first = band == 0 ? 985 : 1120;
  for (int i = 0; i < 18; ++i) {
    double f = first + i * 58.7 + (i % 3) * 6;
    if (i == 7 || i == 12) continue;  // a gap in the plan
    h.push_back({f, i % 4 == 0 ? 36.0 : 27.0, 14.0 + (i * 7 % 9)});
  }
  return h;
}

inline TrrMark MakeMark(int freqMHz, int pol, int modulation, int codeRate, int symbolRate) {
  TrrMark m;
  m.record.freqMHz = static_cast<uint16_t>(freqMHz);
  m.record.polarisation = static_cast<uint8_t>(pol);
  m.record.fecMod = static_cast<uint8_t>((modulation << 5) | codeRate);
  m.record.symbolRate = static_cast<uint16_t>(symbolRate);
  return m;
}

}  // namespace dravion::plottest
