/*
 * Widget-free functions behind the measurement window. They build MeasParams from the selectors
 * and the current transponder, derive IF and RF through the chosen LO, make the window's texts and
 * parse typed fields as exact decimals. They also compute arrow steps, format level, BER and trace
 * lines, and decide the steps of the measure-and-save-all run. IFs travel as whole kHz in int64
 * and are split into ifMHz and ifKHz only when stored, capped by kMaxIfKHz. One LO rule holds
 * throughout: LO 0 means the IF equals the RF, an LO up to 8000 MHz inverts the band, and a higher
 * LO does not.
 */
#include "measure/meas_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/tables.h"

namespace dravion {

namespace {

// The largest IF the two uint16 fields can express: 65535 MHz plus 999 kHz, i.e. 65535999 kHz.
constexpr int64_t kMaxIfKHz = 65535LL * 1000 + 999;

std::string Format(const char* fmt, double v) {
  char buf[64];
  // snprintf truncates any output longer than the buffer.
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// IF in kHz of a transponder through an LO (negative when the LO lies on the wrong side).
int64_t IfKHzOf(int freqMHz, int loMHz) {
  const int64_t f = int64_t(freqMHz) * 1000;
  const int64_t lo = int64_t(loMHz) * 1000;
  // With LO 0 the frequency is taken as the IF itself.
  if (loMHz == 0) return f;
  // Examples: 11766 MHz through a 9750 LO gives 2016000 kHz; 3900 MHz through 5150 gives 1250000;
  // 10700 MHz through 10750 gives -50000.
  return loMHz <= 8000 ? lo - f : f - lo;
}

void SetIfKHz(MeasParams& p, int64_t khz) {
  // A negative IF becomes 0 and an oversized one the maximum before the split. Example: 2016500
  // kHz becomes 2016 MHz and 500 kHz.
  khz = std::clamp<int64_t>(khz, 0, kMaxIfKHz);
  p.ifMHz = static_cast<uint16_t>(khz / 1000);
  p.ifKHz = static_cast<uint16_t>(khz % 1000);
}

}  // namespace

bool IfInBand(int64_t ifKHz, int ifMin, int ifMax) {
  // The lower bound is compared in kHz and the upper one in whole MHz. Example: with a band of
  // 950..2150, 949.999 MHz is out, 2149.999 is in and 2150.000 is out.
  return ifKHz >= int64_t(ifMin) * 1000 && ifKHz / 1000 < ifMax;
}

const TransponderRecord* MeasInput::Current() const {
  // Null for manual tuning (-1), for a missing satellite, and for an index past either the
  // reported count or the transponders actually loaded.
  if (index < 0 || count == kNoSatelliteCount || index >= count || index >= static_cast<int>(transponders.size()))
    return nullptr;
  return &transponders[static_cast<size_t>(index)];
}

int SelectedLo(const MeasParams& params, const std::array<LnbInputLos, 2>& los) {
  const LnbInputLos& in = los[params.lnbInput & 1];
  // loSelect 1 on an input without a second LO still yields the first LO.
  return (params.loSelect & 1) && in.hasSecondLo ? in.secondLo : in.firstLo;
}

void ClampIf(MeasParams& params, int ifMin, int ifMax) {
  // Below the band the IF snaps to ifMin.000, at or above it to ifMax.000, and negative bounds
  // become 0. Example with 950..2150: 2150.400 becomes 2150.000.
  if (params.ifMHz < ifMin) {
    params.ifMHz = static_cast<uint16_t>(std::max(ifMin, 0));
    params.ifKHz = 0;
  } else if (params.ifMHz >= ifMax) {
    params.ifMHz = static_cast<uint16_t>(std::max(ifMax, 0));
    params.ifKHz = 0;
  }
  // A kHz part above 999 cannot be shown as three decimals, so it is dropped even inside the band.
  if (params.ifKHz > 999) params.ifKHz = 0;
}

MeasParams RebuildMeasParams(MeasParams p, const MeasSelectors& sel, const std::array<LnbInputLos, 2>& los,
                             const std::array<MeasInput, 2>& inputs, int ifMin, int ifMax) {
  // Out-of-range indexes, -1 for "nothing selected" included, become 0 instead of being refused.
  // Absent boxes leave the incoming value, while code rate and modulation are always overwritten.
  auto inRange = [](int v, int count) { return v >= 0 && v < count ? v : 0; };
  if (sel.lnb) p.lnbInput = static_cast<uint8_t>(inRange(*sel.lnb, 2));
  if (sel.lo) p.loSelect = static_cast<uint8_t>(inRange(*sel.lo, 2));
  if (sel.attenuator) p.attenuator = static_cast<uint8_t>(inRange(*sel.attenuator, 4));
  if (sel.polarisation) p.polarisation = static_cast<uint8_t>(inRange(*sel.polarisation, 4));
  p.dvbsCodeRate = static_cast<uint8_t>(inRange(sel.codeRate, 8));
  p.modulation = static_cast<uint8_t>(inRange(sel.modulation, 8));
  p.reservedBits = 0;

  // The input is picked after the LNB selector has been applied, so switching LNB brings in that
  // input's transponder.
  const MeasInput& input = inputs[p.lnbInput & 1];
  if (const TransponderRecord* tp = input.Current()) {
    const LnbInputLos& lo = los[p.lnbInput & 1];
    // A transponder outside the band through the selected LO is tried through the other
    // one; when neither reaches the band the selected LO stays and the IF is clamped.
    int64_t ifKHz = IfKHzOf(tp->freqMHz, SelectedLo(p, los));
    // Example with band 950..2150, LOs 9750 and 10600, transponder 12100 MHz: 2350000 kHz through
    // 9750 is out of band, 1500000 through 10600 is in, so loSelect flips.
    if (!IfInBand(ifKHz, ifMin, ifMax) && lo.hasSecondLo) {
      MeasParams other = p;
      other.loSelect = static_cast<uint8_t>((p.loSelect & 1) ^ 1);
      const int64_t otherKHz = IfKHzOf(tp->freqMHz, SelectedLo(other, los));
      if (IfInBand(otherKHz, ifMin, ifMax)) {
        p.loSelect = other.loSelect;
        ifKHz = otherKHz;
      }
    }
    SetIfKHz(p, ifKHz);
    p.symbolRate = tp->symbolRate;
    // The transponder overrides the selectors. Example: fecMod 0x45 gives DVB-S rate 5 (low 3
    // bits), S2 rate 5 (low 5 bits) and modulation 2 (the bits above).
    p.dvbsCodeRate = static_cast<uint8_t>(tp->fecMod & 7);
    p.polarisation = static_cast<uint8_t>(tp->polarisation & 3);
    p.s2CodeRate = static_cast<uint8_t>(tp->fecMod & 0x1F);
    p.modulation = static_cast<uint8_t>(tp->fecMod >> 5);
  }
  // The clamp runs with or without a transponder, so manually tuned values also land in the band.
  ClampIf(p, ifMin, ifMax);
  return p;
}

int64_t RfKHzFromIf(int loMHz, int64_t ifKHz) {
  if (loMHz == 0) return ifKHz;
  const int64_t lo = int64_t(loMHz) * 1000;
  // The inverse of IfKHzOf. Example: LO 9750 with IF 2016500 kHz gives 11766500 kHz.
  return loMHz > 8000 ? lo + ifKHz : lo - ifKHz;
}

std::string KHzText(int64_t khz) {
  // The sign is split off so the division and remainder work on a non-negative value: -50000
  // prints "-50.000" and 1500 prints "1.500".
  const bool negative = khz < 0;
  const int64_t a = negative ? -khz : khz;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", negative ? "-" : "", static_cast<long long>(a / 1000),
                static_cast<long long>(a % 1000));
  return buf;
}

MeasViewTexts MeasViewFor(const MeasParams& p, const TMeasStatus& status, const std::array<LnbInputLos, 2>& los,
                          const std::array<MeasInput, 2>& inputs, const std::string& profileName, int variant,
                          const std::string& noSatelliteText) {
  MeasViewTexts v;
  const bool vx30 = variant == kVariantVX30;
  v.lnbIndex = p.lnbInput & 1;
  v.loIndex = p.loSelect & 1;
  v.profileName = profileName;
  v.attenuatorEnabled = !vx30;
  // kVariantVX30 disables the attenuator box and always shows index 1, whatever the stored
  // attenuator is.
  v.attenuatorIndex = vx30 ? 1 : (p.attenuator & 3);
  v.polarisationIndex = p.polarisation & 3;
  // A kHz part above 999 is capped at 999 for display only; the parameters are unchanged.
  const int64_t ifKHz = int64_t(p.ifMHz) * 1000 + std::min<int>(p.ifKHz, 999);
  v.ifText = KHzText(ifKHz);
  v.rfText = KHzText(RfKHzFromIf(SelectedLo(p, los), ifKHz));

  const MeasInput& input = inputs[p.lnbInput & 1];
  if (!input.HasSatellite()) {
    v.satelliteEnabled = false;
    v.satelliteName = noSatelliteText;
  } else {
    v.satelliteEnabled = true;
    v.satelliteName = input.sat.Name();
    // The transponder number is shown one-based with a trailing space; manual tuning shows "-".
    v.transponderText = input.index >= 0 ? std::to_string(input.index + 1) + " " : "-";
  }

  v.modulationEnabled = vx30;
  int rateIndex;
  int modulation;
  if (vx30) {
    modulation = p.modulation & 7;
    rateIndex = p.s2CodeRate & 0x1F;
    // S2 code rates of 13 and above fall back to index 0 for the text lookup.
    if (rateIndex >= 13) rateIndex = 0;
  } else {
    modulation = 0;
    rateIndex = p.dvbsCodeRate & 7;
  }
  v.modulationIndex = modulation < static_cast<int>(kStandardModulationNames.size()) ? modulation : -1;
  // While unlocked, codeRateFieldSet stays false and the window keeps its previous code-rate text.
  if (status.Locked()) {
    v.codeRateField = CodeRateText(rateIndex, modulation);
    v.codeRateFieldSet = true;
  }
  // The drop-down lists the six DVB-S rates ("1/2" … "Auto"); a meter value beyond them
  // shows no selection.
  const int dvbs = p.dvbsCodeRate & 7;
  v.codeRateIndex = dvbs <= 5 ? dvbs : -1;
  // symbolRate is in kS/s, so the thousand split of KHzText reads as MS/s: 27500 gives "27.500".
  v.symbolRateText = KHzText(p.symbolRate);
  return v;
}

// ---- Typed fields ----

std::optional<ScaledDecimal> ParseScaledDecimal(std::string_view text, int digits) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  if (i == n) return std::nullopt;
  bool negative = false;
  // One sign is allowed, and only before the digits.
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  ScaledDecimal r;
  bool anyDigit = false, point = false;
  int fraction = 0;
  // The check against 2^52 after every digit keeps value * 10 far from int64 overflow.
  constexpr int64_t kLimit = int64_t(1) << 52;
  for (; i < n; ++i) {
    const char c = text[i];
    // '.' and ',' both count as the point; a second point in any mix refuses the text.
    if (c == '.' || c == ',') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    anyDigit = true;
    // Digits beyond the precision are dropped, truncating toward zero, and only mark the value
    // inexact. Example with digits 3: "1.23456" gives 1234, inexact; "1.2340" gives 1234, exact.
    if (point && fraction >= digits) {
      if (c != '0') r.inexact = true;
      continue;
    }
    if (point) ++fraction;
    r.value = r.value * 10 + (c - '0');
    if (r.value > kLimit) return std::nullopt;
  }
  // A lone sign or a lone point has no digit and is refused; ".5" and "5." are both accepted.
  if (!anyDigit) return std::nullopt;
  // Missing decimal places are padded: "45" with digits 6 gives 45000000.
  for (; fraction < digits; ++fraction) {
    r.value *= 10;
    if (r.value > kLimit) return std::nullopt;
  }
  if (negative) r.value = -r.value;
  return r;
}

std::optional<IfValue> IfFromField(std::string_view text) {
  const auto d = ParseScaledDecimal(text, 3);
  // Negative values and anything beyond 65535.999 MHz are refused.
  if (!d || d->value < 0 || d->value > kMaxIfKHz) return std::nullopt;
  return IfValue{static_cast<int>(d->value / 1000), static_cast<int>(d->value % 1000)};
}

std::optional<IfValue> IfFromRfField(std::string_view text, int loMHz) {
  const auto d = ParseScaledDecimal(text, 3);
  if (!d || d->value < 0) return std::nullopt;
  const int64_t f = d->value;
  const int64_t lo = int64_t(loMHz) * 1000;
  int64_t ifKHz;
  // The same LO rule as IfKHzOf, applied to the exact kHz from the field. Example: "11766.5"
  // through LO 9750 gives 2016 MHz, 500 kHz.
  if (loMHz == 0) ifKHz = f;
  else if (loMHz <= 8000) ifKHz = lo - f;
  else ifKHz = f - lo;
  if (ifKHz < 0 || ifKHz > kMaxIfKHz) return std::nullopt;
  return IfValue{static_cast<int>(ifKHz / 1000), static_cast<int>(ifKHz % 1000)};
}

std::optional<int> SymbolRateFromField(std::string_view text) {
  // Micro-MS/s, so that 45.0001 (45000.1 kS/s) is told apart from 45.
  const auto d = ParseScaledDecimal(text, 6);
  // Example: "27.5" gives 27500000 micro-units, i.e. 27500 kS/s; "0.0009" is below 1000 and
  // refused.
  if (!d || d->value < int64_t(kMinSymbolRate) * 1000) return std::nullopt;
  const int64_t limit = int64_t(kMaxSymbolRate) * 1000;
  // At exactly 45 MS/s a dropped non-zero digit means the value lies above the limit: "45.0000001"
  // is refused, "45.0000000" passes.
  if (d->value > limit || (d->value == limit && d->inexact)) return std::nullopt;
  // The division truncates parts below 1 kS/s: "27.5005" gives 27500.
  return static_cast<int>(d->value / 1000);
}

int IfStepKHz(std::string_view text, int caret, bool focused) {
  // Without focus the arrow always steps 1 MHz.
  if (!focused) return 1000;
  const size_t pointPos = text.find_first_of(".,");
  const int point = pointPos == std::string_view::npos ? static_cast<int>(text.size()) : static_cast<int>(pointPos);
  caret = std::clamp(caret, 0, static_cast<int>(text.size()));
  if (caret <= point) {
    // The digit right of the caret names the place value.
    if (caret < point && text[static_cast<size_t>(caret)] >= '0' && text[static_cast<size_t>(caret)] <= '9') {
      // The place starts at 1 MHz and grows tenfold for each digit between the caret and the
      // point. Example: "2016.500" with the caret at 1 has "1" and "6" after it, giving 100000
      // kHz.
      int place = 1000;
      for (int i = caret + 1; i < point; ++i) {
        if (text[static_cast<size_t>(i)] < '0' || text[static_cast<size_t>(i)] > '9') continue;
        // Growth stops at 10^9 kHz, which still fits an int.
        if (place > 100000000) break;
        place *= 10;
      }
      return place;
    }
    // A caret at the point, or before a non-digit, steps 1 MHz.
    return 1000;
  }
  // Right of the point, the caret's distance picks 100, 10 or 1 kHz; any caret further right also
  // gives 1.
  switch (caret - point) {
    case 1: return 100;
    case 2: return 10;
    default: return 1;
  }
}

IfValue StepIf(IfValue v, int stepKHz, bool up) {
  // A downward step is negated in int64, then clamped, so 0.200 MHz stepped down by 1000 kHz gives
  // 0.000.
  int64_t khz = int64_t(v.mhz) * 1000 + v.khz + (up ? stepKHz : -int64_t(stepKHz));
  khz = std::clamp<int64_t>(khz, 0, kMaxIfKHz);
  return IfValue{static_cast<int>(khz / 1000), static_cast<int>(khz % 1000)};
}

// ---- A measurement as shown ----

double LevelInUnit(const TMeasStatus& status, bool attenuatorBox, int unit) {
  // Unit 1 is dBm; any other unit adds kDbmToDbuv.
  double l = (attenuatorBox ? status.LevelWithAttenuation() : status.level) * 0.1;
  if (unit != 1) l += kDbmToDbuv;
  return l;
}

std::string LevelLabel(double level, const std::string& unitText) { return Format("%2.1f", level) + " " + unitText; }

// Truncation runs toward zero: -45.7 gives -45.
int LevelBarValue(double level) { return static_cast<int>(std::trunc(level)); }

std::string BerText(double value) {
  // NaN fails the value > 0 test, so it yields empty text, as do zero, negatives and infinities.
  if (!(value > 0) || !std::isfinite(value)) return {};
  int exponent = static_cast<int>(std::floor(std::log10(value)));
  double mantissa = value / std::pow(10.0, exponent);
  // Rounding can turn the mantissa into 10.0, which is renormalised: 9.96e-5 gives "1.0E-4", while
  // 2.34e-3 gives "2.3E-3".
  mantissa = std::round(mantissa * 10.0) / 10.0;
  if (mantissa >= 10.0) {
    mantissa /= 10.0;
    ++exponent;
  } else if (mantissa < 1.0) {
    mantissa *= 10.0;
    --exponent;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1fE%d", mantissa, exponent);
  return buf;
}

MeasFieldTexts MeasFieldsFor(const TMeasStatus& status, const TMeasQuality& q, const TMeasIdent& ident, int variant) {
  MeasFieldTexts t;
  // Unlocked, only these five fields get "-"; the others, both BER fields included, stay empty.
  if (!status.Locked()) {
    t.cn = t.noiseMargin = t.postRs = t.ebNo = t.codeRate = "-";
    return t;
  }
  t.freqError = Format("%2.2f", q.FreqErrorMHz(variant));
  // Locked, a ratio of 0 is the best result there is: "0", not a blank that reads as
  // "nothing measured".
  auto berWhileLocked = [](float v) { return v == 0 ? std::string("0") : BerText(v); };
  t.preBer = berWhileLocked(q.preBer);
  t.postBer = berWhileLocked(q.postBer);
  t.mer = Format("%2.1f", q.mer * 0.1);
  // C/N and noise margin are shown together or not at all: both must be non-zero and the margin
  // must not be kNoiseMarginNotAvailable.
  const bool shown = q.cn != 0 && q.noiseMargin != kNoiseMarginNotAvailable && q.noiseMargin != 0;
  t.cn = shown ? Format("%2.1f", q.cn * 0.1) : "-";
  t.noiseMargin = shown ? Format("%2.1f", q.noiseMargin * 0.1) : "-";
  // postRs shows the raw, unscaled noise-margin integer even when the two fields above hold "-".
  t.postRs = std::to_string(q.noiseMargin);
  t.ebNo = std::to_string(q.ebNo);
  t.network = ident.NetworkName();
  if (ident.HasOrbitalPosition()) {
    char buf[32];
    // The fraction is printed with two digits: 19, 5, 'E' gives "019.05E".
    std::snprintf(buf, sizeof buf, "%03i.%02i%c", ident.posDegrees, ident.posFraction, static_cast<char>(ident.posLetter));
    t.orbit = buf;
  }
  int modulation = 0;
  int rate = status.DvbsCodeRate();
  if (variant == kVariantVX30) {
    modulation = status.S2Modulation();
    rate = status.S2CodeRate() >= 13 ? 0 : status.S2CodeRate();
    // Only kVariantVX30 takes the modulation index from the meter; other variants always show 0.
    t.modulationIndex = modulation < static_cast<int>(kStandardModulationNames.size()) ? modulation : -1;
  } else {
    t.modulationIndex = 0;
  }
  t.codeRate = CodeRateText(rate, modulation);
  return t;
}

// ---- Debug trace ----

std::string TraceLine(const std::string& timeText, const TMeasStatus& s, const TMeasQuality& q, double level,
                      const std::string& unitText, int64_t elapsedMs) {
  char buf[256];
  if (s.Locked()) {
    std::snprintf(buf, sizeof buf, "LOCK: %2.1E %2.1E %2.1f %i, ROZO2 CR = %i, ROZO2 MOD=%i", double(q.preBer),
                  double(q.postBer), q.mer * 0.1, int(q.cn), s.S2CodeRate(), s.S2Modulation());
  } else {
    // This line is written only when unlocked, so the QPSKlock value printed here is 0.
    std::snprintf(buf, sizeof buf, "NO_LOCK: Уровень %2.1f %s,QPSKlock=%i; ATT=%i, ROZO2 CR = %i, ROZO2 MOD=%i,Time=%i ms",
                  level, unitText.c_str(), s.Locked() ? 1 : 0, s.Attenuator(), s.S2CodeRate(), s.S2Modulation(),
                  static_cast<int>(elapsedMs));
  }
  return timeText + " " + buf;
}

std::string PresetsTraceLine(int lnbProfile, int sat1, int sat2) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "Get prerset: LNB%i, Def sat1 index=%i, Def sat2 index=%i. ", lnbProfile, sat1, sat2);
  return buf;
}

// ---- Measure and save all ----

bool TransponderFieldIsInteger(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  // The text after trimming spaces (tabs are not trimmed) may hold at most 9 characters besides
  // the sign, so a valid number fits an int; a lone sign fails.
  if (i == n || n - i > 9) return false;
  for (; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool MeasureAllAllowed(int count, int index) {
  // Refuses the missing-satellite count, an empty list and manual tuning (-1).
  return count != kNoSatelliteCount && count > 0 && index >= 0 && index < count;
}

bool MeasureAllAdvance(int& position, int maximum) {
  // With maximum 3 the position goes 0, 1, 2 and the next call returns false without moving.
  if (position < maximum - 1) {
    ++position;
    return true;
  }
  return false;
}

}  // namespace dravion
