// Stand-ins for the mode windows: they record what the frame's panels ask of them.
#pragma once
#include <QWidget>
#include <vector>

#include "app/document.h"
#include "app/mode_window.h"

namespace doubles {

using namespace dravion;

// Measurement-window double. Each interface call either returns a public field, stores its
// argument or bumps a counter, so a test steers the panels by setting fields and reads the fields
// back to see what the panels asked for.
class TTRMeas : public QWidget, public TDocumentWindow, public IMeasurementWindow {
  Q_OBJECT
 public:
  TTRMeas() { setObjectName("TTRMeas"); }
  WindowKind Kind() const override { return WindowKind::kMeasurement; }
  MeasurementPanelState PanelState() const override { return panelState; }
  bool IsLiveWindow() const override { return true; }
  // Only starts with fromButton true are counted, so a test can tell a start from the start button
  // apart from any other start; every StopMode call counts.
  void StartMode(bool fromButton) override { starts += fromButton ? 1 : 0; }
  void StopMode() override { ++stops; }
  int ActiveLnb() const override { return lnb; }
  // l indexes count and index directly with no range check, so it must be 0 or 1, the two inputs
  // these arrays hold.
  int TransponderCount(int l) const override { return count[l]; }
  int TransponderIndex(int l) const override { return index[l]; }
  void SetTransponderIndex(int l, int i) override { index[l] = i; }
  // refreshPanels, rebuilds and views each go up by one per call, including calls that change
  // nothing, so a test can count how often the panels asked.
  void RefreshPanels() override { ++refreshPanels; }
  void RebuildParams() override { ++rebuilds; }
  void RefreshView() override { ++views; }
  int Unit() const override { return unit; }
  void SetUnit(int u) override { unit = u; }
  LevelBarState LevelBar() const override { return bar; }
  void SetLevelBar(const LevelBarState& b) override { bar = b; }
  // Each unit event is appended in order, so a test sees both how many arrived and which units
  // they carried.
  void UnitChanged(int u) override { unitEvents.push_back(u); }
  bool ChannelTableOpen() const override { return channelTable; }
  void ShowChannelTable() override { ++channelReads; }
  void ReloadLnbData() override { ++reloads; }
  void BeginMeasureAll() override { ++measureAll; }

  int lnb = 0;
  // Transponders per input: five on input 0 and three on input 1. Stepping on input 0 is expected
  // to stop at index 4.
  int count[2] = {5, 3};
  // -1 on an input means no transponder is chosen there.
  int index[2] = {-1, -1};
  int refreshPanels = 0, rebuilds = 0, views = 0, channelReads = 0, reloads = 0, measureAll = 0;
  int starts = 0, stops = 0;
  int unit = 0;
  // The level bar the panels read and write back; measurementRouting expects a missed unit change
  // to replace it exactly once.
  LevelBarState bar{40, 120, 80, 95};
  bool channelTable = false;
  std::vector<int> unitEvents;
  // Default-constructed and returned unchanged by PanelState.
  MeasurementPanelState panelState;
};

// One entry of spectra or marks. polarisation is what the panel's filter matches, shown records
// what the panel last set, and id lets a test see which entry survived a removal.
struct Spectrum {
  int polarisation = 0;
  bool shown = true;
  int id = 0;
};

// Spectrum-window double. Most actions append a fixed name to calls in call order, so a test
// compares the whole sequence the panels produced.
class TTRReviewForm : public QWidget, public TDocumentWindow, public ISpectrumWindow {
  Q_OBJECT
 public:
  explicit TTRReviewForm(bool isLive = false) : live(isLive) { setObjectName("TTRReviewForm"); }
  WindowKind Kind() const override { return WindowKind::kSpectrum; }
  // kind is always kSpectrum, and live, autoLevel and markerCount always come from the separate
  // fields and overwrite whatever state holds for them.
  WindowPanelState PanelState() const override {
    WindowPanelState st = state;
    st.kind = WindowKind::kSpectrum;
    st.live = live;
    st.autoLevel = autoLevel;
    st.markerCount = markers;
    return st;
  }
  bool IsClosing() const override { return closing; }
  bool IsLiveWindow() const override { return live; }
  void StartMode(bool) override { ++starts; }
  void StopMode() override { ++stops; }
  void ApplyFrontEndChange() override { calls.push_back("front"); }
  void RefreshSelectors() override { calls.push_back("selectors"); }
  void ApplyPanelChange() override { calls.push_back("panel"); }
  // Records, for example, "step1rf" or "step0if", with direction written as the plain number the
  // panels passed.
  void StepCentre(int direction, CentreEdit edit) override {
    calls.push_back("step" + std::to_string(direction) + (edit == CentreEdit::kRf ? "rf" : "if"));
  }
  // One pair per call: the IF centre split into whole MHz and kHz, so 1250.5 arrives as {1250,
  // 500}.
  void SetIfCentre(int mhz, int khz) override { centres.push_back({mhz, khz}); }
  int LoMHz() const override { return lo; }
  void UnitChanged(int u) override { unitEvents.push_back(u); }
  void ToggleZoomSelect() override { calls.push_back("zoomselect"); }
  void ZoomBy(int s) override { calls.push_back("zoom" + std::to_string(s)); }
  bool AutoLevel() const override { return autoLevel; }
  void SetAutoLevel(bool on) override { autoLevel = on; }
  int MarkerCount() const override { return markers; }
  void AddMarker() override { ++markers; }
  void ClearMarkers() override { markers = 0; }
  void CommitMarkerEdit(bool enter) override { calls.push_back(enter ? "commitmarker" : "leavemarker"); }
  void RevertMarkerEdit() override { calls.push_back("revertmarker"); }
  void CommitTitleEdit() override { calls.push_back("committitle"); }
  void RevertTitleEdit() override { calls.push_back("reverttitle"); }
  int SpectrumCount() const override { return static_cast<int>(spectra.size()); }
  // No bounds check: i must be a valid index into spectra, and the mark accessors below likewise
  // need a valid index into marks.
  int SpectrumPolarisation(int i) const override { return spectra[static_cast<size_t>(i)].polarisation; }
  void SetSpectrumShown(int i, bool s) override { spectra[static_cast<size_t>(i)].shown = s; }
  int TransponderMarkCount() const override { return static_cast<int>(marks.size()); }
  int TransponderMarkPolarisation(int i) const override { return marks[static_cast<size_t>(i)].polarisation; }
  void SetTransponderMarkShown(int i, bool s) override { marks[static_cast<size_t>(i)].shown = s; }
  // The index is recorded before the erase, so removedSpectra keeps indices as they were at each
  // call. The erase shifts later entries down, which is why a removal of index 2 from four entries
  // leaves the old index 3 at position 2.
  void RemoveSpectrum(int i) override {
    removedSpectra.push_back(i);
    spectra.erase(spectra.begin() + i);
  }
  void RemoveTransponderMark(int i) override {
    removedMarks.push_back(i);
    marks.erase(marks.begin() + i);
  }
  void RememberListSelection(int s, int t) override {
    spectrumRow = s;
    transponderRow = t;
  }
  // page indexes filter[2] directly, so only 0 and 1 are valid.
  void SetFilterChoice(int page, int choice) override { filter[page] = choice; }
  void Redraw() override { ++redraws; }

  bool live = false;
  bool closing = false;
  WindowPanelState state;  // what the window reports beyond the fields above
  // LO in MHz returned by LoMHz; the centre-field cases subtract it from the typed RF centre.
  int lo = 10600;
  bool autoLevel = true;
  int markers = 0;
  int starts = 0, stops = 0, redraws = 0;
  int spectrumRow = -1, transponderRow = -1;
  int filter[2] = {0, 0};
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> centres;
  std::vector<int> unitEvents;
  std::vector<Spectrum> spectra;
  std::vector<Spectrum> marks;
  std::vector<int> removedSpectra, removedMarks;
};

// Report-table double: AddMeasurement copies every record and always returns true, and Busy and
// StopRequested are always false.
class TPMForm : public QWidget, public TDocumentWindow, public IReportWindow {
  Q_OBJECT
 public:
  TPMForm() { setObjectName("TPMForm"); }
  WindowKind Kind() const override { return WindowKind::kReportTable; }
  int Unit() const override { return unit; }
  void ApplyUnit(int u) override { applied.push_back(u); }
  // Only the pointer is kept; the double does not own the window.
  void AttachMeasurement(IMeasurementWindow* window) override { attached = window; }
  IMeasurementWindow* AttachedMeasurement() const override { return attached; }
  void ReloadFromMeter() override { ++reloads; }
  bool AddMeasurement(const TMeasRecord& record) override {
    added.push_back(record);
    return true;
  }
  bool Busy() const override { return false; }
  bool StopRequested() const override { return false; }
  IMeasurementWindow* attached = nullptr;
  int reloads = 0;
  std::vector<TMeasRecord> added;
  // Starts at 1, so the units list is expected to show index 1 once the report is the active
  // window.
  int unit = 1;
  std::vector<int> applied;
};

class TSatList : public QWidget, public TDocumentWindow, public ISatListWindow {
  Q_OBJECT
 public:
  TSatList() { setObjectName("TSatList"); }
  WindowKind Kind() const override { return WindowKind::kSatelliteList; }
  bool DeviceMode() const override { return device; }
  // Hands out the pending flag and clears it, so one pending notice can be taken exactly once.
  bool TakeNotifyPending() override {
    const bool was = pending;
    pending = false;
    return was;
  }
  bool device = true;
  bool pending = false;
};

}  // namespace doubles
