/*
 * Maps spectrum frequencies and levels to plot pixels and back, and picks grid steps, labels and
 * level ranges. It also moves the zoomed view and snaps markers. ViewRange holds the visible part
 * of the data range. The zoom, scroll and selection functions rewrite its bounds and its scroll
 * position together, so the scroll thumb follows the view's centre. The drawing functions take the
 * current view values as plain arguments and keep nothing between calls.
 */
#include "spectrum/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dravion::plot {

namespace {
inline int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

struct StepCandidate {
  double step;
  int decimals;
};
// The steps run from coarse to fine, and ChooseFrequencyStep takes the first one that fits. Each
// entry carries the decimals its labels print with.
constexpr StepCandidate kSteps[] = {{1000, 0}, {500, 1}, {250, 2}, {100, 1}, {50, 0},   {25, 0},  {10, 0},
                                    {5, 0},    {2.5, 1}, {1, 0},   {0.5, 1}, {0.25, 2}, {0.1, 1}};
constexpr double kLevelSteps[] = {0.5, 1, 2.5, 5, 10, 25, 50};
}  // namespace

// Width 1026 or more gives 1.0, and width 514 gives 0.5.
double Scale(int width) { return std::min((width - 2) / 1024.0, 1.0); }

int LabelFontHeight(double scale) { return Trunc(kBaseFontHeight * scale); }

int PlotBottom(int height, bool scrollBarShown) {
  return height - 2 - (scrollBarShown ? kScrollBarHeight + 3 : 0);
}

int LeftMargin(int labelTextWidth) { return Trunc(labelTextWidth * 0.8 + 3); }

int GridLineLimit(int width, int labelTextWidth) {
  if (labelTextWidth <= 0) return 15;
  // width / labelTextWidth is an integer division, then halved. Example: 800 / 30 = 26, which
  // gives 13 lines. A zero label width gives 15.
  return std::min(15, Trunc((width / labelTextWidth) * 0.5));
}

double FrequencyStep::LabelValue(double mhz) const {
  switch (unit) {
    case FreqUnit::GHz: return mhz / 1000.0;
    case FreqUnit::kHz: return mhz * 1000.0;
    default: return mhz;
  }
}

Message FrequencyStep::Unit() const {
  if (unit == FreqUnit::GHz) return 71;  // "ГГц"
  if (unit == FreqUnit::kHz) return 72;  // "кГц"
  return 61;                             // "МГц"
}

FrequencyStep ChooseFrequencyStep(double viewWidthMHz, int lineLimit) {
  const StepCandidate* chosen = &kSteps[std::size(kSteps) - 1];
  for (const auto& c : kSteps) {
    // Takes the largest step that yields more lines than lineLimit. Example: 1200 MHz with limit
    // 13 skips 1000, 500, 250 and 100 and chooses 50. If no step qualifies, 0.1 is used.
    if (viewWidthMHz / c.step > lineLimit) {
      chosen = &c;
      break;
    }
  }
  FrequencyStep s;
  s.stepMHz = chosen->step;
  s.decimals = chosen->decimals;
  s.unit = chosen->step >= 100 ? FreqUnit::GHz : chosen->step >= 1 ? FreqUnit::MHz : FreqUnit::kHz;
  return s;
}

std::vector<GridLine> FrequencyGridLines(double viewLowMHz, double viewWidthMHz, const FrequencyStep& step, int width,
                                         int leftX) {
  std::vector<GridLine> lines;
  if (viewWidthMHz <= 0 || step.stepMHz <= 0) return lines;
  // At least 5 steps are drawn, but never more steps than whole MHz in the view.
  int n = std::max(Trunc(viewWidthMHz / step.stepMHz), 5);
  n = std::min(n, Trunc(viewWidthMHz));
  // The first line sits on the step multiple at or below viewLow. Its pixel offset is zero or
  // negative, and lines at or left of leftX are skipped.
  double first = std::floor(viewLowMHz / step.stepMHz) * step.stepMHz;
  double K = step.stepMHz * (width - leftX - 2) / viewWidthMHz;
  int offset = Trunc((first - viewLowMHz) * K / step.stepMHz);
  for (int k = 0; k <= n + 1; ++k) {
    int x = Trunc(k * K + offset + leftX + 1);
    if (x <= leftX) continue;
    // The third value tells whether a whole step still fits to the right of this line.
    lines.push_back({x, first + k * step.stepMHz, x + K < width});
  }
  return lines;
}

std::string GridLabel(double value, int decimals) {
  char buf[64];
  // "%-4.*f" pads to four characters with trailing blanks, and cutting at the first blank removes
  // them: 5 with 0 decimals gives "5".
  std::snprintf(buf, sizeof buf, "%-4.*f", decimals, value);
  std::string s(buf);
  auto blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  return s;
}

double LevelRange::PixelsPerDb(int plotHeight) const { return high == low ? 0.0 : double(plotHeight) / (high - low); }

LevelRange ComputeLevelRange(bool hasSpectra, bool autoLevel, bool dbm, bool hasSamples, double minDb, double maxDb) {
  int low, high;
  if (autoLevel) {
    // Auto level starts from inverted bounds, so any sample replaces both. With no spectra, the
    // range is 0..120.
    low = hasSpectra ? 127 : -127;
    high = hasSpectra ? -127 : 127;
    if (hasSpectra && hasSamples) {
      if (minDb < low) low = Trunc(minDb);
      if (maxDb > high) high = Trunc(maxDb);
    }
  } else {
    low = 0;
    high = 115;
  }
  if (low < 0) low = 0;
  if (high > 120) high = 120;
  auto roundDown = [](int v) { return v < 0 ? -((-v) / 10) * 10 : (v / 10) * 10; };
  auto roundUp = [](int v) { return v < 0 ? -((-v + 9) / 10) * 10 : ((v + 9) / 10) * 10; };
  low = roundDown(low);
  high = roundUp(high);
  // Example: samples 37.4..83.9 give 30..90. In dBm, 30 - 108.8 = -78.8 and 90 - 108.8 = -18.8,
  // which truncate to -78..-18.
  if (low < 0) low += 10;
  if (high < 0) high += 10;
  if (dbm) {
    low = Trunc(low - 108.8);
    high = Trunc(high - 108.8);
  }
  if (low == high) low = high - 10;
  return {low, high};
}

LevelGrid ComputeLevelGrid(const LevelRange& range) {
  double span = range.high - range.low;
  double step = kLevelSteps[std::size(kLevelSteps) - 1];
  for (double s : kLevelSteps) {
    // Takes the smallest step giving at most about 11 divisions. Example: a span of 80 needs 7.27,
    // so the step is 10 with 8 lines. Any span above 550 uses 50.
    if (s >= span / 11.0) {
      step = s;
      break;
    }
  }
  return {step, Trunc(span / step)};
}

int FrequencyToX(double freqMHz, double viewLowMHz, double viewWidthMHz, int width, int leftX) {
  if (viewWidthMHz <= 0) return leftX + 1;
  int x = Trunc((freqMHz - viewLowMHz) * (width - leftX) / viewWidthMHz + leftX);
  // A point on or left of the axis is drawn one pixel right of it.
  return x <= leftX ? leftX + 1 : x;
}

int LevelToY(double level, const LevelRange& range, int stripTop, double pixelsPerDb) {
  double lo = std::min(range.low, range.high), hi = std::max(range.low, range.high);
  level = std::clamp(level, lo, hi);
  // The level is clamped into the range first. y grows upward from stripTop.
  return stripTop - Trunc((level - range.low) * pixelsPerDb);
}

double XToFrequency(int x, int plotLeft, int width, double viewLowMHz, double viewTopMHz, bool invertedRf) {
  // The inverted-RF view divides by one pixel less.
  int divisor = width - plotLeft - (invertedRf ? 1 : 0);
  if (divisor <= 0) return std::max(viewLowMHz, 0.0);
  double f = viewLowMHz + (x - plotLeft) * (viewTopMHz - viewLowMHz) / divisor;
  return f < 0 ? 0 : f;
}

double SnapAddedMarker(double freqMHz, double originMHz, double spacingMHz) {
  double s = spacingMHz > 0 ? spacingMHz : 1;
  // Rounds to the nearest spacing above origin. Example: origin 0, spacing 10, 27 MHz gives 64 →
  // 3.2 → 30, and 24 MHz gives 58 → 2.9 → 20.
  int a = Trunc((freqMHz - originMHz + s / 2) * 2);
  a = Trunc(a * 0.5 / s);
  return originMHz + a * s;
}

double SnapDraggedMarker(double markerMHz, double freqMHz, double originMHz, double spacingMHz) {
  int step = std::max(Trunc(spacingMHz), 1);
  // step / 2 is an integer division, so with a step of 1 any movement re-snaps. Larger steps move
  // the marker only once the pointer is more than half a step away, and they snap down. Example:
  // step 10, pointer 42 gives 40.
  if (std::fabs(markerMHz - freqMHz) > step / 2) {
    return originMHz + step * Trunc(Trunc((freqMHz - originMHz) * 2) * 0.5 / step);
  }
  return markerMHz;
}

double SnapReleasedMarker(double markerMHz, double freqMHz, double originMHz, double spacingMHz) {
  double s = spacingMHz > 0 ? spacingMHz : 1;
  // The released marker moves only when the pointer is more than a whole spacing away.
  if (std::fabs(markerMHz - freqMHz) > s) {
    return originMHz + Trunc(Trunc((freqMHz - originMHz) * 2) * 0.5 / s) * s;
  }
  return markerMHz;
}

double NudgeMarker(double markerMHz, int deltaMHz, double dataHighMHz) {
  return std::clamp(markerMHz + deltaMHz, 0.0, std::max(dataHighMHz, 0.0));
}

void ViewRange::Normalise() {
  // Any inconsistent view, including a negative viewHigh, resets the view to the full data range.
  if (viewHigh < 0 || viewHigh > dataHigh || viewHigh < dataLow || viewLow < dataLow || viewLow >= viewHigh) {
    viewLow = dataLow;
    viewHigh = dataHigh;
  }
}

static int ScrollPosition(double centre, const ViewRange& v) {
  double d = v.dataHigh - v.dataLow;
  if (d <= 0) return 0;
  // Maps the centre onto 0..kScrollMax across the data range, clamped.
  return std::clamp(Trunc((centre - v.dataLow) * kScrollMax / d), 0, kScrollMax);
}

bool ApplyZoomSelection(ViewRange& v, int a, int b, int width) {
  int x1 = std::min(a, b), x2 = std::max(a, b);
  if (x2 <= x1 || width <= 0) return false;
  double w = v.ViewTop() - v.viewLow;
  // The pixel positions are taken across the current view. A selection narrower than
  // kMinSelectionMHz leaves the view unchanged and returns false.
  double low = v.viewLow + x1 * w / width;
  double high = v.viewLow + x2 * w / width;
  if (high - low < kMinSelectionMHz) return false;
  v.scrollPos = ScrollPosition(std::fabs(low + high) * 0.5, v);
  v.viewLow = low < 0 ? 0 : low;
  // An upper bound beyond the data is stored as -1.
  v.viewHigh = high > v.dataHigh ? -1 : high;
  return true;
}

void ZoomBy(ViewRange& v, int n) {
  // A factor of 2^n: n = 1 halves the width and n = -1 doubles it. The width never goes below
  // kMinZoomWidthMHz.
  double factor = std::ldexp(1.0, n);
  double top = v.ViewTop();
  double c = (top + v.viewLow) / 2;
  double w = std::max(std::fabs(top - v.viewLow) / factor, kMinZoomWidthMHz);
  v.viewLow = c - w / 2;
  v.viewHigh = c + w / 2;
  if (v.viewHigh > v.dataHigh) v.viewHigh = v.dataHigh;
  if (v.viewLow < v.dataLow) v.viewLow = v.dataLow;
  if (v.viewLow > v.viewHigh) v.viewLow = v.dataLow;
  // A view that starts at 0 or below and reaches the data end stores -1 as its upper bound.
  if (v.viewLow <= 0 && v.viewHigh == v.dataHigh) v.viewHigh = -1;
  v.scrollPos = ScrollPosition(c, v);
}

void ScrollTo(ViewRange& v, int position) {
  position = std::clamp(position, 0, kScrollMax);
  double w = v.ViewTop() - v.viewLow;
  double d = v.dataHigh - v.dataLow;
  // The range is 0..99: position 99 shows the far end of the data.
  v.viewLow = v.dataLow + (d - w) * position / kScrollMax;
  v.viewHigh = v.viewLow + w;
  if (v.viewLow < v.dataLow) v.viewLow = v.dataLow;
  if (v.viewHigh > v.dataHigh) v.viewHigh = v.dataHigh;
  v.scrollPos = position;
}

}  // namespace dravion::plot
