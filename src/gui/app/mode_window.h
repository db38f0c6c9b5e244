// What the frame's control panels need from the document windows they drive, and what a
// window may ask of the panels. The panels belong to no document: a change is routed to
// the first measurement or spectrum window in stacking order, through these interfaces.
// A window never writes the panels' widgets: it reads their values (IFramePanelHost::
// Values), keeps its own state as a value (WindowPanelState), and asks the frame to
// refresh; the frame pulls the state and writes its widgets. Windows are known by their
// kind (TDocumentWindow::Kind) and by the interface of that kind.
#pragma once
#include <QString>
#include <string>
#include <vector>

#include "measure/meas_record.h"
#include "spectrum/panel_logic.h"

class QWidget;

namespace dravion {

// The panel control whose change is routed.
enum class PanelControl {
  kLoList,            // "Гетеродин, МГц:"
  kPolarisationList,  // "Поляризация:"
  kAttenuatorList,    // "Аттенюатор:"
  kLnbList,           // "Активный:"
  kTransponderArrows, // the arrows, with FrameState::stepRequest 1 up / 2 down (0: re-apply)
  kTransponderField,  // the typed transponder number
  kStartButton,       // the start button
  kMeasureAllStep,    // a step of the measure-and-save-all run
};

// Which centre field a step acts on.
enum class CentreEdit { kRf, kIf };

// A window that runs one of the live modes: the live analyser, the measurement window,
// a satellite list reading the meter's directory. The start and stop buttons act on the
// first one in stacking order.
class IModeWindow {
 public:
  virtual ~IModeWindow() = default;
  // Live: the analyser in live mode, the measurement window, a device-mode list.
  virtual bool IsLiveWindow() const = 0;
  // The start button (fromButton) or a restart after the settings dialog.
  virtual void StartMode(bool fromButton) = 0;
  // The stop button: pause the measurement, stop the sweep.
  virtual void StopMode() = 0;
};

// What the measurement window shows in the frame's panels, as plain values; the frame
// writes the parts a refresh request names (kPartSelectors, kPartMeasurement,
// kPartRunning, kPartProgress).
struct MeasurementPanelState {
  // kPartSelectors
  int lnbSelection = -1;               // -1: leave
  std::vector<std::string> loEntries;  // empty: leave the LO list
  int loSelection = -1;
  bool polarisationSelectable = true;  // false: "(недоступно)", selector disabled
  // kPartMeasurement
  std::string lnbName;
  int polarisation = -1;               // -1: leave (written only while the selector is enabled)
  int attenuator = -1;                 // -1: leave
  bool attenuatorEnabled = true;
  bool satelliteEnabled = false;
  std::string satelliteName;
  std::string transponderText;
  // kPartRunning
  bool running = false;
  // kPartProgress: the measure-and-save-all run
  bool progressVisible = false;
  int progressValue = 0;
  int progressMaximum = 1;
};

// The measurement window (TTRMeas). It keeps, per LNB input, the transponder count of the
// bound satellite and the current transponder index (-1 none); the frame does the index
// arithmetic and hands the result back.
class IMeasurementWindow : public IModeWindow {
 public:
  // The window's state for the frame's panels (see IFramePanelHost).
  virtual MeasurementPanelState PanelState() const = 0;
  // The LNB selected in the window's parameters (0 or 1).
  virtual int ActiveLnb() const = 0;
  virtual int TransponderCount(int lnb) const = 0;
  virtual int TransponderIndex(int lnb) const = 0;
  virtual void SetTransponderIndex(int lnb, int index) = 0;
  // Refill the frame's LO and polarisation lists from the LNB profile.
  virtual void RefreshPanels() = 0;
  // Rebuild the parameter block from the panels and the current transponder, and write
  // it back into the controls.
  virtual void RebuildParams() = 0;
  virtual void RefreshView() = 0;
  // The level unit the window shows (0 dBµV, 1 dBm) and its level bar.
  virtual int Unit() const = 0;
  virtual void SetUnit(int unit) = 0;
  virtual LevelBarState LevelBar() const = 0;
  virtual void SetLevelBar(const LevelBarState& bar) = 0;
  // The units list's event while the window holds it (also refreshes its report table).
  virtual void UnitChanged(int unit) = 0;
  // The window's DVB channel table window is open; ShowChannelTable makes it read again.
  virtual bool ChannelTableOpen() const = 0;
  virtual void ShowChannelTable() = 0;
  // A device-mode satellite list changed the directory: reload LNB, satellite and
  // transponder data.
  virtual void ReloadLnbData() = 0;
  // Measure and save all transponders from the current one (the frame has set up the
  // progress bar and applied the transponder field).
  virtual void BeginMeasureAll() = 0;
};

// The spectrum analyser window (TTRReviewForm), live or stored.
class ISpectrumWindow : public IModeWindow {
 public:
  // The window's state for the frame's panels (see IFramePanelHost).
  virtual WindowPanelState PanelState() const = 0;

  // ---- Spectrum control panel ----
  // Front-end change (LNB, band, polarisation, attenuator): a live window sends the new
  // parameters; then the window refills the device and LNB lists from its own state.
  virtual void ApplyFrontEndChange() = 0;
  virtual void RefreshSelectors() = 0;
  // Span, "Макс. разр." or "Макс. спектр" changed: take the sweep parameters anew.
  virtual void ApplyPanelChange() = 0;
  // direction 0 takes the edit's value, 1 up, 2 down; the window reads the caret itself.
  virtual void StepCentre(int direction, CentreEdit edit) = 0;
  // A typed centre: the new IF centre (the window clamps it, restarts and refreshes).
  virtual void SetIfCentre(int mhz, int khz) = 0;
  // The LO frequency of the live spectrum (its loMHz), for the RF field.
  virtual int LoMHz() const = 0;
  // A typed RF centre (the field's text): through the window's LO by default; the live
  // analyser picks the LO of its LNB that puts the frequency in the IF band.
  virtual void SetRfCentre(const std::string& text) {
    if (const auto centre = IfFromRfText(text, LoMHz())) SetIfCentre(centre->mhz, centre->khz);
  }
  // The units list's event while the window is the active child.
  virtual void UnitChanged(int unit) = 0;

  // ---- Spectrum tools ----
  virtual void ToggleZoomSelect() = 0;
  virtual void ZoomBy(int step) = 0;  // 1 in, -1 out; the window redraws
  virtual bool AutoLevel() const = 0;
  virtual void SetAutoLevel(bool on) = 0;
  virtual int MarkerCount() const = 0;
  virtual void AddMarker() = 0;
  virtual void ClearMarkers() = 0;
  // "М:" and the title field: Enter commits the field's text, Esc puts the window's
  // value back into it. "М:" is committed on leaving it as well (`enter` false), which
  // does not mark the document modified.
  virtual void CommitMarkerEdit(bool enter) = 0;
  virtual void RevertMarkerEdit() = 0;
  virtual void CommitTitleEdit() = 0;
  virtual void RevertTitleEdit() = 0;

  // ---- "Спектры и транспондеры" ----
  virtual int SpectrumCount() const = 0;
  virtual int SpectrumPolarisation(int index) const = 0;  // code 0..3
  virtual void SetSpectrumShown(int index, bool shown) = 0;
  virtual int TransponderMarkCount() const = 0;
  virtual int TransponderMarkPolarisation(int index) const = 0;
  virtual void SetTransponderMarkShown(int index, bool shown) = 0;
  // Remove one spectrum (record, flag, samples) or mark; later ones move down. The
  // frame never asks to remove the live spectrum.
  virtual void RemoveSpectrum(int index) = 0;
  virtual void RemoveTransponderMark(int index) = 0;
  // The selected rows (-1 none); after a deletion the window brings them into range.
  virtual void RememberListSelection(int spectrumRow, int transponderRow) = 0;
  // The filter choice of a page (0 spectra, 1 transponders), 0 = "Все типы".
  virtual void SetFilterChoice(int page, int choice) = 0;
  virtual void Redraw() = 0;
  // The LNB dictionary changed the frame's LNB profile: a live window takes it for its
  // sweep and redraws.
  virtual void TakeLnbProfile() {}
};

// A satellite list (TSatList) as the frame sees it.
class ISatListWindow {
 public:
  virtual ~ISatListWindow() = default;
  virtual bool DeviceMode() const = 0;
  // Returns and clears the list's notifyPending flag.
  virtual bool TakeNotifyPending() = 0;
};

// A report table (TPMForm): holds the units list's event, and in measurement mode stands
// attached to the measurement window, which adds its measurements to it.
class IReportWindow {
 public:
  virtual ~IReportWindow() = default;
  virtual int Unit() const = 0;
  virtual void ApplyUnit(int unit) = 0;
  // Attach to the measurement window (title "Таблица отчетов", its status cells), or
  // detach with null.
  virtual void AttachMeasurement(IMeasurementWindow* window) = 0;
  virtual IMeasurementWindow* AttachedMeasurement() const = 0;
  // Read the protocol list from the meter again.
  virtual void ReloadFromMeter() = 0;
  // "Сохранить" of the measurement window: add the record (the window shows its own
  // warning when the meter refuses or the protocol is full). Returns whether it was added.
  virtual bool AddMeasurement(const TMeasRecord& record) = 0;
  // Loading from the meter; a close request then only sets StopRequested.
  virtual bool Busy() const = 0;
  virtual bool StopRequested() const = 0;
};

// The frame's panels as a window sees them: their current values, and a refresh request.
// The frame answers a request by taking the window's PanelState() and writing the parts
// asked for into its widgets.
class IFramePanelHost {
 public:
  virtual ~IFramePanelHost() = default;
  virtual PanelValues Values() const = 0;
  // `parts` is a set of PanelPart bits.
  virtual void WindowChanged(QWidget* window, unsigned parts) = 0;
};

}  // namespace dravion
