// The report table's cells: the text of every column of a measurement record in either
// level unit, the colour of the quality cells by their thresholds, and the column widths
// on screen and on the printed page. Pure functions; the window and the print layout
// only draw what these return.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "measure/meas_record.h"

namespace dravion {

// Logical columns of the report table; kPrs and kCn are not shown.
enum ReportColumn : int {
  kColNumber = 0,
  kColName,
  kColLevel,
  kColPreBer,
  kColPostBer,
  kColMer,
  kColPrs,
  kColNoiseMargin,
  kColCn,
  kColNetwork,
  kColOrbital,
  kColInfo,
  kColDateTime,
  kReportColumnCount
};

// The shown columns in order: 0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 12.
const std::vector<int>& ReportShownColumns();
// Message key of a column's caption; the level column's by the unit (0 dBµV, 1 dBm).
int ReportCaptionKey(int column, int unit);
// The caption: the entry of the "SPHParams" language list when that list has exactly 13
// entries (`refresh`: after a language switch, as far as the list reaches), else the
// message text. The level column always follows the unit (message 151 or 141).
std::string ReportCaption(int column, int unit, const std::vector<std::string>& sphParams = {}, bool refresh = false);

// Level offset of the colour thresholds: 0 for dBµV, -108.8 for dBm.
double ReportLevelOffset(int unit);

// The text of one cell. `row` counts from 0 (the "№" of a record not in the meter);
// `variant` is the identified meter (DeviceVariant; the VX-40 hides the orbital position
// of records made before its firmware knew it).
std::string ReportCellText(const TMeasRecord& record, int row, int column, int unit, int variant);
// The additional-information cell: RF, polarisation, symbol rate, code rate, modulation,
// standard; empty without the values marker.
std::string ReportInfoText(const MeasDataBlock& block);
// The name of a code-rate index under a standard (0 DVB-S, 1 DVB-S2) and modulation
// (0 QPSK … 3 32APSK); empty where no rate stands behind it.
std::string ReportCodeRateName(int standard, int modulation, int index);

enum class CellColour { kNone, kWhite, kRed, kYellow, kGreen };
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// Red (255, 0, 0), yellow (255, 255, 164), green (226, 253, 200), white; kNone: the
// list's own colours.
Rgb CellColourRgb(CellColour colour);
// Red cells carry white bold text.
inline bool CellTextBold(CellColour colour) { return colour == CellColour::kRed; }
// The colour of a cell by its text (the number read with "." as decimal separator).
// `noiseMarginText` is the row's noise-margin cell, which colours the MER cell as well;
// `dvbs2` whether the row's standard is DVB-S2. Columns without colours give kNone.
CellColour ReportCellColour(int column, const std::string& text, const std::string& noiseMarginText, bool dvbs2,
                            int unit);
// The same for a record.
CellColour ReportCellColour(const TMeasRecord& record, int column, int unit, int variant);

// Widths of the shown columns (in ReportShownColumns order) for a list `listWidth` wide
// with a vertical scroll bar `scrollBarWidth` wide. Never negative.
std::vector<int> ReportColumnWidths(int listWidth, int scrollBarWidth);

// One printed column: its left edge in the band and its width.
struct PrintColumn {
  int left = 0;
  int width = 0;
};
// The printed columns after "№". `screenWidths` holds the on-screen widths, "№" first,
// then the printed columns that have one. With `commentColumn` those columns share nine
// tenths of the room and one more column (the comment) takes the rest; otherwise the last
// of them takes the rest. `numberRight` is the right edge of the "№" label. Widths are
// never negative and the columns never run past the band.
std::vector<PrintColumn> PrintColumnLayout(int bandWidth, int numberRight, const std::vector<int>& screenWidths,
                                           bool commentColumn);

}  // namespace dravion
