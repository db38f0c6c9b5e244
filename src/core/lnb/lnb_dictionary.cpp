/*
 * Reads and writes the local LNB dictionary, one text line per profile: the name, then eleven
 * comma-separated numbers. Also supplies the cell texts, drop-down items and edit rules of the
 * dictionary window's grid. LnbTable holds the rows of one of two lists. In the meter list each
 * profile keeps its meter slot and rows stay in slot order. In the local list every slot is
 * kLocalLnbSlot and rows keep file order. Only the local table sets its modified flag on changes.
 */
#include "lnb/lnb_dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "localize/catalogue.h"

namespace dravion {

namespace {

// A decimal integer with optional surrounding blanks and sign; nullopt for anything else.
std::optional<int32_t> StrictInt(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // At most ten digits keeps the value within int64 during the loop. A ten-digit value such as
  // 3000000000 passes here and is refused by the range check below. For example, " -42 " gives
  // -42, while "+" and "12a" give nullopt.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}

// The eleven numeric fields in file order.
std::array<int32_t, 11> NumericFields(const LnbProfile& p) {
  const LnbConverter& a = p.converters[0];
  const LnbConverter& b = p.converters[1];
  return {p.converterCount, a.lowerMHz, a.upperMHz, a.oscillatorSelect, a.polarisationSelect, a.input,
          b.lowerMHz,       b.upperMHz, b.oscillatorSelect, b.polarisationSelect, b.input};
}

void SetNumericFields(LnbProfile& p, const std::array<int32_t, 11>& f) {
  p.converterCount = static_cast<uint8_t>(f[0]);
  for (int c = 0; c < 2; ++c) {
    LnbConverter& k = p.converters[static_cast<size_t>(c)];
    // Converter 0 takes fields 1 to 5 and converter 1 takes fields 6 to 10, the same order
    // NumericFields produces.
    const size_t base = 1 + 5 * static_cast<size_t>(c);
    k.lowerMHz = static_cast<uint16_t>(f[base]);
    k.upperMHz = static_cast<uint16_t>(f[base + 1]);
    k.oscillatorSelect = static_cast<uint8_t>(f[base + 2]);
    k.polarisationSelect = static_cast<uint8_t>(f[base + 3]);
    k.input = static_cast<uint8_t>(f[base + 4]);
  }
}

// An index the list does not name shows as its number; for example, oscillator selection 7 shows
// "7".
std::string Choice(const std::vector<std::string>& items, int value) {
  if (value >= 0 && value < static_cast<int>(items.size())) return items[static_cast<size_t>(value)];
  return std::to_string(value);
}

bool IsConverter2Column(int column) { return column >= kLnbColLower2 && column <= kLnbColInput2; }

}  // namespace

// ---- Local dictionary file ---------------------------------------------------------------

std::optional<LnbProfile> ParseLnbDictionaryLine(std::string_view line) {
  // Largest value of each numeric field in file order: the converter count index (one or
  // two converters), then per converter the two 16-bit oscillator frequencies and the
  // three one-byte selections (a value the lists do not name is kept and shown as its
  // number). A negative number or one beyond its field would be stored wrapped (70000 as
  // 4464, -1 as 65535), so such a line is refused like any other bad line.
  static constexpr std::array<int32_t, 11> kMax = {1, 65535, 65535, 255, 255, 255, 65535, 65535, 255, 255, 255};
  std::array<int32_t, 11> fields{};
  // Fields are taken from the right, so the name (all text before the eleventh comma from the end)
  // may itself contain commas. For example, "Uni,x,0,9750,10600,1,1,1,0,0,0,0,0" gives name
  // "Uni,x", converter count index 0 and a first converter of 9750/10600 MHz.
  for (int i = 10; i >= 0; --i) {
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const int32_t v = StrictInt(line.substr(comma + 1)).value_or(0);
    if (v < 0 || v > kMax[static_cast<size_t>(i)]) return std::nullopt;
    fields[static_cast<size_t>(i)] = v;
    line = line.substr(0, comma);
  }
  // The name is text up to its first NUL: a name that is empty there is no name (it would
  // show blank and be lost at the next save and load).
  if (line.empty() || line.front() == '\0') return std::nullopt;
  LnbProfile p;
  p.slot = kLocalLnbSlot;
  // A name longer than the field is cut to the field's size.
  std::memcpy(p.name.data(), line.data(), std::min(line.size(), p.name.size()));
  SetNumericFields(p, fields);
  return p;
}

std::string LnbDictionaryLine(const LnbProfile& profile) {
  // Writes the same shape ParseLnbDictionaryLine reads, so the numbers of a saved profile load
  // back unchanged.
  std::string line = FixedFieldBytes(profile.name.data(), profile.name.size());
  for (int32_t v : NumericFields(profile)) line += "," + std::to_string(v);
  return line;
}

LnbDictionaryFile ParseLnbDictionary(std::string_view text) {
  LnbDictionaryFile result;
  result.ok = true;
  size_t start = 0;
  // Reading stops once 99 profiles are in; later lines are neither parsed nor counted as skipped.
  while (start < text.size() && static_cast<int>(result.profiles.size()) < kMaxLocalLnbProfiles) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A trailing CR is dropped, so files with LF or CR LF line ends both parse. Blank lines are
    // passed over and not counted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) continue;
    if (auto p = ParseLnbDictionaryLine(line))
      result.profiles.push_back(*p);
    else
      ++result.skippedLines;
  }
  return result;
}

LnbDictionaryFile LoadLnbDictionary(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LnbDictionaryFile failed;
    failed.error = std::strerror(errno);
    return failed;
  }
  std::string data;
  // A read error is reported like an open error, with ok false and the system's message; data read
  // so far is discarded.
  const int error = ReadRestOfFile(fd, data);
  ::close(fd);
  if (error != 0) {
    LnbDictionaryFile failed;
    failed.error = std::strerror(error);
    return failed;
  }
  return ParseLnbDictionary(data);
}

std::string FormatLnbDictionary(const std::vector<LnbProfile>& profiles) {
  std::string text;
  for (const auto& p : profiles) text += LnbDictionaryLine(p) + "\r\n";
  return text;
}

bool SaveLnbDictionary(const std::string& path, const std::vector<LnbProfile>& profiles) {
  return SaveFileAtomically(path, FormatLnbDictionary(profiles));
}

// ---- Columns and cells -------------------------------------------------------------------

std::vector<std::string> LnbColumnTitles() {
  return {"№",        "Имя",        "Кол-во конв.", "Fн1, МГц",   "Fв1, МГц",   "Гет1. выб.", "Пол1. выб.",
          "Вход1 ",   "Fн2, МГц",   "Fв2, МГц",     "Гет2. выб.", "Пол2. выб.", "Вход2 "};
}

std::vector<std::string> LnbConverterItems() { return {"1", "2"}; }

std::vector<std::string> LnbOscillatorItems() { return {Text(5), Text(7), "DiSEqC"}; }

std::vector<std::string> LnbPolarisationItems() { return {Text(5), Text(6), "DiSEqC"}; }

std::vector<std::string> LnbInputItems(int variant) {
  std::vector<std::string> items = {Text(5), Text(8), Text(9), Text(10),
                                    Text(11)};
  // Variant 3 offers seven inputs and the other variants five. ApplyLnbCellChoice uses this count
  // to bound the chosen index.
  if (variant == 3) {
    items.push_back("LNB A");
    items.push_back("LNB B");
  }
  return items;
}

std::string LnbCellText(const LnbProfile& p, int column, int number) {
  // The converter-2 test comes first, so every converter-2 column of a one-converter profile shows
  // the not-available text whatever value is stored.
  if (IsConverter2Column(column) && !p.TwoConverters()) return Text(kMsgNotAvailableLower);
  // Columns before the first converter-2 column read converter 0. The number, name and count cases
  // ignore it.
  const LnbConverter& c = p.converters[column >= kLnbColLower2 ? 1 : 0];
  switch (column) {
    case kLnbColNumber:
      return std::to_string(number);
    case kLnbColName:
      return p.Name();
    case kLnbColConverters:
      return Choice(LnbConverterItems(), p.converterCount);
    case kLnbColLower1:
    case kLnbColLower2:
      return std::to_string(c.lowerMHz);
    case kLnbColUpper1:
    case kLnbColUpper2:
      return c.oscillatorSelect == 0 ? Text(kMsgNotAvailableLower) : std::to_string(c.upperMHz);
    case kLnbColOscillator1:
    case kLnbColOscillator2:
      return Choice(LnbOscillatorItems(), c.oscillatorSelect);
    case kLnbColPolarisation1:
    case kLnbColPolarisation2:
      return Choice(LnbPolarisationItems(), c.polarisationSelect);
    case kLnbColInput1:
    case kLnbColInput2:
      // Inputs 5 and 6 exist only on the VX-30; their names are shown whatever the variant.
      return Choice(LnbInputItems(3), c.input);
    default:
      return {};
  }
}

bool LnbCellEditable(const LnbProfile& p, int column) {
  // The number column, negative columns and columns past the last one are never editable.
  if (column <= kLnbColNumber || column >= kLnbColumnCount) return false;
  if (IsConverter2Column(column) && !p.TwoConverters()) return false;
  // An upper frequency is editable only while its oscillator selection is not 0, matching the
  // not-available text LnbCellText shows in that case.
  if (column == kLnbColUpper1) return p.converters[0].oscillatorSelect != 0;
  if (column == kLnbColUpper2) return p.converters[1].oscillatorSelect != 0;
  return true;
}

bool ApplyLnbCellText(LnbProfile& p, int column, std::string_view text) {
  if (column == kLnbColName) {
    // A profile without a name is one the meter's analyser will not run with, and one the
    // dictionary file cannot hold: a blank name is refused.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return false;
    p.SetName(text);
    return true;
  }
  // Columns other than the name and the four frequencies return false here, the drop-down columns
  // included.
  uint16_t* target = nullptr;
  switch (column) {
    case kLnbColLower1: target = &p.converters[0].lowerMHz; break;
    case kLnbColUpper1: target = &p.converters[0].upperMHz; break;
    case kLnbColLower2: target = &p.converters[1].lowerMHz; break;
    case kLnbColUpper2: target = &p.converters[1].upperMHz; break;
    default: return false;
  }
  auto value = StrictInt(text);
  // StrictInt trims blanks, and the value must fit 16 bits. For example, " 9750 " stores 9750,
  // while "70000" or "-1" is refused and the field keeps its old value.
  if (!value || *value < 0 || *value > 0xFFFF) return false;
  *target = static_cast<uint16_t>(*value);
  return true;
}

bool LnbColumnIsChoice(int column) {
  switch (column) {
    case kLnbColConverters:
    case kLnbColOscillator1:
    case kLnbColOscillator2:
    case kLnbColPolarisation1:
    case kLnbColPolarisation2:
    case kLnbColInput1:
    case kLnbColInput2: return true;
    default: return false;
  }
}

std::vector<std::string> LnbChoiceItems(int column, int variant) {
  switch (column) {
    case kLnbColConverters: return LnbConverterItems();
    case kLnbColOscillator1:
    case kLnbColOscillator2: return LnbOscillatorItems();
    case kLnbColPolarisation1:
    case kLnbColPolarisation2: return LnbPolarisationItems();
    case kLnbColInput1:
    case kLnbColInput2: return LnbInputItems(variant);
    default: return {};
  }
}

std::string LnbMeterStatusText(int rows) {
  if (rows <= 0) return Text(16);
  char text[256];
  std::snprintf(text, sizeof text, "%s %i %s", Text(14).c_str(), rows, Text(15).c_str());
  return text;
}

std::string LnbLocalStatusText(int rows, const std::string& path) {
  if (rows <= 0) return Text(18);
  return Text(17) + " - " + path;
}

bool ApplyLnbCellChoice(LnbProfile& p, int column, int index, int variant) {
  if (index < 0) return false;
  // An index at or beyond the item count is refused and leaves the field as it was.
  auto set = [index](uint8_t& field, int count) {
    if (index >= count) return false;
    field = static_cast<uint8_t>(index);
    return true;
  };
  const size_t k = column >= kLnbColLower2 ? 1 : 0;
  switch (column) {
    case kLnbColConverters: return set(p.converterCount, 2);
    case kLnbColOscillator1:
    case kLnbColOscillator2: return set(p.converters[k].oscillatorSelect, 3);
    case kLnbColPolarisation1:
    case kLnbColPolarisation2: return set(p.converters[k].polarisationSelect, 3);
    case kLnbColInput1:
    // The input count follows the variant: indexes 0 to 6 are accepted on variant 3, 0 to 4
    // otherwise.
    case kLnbColInput2: return set(p.converters[k].input, static_cast<int>(LnbInputItems(variant).size()));
    default: return false;
  }
}

// ---- Table model ----------------------------------------------------------------------------

void LnbTable::Clear() {
  rows_.clear();
  modified_ = false;
}

void LnbTable::Assign(const std::vector<LnbProfile>& profiles) {
  rows_.clear();
  for (const auto& p : profiles) {
    // Profiles beyond MaxRows are dropped.
    if (RowCount() >= MaxRows()) break;
    rows_.push_back(p);
    // Local rows always carry kLocalLnbSlot; meter rows keep their slots as given.
    if (!IsMeter()) rows_.back().slot = kLocalLnbSlot;
  }
  modified_ = false;
}

int LnbTable::FindSlot(uint32_t slot) const {
  for (int i = 0; i < RowCount(); ++i)
    if (rows_[static_cast<size_t>(i)].slot == slot) return i;
  return -1;
}

int LnbTable::InsertInSlotOrder(const LnbProfile& profile) {
  // Inserts before the first row with a higher slot. This keeps ascending slot order, and an equal
  // slot goes after its existing row.
  auto at = std::find_if(rows_.begin(), rows_.end(), [&](const LnbProfile& r) { return r.slot > profile.slot; });
  at = rows_.insert(at, profile);
  return static_cast<int>(at - rows_.begin());
}

int LnbTable::PutMeterProfile(const LnbProfile& profile) {
  // A slot outside 0 to 49, or one already in the table, is refused, so no two meter rows share a
  // slot.
  if (!IsMeter() || RowCount() >= MaxRows() || profile.slot >= static_cast<uint32_t>(kMeterLnbSlots) ||
      FindSlot(profile.slot) >= 0)
    return -1;
  return InsertInSlotOrder(profile);
}

uint32_t LnbTable::NewMeterSlot() const {
  // For example, slots {0, 1, 3} in three rows give 2, and slots {0, 1, 2} give 3. The result is
  // at most the row count, which stays below 50 when Create calls this on a table that is not
  // full.
  for (int s = RowCount() - 1; s >= 0; --s)
    if (FindSlot(static_cast<uint32_t>(s)) < 0) return static_cast<uint32_t>(s);
  return static_cast<uint32_t>(RowCount());
}

uint32_t LnbTable::LowestFreeMeterSlot() const {
  // For example, slots {0, 2} give 1. CopyFrom calls this only while the table has at most 49
  // rows, so the result stays below 50.
  uint32_t s = 0;
  while (FindSlot(s) >= 0) ++s;
  return s;
}

int LnbTable::RowNumber(int row) const {
  return IsMeter() ? static_cast<int>(Row(row).slot) + 1 : row + 1;
}

std::string LnbTable::CellText(int row, int column) const { return LnbCellText(Row(row), column, RowNumber(row)); }

int LnbTable::Create(std::string_view utf8Name) {
  if (RowCount() >= MaxRows()) return -1;
  // A new meter row leaves the modified flag as it was; only the local path sets it.
  if (IsMeter()) return InsertInSlotOrder(DefaultLnbProfile(utf8Name, NewMeterSlot()));
  rows_.push_back(DefaultLnbProfile(utf8Name, kLocalLnbSlot));
  modified_ = true;
  return RowCount() - 1;
}

std::vector<int> LnbTable::CopyFrom(const std::vector<LnbProfile>& sources) {
  std::vector<uint32_t> slots;
  std::vector<int> rows;
  for (const auto& source : sources) {
    if (RowCount() >= MaxRows()) break;
    LnbProfile copy = source;
    if (IsMeter()) {
      copy.slot = LowestFreeMeterSlot();
      InsertInSlotOrder(copy);
      slots.push_back(copy.slot);
    } else {
      copy.slot = kLocalLnbSlot;
      rows_.push_back(copy);
      rows.push_back(RowCount() - 1);
      modified_ = true;
    }
  }
  // Rows are looked up only after all copies are in, because each insertion in slot order can
  // shift rows inserted before it. For example, with slots {0, 2}, two copies take slots 1 and 3
  // and end at rows 1 and 3.
  if (IsMeter())
    for (uint32_t s : slots) rows.push_back(FindSlot(s));
  return rows;
}

int LnbTable::DeleteRows(std::vector<int> rows) {
  // Sorting and removing duplicates lets the loop erase from the highest index down, so each erase
  // leaves the lower indexes still to be erased in place. Indexes out of range are skipped.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  int first = -1;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= RowCount()) continue;
    rows_.erase(rows_.begin() + *it);
    first = *it;
    if (!IsMeter()) modified_ = true;
  }
  if (rows_.empty()) return -1;
  // first ends as the lowest deleted index. For example, with five rows, deleting 1 and 3 returns
  // 1, while deleting 4 returns 3, the new last row.
  if (first < 0 || first >= RowCount()) return RowCount() - 1;
  return first;
}

void LnbTable::NoteEdited() {
  if (!IsMeter()) modified_ = true;
}

}  // namespace dravion
