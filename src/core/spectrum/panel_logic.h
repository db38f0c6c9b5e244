// The decisions behind the frame's control panels and its "Спектры и транспондеры"
// panel, kept free of any window code: number fields typed by the user, the centre
// frequency conversion, the span list by model, which panels are shown and enabled, the
// transponder stepping, the level bar's unit change, the front-end selector bits, and
// the deletion, filter and column rules of the spectra lists.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/window_kind.h"
#include "lnb/lnb_profile.h"
#include "measure/meas_block.h"
#include "satdir/sat_records.h"

namespace dravion {

// ---- The frame state shared with the document windows ----------------------------------

// `stepRequest` values.
inline constexpr int kStepNone = 0;
inline constexpr int kStepNext = 1;
inline constexpr int kStepPrevious = 2;

struct FrameState {
  // The meter presets as last read; byte 1 = slot of the LNB1 satellite, byte 3 = LNB2.
  std::array<uint8_t, 7> presets{};
  // The current LNB profile (in memory; byte 21 of its 100-byte form = inputs - 1).
  LnbProfile lnbProfile;
  // The satellites bound to LNB1 and LNB2.
  std::array<SatRecord, 2> lnbSat{};
  // Requested device status for the status picture; -1 = no request. Written by worker
  // threads and windows, taken by the frame's animation tick.
  std::atomic<int> deviceStatus{-1};
  int stepRequest = kStepNone;
};

// ---- Numbers typed into the panel fields ------------------------------------------------

// A decimal number in thousandths, converted digit by digit (no binary fraction on the
// way): "950.001" gives 950001, "4.004" gives 4004, "-1.5" gives -1500. Digits beyond
// the third decimal are dropped (truncated toward zero). Blanks around the number are
// allowed, "," counts as the decimal point. Anything else (empty text, letters, a second
// point, an exponent, a number beyond ±10^12 thousandths) gives no value.
std::optional<int64_t> ParseThousandths(std::string_view text);

// A whole number as typed into the transponder field ("12", " -3 "); none otherwise.
std::optional<int> ParseWholeNumber(std::string_view text);

struct IfCentreValue {
  int mhz = 0;
  int khz = 0;  // 0..999
  friend bool operator==(const IfCentreValue&, const IfCentreValue&) = default;
};

// The RF centre field: the absolute value of the typed number is the RF frequency f.
// LO 0 (or less): IF = f; LO up to 8000 MHz: IF = LO - f (inverted band); above: IF =
// f - LO. Not a number, or an IF that would be negative or beyond 65535 MHz: none.
std::optional<IfCentreValue> IfFromRfText(std::string_view text, int loMHz);
// The RF centre field of the live analyser whose LNB offers one or more LOs (`loMHz`, in
// the order of the LO list; `current` the one in use): the LO by which the typed RF falls
// in the meter's IF band ifLow..ifHigh MHz, as a transponder's RF picks the LO in
// measurement mode. The current LO is kept when it serves; an LO that puts the whole span
// inside the band is preferred to one that puts only the centre inside. None does: the
// current LO stays (the centre is then clamped into the band). Not a number, or no IF
// through the current LO when no LO serves: none.
struct RfCentreChoice {
  int band = 0;          // index into loMHz
  IfCentreValue centre;  // the IF centre through that LO
};
std::optional<RfCentreChoice> CentreForRfText(std::string_view text, const std::vector<int>& loMHz, int current,
                                              int ifLow, int ifHigh, int spanMHz);
// The IF centre field: the typed number taken positive is the IF centre directly.
std::optional<IfCentreValue> IfFromIfText(std::string_view text);
// A symbol rate typed in MS/s as kS/s ("4.004" gives 4004); none when not a number or
// beyond 65535 kS/s.
std::optional<int> SymbolRateFromText(std::string_view text);
// "%i.%03i": whole MHz, a point and the kHz in three digits.
std::string CentreText(int mhz, int khz);

// ---- The meter as the panels see it ----------------------------------------------------

struct MeterModel {
  int variant = -1;          // -1 none, 0 VX-40, 1 VX-20, 2 VX-21, 3 VX-30
  int hardwareRevision = 0;  // byte 8 of the device information
  bool newFirmware = false;  // firmware 12.2.2.6 or later
};

// The span list's contents and the states its row fixes.
struct SpanList {
  std::vector<std::string> entries;
  bool listDisabled = false;     // the VX-30 row that only offers "1200"
  // "Макс. разр.": kFollow = the model does not restrict it (the front-end rule decides).
  enum MaxRes { kFollow, kEnabled, kDisabled } maxResolution = kFollow;
};
SpanList SpanListFor(const MeterModel& meter);

// Hardware revision (byte 8 of the device information) from which a VX-30 offers the
// wide spans and, with new firmware, "Макс. разр.".
inline constexpr int kWideSpanRevision = 6;
bool WideSpanHardware(const MeterModel& meter);

// ---- Document windows as the frame knows them -------------------------------------------

// What the user has in the frame's panels right now, as a window reads it.
struct PanelValues {
  int polarisation = -1;  // selector indexes, -1 none
  int polarisationCount = 0;
  int band = -1;          // LO list
  int lnb = -1;
  int lnbCount = 0;
  int attenuator = -1;
  int units = -1;
  std::string spanText;
  int spanPosition = -1;
  std::vector<std::string> spanEntries;
  bool maxResolutionEnabled = false;
  bool maxResolutionChecked = false;
  bool maxHold = false;
  std::string rfCentre, ifCentre;
  int rfCaret = 0, ifCaret = 0;
  bool rfFocused = false, ifFocused = false;
  std::string markerText, titleText;
};

// Parts of the panels a window asks the frame to write again from its state.
enum PanelPart : unsigned {
  kPartSpectrumFields = 1u << 0,  // centre fields, LNB name, span, units, "Макс. разр.", attenuator
  kPartSelectors = 1u << 1,       // LO, LNB and polarisation lists and "Макс. спектр"
  kPartLists = 1u << 2,           // "Спектры и транспондеры" rows and the type filter
  kPartReadouts = 1u << 3,        // "М:" and title fields (not while they have the focus)
  kPartZoom = 1u << 4,            // the zoom-select button
  kPartMarkers = 1u << 10,        // the marker button (at most 10 markers)
  kPartSpanChoice = 1u << 11,     // the span list's selection (spanChoice)
  kPartRunning = 1u << 5,         // start and stop buttons
  kPartStepField = 1u << 6,       // the centre field just stepped, even while focused
  kPartClosed = 1u << 7,          // the window closed: progress bar and rows cleared
  kPartMarkerEdit = 1u << 8,      // "М:" written back (Esc), focus or not
  kPartTitleEdit = 1u << 9,       // title written back (Esc)
  kPartMeasurement = 1u << 12,    // measurement window: LNB name, satellite, transponder, attenuator, polarisation
  kPartProgress = 1u << 13,       // measurement window: the status bar's progress of the save-all run
};

// A spectrum window's state as it reports it to the frame: plain values, no widgets.
// Fields a part does not cover are ignored for it.
struct WindowPanelState {
  WindowKind kind = WindowKind::kOther;
  bool live = false;
  // The window is the active one and has a spectrum: its span facts below count.
  bool fillsSpectrumPanel = false;
  // kPartSpectrumFields
  int polarisation = -1;      // -1: leave the selector
  std::string rfCentre, ifCentre, lnbName;
  int attenuator = -1;        // -1: leave
  int spanMHz = 0;
  int units = 0;
  bool maxResolutionChecked = false;
  // kPartSelectors; a window that is not live shows its spectrum's polarisation,
  // attenuator (storedAttenuator) and LO
  int storedAttenuator = 0;
  int lnbSelection = -1;      // -1: leave
  std::vector<std::string> loEntries;  // empty: leave the LO list
  int loSelection = -1;
  bool polarisationSelectable = true;  // false: fifth entry, selector disabled
  bool maxHold = false;
  // kPartLists
  struct Row {
    bool shown = true;
    std::vector<std::string> texts;
  };
  std::vector<Row> spectrumRows, transponderRows;
  int filterChoice = 0;
  // kPartReadouts, kPartMarkerEdit, kPartTitleEdit
  std::string markerText, titleText;
  // kPartZoom, kPartMarkers; autoLevel is shown on every panel update
  bool zoomSelect = false;
  int markerCount = 0;
  bool autoLevel = false;
  // kPartSpanChoice
  int spanChoice = -1;
  // kPartRunning
  bool running = false;
  // kPartStepField: which field was stepped (0 RF, 1 IF) and the caret to keep
  int steppedField = 0;
  int steppedCaret = 0;
};

// ---- Visibility and enabled states (UpdateFramePanels) --------------------------------

// The first measurement or spectrum window in stacking order.
enum class FirstModeWindow { kNone, kMeasurement, kLiveSpectrum, kStoredSpectrum };

struct PanelInputs {
  bool reportTable = false;      // a report table that is not closing
  bool measurementWindow = false;
  bool spectrumWindow = false;
  bool spectrumLive = false;     // the first spectrum window is the live analyser
  FirstModeWindow first = FirstModeWindow::kNone;
  bool activeIsSpectrum = false; // the active child is a spectrum window
  MeterModel meter;
  // The first spectrum window's own state (when there is one).
  std::optional<WindowPanelState> spectrum;
};

inline constexpr int kLnbPanelWidth = 689;
inline constexpr int kLnbPanelNarrowWidth = 320;

struct PanelStates {
  bool unitsVisible = false;
  bool devicePanelVisible = false;
  bool lnbPanelVisible = false;
  int lnbPanelWidth = kLnbPanelWidth;
  bool lnbPanelNarrow = false;  // profile and LNB list only
  bool spectrumPanelVisible = false;
  bool spectrumToolsVisible = false;
  bool startStopVisible = false;
  // LO, polarisation and attenuator lists, centre and IF fields with their arrows.
  bool frontEndEnabled = true;
  bool attenuatorEnabled = true;
  bool polarisationEnabled = true;
  bool spanEnabled = true;
  bool maxResolutionEnabled = true;
  SpanList spans;
  bool exportEnabled = false;
};
PanelStates ComputePanelStates(const PanelInputs& in);

// The span list keeps its selection when that text is still offered, else the last entry.
int SpanSelectionAfterRefill(const std::vector<std::string>& entries, const std::string& previous);

// ---- LNB and attenuator lists ----------------------------------------------------------

// Entries of the LNB list for byte 21 of the profile (inputs - 1): never more than the
// two inputs a measurement can address (the LNB bit of the parameter block).
int LnbListCount(uint8_t inputsMinusOne);
// Entries of the attenuator list for a model: 4 for the VX-40, 3 for the others; none
// (leave the list alone) while no meter is identified.
std::optional<int> AttenuatorListCount(int variant);
// The selection after the list was cut to `count` entries: a selection that fell off
// (or none) selects "Авто" (0).
int AttenuatorSelectionAfterRefill(int previous, int count);

// ---- Measurement window: transponders and level bar ----------------------------------

// stepRequest 1 raises the index while it is below count - 1, 2 lowers it while above 0.
int StepTransponderIndex(int index, int count, int stepRequest);
// The transponder field: the typed number minus 1 when it lies in 0 .. count - 1; else
// the index stays.
int TransponderIndexFromField(std::string_view text, int count, int index);

inline constexpr int kUnitDbuv = 0;
inline constexpr int kUnitDbm = 1;
struct LevelBarState {
  int minimum = 40;
  int maximum = 120;
  int value = 0;
  int peak = 0;
  friend bool operator==(const LevelBarState&, const LevelBarState&) = default;
};
// The level bar after the unit changed from `from` to `to` (units outside 0..1 count as
// 0): the range becomes 40..120 (dBµV) or -70..10 (dBm); between dBµV and dBm the value
// and held peak shift by 10 log10(75) + 90 and are truncated toward zero.
LevelBarState LevelBarForUnit(const LevelBarState& bar, int from, int to);

// ---- Front-end selectors ----------------------------------------------------------------

// Selector indexes (-1 = no selection). Each is sent in its own field and nowhere else:
// polarisation 0..3 (4 "(недоступно)" and none as 0), band and LNB 0..1, attenuator 0..3;
// anything else as 0.
struct FrontEndSelection {
  int polarisation = -1;
  int band = -1;
  int lnb = -1;
  int attenuator = -1;
};
// The parameter block of a front-end change: the IF centre, symbol rate 0, the selectors
// in their bits, every other bit and the last byte 0.
MeasParams FrontEndParams(int ifMHz, int ifKHz, const FrontEndSelection& selection);

// ---- Spectra panel --------------------------------------------------------------------

inline constexpr int kMaxSpectraRows = 100;
inline constexpr int kMaxTransponderRows = kMaxTransponders;
// Rows to remove, highest first: the selected rows in ascending order (duplicates and
// negatives dropped), at most `limit` of them, then reversed; row 0 is skipped when it is
// the live spectrum.
std::vector<int> DeletionOrder(std::vector<int> selected, int limit, bool keepRowZero);
// Whether the filter choice (0 "Все типы", 1..4 = polarisation code + 1) checks a row.
bool FilterChecks(int choice, int polarisationCode);
// Column widths: the first is fixed, every other weight / sum(weights) × width + 1,
// truncated.
std::vector<int> ColumnWidths(std::span<const int> weights, int firstWidth, int listWidth);
inline constexpr std::array<int, 7> kSpectraColumnWeights = {25, 21, 45, 50, 38, 49, 44};
inline constexpr std::array<int, 6> kTransponderColumnWeights = {15, 17, 51, 50, 43, 74};
inline constexpr int kSpectraFirstColumn = 35;
inline constexpr int kTransponderFirstColumn = 20;

}  // namespace dravion
