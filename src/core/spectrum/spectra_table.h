// The table of spectra stored in the meter: reading the headers of the stored spectra,
// reading one stored spectrum with its samples, deleting one, and the texts of a row.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "link/comm_vx40.h"
#include "satdir/meter_batch.h"
#include "spectrum/spectrum_record.h"

namespace dravion {

// Slots of stored spectra in the meter.
inline constexpr int kMeterSpectrumSlots = 100;

enum SpectraColumn : int {
  kSpectraColNumber = 0,
  kSpectraColName,
  kSpectraColFrequency,
  kSpectraColSpan,
  kSpectraColPolarisation,
  kSpectraColAttenuator,
  kSpectraColDateTime,
  kSpectraColumnCount
};

// Built-in column captions ("№", "Имя", "Частота, МГц", "Полоса, МГц", "Поляриз.",
// "Атт., дБ", "Дата/Время").
std::vector<std::string> SpectraColumnTitles();
// The seven cell texts of a stored spectrum's row.
std::array<std::string, kSpectraColumnCount> SpectraRowTexts(const SpectrumRecord& record);
// RF centre in whole MHz: the IF centre with its kHz part when LO is 0, LO + IF above
// 8000, else LO - IF, the fraction dropped (an inverted band at LO 5150 with IF 1100.5 MHz
// lies at 4049.5 MHz, shown 4049).
int SpectraRfCentreMHz(const SpectrumRecord& record);

// Column widths of the table for a list `listWidth` pixels wide less the scroll-bar arrow
// `scrollArrow`: 25 for "№", then 20, 15, 10, 10 and 20 per cent of the usable width, and
// the last column what is left. No width is negative, however narrow the list.
std::array<int, kSpectraColumnCount> SpectraColumnWidths(int listWidth, int scrollArrow);

class SpectraTable {
 public:
  explicit SpectraTable(TCommVX40& link) : link_(link) {}

  // The stored spectra in the order read; row index = table index.
  const std::vector<SpectrumRecord>& Records() const { return records_; }
  int Count() const { return static_cast<int>(records_.size()); }
  bool ReadOk() const { return readOk_; }
  // Count the meter announced in the last read (255 until read).
  int AnnouncedCount() const { return announced_; }

  // Reads every stored header: under one LinkLock from LinkOpen to LinkClose, the directory
  // state, then slots 0..99 until the announced count was found. A failing command, a link
  // that cannot be opened or a stop request end the reading as a failure; the rows read so
  // far stay. Device status 3 at the start, 5 on success, 4 on failure.
  bool ReadTable(const MeterReadHooks& hooks = {});
  // Reads the stored spectrum of a row with its samples (0x42). False when the command
  // fails or the slot turned out empty.
  bool ReadStoredSpectrum(int row, SpectrumRecord& record, std::vector<uint16_t>& samples);
  // Deletes the spectrum of a row from the meter (DeleteSpectrumRecord with the low 16 bits
  // of its slot); on success the row leaves the table. Returns the row to select afterwards
  // (the same position, or the new last row; -1 when the table is empty), or -2 when the
  // deletion failed and the table is unchanged; the status line then says so (message 96),
  // also when the meter refused with a status byte, which the command itself reports with
  // no text.
  int DeleteRow(int row);

 private:
  TCommVX40& link_;
  std::vector<SpectrumRecord> records_;
  bool readOk_ = false;
  int announced_ = 255;
};

}  // namespace dravion
