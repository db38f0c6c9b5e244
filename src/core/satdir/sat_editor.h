// The satellite list editor's rules that need no widgets: reading the typed panel fields
// (with a refusal and its message instead of a wrapped value), deciding whether the
// panels differ from the records, applying them, the lowest free meter slot, the texts
// the editor builds (transponder rows, new names, proposed file names, the closing
// question), the choice of satellites to save, LNB binding and the drop rules.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "satdir/sat_commands.h"
#include "satdir/sat_directory.h"

namespace dravion {

// Largest value a 16-bit record field takes (frequency in MHz, symbol rate in kS/s).
inline constexpr int kMaxU16Field = 65535;
// Largest orbital position that may be typed, in tenths of a degree (180.0).
inline constexpr int kMaxPositionTenths = 1800;

// What the satellite group shows, as typed. band: -1 no selection.
struct SatPanelText {
  std::string name;
  std::string position;
  int band = -1;
};

// What the transponder group shows, as typed. -1 in a list: nothing selected. The
// code-rate row is the position in the list of rates the record's modulation allows,
// which is the record's code-rate code.
struct TransponderPanelText {
  std::string frequency;
  std::string symbolRate;  // Msym/s
  int polarisation = -1;
  int modulation = -1;
  int codeRateRow = -1;
};

// A typed value that cannot be taken: the message for the user (already translated).
struct FieldRefusal {
  std::string text;
};

// A typed number field: empty (nullopt value, no refusal) counts as unchanged.
struct ParsedField {
  std::optional<int> value;
  std::optional<FieldRefusal> refusal;
};

// Frequency in MHz: a whole number 0..65535; anything else is refused.
ParsedField ParseFrequencyField(const std::string& text);
// Symbol rate typed in Msym/s (a point or a comma): kS/s truncated, 0..65535.
ParsedField ParseSymbolRateField(const std::string& text);

struct ParsedPosition {
  std::optional<OrbitalPosition> value;  // nullopt: empty field (unchanged) or refused
  std::optional<FieldRefusal> refusal;
};
// A typed orbital position: whole degrees (up to three digits), optionally a point or a
// comma with exactly one tenth, then E or W (either case); 0 to 180.0. Anything else is
// refused (text 362). Leading and trailing blanks are ignored; an empty field counts as
// unchanged.
ParsedPosition ParsePositionField(const std::string& text);

// "У спутника может быть не больше %1 транспондеров (%2)." with the per-satellite maximum of
// the meter variant and its model name (the VX-40's while none is identified).
std::string TransponderLimitText(int variant);

// Name typed into the panel: cut to 12 characters.
std::string TypedSatName(const std::string& text);

// ---- Comparing and applying ------------------------------------------------------------

struct PanelCompare {
  bool changed = false;
  std::optional<FieldRefusal> refusal;  // a field that cannot be taken; nothing is applied
};

// Whether the satellite group differs from the record. An empty position field, an empty
// name and a band list without selection count as unchanged.
PanelCompare CompareSatPanel(const SatRecord& sat, const SatPanelText& panel);
// Whether the transponder group differs from the record. A list without selection counts
// as unchanged (a record value with no entry in its list is kept).
PanelCompare CompareTransponderPanel(const TransponderRecord& tp, const TransponderPanelText& panel);

// Takes the panel into the record; fields that count as unchanged keep the record's value.
// Returns the refusal instead (record untouched) when a field cannot be taken.
std::optional<FieldRefusal> ApplySatPanel(SatRecord& sat, const SatPanelText& panel);
// The code rate is taken under the record's old modulation: choosing only another
// modulation keeps the code number. A modulation 5..7 keeps the code as it is.
std::optional<FieldRefusal> ApplyTransponderPanel(TransponderRecord& tp, const TransponderPanelText& panel);

// ---- Slots, names and rows -------------------------------------------------------------

// Lowest meter slot 0..98 that no satellite of the table uses; kNoSatSlot when none is free.
uint32_t LowestFreeSlot(const SatDirectory& dir);
// "%s %i" of "Новый" (19) and newCount + 1, cut to 15 characters.
std::string NewSatelliteName(int newCount);

// Rates shown in the code-rate list for a modulation (empty for 5..7): their texts in
// code order.
std::vector<std::string> CodeRateChoices(int modulation);

// One row of the transponder list: "№", frequency, polarisation, symbol rate, rate and
// modulation.
std::vector<std::string> TransponderRow(int ordinal, const TransponderRecord& tp);

// Widths of the five list columns for a list `listWidth` wide with a scroll-bar arrow
// `arrowWidth` wide.
std::vector<int> TransponderColumnWidths(int listWidth, int arrowWidth);

// ---- Saving ----------------------------------------------------------------------------

struct SaveChoice {
  bool rootSelected = false;
  std::vector<int> selectedSats;  // satellite entries and satellites of transponder entries
  bool deviceMode = false;
  bool saveAs = false;
};
// Indices of the satellites Save writes, in table order without repeats.
std::vector<int> SatellitesToSave(const SatDirectory& dir, const std::vector<bool>& modified, const SaveChoice& choice);
// Whether the satellite needs a file name from the user: always in Save As and for a meter
// satellite, and for any satellite whose name is no file this window read or wrote (not
// an absolute path, or without an extension).
bool NeedsSaveDialog(const SatRecord& sat, const std::string& fileName, bool saveAs);
// "%03i%C" of the whole degrees and W or E: 13.0 East gives "013E".
std::string PositionFileBase(const SatRecord& sat);
// Name proposed in the save dialog: "%03i%C.slf" of the degrees and W/E in device mode or
// for a meter satellite (unless Save As outside device mode, which proposes the file name
// unchanged); otherwise the file name followed by ".slf".
std::string ProposedSaveName(const SatRecord& sat, const std::string& fileName, bool deviceMode, bool saveAs);
// File names, inside one chosen folder, for satellites with these proposed names (their
// last path part is taken): a name proposed twice gets " (2)", " (3)" … before its
// extension, so no two satellites of one save share a file.
std::vector<std::string> FolderSaveNames(const std::vector<std::string>& proposed);
// Text of the closing question for the file names of the modified satellites.
std::string ClosingQuestionText(const std::vector<std::string>& modifiedNames);

// ---- LNB binding and the choice after a read ---------------------------------------------

// A satellite can be bound only when it is stored in the meter.
inline bool CanBindToLnb(const SatRecord& sat) { return sat.slot != kNoSatSlot && sat.slot < 99; }
// The presets with the satellite's slot bound to LNB1 (lnb 0) or LNB2 (lnb 1).
Presets BindPresets(Presets presets, int lnb, uint32_t slot);
// The LNB input the decoder parameters select: bit 6 of byte 6 (0 LNB1, 1 LNB2); LNB1 when
// the block is too short.
int ActiveLnbFromDecoderParams(const std::vector<uint8_t>& params);
// Satellite to select after a read: the one bound to the active LNB, else the first; -1
// for an empty table. Without presets nothing is bound.
int SatelliteToSelectAfterRead(const SatDirectory& dir, const std::optional<Presets>& presets, int activeLnb);
// LNB marks (0 none, 1 LNB1, 2 LNB2) of each satellite after a read.
std::vector<int> LnbMarksAfterRead(const SatDirectory& dir, const std::optional<Presets>& presets);

// ---- Drag and drop -----------------------------------------------------------------------

// The transponder records a satellite list drags out (10 bytes each): satellites give all
// of theirs, transponder entries themselves. Analyser windows take them as marks.
inline constexpr const char* kTransponderRecordsMimeType = "application/x-dravion-transponders";

struct DropTarget {
  bool fromMeter = false;
  bool deviceMode = false;
  bool reading = false;  // a read or store of this window is running
};
// Whether a window takes satellites dragged from another list window or files.
bool AcceptsSatelliteDrop(const DropTarget& target);

struct CopiedSatellites {
  std::vector<int> indices;    // new table indices
  std::vector<int> storeList;  // in device mode: copies that got a slot
  bool transponderTableFull = false;
  std::vector<int> tooLong;    // sources with more than maxPerSatellite transponders, not copied
};
// Copies satellites `sources` of `from` (with all their transponders) into `to`, while it
// holds fewer than 99. Each copy gets slot kNoSatSlot, or in device mode the lowest free
// slot. `names`/`modified` of the target grow index for index; a copy keeps its source's
// name entry (a meter satellite's copy is named by its position, "013E") and is marked
// modified when `markModified` (a satellite out of a meter window has no file yet) or when
// its source was. A source with more than `maxPerSatellite` transponders is not copied
// (listed in tooLong).
CopiedSatellites CopySatellites(const SatDirectory& from, const std::vector<int>& sources,
                                const std::vector<std::string>& fromNames, const std::vector<bool>& fromModified,
                                SatDirectory& to, std::vector<std::string>& names, std::vector<bool>& modified,
                                bool deviceMode, bool markModified, int maxPerSatellite = 1 << 30);

}  // namespace dravion
