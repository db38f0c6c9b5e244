// The spectra list of an analyser window (its column captions and row texts) and the
// text table ("CSV") export of a spectrum set: one list of the spectra, then one line
// per point index with each spectrum's frequency and level side by side.
#pragma once
#include <array>
#include <string>

#include "spectrum/trr_file.h"

namespace dravion {

// Captions of the spectra list's seven columns: " ", "№", "Имя", "Центр. частота", "Гет",
// "Поляриз", "Полоса"; the language array "SPTR1" replaces them when it has exactly seven
// entries.
std::array<std::string, 7> SpectraListCaptions();

// The RF of the spectrum's IF centre as whole MHz, a point and the kHz in three digits
// ("1550.500"), computed in whole kHz so that no rounding creeps in.
std::string RfCentreText(const SpectrumRecord& r);

// The texts of a spectra-list row after its first (swatch) column: the row number from 1,
// the name, the RF centre (RfCentreText), the LO, the polarisation letter and the span.
std::array<std::string, 6> SpectraListRowTexts(const SpectrumRecord& r, int row);

// The frequency (MHz) and sample index of line i of a spectrum's point block: the lines run
// upward in RF, so an inverted band (0 < LO <= 8000) takes its samples from the last one
// down. The frequency is the point's RF (PointFrequency), as the plot places it.
struct CsvPoint {
  double freqMHz = 0;
  int sample = 0;
};
CsvPoint SpectrumCsvPoint(const SpectrumRecord& r, int line);

// The whole table as UTF-8 text, lines ending in CR LF: the captions of columns 2..7 joined
// by ";", one line per spectrum of the list texts, an empty line, then for each point index
// below the largest point count one line of "%3.3f;%2.1f;" per spectrum (";;" past a
// spectrum's end). Every line but the first has its "." turned into ",". Levels are
// dBµV, or dBm when `dbm` is set. `captions` are the seven list captions (SpectraListCaptions).
std::string SpectrumCsvText(const SpectrumSet& set, bool dbm, const std::array<std::string, 7>& captions);
inline std::string SpectrumCsvText(const SpectrumSet& set, bool dbm) {
  return SpectrumCsvText(set, dbm, SpectraListCaptions());
}

// Writes SpectrumCsvText in cp1251 to `path` beside the old file and renames it over; the
// old file stays whole on failure. Returns whether the file was written (errno holds the
// reason when not).
bool ExportSpectrumCsv(const std::string& path, const SpectrumSet& set, bool dbm);

}  // namespace dravion
