// The LNB dictionary: the local dictionary text file, and the table model shared by the
// meter list and the local list of the dictionary window (slot rules, limits, cell texts
// and in-place edits).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lnb/lnb_profile.h"

namespace dravion {

// ---- Local dictionary file -----------------------------------------------------------

inline constexpr int kMaxLocalLnbProfiles = 99;

struct LnbDictionaryFile {
  bool ok = false;                   // the file was read
  std::string error;                 // the system's message when it was not
  std::vector<LnbProfile> profiles;  // at most 99, slot 0xFFFF
  int skippedLines = 0;              // non-empty lines without the expected shape
};

// One line: the fields are taken from the end, each the text after the last comma as a
// decimal integer (0 when it is no number); after eleven fields the rest is the name.
// nullopt unless there are eleven fields and a non-empty name.
std::optional<LnbProfile> ParseLnbDictionaryLine(std::string_view cp1251Line);
// "%s,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i" of name, converter count index and the ten converter
// fields; no line end.
std::string LnbDictionaryLine(const LnbProfile& profile);

LnbDictionaryFile ParseLnbDictionary(std::string_view cp1251Text);
LnbDictionaryFile LoadLnbDictionary(const std::string& path);
// All lines with CR LF.
std::string FormatLnbDictionary(const std::vector<LnbProfile>& profiles);
// Writes the file safely (the old file stays whole on failure); returns whether it was
// written (errno holds the reason when not).
bool SaveLnbDictionary(const std::string& path, const std::vector<LnbProfile>& profiles);

// ---- Table columns and cell texts ------------------------------------------------------

enum LnbColumn : int {
  kLnbColNumber = 0,
  kLnbColName,
  kLnbColConverters,
  kLnbColLower1,
  kLnbColUpper1,
  kLnbColOscillator1,
  kLnbColPolarisation1,
  kLnbColInput1,
  kLnbColLower2,
  kLnbColUpper2,
  kLnbColOscillator2,
  kLnbColPolarisation2,
  kLnbColInput2,
  kLnbColumnCount
};

// Built-in column titles (a language file may replace them with its array "LNBParams").
std::vector<std::string> LnbColumnTitles();
// Items of the drop-down editors (translated).
std::vector<std::string> LnbConverterItems();             // "1", "2"
std::vector<std::string> LnbOscillatorItems();            // "(-нет-)", "22 кГц", "DiSEqC"
std::vector<std::string> LnbPolarisationItems();          // "(-нет-)", "13/18 В", "DiSEqC"
std::vector<std::string> LnbInputItems(int variant);      // "(-нет-)", "Вход A" … "Вход D" (+ "LNB A", "LNB B" on variant 3)

// Text of one cell; `number` is what the "№" column shows (slot + 1 or row + 1).
// Converter-2 columns of a one-converter profile and an upper frequency whose oscillator
// selection is 0 show "н/д".
std::string LnbCellText(const LnbProfile& profile, int column, int number);
// Whether the cell may be edited in place.
bool LnbCellEditable(const LnbProfile& profile, int column);
// Stores a typed value: the name (at most 16 characters) or a frequency (decimal). False when
// the column takes no text, the name is empty or blank, or the number is not valid.
bool ApplyLnbCellText(LnbProfile& profile, int column, std::string_view utf8Text);
// Stores the item index chosen in a drop-down (converter count, selections, inputs). An
// index outside the editor's list (inputs: LnbInputItems(variant)) is refused.
bool ApplyLnbCellChoice(LnbProfile& profile, int column, int itemIndex, int variant = 3);
// Whether the column is edited with a drop-down list (else a text box).
bool LnbColumnIsChoice(int column);
// The items of the drop-down editor of a column (empty for a text column).
std::vector<std::string> LnbChoiceItems(int column, int variant);

// Status bar texts on entering a list: the meter list "Cправочник прибора, всего 3 записей."
// or "Справочник прибора пуст"; the local list "Локальный справочник - <path>" or
// "Локальный справочник пуст" (no rows).
std::string LnbMeterStatusText(int rows);
std::string LnbLocalStatusText(int rows, const std::string& path);

// ---- Table model ---------------------------------------------------------------------

enum class LnbTableKind { kMeter, kLocal };

class LnbTable {
 public:
  explicit LnbTable(LnbTableKind kind) : kind_(kind) {}

  LnbTableKind Kind() const { return kind_; }
  bool IsMeter() const { return kind_ == LnbTableKind::kMeter; }
  // 50 meter rows (the meter's slots), 99 local rows.
  int MaxRows() const { return IsMeter() ? kMeterLnbSlots : kMaxLocalLnbProfiles; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<LnbProfile>& Rows() const { return rows_; }
  LnbProfile& Row(int row) { return rows_.at(static_cast<size_t>(row)); }
  const LnbProfile& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }

  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // Empties the table (and clears the modified flag).
  void Clear();
  // Replaces the local table with the profiles of a file (slot 0xFFFF, at most 99); clears
  // the modified flag.
  void Assign(const std::vector<LnbProfile>& profiles);
  // Meter table: puts a profile read from the meter into its slot-ordered place; the
  // profile's slot is kept. Returns its row, or -1 when the slot is not 0..49, already
  // present, or the table is full.
  int PutMeterProfile(const LnbProfile& profile);

  // The row holding that slot, or -1.
  int FindSlot(uint32_t slot) const;
  // Slot of a profile created in the meter list: the highest slot below the row count that
  // no profile uses, or the row count when all of them are used.
  uint32_t NewMeterSlot() const;
  // The lowest slot no meter profile uses (for copies).
  uint32_t LowestFreeMeterSlot() const;
  // The "№" text of a row: slot + 1 in the meter list, row + 1 in the local list.
  int RowNumber(int row) const;
  std::string CellText(int row, int column) const;

  // "Создать": a profile with the defaults and the given name. Meter: the new slot, inserted
  // in slot order; local: appended (modified flag set). Returns the row, or -1 when full.
  int Create(std::string_view utf8Name);
  // "Копировать" into this table. Meter: each copy takes the lowest free slot and is inserted
  // in slot order, up to 50 rows; local: appended with slot 0xFFFF, up to 99 rows (modified
  // flag set). Returns the rows of the copies, in the order of `sources`, valid after all
  // insertions.
  std::vector<int> CopyFrom(const std::vector<LnbProfile>& sources);
  // "Удалить": removes the rows from the highest down (local: modified flag set). Returns the
  // row to select afterwards (the first deleted position, or the last row), -1 when empty.
  int DeleteRows(std::vector<int> rows);
  // A row was edited in place: the local table becomes modified.
  void NoteEdited();

 private:
  int InsertInSlotOrder(const LnbProfile& profile);

  LnbTableKind kind_;
  std::vector<LnbProfile> rows_;
  bool modified_ = false;
};

}  // namespace dravion
