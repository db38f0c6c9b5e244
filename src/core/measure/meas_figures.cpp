/*
 * Turns one answer's raw status, quality and identity records into display figures, scaling tenths
 * to decibels and reading the code rate and modulation according to the meter variant.
 */
#include "measure/meas_figures.h"

#include <cstdio>

#include "common/tables.h"
#include "satdir/sat_records.h"

namespace dravion {

std::string OrbitText(const TMeasIdent& ident) {
  char buf[32];
  // Degrees are padded to three digits and the fraction to two, then the letter follows: 13, 0,
  // 'E' gives "013.00E".
  std::snprintf(buf, sizeof buf, "%03i.%02i%c", ident.posDegrees, ident.posFraction, static_cast<char>(ident.posLetter));
  return buf;
}

MeasFigures DeriveMeasFigures(const TMeasStatus& status, const TMeasQuality& quality, const TMeasIdent& ident,
                              int variant, bool attenuatorBox) {
  MeasFigures f;
  // With the attenuator box, a level of -450 and attenuator code 1 give (-450 + 200) × 0.1 = -25.0
  // dBm.
  f.levelDbm = (attenuatorBox ? status.LevelWithAttenuation() : status.level) * 0.1;
  f.locked = status.Locked();
  f.preBer = quality.preBer;
  f.postBer = quality.postBer;
  f.merDb = quality.mer * 0.1;
  f.cnDb = quality.cn * 0.1;
  if (variant == kVariantVX30) {
    f.modulation = status.S2Modulation();
    f.codeRateIndex = status.S2CodeRate() >= 13 ? 0 : status.S2CodeRate();
  } else {
    f.modulation = 0;
    f.codeRateIndex = status.DvbsCodeRate();
  }
  // While unlocked, only the level, BERs, MER, C/N and the indices are filled; the noise margin,
  // network and orbit stay empty.
  if (!f.locked) {
    f.codeRate = "-";
    f.modulationText = "-";
    return f;
  }
  if (quality.NoiseMarginAvailable()) f.noiseMarginDb = quality.noiseMargin * 0.1;
  f.cnMarginShown = quality.cn != 0 && quality.NoiseMarginAvailable() && quality.noiseMargin != 0;
  f.network = ident.NetworkName();
  if (ident.HasOrbitalPosition()) f.orbit = OrbitText(ident);
  f.codeRate = CodeRateText(f.codeRateIndex, f.modulation);
  f.modulationText = f.modulation >= 0 && f.modulation < static_cast<int>(kStandardModulationNames.size())
                         ? kStandardModulationNames[static_cast<size_t>(f.modulation)]
                         : "N/A";
  return f;
}

}  // namespace dravion
