// The compass window's arithmetic, free of any window: averaging the sensor readings,
// the calibration extremes and their settings, the heading from the two horizontal axes,
// the texts of the window's fields and the geometry of the compass card.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compass/compass_commands.h"

namespace dravion {

class SettingsStore;
class TCommVX40;

inline constexpr int kCompassAccuracyMin = 1;
inline constexpr int kCompassAccuracyMax = 16;
inline constexpr int kCompassTickMs = 300;

// Calibration extremes of the X and Y axes. Kept in int: a maximum is stored one above the
// largest value seen, which for 32767 does not fit the sensor's 16 bits.
struct CompassCalibration {
  int minX = 32767;
  int maxX = -32768;
  int minY = 32767;
  int maxY = -32768;
  void Reset() { *this = CompassCalibration{}; }
  // While calibrating: a larger value raises the maximum to one above it, a smaller one
  // lowers the minimum to it.
  void Extend(int x, int y);
  bool operator==(const CompassCalibration&) const = default;
};

// One reading of the axes in int (a mean of several readings).
struct CompassReading {
  int x = 0;
  int y = 0;
  int z = 0;
  bool operator==(const CompassReading&) const = default;
};

// The window's averaging: a tick sums readings until N are summed; the next tick yields
// their mean (the tick's own reading is not used) and starts again. A failed reading adds
// nothing. The mean divides by the readings actually summed (N may change meanwhile).
class CompassAverager {
 public:
  // One timer tick with its reading (empty when the read failed) and the accuracy N.
  // Returns the mean when this tick shows one.
  std::optional<CompassReading> Tick(const std::optional<CompassVector>& sample, int n);
  int Count() const { return count_; }
  void Clear() { sumX_ = sumY_ = sumZ_ = 0, count_ = 0; }

 private:
  long long sumX_ = 0, sumY_ = 0, sumZ_ = 0;
  int count_ = 0;
};

// Normalised axes and the heading worked out from them.
struct CompassHeading {
  double nx = 0;
  double ny = 0;
  std::optional<double> heading;  // degrees; empty when it cannot be worked out
};
// nx = 2 × (X − (maxX + minX) div 2) / (maxX − minX), the same for Y, each clamped to
// −1..1. An axis whose extremes are equal has no range: its value is 0 and there is no
// heading. Heading: atan(−nx / ny) in degrees + 90, + 180 when ny > 0; none when ny is 0.
CompassHeading ComputeHeading(int x, int y, const CompassCalibration& cal);

// The window's field texts: "%04i %04i %04i" of X (Y) with its minimum and maximum;
// "0x%04X" of Z as 16 bits; "%2.1f %2.2f %2.2f" of heading, nx, ny ("---" for no heading).
std::string CompassAxisText(int value, int minimum, int maximum);
std::string CompassZText(int z);
std::string CompassAngleText(const CompassHeading& h);
// The heading alone as the window's label shows it: "123.4°", or "---".
std::string CompassHeadingLabel(const std::optional<double>& heading);

// ---- Settings: EC1..EC4 (minX, maxX, minY, maxY) and EACC (accuracy) ----
// Loaded only when EC1 and EACC are stored and all four extremes are there and within the
// sensor's range (a maximum may be one above it); a stored accuracy outside 1..16 is
// brought into range. Returns whether the calibration was loaded (cal and accuracy are
// left alone otherwise).
bool LoadCompassSettings(SettingsStore& settings, CompassCalibration& cal, int& accuracy);
void StoreCompassCalibration(SettingsStore& settings, const CompassCalibration& cal);
void StoreCompassAccuracy(SettingsStore& settings, int accuracy);

// ---- Meter ----
// At opening: register 0 ← 8, register 2 ← 0 (measuring). At closing: register 2 ← 3.
bool StartCompassSensor(TCommVX40& link);
bool StopCompassSensor(TCommVX40& link);

// The heading of one reading (the mean of `samples` readings) with the stored
// calibration, for scripts. Fails when a read fails.
struct CompassHeadingReading {
  CompassReading reading;
  CompassHeading heading;
};
bool ReadCompassHeading(TCommVX40& link, const CompassCalibration& cal, int samples, CompassHeadingReading& out);

// ---- The compass card ----
struct CardPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CardPoint&) const = default;
};
struct CardLetter {
  const char* text;
  CardPoint centre;
};
struct CompassCardGeometry {
  CardPoint centre;
  int radius = 0;
  std::vector<CardLetter> letters;      // "W", "S", "E", "N"
  std::vector<CardPoint> dots;          // the eight small dots
  std::optional<CardPoint> headingDot;  // at 0.5 R towards the heading
  std::vector<CardPoint> needle;        // nine points, turned by the heading; empty without one
};
// Centre (w div 2, h div 2), radius (min(w, h) − 4) div 2; letters at 0.8 R and (i + 2) ×
// 1.57 rad; dots at 0.8 R and i × 0.5233 rad for i not a multiple of 3; the heading dot and
// the needle only for a heading that is a number.
CompassCardGeometry ComputeCompassCard(int width, int height, const std::optional<double>& heading);

}  // namespace dravion
