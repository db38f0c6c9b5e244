// TTRMeas: the measurement-mode document window. It owns the point-measurement worker,
// builds the parameter block from the frame's panels and the current transponder, shows
// every figure of a measurement as text (labels and read-only fields), drives the level
// bar, the trend strip and the alignment tone, feeds the constellation window, opens the
// DVB channel table, writes the debug trace and hands measurements to the report table.
// It never writes the frame's panel widgets: it reports its state (PanelState) and asks
// the frame to refresh.
#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "app/document.h"
#include "app/mode_window.h"
#include "measure/meas_block.h"
#include "measure/channel_window.h"
#include "measure/constellation_window.h"
#include "measure/log_form.h"
#include "measure/meas_view.h"
#include "measure/measure_all.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace dravion {

class TCommVX40;
class TMainWindow;
class TMeasThread;
class QtDispatcher;
class TPBPeak;
class TrendStrip;
class AlignmentTone;
class TLogForm;
class TDVBInfo;
class TSVWindow;
class TUpDown;

// The lock lamp: a drawn circle whose state is also its accessible description.
class TLockLamp : public QWidget {
  Q_OBJECT
 public:
  enum class State { kLocked, kNotLocked, kFailure };
  explicit TLockLamp(QWidget* parent = nullptr);
  void SetState(State s);
  State Current() const { return state_; }
  QString StateText() const;
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  State state_ = State::kLocked;
};

class TTRMeas : public QWidget, public TDocumentWindow, public IMeasurementWindow {
  Q_OBJECT
 public:
  TTRMeas(TMainWindow& frame, TCommVX40& link, QWidget* parent = nullptr);
  ~TTRMeas() override;

  // "Анализатор спектра" and "Режим измерения": the window resets them when it closes.
  void SetModeMenuItems(QAction* analyser, QAction* measurement);

  // At the right edge of the document area, 5 pixels in, at the top, as high as the area
  // (at most as high as the window needs), with its report table beside it.
  void Dock();
  QSize sizeHint() const override;

  // ---- operations ----
  bool Start();
  bool Resume();
  void Stop();
  void OnFailure();
  bool ReloadPresets();
  void SaveMeasurement();
  bool Paused() const { return paused_; }
  // The paused state as other threads may read it (the channel table's poller).
  std::shared_ptr<const std::atomic<bool>> PausedFlag() const { return pausedShared_; }
  bool Running() const;
  // The first start after creation (the mode's entry); later starts resume.
  bool FirstStart() {
    started_ = Start();
    return started_;
  }

  // ---- state (tests, the report table) ----
  const MeasParams& Params() const { return params_; }
  bool Dirty() const { return dirty_; }
  const TMeasStatus& Status() const { return status_; }
  const std::array<MeasInput, 2>& Inputs() const { return inputs_; }
  // A run that measures and saves all transponders is going on.
  bool AutoSave() const { return run_.Active(); }
  const MeasureAllRun& MeasureAll() const { return run_; }
  TMeasThread* Thread() const { return thread_.get(); }
  TPBPeak* Bar() const { return bar_; }
  TLockLamp* Lamp() const { return lamp_; }
  AlignmentTone* Tone() const { return tone_; }
  // A measurement has been shown since the window was made.
  bool HasReading() const { return haveReading_; }
  TLogForm* LogWindow() const { return log_; }
  TDVBInfo* ChannelWindow() const { return channel_; }
  // The pacing of the measure-and-save-all run (3000 ms; shorter in tests).
  void SetMeasureAllPacing(std::chrono::milliseconds ms) { run_.SetPacingMs(ms.count()); }
  // Settling time after a parameter send before the next measurement (1000 ms).
  void SetSettleTime(std::chrono::milliseconds ms) { settle_ = ms; }
  // Called after every measurement shown (tests wait on it).
  int ResultsShown() const { return results_; }
  // Test hook for the message boxes (a critical box when empty).
  using MessageHook = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
  static MessageHook& MessageBoxHook();

  // ---- TDocumentWindow ----
  WindowKind Kind() const override { return WindowKind::kMeasurement; }
  bool IsClosing() const override { return closing_; }
  void RefreshLanguage() override;

  // ---- IModeWindow ----
  bool IsLiveWindow() const override { return true; }
  void StartMode(bool fromButton) override;
  void StopMode() override { Stop(); }

  // ---- IMeasurementWindow ----
  MeasurementPanelState PanelState() const override;
  int ActiveLnb() const override { return params_.lnbInput & 1; }
  int TransponderCount(int lnb) const override { return inputs_[lnb & 1].count; }
  int TransponderIndex(int lnb) const override { return inputs_[lnb & 1].index; }
  void SetTransponderIndex(int lnb, int index) override { inputs_[lnb & 1].index = index; }
  void RefreshPanels() override;
  void RebuildParams() override;
  void RefreshView() override;
  int Unit() const override { return unit_; }
  void SetUnit(int unit) override { unit_ = unit == 1 ? 1 : 0; }
  LevelBarState LevelBar() const override;
  void SetLevelBar(const LevelBarState& bar) override;
  void UnitChanged(int unit) override;
  bool ChannelTableOpen() const override { return !channel_.isNull(); }
  void ShowChannelTable() override;
  void ReloadLnbData() override;
  void BeginMeasureAll() override;

 signals:
  void resultShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  // After a start or a resume: panels, parameters and view afresh.
  void RestartDisplay();
  void OnPrepare(TMeasBlock& block, TMeasThread& thread);
  void OnResult(const TMeasBlock& block);
  void ShowLevel();
  void SetControlsRunning(bool running);
  void ShowInPanels(unsigned parts);
  PanelValues Values() const;
  std::array<LnbInputLos, 2> Los() const;
  int Variant() const;
  bool AttenuatorBox() const;
  QString UnitText() const;
  void EditApplied();
  // Whether an IF is the one in force.
  bool SameIf(int mhz, int khz) const;
  void ApplyIfField();
  void ApplyRfField();
  void ApplySymbolRateField();
  void StepField(QLineEdit* field, bool up);
  // One cycle of the run: saves when due, steps on or ends it.
  void MeasureAllCycle();
  void StepToNextTransponder();
  // Ends a running run: the window's controls, the cursor and the progress bar as before
  // the run; says why when the user needs to know.
  void EndMeasureAll(MeasureAllEnd why);
  // The parameters changed: they go to the meter at the next cycle.
  void MarkDirty();
  void SetPaused(bool paused);
  // Adds the current figures to the report table; whether it took them.
  bool SaveRecord();
  MeasureAllTable ReportTableState();
  void ShowChannelTableFrom(bool fromButton);
  void OpenConstellation();
  void StopThread();
  void Message(const QString& text);
  IReportWindow* Report() const;
  // Places the attached report table at the left; with `create`, creates and attaches one
  // when none is. Returns whether a table stands beside the window.
  bool PlaceReportTable(bool create);
  void UpdateAccessibleNames();
  void KeepScrollBarRoom();

  TMainWindow& frame_;
  QScrollArea* scroll_ = nullptr;
  TCommVX40& link_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<TMeasThread> thread_;

  MeasParams params_;
  bool dirty_ = false;
  TMeasStatus status_;
  TMeasQuality quality_;
  TMeasIdent ident_;
  std::array<uint8_t, 7> presets_{};
  std::array<MeasInput, 2> inputs_;
  bool paused_ = true;
  // paused_ for other threads; written with it, by SetPaused.
  std::shared_ptr<std::atomic<bool>> pausedShared_ = std::make_shared<std::atomic<bool>>(true);
  bool haveReading_ = false;  // the level shows a placeholder until the first reading
  bool running_ = false;  // what the controls show
  MeasureAllRun run_;
  QElapsedTimer clock_;  // the run's time base
  bool progressVisible_ = false;
  LockLamp lampCounter_;
  int unit_ = 0;
  bool closing_ = false;
  bool started_ = false;  // the first Start succeeded: the start button resumes
  bool threadStopped_ = false;
  int results_ = 0;
  std::chrono::milliseconds settle_{1000};
  std::optional<std::chrono::steady_clock::time_point> settleUntil_;
  std::vector<std::string> loEntries_;
  int loSelection_ = 0;
  bool polarisationSelectable_ = true;
  QPointer<QAction> analyserItem_;
  QPointer<QAction> measurementItem_;

  // Controls.
  QGroupBox* levelGroup_ = nullptr;
  QGroupBox* paramsGroup_ = nullptr;
  QGroupBox* qualityGroup_ = nullptr;
  QGroupBox* identGroup_ = nullptr;
  QLabel* levelLabel_ = nullptr;
  TLockLamp* lamp_ = nullptr;
  TPBPeak* bar_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  TrendStrip* trend_ = nullptr;
  AlignmentTone* tone_ = nullptr;
  QCheckBox* toneCheck_ = nullptr;
  QComboBox* toneSource_ = nullptr;
  QLineEdit* rfEdit_ = nullptr;
  TUpDown* rfArrows_ = nullptr;
  QLineEdit* ifEdit_ = nullptr;
  TUpDown* ifArrows_ = nullptr;
  QLineEdit* freqErrorEdit_ = nullptr;
  QComboBox* modulationBox_ = nullptr;
  QLineEdit* symbolRateEdit_ = nullptr;
  QLineEdit* codeRateEdit_ = nullptr;
  QComboBox* codeRateBox_ = nullptr;
  QLineEdit* preBerEdit_ = nullptr;
  QLineEdit* postBerEdit_ = nullptr;
  QLineEdit* merEdit_ = nullptr;
  QLineEdit* cnEdit_ = nullptr;
  QLineEdit* marginEdit_ = nullptr;
  QLineEdit* postRsEdit_ = nullptr;
  QLineEdit* ebNoEdit_ = nullptr;
  QLineEdit* networkEdit_ = nullptr;
  QLineEdit* orbitEdit_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* constellationButton_ = nullptr;
  QPushButton* dvbInfoButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPointer<TLogForm> log_;
  QPointer<TDVBInfo> channel_;
  QPointer<TSVWindow> constellation_;
  QPointer<QWidget> report_;
};

}  // namespace dravion
