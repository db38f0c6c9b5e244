// The pitch of the alignment tone: a value on its scale mapped linearly onto
// kToneMinHz..kToneMaxHz, rising with the value, clamped at both ends. A scale whose
// maximum is not above its minimum, or a value that is not a number, gives the lowest
// pitch.
//
// The MER scale shared by the tone and the trend strip: the meter reports MER as a byte
// in tenths of a dB, so its figures run from 0 to 25.5 dB; both map that whole range.
#pragma once

namespace dravion {

inline constexpr double kToneMinHz = 300.0;
inline constexpr double kToneMaxHz = 1500.0;

// The MER range the meter can report, dB.
inline constexpr double kMerScaleMinDb = 0.0;
inline constexpr double kMerScaleMaxDb = 25.5;

double TonePitchHz(double value, double minimum, double maximum);

// Where a MER lies on the meter's MER range, 0 (0 dB or less) to 1 (25.5 dB or more);
// 0 for a value that is not a number.
double MerScaleFraction(double merDb);
// The tone's pitch for a MER.
double MerPitchHz(double merDb);

}  // namespace dravion
