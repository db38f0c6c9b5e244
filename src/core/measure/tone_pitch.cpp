/*
 * Maps values linearly onto the tone's pitch range, and MER onto the meter's MER scale. MerPitchHz
 * is TonePitchHz over that scale, so a MER of 12.75 dB gives t = 0.5 and a pitch of 900 Hz.
 */
#include "measure/tone_pitch.h"

#include <algorithm>
#include <cmath>

namespace dravion {

double TonePitchHz(double value, double minimum, double maximum) {
  if (!std::isfinite(value) || !std::isfinite(minimum) || !std::isfinite(maximum) || !(maximum > minimum))
    return kToneMinHz;
  const double t = std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
  return kToneMinHz + t * (kToneMaxHz - kToneMinHz);
}

double MerScaleFraction(double merDb) {
  if (!std::isfinite(merDb)) return 0.0;
  return std::clamp((merDb - kMerScaleMinDb) / (kMerScaleMaxDb - kMerScaleMinDb), 0.0, 1.0);
}

double MerPitchHz(double merDb) { return TonePitchHz(merDb, kMerScaleMinDb, kMerScaleMaxDb); }

}  // namespace dravion
