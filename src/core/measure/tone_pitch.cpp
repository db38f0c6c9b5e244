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

}  // namespace dravion
