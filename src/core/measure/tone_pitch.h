// The pitch of the alignment tone: a value on its scale mapped linearly onto
// kToneMinHz..kToneMaxHz, rising with the value, clamped at both ends. A scale whose
// maximum is not above its minimum, or a value that is not a number, gives the lowest
// pitch.
#pragma once

namespace dravion {

inline constexpr double kToneMinHz = 300.0;
inline constexpr double kToneMaxHz = 1500.0;

double TonePitchHz(double value, double minimum, double maximum);

}  // namespace dravion
