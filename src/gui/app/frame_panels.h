// The frame's control bar (units panel, spectrum tools, start/stop buttons, LNB panel,
// device panel, spectrum panel), its status bar and the "Спектры и транспондеры" panel,
// with the frame state they share with the document windows. Only this class writes the
// panels' widgets: UpdateFramePanels shows and enables them as ComputePanelStates decides,
// and a window's refresh request (IFramePanelHost) writes the window's state into them.
// RoutePanelChange hands a change to the mode window.
#pragma once
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/mode_window.h"
#include "spectrum/panel_logic.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolButton;

namespace dravion {

class TMainWindow;
class TFrameStatusBar;
class TSpectraPanel;

// Up and down arrows beside a number field.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }
 signals:
  void Up();
  void Down();

 private:
  QToolButton* up_;
  QToolButton* down_;
};

// One band of the control bar, drawn with the bar's vertical gradient.
class TBand : public QFrame {
 public:
  explicit TBand(const char* name, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The control bar: places its visible bands left to right, wrapping, and answers the
// right click with the spectra panel's menu.
class TControlBar : public QWidget {
 public:
  explicit TControlBar(QWidget* parent = nullptr);
  // Bands in placing order; lnb and device follow the side-by-side rule.
  void SetBands(std::vector<TBand*> leading, TBand* lnb, TBand* device, std::vector<TBand*> trailing);
  void LayOut();
  void SetContextMenuProvider(std::function<QMenu*()> f) { menu_ = std::move(f); }

 protected:
  void resizeEvent(QResizeEvent*) override { LayOut(); }
  void paintEvent(QPaintEvent*) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  std::vector<TBand*> leading_, trailing_;
  TBand* lnb_ = nullptr;
  TBand* device_ = nullptr;
  std::function<QMenu*()> menu_;
};

class TFramePanels : public QObject, public IFramePanelHost {
  Q_OBJECT
 public:
  explicit TFramePanels(TMainWindow& frame);
  ~TFramePanels() override;

  FrameState& State() { return state_; }
  // ---- IFramePanelHost ----
  PanelValues Values() const override;
  void WindowChanged(QWidget* window, unsigned parts) override;
  // The error counters label, shown only with the "DEBUG" switch; the link's observer
  // writes the counters into it.
  void ShowCounters(bool on);
  QLabel* CounterLabel() const { return controls_.counterLabel; }
  // A new live analyser: the attenuator list's first choice for the meter.
  void SetAttenuatorChoice(int index);
  void HideMeasureAll();
  TControlBar* ControlBar() const { return bar_; }
  TFrameStatusBar* StatusBar() const { return status_; }
  TSpectraPanel* SpectraPanel() const { return spectra_; }
  TBand* Band(const QString& name) const;
  QAction* SpectraPanelItem() const { return spectraItem_; }
  // The right-click menu of the control bar, its check mark set to the panel's visibility.
  QMenu* ContextMenu();

  // The meter as last identified (variant, byte 8, firmware generation).
  void SetMeterModelSource(std::function<MeterModel()> f) { meter_ = std::move(f); }
  // Without a source of its own the panels ask the frame's link.
  MeterModel Meter() const;
  // The satellite button: opens the meter's satellite directory when set.
  void SetSatelliteCommand(std::function<void()> f);

  // The analyser cell: the spectrum window that last became the active child.
  void SetAnalyserCell(QWidget* window) { analyserCell_ = window; }
  QWidget* AnalyserCell() const { return analyserCell_; }

  void UpdateFramePanels();
  void RoutePanelChange(PanelControl control);
  // LNB and attenuator lists from the profile and the meter model.
  void RefreshLnbAndAttenuatorLists();
  // The spectrum fields (Enter or leaving the field; Esc re-applies the current centre).
  void ApplyRfCentre();
  void ApplyIfCentre();
  void StepCentre(int direction, CentreEdit edit);
  void Start();
  void Stop();
  // Measure and save all transponders from the current one.
  void MeasureAll();
  // The transponder field's keys: Up/Down step, Enter applies, Esc re-applies.
  void TransponderKey(int key);
  void RefreshLanguage();
  // The first show: lay out and recompute the panels.
  void FirstShow();

  // Finders (skip closing windows), by stacking order.
  QWidget* FirstMeasurementWindow() const;
  QWidget* FirstSpectrumWindow() const;
  ISpectrumWindow* FirstSpectrum() const;
  IMeasurementWindow* FirstMeasurement() const;
  bool ActiveChildIsSpectrum() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildBands();
  void BuildUnitsBand();
  void BuildToolsBand();
  void BuildStartStopBand();
  void BuildLnbBand();
  void BuildDeviceBand();
  void BuildSpectrumBand();
  void UnitChosen(int index);
  void ListChosen(PanelControl control);
  void PlaceSpectraPanel();
  void ApplySpectraPanelRules(bool spectrumWindowExists);
  void SetLnbNarrow(bool narrow);
  PanelInputs CurrentInputs() const;
  void ApplyEnabledStates(const PanelStates& s);
  void ApplyWindowState(const WindowPanelState& st, unsigned parts);
  void ApplyMeasurementState(const MeasurementPanelState& st, unsigned parts);

  // The panels' widgets; nobody outside this class holds them.
  struct Widgets {
    QComboBox* units = nullptr;
    // Spectrum tools.
    QToolButton* zoomSelect = nullptr;
    QToolButton* zoomIn = nullptr;
    QToolButton* zoomOut = nullptr;
    QToolButton* autoLevel = nullptr;
    QLineEdit* markerEdit = nullptr;
    QLineEdit* titleEdit = nullptr;
    // Start and stop.
    QToolButton* start = nullptr;
    QToolButton* stop = nullptr;
    // LNB panel.
    QLineEdit* lnbName = nullptr;
    QComboBox* lnbList = nullptr;
    QLineEdit* satelliteName = nullptr;
    QLineEdit* transponder = nullptr;
    TUpDown* transponderArrows = nullptr;
    QToolButton* measureAll = nullptr;
    // Device panel.
    QComboBox* loList = nullptr;
    QComboBox* polarisation = nullptr;
    QComboBox* attenuator = nullptr;
    // Spectrum panel.
    QLineEdit* rfCentre = nullptr;
    TUpDown* rfArrows = nullptr;
    QLineEdit* ifCentre = nullptr;
    TUpDown* ifArrows = nullptr;
    QComboBox* span = nullptr;
    QCheckBox* maxResolution = nullptr;
    QCheckBox* maxHold = nullptr;
    QToolButton* addMarker = nullptr;
    QToolButton* clearMarkers = nullptr;
    QLabel* counterLabel = nullptr;
    // Status bar.
    QProgressBar* progress = nullptr;
  };

  TMainWindow& frame_;
  FrameState state_;
  Widgets controls_;
  TControlBar* bar_ = nullptr;
  TFrameStatusBar* status_ = nullptr;
  TSpectraPanel* spectra_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* spectraItem_ = nullptr;
  std::vector<TBand*> bands_;
  std::vector<QWidget*> lnbWideOnly_;
  QPointer<QWidget> analyserCell_;
  QPointer<QWidget> unitTarget_;
  enum class UnitTarget { kNone, kReport, kMeasurement, kSpectrum } unitTargetKind_ = UnitTarget::kNone;
  bool showWish_ = true;
  bool spectraWidened_ = false;  // the docked panel was given room for its buttons once
  QString attenuatorFourth_;
  std::function<MeterModel()> meter_;
  std::function<void()> satelliteCommand_;
};

}  // namespace dravion
