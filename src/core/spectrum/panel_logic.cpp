/*
 * Turns typed field text into exact fixed-point values and meter front-end settings, and decides
 * which frame panels, span choices and list entries the user gets. ParseThousandths underlies the
 * RF, IF and symbol-rate fields. CentreForRfText calls IfFromRfText once per LO to choose a band.
 * ComputePanelStates builds on SpanListFor and layers the live window's span rules on top. The
 * functions keep no state: each result depends only on its arguments, so the window code may call
 * them in any order.
 */
#include "spectrum/panel_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dravion {

namespace {

// Caps the whole part during parsing: a digit that takes it past 10^9 rejects the text before
// whole * 1000 can grow further.
constexpr int64_t kParseLimit = 1000000000000LL;  // 10^12 thousandths

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<IfCentreValue> SplitIf(int64_t thousandths) {
  // Rejects a negative IF and any whole-MHz part above 65535. Example: 1950500 thousandths becomes
  // 1950 MHz 500 kHz.
  if (thousandths < 0 || thousandths / 1000 > 65535) return std::nullopt;
  return IfCentreValue{static_cast<int>(thousandths / 1000), static_cast<int>(thousandths % 1000)};
}

}  // namespace

std::optional<int64_t> ParseThousandths(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int64_t whole = 0;
  int wholeDigits = 0;
  size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i, ++wholeDigits) {
    whole = whole * 10 + (s[i] - '0');
    if (whole > kParseLimit / 1000) return std::nullopt;
  }
  int64_t fraction = 0;
  int fractionDigits = 0;
  // The fraction is optional, and either part may be empty: "1." gives 1000 and ".5" gives 500. A
  // lone sign or "." fails the digit count check below.
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++fractionDigits) {
      // Digits past the third are still consumed, so they do not end the number, but they do not
      // count, so the value is truncated.
      if (fractionDigits < 3) fraction = fraction * 10 + (s[i] - '0');
    }
  }
  if (i != s.size() || wholeDigits + fractionDigits == 0) return std::nullopt;
  // Pads short fractions: ".5" gives 5, scaled to 500.
  for (int d = std::min(fractionDigits, 3); d < 3; ++d) fraction *= 10;
  const int64_t value = whole * 1000 + fraction;
  return negative ? -value : value;
}

std::optional<int> ParseWholeNumber(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    // Stops at the int range, so "-2147483648" is rejected as well.
    if (v > 2147483647LL) return std::nullopt;
  }
  return static_cast<int>(negative ? -v : v);
}

std::optional<IfCentreValue> IfFromRfText(std::string_view text, int loMHz) {
  const std::optional<int64_t> typed = ParseThousandths(text);
  if (!typed) return std::nullopt;
  // The sign is dropped, so "-11700" is read as 11700 MHz.
  const int64_t f = *typed < 0 ? -*typed : *typed;
  const int64_t lo = static_cast<int64_t>(loMHz) * 1000;
  int64_t ifValue = f;
  if (loMHz <= 0) {
    ifValue = f;
  } else if (loMHz <= 8000) {
    // LO 5150 with f 3800 MHz gives IF 1350 MHz. An f above the LO goes negative and SplitIf
    // rejects it.
    ifValue = lo - f;
  } else {
    // LO 9750 with f 11700 MHz gives IF 1950 MHz.
    ifValue = f - lo;
  }
  return SplitIf(ifValue);
}

std::optional<RfCentreChoice> CentreForRfText(std::string_view text, const std::vector<int>& loMHz, int current,
                                              int ifLow, int ifHigh, int spanMHz) {
  if (loMHz.empty()) {
    const auto centre = IfFromRfText(text, 0);
    if (!centre) return std::nullopt;
    return RfCentreChoice{0, *centre};
  }
  const int count = static_cast<int>(loMHz.size());
  // An out-of-range current index falls back to LO 0.
  const int keep = current >= 0 && current < count ? current : 0;
  // The current LO first, then the others in list order.
  std::vector<int> order{keep};
  for (int i = 0; i < count; ++i)
    if (i != keep) order.push_back(i);
  const int64_t low = static_cast<int64_t>(ifLow) * 1000, high = static_cast<int64_t>(ifHigh) * 1000;
  const int64_t half = static_cast<int64_t>(spanMHz) * 500;  // half the span, kHz
  // The first pass needs the whole span inside the band. Example: ifLow 950, ifHigh 2150, span 500
  // admits IF 1200..1900 MHz. The second pass only needs the centre inside.
  for (const int64_t margin : {half, int64_t{0}}) {
    for (const int band : order) {
      const auto centre = IfFromRfText(text, loMHz[static_cast<size_t>(band)]);
      if (!centre) continue;
      const int64_t ifKHz = static_cast<int64_t>(centre->mhz) * 1000 + centre->khz;
      if (ifKHz >= low + margin && ifKHz <= high - margin) return RfCentreChoice{band, *centre};
    }
  }
  // Not a number, or no IF at all through the current LO: none.
  const auto centre = IfFromRfText(text, loMHz[static_cast<size_t>(keep)]);
  if (!centre) return std::nullopt;
  return RfCentreChoice{keep, *centre};
}

std::optional<IfCentreValue> IfFromIfText(std::string_view text) {
  const std::optional<int64_t> typed = ParseThousandths(text);
  if (!typed) return std::nullopt;
  return SplitIf(*typed < 0 ? -*typed : *typed);
}

std::optional<int> SymbolRateFromText(std::string_view text) {
  const std::optional<int64_t> typed = ParseThousandths(text);
  // The value in thousandths of MS/s is already kS/s, so "27.5" gives 27500.
  if (!typed || *typed < 0 || *typed > 65535) return std::nullopt;
  return static_cast<int>(*typed);
}

std::string CentreText(int mhz, int khz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%i.%03i", mhz, khz);
  return buf;
}

bool WideSpanHardware(const MeterModel& meter) { return meter.hardwareRevision >= kWideSpanRevision; }

SpanList SpanListFor(const MeterModel& meter) {
  SpanList list;
  // Every variant other than 3, including -1 with no meter, gets the six-entry list, and the
  // resolution box is left to the front-end rule (kFollow).
  if (meter.variant != 3) {
    list.entries = {"50", "100", "200", "500", "1000", "1200"};
    return list;
  }
  const bool wideHardware = WideSpanHardware(meter);
  // On variant 3 the hardware revision and the firmware together choose one of four rows.
  if (wideHardware && meter.newFirmware) {
    list.entries = {"100", "200", "500", "1200", "1750"};
    list.maxResolution = SpanList::kEnabled;
  } else if (wideHardware) {
    list.entries = {"500", "1200"};
    list.maxResolution = SpanList::kDisabled;
  } else if (meter.newFirmware) {
    list.entries = {"500", "1200", "1750"};
    list.maxResolution = SpanList::kDisabled;
  } else {
    list.entries = {"1200"};
    list.listDisabled = true;
    list.maxResolution = SpanList::kDisabled;
  }
  return list;
}

PanelStates ComputePanelStates(const PanelInputs& in) {
  PanelStates s;
  s.unitsVisible = in.reportTable || in.spectrumWindow;
  s.devicePanelVisible = in.measurementWindow || in.spectrumWindow;
  s.lnbPanelVisible = s.devicePanelVisible;
  s.lnbPanelNarrow = in.spectrumWindow && !in.measurementWindow;
  s.lnbPanelWidth = s.lnbPanelNarrow ? kLnbPanelNarrowWidth : kLnbPanelWidth;
  s.spectrumPanelVisible = in.spectrumWindow;
  s.spectrumToolsVisible = in.spectrumWindow;
  s.startStopVisible = in.measurementWindow || (in.spectrumWindow && in.spectrumLive);

  // A stored spectrum in front disables every front-end control. The flags below all start from
  // this one.
  s.frontEndEnabled = in.first != FirstModeWindow::kStoredSpectrum;
  s.attenuatorEnabled = s.frontEndEnabled && in.meter.variant != 3;
  // Variants 1 and 2 never get the span list, and under kFollow they never get the resolution box.
  const bool sibling = in.meter.variant == 1 || in.meter.variant == 2;
  s.spans = SpanListFor(in.meter);
  s.spanEnabled = s.frontEndEnabled && !sibling && !s.spans.listDisabled;
  switch (s.spans.maxResolution) {
    case SpanList::kFollow:
      s.maxResolutionEnabled = s.frontEndEnabled && !sibling;
      break;
    case SpanList::kEnabled:
      // The model allows it; a stored spectrum still cannot change its resolution.
      s.maxResolutionEnabled = s.frontEndEnabled;
      break;
    case SpanList::kDisabled:
      s.maxResolutionEnabled = false;
      break;
  }
  // A live spectrum that fills the panel adds its own conditions: on meters other than
  // the VX-30 the span only changes in a live window, and a span of 50, 100 or 200 MHz
  // already has the finest resolution.
  if (in.spectrum && in.spectrum->fillsSpectrumPanel) {
    const WindowPanelState& w = *in.spectrum;
    if (in.meter.variant != 3 && !w.live) s.spanEnabled = false;
    if (w.live) {
      if (w.spanMHz == 50 || w.spanMHz == 100 || w.spanMHz == 200) s.maxResolutionEnabled = false;
      // A live window whose span is locked also locks the resolution box, even when the model row
      // allowed it.
      if (!s.spanEnabled) s.maxResolutionEnabled = false;
    }
  }
  s.polarisationEnabled = s.frontEndEnabled && (!in.spectrum || in.spectrum->polarisationSelectable);
  s.exportEnabled = in.activeIsSpectrum;
  return s;
}

int SpanSelectionAfterRefill(const std::vector<std::string>& entries, const std::string& previous) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == previous) return static_cast<int>(i);
  // When the previous text is gone, the last (widest) entry is chosen. An empty list gives -1.
  return static_cast<int>(entries.size()) - 1;
}

// Profiles with more than two inputs still get only two entries.
int LnbListCount(uint8_t inputsMinusOne) { return inputsMinusOne >= 1 ? 2 : 1; }

std::optional<int> AttenuatorListCount(int variant) {
  if (variant < 0) return std::nullopt;
  return variant == 0 ? 4 : 3;
}

int AttenuatorSelectionAfterRefill(int previous, int count) {
  return previous >= 0 && previous < count ? previous : 0;
}

int StepTransponderIndex(int index, int count, int stepRequest) {
  // With a count of 0 or 1, neither step moves. Any other request also keeps the index.
  if (stepRequest == kStepNext && index < count - 1) return index + 1;
  if (stepRequest == kStepPrevious && index > 0) return index - 1;
  return index;
}

int TransponderIndexFromField(std::string_view text, int count, int index) {
  const std::optional<int> n = ParseWholeNumber(text);
  if (!n) return index;
  const int64_t i = static_cast<int64_t>(*n) - 1;
  // The field is 1-based: "3" with a count of 5 gives index 2. A number outside 1..count keeps the
  // current index.
  return i >= 0 && i < count ? static_cast<int>(i) : index;
}

LevelBarState LevelBarForUnit(const LevelBarState& bar, int from, int to) {
  if (from != kUnitDbm) from = kUnitDbuv;
  if (to != kUnitDbm) to = kUnitDbuv;
  LevelBarState out = bar;
  // The dBm range is the dBµV range moved down by the offset rounded up to tens (110).
  const int rangeShift = static_cast<int>(std::ceil((10.0 * std::log10(75.0) + 90.0) / 10.0)) * 10;
  out.minimum = to == kUnitDbm ? 40 - rangeShift : 40;
  out.maximum = to == kUnitDbm ? 120 - rangeShift : 120;
  if (from != to) {
    const double offset = 10.0 * std::log10(75.0) + 90.0;
    const double sign = to == kUnitDbm ? -1.0 : 1.0;
    // The exact offset is used here, not the rounded 110. Example: 60 dBµV becomes -48.75,
    // truncated to -48 dBm.
    out.value = static_cast<int>(std::trunc(bar.value + sign * offset));
    out.peak = static_cast<int>(std::trunc(bar.peak + sign * offset));
  }
  return out;
}

MeasParams FrontEndParams(int ifMHz, int ifKHz, const FrontEndSelection& sel) {
  // A selector outside its range, including -1 for no selection, is sent as 0.
  auto inRange = [](int v, int max) { return v >= 0 && v <= max ? v : 0; };
  MeasParams p;
  p.ifMHz = static_cast<uint16_t>(ifMHz);
  p.ifKHz = static_cast<uint16_t>(ifKHz);
  p.symbolRate = 0;
  p.polarisation = static_cast<uint8_t>(inRange(sel.polarisation, 3));
  p.loSelect = static_cast<uint8_t>(inRange(sel.band, 1));
  p.lnbInput = static_cast<uint8_t>(inRange(sel.lnb, 1));
  p.attenuator = static_cast<uint8_t>(inRange(sel.attenuator, 3));
  return p;
}

std::vector<int> DeletionOrder(std::vector<int> selected, int limit, bool keepRowZero) {
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  selected.erase(std::remove_if(selected.begin(), selected.end(), [](int r) { return r < 0; }), selected.end());
  // The limit keeps the lowest rows. A negative limit keeps all of them.
  if (limit >= 0 && static_cast<int>(selected.size()) > limit) selected.resize(static_cast<size_t>(limit));
  std::vector<int> order;
  // Rows are deleted highest first, so removing one row does not shift the indexes still to be
  // removed. Example: {5,0,3,3,-1}, limit 2, keepRowZero gives {3}.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (keepRowZero && *it == 0) continue;
    order.push_back(*it);
  }
  return order;
}

// A choice of 0 or less passes every row. Otherwise it must equal the code + 1.
bool FilterChecks(int choice, int polarisationCode) { return choice <= 0 || polarisationCode + 1 == choice; }

std::vector<int> ColumnWidths(std::span<const int> weights, int firstWidth, int listWidth) {
  std::vector<int> widths;
  int sum = 0;
  // The sum includes the first weight, even though the first column's width comes from firstWidth.
  for (int w : weights) sum += w;
  for (size_t i = 0; i < weights.size(); ++i) {
    if (i == 0) {
      widths.push_back(firstWidth);
    } else {
      // Example: spectra weights sum to 272. With listWidth 500, weight 21 gives 21/272 × 500 + 1
      // ≈ 39.6, which becomes 39.
      widths.push_back(sum > 0 ? static_cast<int>(static_cast<double>(weights[i]) / sum * listWidth + 1) : 1);
    }
  }
  return widths;
}

}  // namespace dravion
