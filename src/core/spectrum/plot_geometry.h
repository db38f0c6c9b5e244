// The arithmetic of the spectrum plot: scale and margins, the frequency and level grids,
// the mapping between frequencies, levels and pixels, marker read-outs and snapping,
// zoom and scrolling. No drawing here: the plot widget calls these and paints.
// Every conversion of a computed value to whole pixels or units truncates toward zero.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "localize/messages.h"

namespace dravion::plot {

inline constexpr int kBaseFontHeight = 18;
inline constexpr int kLabelStrip = 18;       // height of the frequency label strip
inline constexpr int kScrollBarHeight = 17;
inline constexpr int kMaxMarkers = 10;
inline constexpr double kMinZoomWidthMHz = 30.0;
inline constexpr double kMinSelectionMHz = 15.0;
inline constexpr int kScrollMax = 99;

// scale = (W - 2) / 1024, at most 1.
double Scale(int width);
// Label font height trunc(18 * scale).
int LabelFontHeight(double scale);
// Lower edge of the plot: H - 2, raised by the scroll bar and 3 pixels when it is shown.
int PlotBottom(int height, bool scrollBarShown);
// Top of the frequency label strip (the plot area ends there).
inline int StripTop(int plotBottom) { return plotBottom - kLabelStrip; }
// Left margin from the width of a label text: trunc(textWidth * 0.8 + 3).
int LeftMargin(int labelTextWidth);
// Limit on frequency grid lines: 15, or trunc((W div textWidth) * 0.5) when smaller.
int GridLineLimit(int width, int labelTextWidth);

enum class FreqUnit { GHz, MHz, kHz };

struct FrequencyStep {
  double stepMHz = 0;
  int decimals = 0;
  FreqUnit unit = FreqUnit::MHz;
  // The value written in a label for a frequency in MHz.
  double LabelValue(double mhz) const;
  // The unit's name (a numbered message).
  Message Unit() const;
};

// The first candidate step (1000 MHz down to 0.1 MHz) for which viewWidth / step exceeds
// the line limit, or the last one.
FrequencyStep ChooseFrequencyStep(double viewWidthMHz, int lineLimit);

struct GridLine {
  int x = 0;
  double freqMHz = 0;
  bool labelled = false;  // the label fits: x + K < W
};

// Vertical frequency grid lines with x > leftX, for a view starting at viewLow.
std::vector<GridLine> FrequencyGridLines(double viewLowMHz, double viewWidthMHz, const FrequencyStep& step,
                                         int width, int leftX);

// "%-4.*f" of the value, cut at its first blank.
std::string GridLabel(double value, int decimals);

struct LevelRange {
  int low = 0;
  int high = 120;
  // Pixels per dB for a plot of the given height (plotBottom - 18); 0 for an empty range.
  double PixelsPerDb(int plotHeight) const;
};

// Level axis range. With autoLevel the extremes of the samples (in dB, sample * 0.1, the
// max-hold samples of spectrum 0 counted for the high end) are used; hasSamples is false
// when the spectra hold no points. dbm selects the dBm axis (shifted by -108.8).
LevelRange ComputeLevelRange(bool hasSpectra, bool autoLevel, bool dbm, bool hasSamples, double minDb,
                             double maxDb);

struct LevelGrid {
  double step = 0;
  int count = -1;  // lines j = 0 .. count; negative: none
};
LevelGrid ComputeLevelGrid(const LevelRange& range);

// x of a frequency: trunc((f - viewLow) * (W - leftX) / viewWidth + leftX), at least leftX + 1.
int FrequencyToX(double freqMHz, double viewLowMHz, double viewWidthMHz, int width, int leftX);
// y of a level clamped to the range: stripTop - trunc((level - low) * pixelsPerDb).
int LevelToY(double level, const LevelRange& range, int stripTop, double pixelsPerDb);

// The frequency under a pointer x. viewTop is viewHigh, or dataHigh when viewHigh < 0.
// `invertedRf` (spectrum 0 from an inverted band with the RF axis) narrows the divisor by one.
double XToFrequency(int x, int plotLeft, int width, double viewLowMHz, double viewTopMHz, bool invertedRf);

// The marker read-out takes the point of spectrum 0 nearest to the marker by the one
// rule of a point's frequency (NearestPoint, spectrum/spectrum_record.h).

// Marker snapping to the point grid of spectrum 0 (origin: its IF start).
double SnapAddedMarker(double freqMHz, double originMHz, double spacingMHz);
// Dragging: returns the marker's new position (unchanged when within half a whole-MHz step).
double SnapDraggedMarker(double markerMHz, double freqMHz, double originMHz, double spacingMHz);
// Releasing: returns the marker's new position (unchanged when within one point spacing).
double SnapReleasedMarker(double markerMHz, double freqMHz, double originMHz, double spacingMHz);
// Numeric keypad 4 / 6: marker 0 by -1 / +1 MHz, clamped to 0 .. dataHigh.
double NudgeMarker(double markerMHz, int deltaMHz, double dataHighMHz);

// The visible range and the data range of a plot, in MHz.
struct ViewRange {
  double viewLow = 0;
  double viewHigh = -1;  // negative: up to the data's upper end
  double dataLow = 0;
  double dataHigh = 0;
  int scrollPos = 0;

  double ViewTop() const { return viewHigh < 0 ? dataHigh : viewHigh; }
  double ViewWidth() const { return ViewTop() - viewLow; }
  // Resets the view to the whole data range when viewHigh is negative or outside the data.
  void Normalise();
  bool Zoomed() const { return dataHigh - dataLow > ViewWidth(); }
  void Reset() {
    viewLow = 0;
    viewHigh = -1;
  }
};

// Applies a finished zoom selection between pixel columns a and b of a panel W wide.
// Returns whether the view changed (a selection under 15 MHz changes nothing).
bool ApplyZoomSelection(ViewRange& v, int a, int b, int width);
// Zoom by a factor 2^n around the view's centre, never narrower than 30 MHz.
void ZoomBy(ViewRange& v, int n);
// Scroll a zoomed view to a position 0..99 (99 reaches the far end of the data).
void ScrollTo(ViewRange& v, int position);

}  // namespace dravion::plot
