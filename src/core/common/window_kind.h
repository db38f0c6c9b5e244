// The kinds of document window the frame holds. The frame tells its windows apart by
// kind, never by class name: class names only key the language files, and a window
// sets them itself as its object name.
#pragma once

namespace dravion {

enum class WindowKind {
  kOther,
  kSatelliteList,  // TSatList
  kSpectrum,       // TTRReviewForm, live or stored
  kMeasurement,    // TTRMeas
  kReportTable,    // TPMForm
  kChannelTable,   // TDVBInfo
  kSpectraTable,   // TTSPHForm
  kSatelliteView,  // TSVWindow
};

}  // namespace dravion
