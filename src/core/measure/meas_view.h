// The measurement window's logic, free of any widget: the parameter block built from the
// frame's selectors and the current transponder (LO choice, IF, clamp to the meter's IF
// band), the texts the window and the frame show for it, the fields the user types
// (exact decimals, refused values leave the parameters), the arrow steps of the IF, the
// level label and bar, the figures of a measurement, the lock lamp, the debug trace and
// the rules of the run that measures and saves all transponders.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tables.h"
#include "measure/meas_block.h"
#include "satdir/sat_records.h"

namespace dravion {

// Transponder count of an input whose satellite does not exist.
inline constexpr int kNoSatelliteCount = 0xFFFF;
// Symbol rates the meter takes, kS/s.
inline constexpr int kMinSymbolRate = 1;
inline constexpr int kMaxSymbolRate = 45000;
// Pacing of the measure-and-save-all run.
inline constexpr int kMeasureAllPacingMs = 3000;

// One LNB input as the active profile describes it.
struct LnbInputLos {
  int firstLo = 0;          // MHz
  int secondLo = 0;         // MHz, when hasSecondLo
  bool hasSecondLo = false;
  bool polarisationSwitch = false;
};

// One LNB input's satellite as read from the meter.
struct MeasInput {
  SatRecord sat;                               // slot kNoSatSlot: none
  std::vector<TransponderRecord> transponders;
  int count = kNoSatelliteCount;               // 0xFFFF: the satellite does not exist
  int index = -1;                              // current transponder, -1 manual tuning
  bool HasSatellite() const { return count != kNoSatelliteCount && sat.slot != kNoSatSlot; }
  // The transponder of the current index, when there is one.
  const TransponderRecord* Current() const;
};

// The frame's selector indexes as the window reads them; nullopt: that box does not exist.
struct MeasSelectors {
  std::optional<int> lnb, lo, attenuator, polarisation;
  int codeRate = -1;    // the window's code-rate drop-down
  int modulation = -1;  // the window's modulation drop-down
};

// The parameter block from the selectors and, when the active input has a current
// transponder, that transponder: its IF through the selected LO (the other LO when the IF
// falls outside ifMin..ifMax and the input has a second LO), then the clamp into the band.
// Selector values out of range (-1, "(недоступно)") go as 0; every field is masked.
MeasParams RebuildMeasParams(MeasParams params, const MeasSelectors& sel, const std::array<LnbInputLos, 2>& los,
                             const std::array<MeasInput, 2>& inputs, int ifMin, int ifMax);
// The clamp alone: below ifMin gives ifMin.000, at or above ifMax gives ifMax.000.
void ClampIf(MeasParams& params, int ifMin, int ifMax);

// The LO the parameters select (second LO only when the input has one).
int SelectedLo(const MeasParams& params, const std::array<LnbInputLos, 2>& los);
// RF in kHz for an IF through an LO: LO 0 gives the IF, up to 8000 MHz LO - IF (inverted
// band), above LO + IF.
int64_t RfKHzFromIf(int loMHz, int64_t ifKHz);
// Whether the RF runs against the IF through this LO (1 to 8000 MHz: RF = LO - IF).
inline bool RfIsInverted(int loMHz) { return loMHz > 0 && loMHz <= 8000; }
// Whether an IF (kHz) lies in the meter's IF band ifMin..ifMax MHz (upper end excluded).
bool IfInBand(int64_t ifKHz, int ifMin, int ifMax);
// "%i.%03i" of a kHz value (with its sign).
std::string KHzText(int64_t khz);

// What RefreshView writes.
struct MeasViewTexts {
  int lnbIndex = 0;
  int loIndex = 0;
  int attenuatorIndex = 0;
  bool attenuatorEnabled = true;
  int polarisationIndex = 0;
  std::string profileName;
  std::string ifText, rfText;
  bool satelliteEnabled = false;
  std::string satelliteName;    // "(не выбран)" (passed in) without a satellite
  std::string transponderText;  // "N " or "-", empty without a satellite
  bool modulationEnabled = false;
  int modulationIndex = -1;     // -1: no selection (a meter value beyond the list)
  int codeRateIndex = -1;       // the drop-down, -1 none
  std::string codeRateField;    // while locked: the code rate found; else left as it was
  bool codeRateFieldSet = false;
  std::string symbolRateText;   // MS/s, three decimals
};
MeasViewTexts MeasViewFor(const MeasParams& params, const TMeasStatus& status, const std::array<LnbInputLos, 2>& los,
                          const std::array<MeasInput, 2>& inputs, const std::string& profileName, int variant,
                          const std::string& noSatelliteText);

// ---- Typed fields ----

// An exact decimal: the value in units of 10^-digits, digits beyond dropped (toward zero);
// `inexact` is set when a dropped digit was not 0. Blanks around it are allowed, "," counts
// as the point. None for anything else (empty, letters, a second point, exponent, overflow).
struct ScaledDecimal {
  int64_t value = 0;
  bool inexact = false;
};
std::optional<ScaledDecimal> ParseScaledDecimal(std::string_view text, int digits);

struct IfValue {
  int mhz = 0;
  int khz = 0;
  friend bool operator==(const IfValue&, const IfValue&) = default;
};
// The IF field: a non-negative number up to 65535.999 MHz; none otherwise (the parameters
// stay as they were).
std::optional<IfValue> IfFromField(std::string_view text);
// The RF field through the selected LO (inverted below 8000 MHz); none when not a number
// or when the IF would be negative or beyond 65535 MHz.
std::optional<IfValue> IfFromRfField(std::string_view text, int loMHz);
// The symbol-rate field in MS/s: kS/s when 1 <= x <= 45000 (x = value × 1000 exactly);
// none otherwise.
std::optional<int> SymbolRateFromField(std::string_view text);

// The arrow of the RF or IF field: the step in kHz for the caret in the shown text.
int IfStepKHz(std::string_view text, int caret, bool focused);
// IF ± step with carries and borrows, never below 0 nor above 65535.999 MHz.
IfValue StepIf(IfValue value, int stepKHz, bool up);

// ---- A measurement as shown ----

// L in the unit (0 dBµV, 1 dBm): level × 0.1 plus the attenuation (when the frame has an
// attenuator box), plus 108.7506 for dBµV.
double LevelInUnit(const TMeasStatus& status, bool attenuatorBox, int unit);
// "%2.1f %s".
std::string LevelLabel(double level, const std::string& unitText);
// The bar's value: L truncated toward zero.
int LevelBarValue(double level);
// "0.0E-0" with "." as separator; empty for 0 or less.
std::string BerText(double value);

// The figures of a measurement. While locked, a preBER or postBER of 0 shows "0" (no
// errors counted); without lock the BER fields are empty.
struct MeasFieldTexts {
  std::string freqError, preBer, postBer, mer, cn, noiseMargin, postRs, ebNo, network, orbit, codeRate;
  // While locked: the modulation drop-down's index (VX-30: the modulation found; else 0).
  std::optional<int> modulationIndex;
};
MeasFieldTexts MeasFieldsFor(const TMeasStatus& status, const TMeasQuality& quality, const TMeasIdent& ident,
                             int variant);

// The lock lamp follows the lock (and "DVB Info" its state) only every fourth cycle.
struct LockLamp {
  int counter = 0;
  void Reset() { counter = 0; }
  // Counts a running cycle; the lamp's new state on every fourth.
  std::optional<bool> Tick(bool locked) {
    ++counter;
    if (counter % 4 != 0) return std::nullopt;
    return locked;
  }
};

// ---- Debug trace ----
inline constexpr const char* kTraceHeader = "TIME STATUS preBER postBER MER,dB Noise";
std::string TraceLine(const std::string& timeText, const TMeasStatus& status, const TMeasQuality& quality,
                      double level, const std::string& unitText, int64_t elapsedMs);
std::string PresetsTraceLine(int lnbProfile, int sat1, int sat2);

// ---- Measure and save all ----

// The transponder field holds a whole number (blanks around it, as RefreshView leaves
// one behind the number, are allowed).
bool TransponderFieldIsInteger(std::string_view text);
// Whether the run may start: the active input has a satellite with transponders and a
// current transponder after the field was applied.
bool MeasureAllAllowed(int count, int index);
// After a save: the progress position goes on while below maximum - 1; false: the run ends.
bool MeasureAllAdvance(int& position, int maximum);

}  // namespace dravion
