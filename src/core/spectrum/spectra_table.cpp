/*
 * Builds the texts and column widths of the stored-spectra table and drives the meter commands
 * behind it. ReadTable refills records_ from the directory state and the slot heads.
 * ReadStoredSpectrum and DeleteRow then address the meter by the slot kept in a row's record, so
 * row indices hold only between a read and the next change of the table. DeleteRow keeps records_
 * in step with the meter by erasing a row only after the meter confirmed the deletion.
 */
#include "spectrum/spectra_table.h"

#include <algorithm>
#include <cstdio>

#include "localize/catalogue.h"
#include "satdir/sat_commands.h"
#include "spectrum/spectrum_commands.h"

namespace dravion {

// The captions follow the order of SpectraColumn, one per column.
std::vector<std::string> SpectraColumnTitles() {
  return {"№", "Имя", "Частота, МГц", "Полоса, МГц", "Поляриз.", "Атт., дБ", "Дата/Время"};
}

int SpectraRfCentreMHz(const SpectrumRecord& r) {
  // The kHz part of the IF centre moves an inverted band's RF too; whole MHz toward zero.
  return static_cast<int>(RfFromIf(r, IfCentre(r)));
}

// Example: listWidth 520 with arrow 20 gives w = 500 and widths 25, 100, 75, 50, 50, 100; used
// reaches 406, so the last column gets 500 - 406 - 1 = 93.
std::array<int, kSpectraColumnCount> SpectraColumnWidths(int listWidth, int scrollArrow) {
  static constexpr std::array<int, 5> kPercent = {20, 15, 10, 10, 20};
  // A negative arrow counts as 0, and a list narrower than the arrow gives w = 0; long long keeps
  // w * percent from overflowing.
  const long long w = std::max(0, listWidth - std::max(0, scrollArrow));
  std::array<int, kSpectraColumnCount> widths{};
  widths[0] = 25;
  // Each column is counted with one pixel more than its width.
  long long used = widths[0] + 1;
  for (size_t i = 0; i < kPercent.size(); ++i) {
    widths[i + 1] = static_cast<int>(w * kPercent[i] / 100);
    used += widths[i + 1] + 1;
  }
  widths[kSpectraColumnCount - 1] = static_cast<int>(std::max(0LL, w - used - 1));
  return widths;
}

std::array<std::string, kSpectraColumnCount> SpectraRowTexts(const SpectrumRecord& r) {
  // Indexed by the two-bit attenuator code, so the index is always 0..3; codes 0 and 1 both show
  // "0".
  static const std::array<const char*, 4> kAttenuator = {"0", "0", "20", "40"};
  std::string polarisation;
  // A two-bit code, so the default branch only takes code 3.
  switch (r.Polarisation()) {
    case 0: polarisation = Text(45); break;
    case 1: polarisation = Text(46); break;
    case 2: polarisation = Text(73); break;
    default: polarisation = Text(74); break;
  }
  char date[64];
  // The stored year is shown as an offset from 2000; each field is zero-padded to its width.
  std::snprintf(date, sizeof date, "%02i-%02i-%04i/%02i:%02i", r.Day(), r.Month(), r.Year() + 2000, r.Hour(),
                r.Minute());
  // Slots are 0-based, so slot 0 is shown as number 1.
  return {std::to_string(static_cast<long long>(r.slot) + 1),
          r.Name(),
          std::to_string(SpectraRfCentreMHz(r)),
          std::to_string(r.spanMHz),
          polarisation,
          kAttenuator[static_cast<size_t>(r.Attenuator())],
          date};
}

bool SpectraTable::ReadTable(const MeterReadHooks& hooks) {
  RequestDeviceStatus(link_, hooks, 3);
  records_.clear();
  // Reset before reading, so a failed directory read leaves 255.
  announced_ = 255;
  bool ok = false;
  {
    // Scoped so the batch ends before the closing status request at the end.
    LinkBatch batch(link_);
    // A link that cannot be opened is a failed reading, not an empty meter.
    if (batch.Opened()) {
      DirectoryState state;
      ok = ReadDirectoryState(link_, state);
      if (ok) announced_ = state.spectrumCount;
      // Stops once as many rows as announced were found, so slots past the last stored spectrum
      // are not asked; when fewer are found, all 100 slots are read.
      for (int slot = 0; ok && slot < kMeterSpectrumSlots && Count() < state.spectrumCount; ++slot) {
        if (hooks.stopRequested && hooks.stopRequested()) {
          ok = false;
          break;
        }
        if (hooks.onSlot) hooks.onSlot(slot);
        SpectrumRecord record;
        ok = ReadSpectrumHeader(link_, slot, record);
        // An empty slot is neither added nor counted; a failing head read ends the loop through
        // ok.
        if (ok && record.slot != kSpectrumEmptySlot) records_.push_back(record);
      }
    }
  }
  RequestDeviceStatus(link_, hooks, ok ? 5 : 4);
  readOk_ = ok;
  return ok;
}

bool SpectraTable::ReadStoredSpectrum(int row, SpectrumRecord& record, std::vector<uint16_t>& samples) {
  if (row < 0 || row >= Count()) return false;
  // The meter is addressed by the low 16 bits of the slot read into the table.
  const int slot = static_cast<int>(records_[static_cast<size_t>(row)].slot & 0xFFFF);
  SpectrumRecord read;
  std::vector<uint16_t> values;
  LinkBatch batch(link_);
  if (!batch.Opened()) return false;
  // An empty slot counts as failure here, and record and samples stay untouched.
  if (!ReadSpectrumRecord(link_, slot, read, values) || read.slot == kSpectrumEmptySlot) return false;
  record = read;
  samples = std::move(values);
  return true;
}

int SpectraTable::DeleteRow(int row) {
  if (row < 0 || row >= Count()) return -2;
  const int slot = static_cast<int>(records_[static_cast<size_t>(row)].slot & 0xFFFF);
  if (!DeleteSpectrumRecord(link_, slot)) {
    link_.Observer()->StatusText(Text(96));
    return -2;
  }
  // Erased only after the meter confirmed, so records_ still mirrors the meter when the deletion
  // fails.
  records_.erase(records_.begin() + row);
  if (records_.empty()) return -1;
  // Example: with 3 rows, deleting row 2 selects row 1; deleting row 0 selects row 0, the former
  // row 1.
  return row < Count() ? row : Count() - 1;
}

}  // namespace dravion
