/*
 * The compass window's arithmetic, plus a few meter calls. CompassAverager collects tick readings
 * into a mean, CompassCalibration keeps the extremes of each axis, and ComputeHeading turns X and
 * Y into normalised values and a heading in degrees. The text and card functions format these for
 * the window, and the settings EC1..EC4 and EACC carry the calibration and accuracy between
 * sessions. Every sample count is clamped to 1..16 before use, which keeps each division by a
 * count away from zero.
 */
#include "compass/compass_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "link/comm_vx40.h"
#include "settings/settings.h"

namespace dravion {

namespace {

// The program's angle conversions use 3.14 throughout (heading, dial and needle agree).
constexpr double kPi = 3.14;

int Trunc(double v) { return static_cast<int>(v); }

// A stored extreme: the sensor's 16 bits, a maximum one above them.
bool ExtremeInRange(const std::optional<int32_t>& v) { return v && *v >= -32768 && *v <= 32768; }

}  // namespace

void CompassCalibration::Extend(int x, int y) {
  // Starting from the reset extremes, a first x of 100 gives maxX 101 and minX 100, a range of 1.
  if (x > maxX) maxX = x + 1;
  if (x < minX) minX = x;
  if (y > maxY) maxY = y + 1;
  if (y < minY) minY = y;
}

std::optional<CompassReading> CompassAverager::Tick(const std::optional<CompassVector>& sample, int n) {
  n = std::clamp(n, kCompassAccuracyMin, kCompassAccuracyMax);
  if (count_ < n) {
    if (sample) {
      sumX_ += sample->x;
      sumY_ += sample->y;
      sumZ_ += sample->z;
      ++count_;
    }
    return std::nullopt;
  }
  // With n 3, ticks one to three sum readings of 9, 10 and 11 and return nothing; tick four
  // returns 10 and discards its own sample.
  const CompassReading mean{static_cast<int>(sumX_ / count_), static_cast<int>(sumY_ / count_),
                            static_cast<int>(sumZ_ / count_)};
  Clear();
  return mean;
}

CompassHeading ComputeHeading(int x, int y, const CompassCalibration& cal) {
  CompassHeading h;
  auto normalise = [](int v, int minimum, int maximum, bool& ranged) {
    const long long range = static_cast<long long>(maximum) - minimum;
    ranged = range != 0;
    if (!ranged) return 0.0;
    const long long middle = (static_cast<long long>(maximum) + minimum) / 2;  // toward zero
    return std::clamp(2.0 * static_cast<double>(v - middle) / static_cast<double>(range), -1.0, 1.0);
  };
  bool xRanged = false, yRanged = false;
  h.nx = normalise(x, cal.minX, cal.maxX, xRanged);
  h.ny = normalise(y, cal.minY, cal.maxY, yRanged);
  if (!xRanged || !yRanged || h.ny == 0) return h;
  // With extremes -100..100 on both axes, x 50 and y -50 give nx 0.5 and ny -0.5; atan(1) ≈ 0.7854
  // rad, ×180/3.14 ≈ 45.02, plus 90 gives 135.02; ny is negative, so no 180 is added.
  double heading = std::atan(-h.nx / h.ny) * 180.0 / kPi + 90.0;
  if (h.ny > 0) heading += 180.0;
  h.heading = heading;
  return h;
}

std::string CompassAxisText(int value, int minimum, int maximum) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04i %04i %04i", value, minimum, maximum);
  return buf;
}

std::string CompassZText(int z) {
  char buf[16];
  // The cast to uint16_t comes first so that a negative axis prints its 16 bits: -1 gives 0xFFFF.
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(static_cast<uint16_t>(z)));
  return buf;
}

std::string CompassAngleText(const CompassHeading& h) {
  char buf[96];
  if (h.heading)
    std::snprintf(buf, sizeof buf, "%2.1f %2.2f %2.2f", *h.heading, h.nx, h.ny);
  else
    std::snprintf(buf, sizeof buf, "--- %2.2f %2.2f", h.nx, h.ny);
  return buf;
}

std::string CompassHeadingLabel(const std::optional<double>& heading) {
  if (!heading) return "---";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f\xC2\xB0", *heading);
  return buf;
}

bool LoadCompassSettings(SettingsStore& settings, CompassCalibration& cal, int& accuracy) {
  // Only EC1 and EACC are tested for existence; a missing EC2..EC4 shows up as an empty read and
  // fails the range check below.
  if (!settings.SettingExists("EC1") || !settings.SettingExists("EACC")) return false;
  const auto minX = settings.ReadSettingInt("EC1");
  const auto maxX = settings.ReadSettingInt("EC2");
  const auto minY = settings.ReadSettingInt("EC3");
  const auto maxY = settings.ReadSettingInt("EC4");
  const auto acc = settings.ReadSettingInt("EACC");
  // Every extreme is checked before any is used: a half-written calibration is not taken.
  if (!ExtremeInRange(minX) || !ExtremeInRange(maxX) || !ExtremeInRange(minY) || !ExtremeInRange(maxY) || !acc)
    return false;
  cal.minX = *minX;
  cal.maxX = *maxX;
  cal.minY = *minY;
  cal.maxY = *maxY;
  accuracy = std::clamp(static_cast<int>(*acc), kCompassAccuracyMin, kCompassAccuracyMax);
  return true;
}

void StoreCompassCalibration(SettingsStore& settings, const CompassCalibration& cal) {
  settings.WriteSettingInt("EC1", cal.minX);
  settings.WriteSettingInt("EC2", cal.maxX);
  settings.WriteSettingInt("EC3", cal.minY);
  settings.WriteSettingInt("EC4", cal.maxY);
}

void StoreCompassAccuracy(SettingsStore& settings, int accuracy) {
  settings.WriteSettingInt("EACC", std::clamp(accuracy, kCompassAccuracyMin, kCompassAccuracyMax));
}

bool StartCompassSensor(TCommVX40& link) {
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  // Both writes run under one hold of the recursive link lock, so no other exchange falls between
  // them; the && skips the second write after a failed first one.
  return CompassRegister(link, kCompassOpWrite, 0, 8) && CompassRegister(link, kCompassOpWrite, 2, 0);
}

bool StopCompassSensor(TCommVX40& link) { return CompassRegister(link, kCompassOpWrite, 2, 3); }

bool ReadCompassHeading(TCommVX40& link, const CompassCalibration& cal, int samples, CompassHeadingReading& out) {
  samples = std::clamp(samples, kCompassAccuracyMin, kCompassAccuracyMax);
  long long sx = 0, sy = 0, sz = 0;
  // Each ReadCompassVector takes the link lock by itself, so another thread's exchanges may come
  // between samples; out is written only after every sample succeeded.
  for (int i = 0; i < samples; ++i) {
    CompassVector v;
    if (!ReadCompassVector(link, v)) return false;
    sx += v.x;
    sy += v.y;
    sz += v.z;
  }
  out.reading = {static_cast<int>(sx / samples), static_cast<int>(sy / samples), static_cast<int>(sz / samples)};
  out.heading = ComputeHeading(out.reading.x, out.reading.y, cal);
  return true;
}

CompassCardGeometry ComputeCompassCard(int width, int height, const std::optional<double>& heading) {
  CompassCardGeometry g;
  const int cx = width / 2;
  const int cy = height / 2;
  const int r = (std::min(width, height) - 4) / 2;
  g.centre = {cx, cy};
  g.radius = r;
  auto polar = [&](double angle, double scale) {
    return CardPoint{Trunc(cx + std::cos(angle) * scale * r), Trunc(cy - std::sin(angle) * scale * r)};
  };
  static const char* const kLetters[4] = {"W", "S", "E", "N"};
  // The screen y axis points down, so y subtracts the sine: W lands near π (left), S near 3π/2
  // (bottom), E near 2π (right) and N near 5π/2 (top).
  for (int i = 0; i < 4; ++i) g.letters.push_back({kLetters[i], polar((i + 2) * 1.57, 0.8)});
  for (int i = 0; i < 12; ++i)
    if (i % 3 != 0) g.dots.push_back(polar(i * 0.5233, 0.8));
  if (!heading || !std::isfinite(*heading)) return g;

  g.headingDot = polar(*heading * kPi / 180.0, 0.5);
  static constexpr double kNeedle[9][2] = {{0.6, 0},    {0.4, 0.4},   {0.45, 0.1}, {-0.55, 0.25}, {-0.4, 0},
                                           {-0.55, -0.25}, {0.45, -0.1}, {0.4, -0.4}, {0.6, 0}};
  for (const auto& p : kNeedle) {
    const int x = Trunc(cx + p[0] * r);
    const int y = Trunc(cy + p[1] * r);
    const int dx = x - cx;
    // dy is offset by one row; a point with dy 0 is kept unturned, which keeps the atan below from
    // dividing by zero.
    const int dy = y - cy + 1;
    if (dy == 0) {
      g.needle.push_back({x, y});
      continue;
    }
    const int radius = Trunc(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    // For the needle tip {0.6, 0} with r 40: dx 24, dy 1, radius trunc(√577) = 24, atan(-24) ≈
    // -1.5292 rad ≈ -87.66°, so a = trunc(177.66) = 177, and adding 180 because dy > 0 gives 357
    // before the heading is added.
    int a = Trunc(90.0 - std::atan(-static_cast<double>(dx) / dy) * 180.0 / kPi);
    if (dy > 0) a += 180;
    const double turned = (a + *heading) * kPi / 180.0;
    g.needle.push_back({Trunc(cx + radius * std::cos(turned)), Trunc(cy - radius * std::sin(turned))});
  }
  return g;
}

}  // namespace dravion
