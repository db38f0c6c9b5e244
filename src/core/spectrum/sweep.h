// The arithmetic of the live sweep: resolution and span tables, the span rules that set
// the sweep mode, the request of each chunk, the merge of a chunk into the live spectrum
// and its max-hold trace, the centre clamp and the caret-digit centre steps.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace dravion {

// MHz per point, indexed by resolutionIndex.
inline constexpr std::array<double, 6> kResolutionStep = {0.5, 5, 10, 12, 6, 1};
// Spans of the span selector of meters other than the VX-30, by selector position.
inline constexpr std::array<int, 6> kSpanTable = {50, 100, 200, 500, 1000, 1200};
// Samples of the live spectrum and of the max-hold trace.
inline constexpr int kLiveSamples = 16384;
inline constexpr int kNormalChunk = 175;
inline constexpr int kFineChunk = 30;

double ResolutionStep(int resolutionIndex);

// The sweep mode sent with SetSpectrumMode.
struct SweepMode {
  uint8_t fineMode = 0;         // 1: chunks of 30 points
  uint8_t modeByte = 5;         // 5 or 6
  uint8_t resolutionIndex = 0;  // 0..5
  friend bool operator==(const SweepMode&, const SweepMode&) = default;
};

// pointCount = trunc(span / ResolutionStep[resolutionIndex]).
int LivePointCount(int spanMHz, int resolutionIndex);

// The span selector's text as a whole number, 1200 when it is not one.
int SpanFromText(const std::string& text);

// The span rules. VX-30 (variant 3): by the selector's number `spanText`; others: by the
// selector position (clamped to 0..5). `maxResolution` is the "Макс. разр." check box,
// enabled and checked. `mode.resolutionIndex` is kept for VX-30 spans the table does not
// list. Returns spanMHz.
int ApplySpanRules(SweepMode& mode, int variant, const std::string& spanText, int spanPosition, bool maxResolution);

// The VX-30 rows applied at the start of a live sweep (presets and LNB profile read):
// only the spans 100, 200, 500, 1750 and 1200 change the mode.
void ApplyVx30StartSpan(SweepMode& mode, const std::string& spanText);

// Keeps the whole span inside the IF limits: a centre above (high - span div 2) or below
// (low + span div 2) moves there with kHz 0.
void ClampCentre(int& centreMHz, int& centreKHz, int spanMHz, int ifLowMHz, int ifHighMHz);

// The centre of a live sweep. The sweep requests name whole MHz and start at
// centreMHz - span div 2, so the live spectrum's points lie where the meter measured only
// when its centre is a whole MHz as well: a typed centre goes to the nearest whole MHz.
void SweptCentre(int& centreMHz, int& centreKHz);

// Points asked for per request: 175, or the point count when smaller; 30 in fine mode.
int ChunkLength(int pointCount, int currentChunk, bool fineMode);

// Start and stop (whole MHz) of the request for the chunk at `position`, within the IF limits.
std::pair<int, int> SweepRequest(int spanMHz, int centreMHz, int position, int pointCount, int chunkLength,
                                 int resolutionIndex, int ifLowMHz, int ifHighMHz);

// Merges a chunk into the live samples and raises the max-hold samples (both at least
// pointCount long). The caller holds the plot lock. Returns the new sweep position.
// A failed request, an empty chunk, a position below 0 or pending parameters leave
// everything as it was. A trailing 0 value is dropped.
int MergeChunk(std::span<uint16_t> live, std::span<uint16_t> maxHold, int position, int pointCount,
               std::span<const uint16_t> values, bool ok, bool paramsChanged);

// A step of the centre frequency from the caret of its edit. direction 0 keeps the
// centre, 1 steps up, 2 down. `text` is the edit's text, `caret` the caret position
// (0 = before the first character), `focused` whether the edit has the focus.
struct CentreStep {
  int mhz = 0;
  int khz = 0;
};
CentreStep CentreStepFromCaret(const std::string& text, int caret, bool focused);
void StepCentre(int& centreMHz, int& centreKHz, int direction, const CentreStep& step);

}  // namespace dravion
