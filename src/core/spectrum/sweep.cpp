/*
 * Turns the span selector, centre edit and meter variant into sweep numbers, and merges the
 * meter's answers. The span rules set a SweepMode whose resolution index gives the MHz per point,
 * and LivePointCount divides the span into that many points. A sweep position then walks the
 * points chunk by chunk: ChunkLength sizes the request, SweepRequest turns the position into a
 * start and stop, and MergeChunk stores the values and returns the next position, wrapping to 0.
 * The centre functions keep the centre on whole MHz inside the IF limits and step it by the digit
 * at the caret.
 */
#include "spectrum/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dravion {

double ResolutionStep(int resolutionIndex) {
  // An index outside 0..5 is clamped instead of reading outside the table: 9 gives index 5, a 1
  // MHz step.
  return kResolutionStep[static_cast<size_t>(std::clamp(resolutionIndex, 0, 5))];
}

int LivePointCount(int spanMHz, int resolutionIndex) {
  // Fractions of a point are dropped: span 500 at index 3 (12 MHz) gives trunc(41.67) = 41 points.
  return static_cast<int>(std::trunc(spanMHz / ResolutionStep(resolutionIndex)));
}

int SpanFromText(const std::string& text) {
  if (text.empty()) return 1200;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // strtol skips leading blanks, but any trailing character, a negative value or one above 100000
  // falls back to 1200: "500" gives 500, "500 MHz" gives 1200.
  if (end == text.c_str() || *end != '\0' || v < 0 || v > 100000) return 1200;
  return static_cast<int>(v);
}

static void Vx30Row(SweepMode& mode, int span) {
  switch (span) {
    case 100:
    case 200: mode = {1, 5, 5}; break;
    case 500:
    case 1750: mode = {0, 5, 2}; break;
    case 1200: mode = {0, 6, 2}; break;
    // An unlisted span sets only the fine flag and the mode byte, and keeps the caller's
    // resolution index.
    default: mode.fineMode = 1; mode.modeByte = 5; break;
  }
}

int ApplySpanRules(SweepMode& mode, int variant, const std::string& spanText, int spanPosition, bool maxResolution) {
  mode.fineMode = 1;
  mode.modeByte = 5;
  int span;
  if (variant == 3) {
    span = SpanFromText(spanText);
    Vx30Row(mode, span);
    // Max resolution overrides the row: index 5 is the 1 MHz step, always in fine mode.
    if (maxResolution) {
      mode.resolutionIndex = 5;
      mode.fineMode = 1;
    }
  } else {
    int p = std::clamp(spanPosition, 0, 5);
    span = kSpanTable[static_cast<size_t>(p)];
    // Rows follow the positions of kSpanTable: position 3 (500 MHz) gets index 1, 5 MHz per point,
    // so 100 points.
    static constexpr SweepMode rows[6] = {{1, 5, 0}, {1, 5, 0}, {1, 5, 0}, {0, 5, 1}, {0, 5, 2}, {0, 6, 3}};
    mode = rows[p];
    if (maxResolution) {
      // Here max resolution means index 0, 0.5 MHz per point, so 1200 MHz gives 2400 points.
      mode.resolutionIndex = 0;
      mode.fineMode = 1;
    }
  }
  return span;
}

void ApplyVx30StartSpan(SweepMode& mode, const std::string& spanText) {
  int span = SpanFromText(spanText);
  // Unlike the span rules, other spans leave the mode untouched; text that is not a number reads
  // as 1200 and so does change it.
  if (span == 100 || span == 200 || span == 500 || span == 1750 || span == 1200) Vx30Row(mode, span);
}

void ClampCentre(int& centreMHz, int& centreKHz, int spanMHz, int ifLowMHz, int ifHighMHz) {
  int half = spanMHz / 2;
  // The low check runs last, so when the span is wider than the IF band the centre ends at the low
  // limit. With 950..2150 and span 500, a centre of 2000 becomes 1900.
  if (centreMHz > ifHighMHz - half) {
    centreMHz = ifHighMHz - half;
    centreKHz = 0;
  }
  if (centreMHz < ifLowMHz + half) {
    centreMHz = ifLowMHz + half;
    centreKHz = 0;
  }
}

void SweptCentre(int& centreMHz, int& centreKHz) {
  // Rounds half up for kHz 0..999: 1234 MHz 500 kHz becomes 1235, and 499 kHz stays 1234.
  centreMHz += static_cast<int>(std::floor((centreKHz + 500) / 1000.0));
  centreKHz = 0;
}

int ChunkLength(int pointCount, int currentChunk, bool fineMode) {
  if (fineMode) return kFineChunk;
  // Compares with the current chunk, not with kNormalChunk: 120 points with a current chunk of 175
  // give 120.
  return pointCount > currentChunk ? kNormalChunk : pointCount;
}

std::pair<int, int> SweepRequest(int spanMHz, int centreMHz, int position, int pointCount, int chunkLength,
                                 int resolutionIndex, int ifLowMHz, int ifHighMHz) {
  // A zero point count gives offset 0 instead of dividing by zero. Span 1200, centre 1550, 120
  // points at 10 MHz, position 60: start 1550, stop 1550 + 120×10 = 2750, clipped to 2150.
  double offset = pointCount > 0 ? double(spanMHz) * position / pointCount : 0.0;
  int start = static_cast<int>(std::trunc(offset + (centreMHz - spanMHz / 2)));
  if (start < ifLowMHz) start = ifLowMHz;
  int stop = static_cast<int>(std::trunc(start + chunkLength * ResolutionStep(resolutionIndex)));
  if (stop > ifHighMHz) stop = ifHighMHz;
  return {start, stop};
}

int MergeChunk(std::span<uint16_t> live, std::span<uint16_t> maxHold, int position, int pointCount,
               std::span<const uint16_t> values, bool ok, bool paramsChanged) {
  size_t n = values.size();
  if (n > 0 && values[n - 1] == 0) --n;
  if (!ok || n == 0 || position < 0 || paramsChanged) return position;
  // The limit is inclusive and stays one below each buffer's size.
  const int limit = std::min<int>({pointCount, static_cast<int>(live.size()) - 1, static_cast<int>(maxHold.size()) - 1});
  for (size_t i = 0; i < n; ++i) {
    int idx = position + static_cast<int>(i);
    if (idx > limit) break;  // beyond the spectrum: not stored
    live[static_cast<size_t>(idx)] = values[i];
    if (maxHold[static_cast<size_t>(idx)] < values[i]) maxHold[static_cast<size_t>(idx)] = values[i];
  }
  // Advances by at most what is left of the sweep, then wraps: 120 points, position 100 and 30
  // values advance 20, reach 120 and return 0.
  int advance = std::min(static_cast<int>(n), pointCount - position);
  position += advance;
  if (position >= pointCount) position = 0;
  if (position < 0) position = std::max(pointCount - kNormalChunk, 0);
  return position;
}

CentreStep CentreStepFromCaret(const std::string& text, int caret, bool focused) {
  CentreStep step;
  auto point = text.find('.');
  int digitsBefore = static_cast<int>(point == std::string::npos ? text.size() : point);
  // Within the whole part the digit right of the caret is stepped: in "1550.000" caret 1 gives
  // exponent 4−1−1 = 2, so 100 MHz. A caret on the point, or an edit without focus, gives 1 MHz.
  if (point == std::string::npos || caret <= static_cast<int>(point)) {
    int exponent = digitsBefore - caret - 1;
    step.mhz = focused && exponent >= 0 ? static_cast<int>(std::lround(std::pow(10.0, exponent))) : 1;
    if (step.mhz == 0) step.mhz = 1;
    step.khz = 0;
  } else {
    int pointPos = static_cast<int>(point) + 1;  // 1-based position of the point
    // After the point, with the point at index 4, caret 5 gives 100 kHz and caret 7 gives 1 kHz,
    // and anything further right also gives 1 kHz; focus is not checked here.
    int exponent = pointPos - caret + 2;
    step.khz = exponent >= 0 ? static_cast<int>(std::lround(std::pow(10.0, exponent))) : 1;
    if (step.khz < 1) step.khz = 1;
    step.mhz = 0;
  }
  return step;
}

void StepCentre(int& centreMHz, int& centreKHz, int direction, const CentreStep& step) {
  if (direction != 1 && direction != 2) return;
  int sign = direction == 1 ? 1 : -1;
  int mhz = centreMHz + sign * step.mhz;
  int khz = centreKHz + sign * step.khz;
  // One carry either way: 1550 MHz 950 kHz up 100 kHz gives 1551 MHz 50 kHz, and 0 kHz down 100
  // gives 1549 MHz 900 kHz.
  if (khz >= 1000) {
    mhz += 1;
    khz -= 1000;
  } else if (khz < 0) {
    mhz -= 1;
    khz += 1000;
  }
  centreMHz = mhz;
  centreKHz = khz;
}

}  // namespace dravion
