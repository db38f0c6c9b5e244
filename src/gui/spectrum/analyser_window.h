// TTRReviewForm: the document window of the spectrum analyser. It owns one spectrum set
// and shows it in a SpectrumPlotWidget that fills the window; it has no controls of its own: it
// reads the frame's spectrum panel and reports its state (PanelState) for that panel and
// the "Спектры и транспондеры" lists, which only the frame writes. A
// window is the live analyser (the sweep runs through LiveEngine), a .trr file, or
// spectra read from the meter.
#pragma once
#include <array>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/mode_window.h"
#include "spectrum/live_engine.h"
#include "spectrum/trr_file.h"

class QAction;
class QMdiSubWindow;

namespace dravion {

class SettingsStore;
class TCommVX40;
class SpectrumPlotWidget;
class QtDispatcher;
class WidgetLivePlot;

class TTRReviewForm : public QWidget, public TDocumentWindow, public ISpectrumWindow {
  Q_OBJECT
 public:
  // Mime type of a stored spectrum dragged from the spectra table: the slot as text.
  static constexpr const char* kStoredSpectrumMimeType = "application/x-dravion-stored-spectrum";

  TTRReviewForm(TCommVX40& link, SettingsStore* settings, QWidget* parent = nullptr);
  ~TTRReviewForm() override;

  // ---- what the creator hands over ----
  // The frame's panels: the window reads their values and asks them to show its state.
  void SetPanelHost(IFramePanelHost* host) { host_ = host; }
  void SetFrameState(FrameState* state) { state_ = state; }
  // "Анализатор спектра" and "Режим измерения" (the live window resets them on closing).
  void SetModeMenuItems(QAction* analyser, QAction* measurement);
  // The frame's current-analyser slot, set when the window becomes active.
  void SetAnalyserCellSetter(std::function<void(QWidget*)> setter) { analyserCell_ = std::move(setter); }
  void SetSpectrumNumber(int number) { spectrumNumber_ = number; }
  int SpectrumNumber() const { return spectrumNumber_; }

  // ---- state ----
  SpectrumSet& Set() { return set_; }
  SpectrumPlotWidget* View() const { return view_; }
  LiveEngine& Engine() { return *engine_; }
  bool Live() const { return live_; }
  bool Modified() const { return modified_; }
  void SetModified(bool on);
  bool Active() const { return active_; }
  QString FileName() const { return fileName_; }

  // ---- documents ----
  // Every save, export and print below that fails shows a message naming the file and
  // the system's reason, and leaves the window's name and "modified" as they were.
  bool LoadFile(const QString& path);
  // Appends the meter's spectrum in that slot.
  bool LoadFromMeter(int slot);
  // Saves under the file name, or asks for one. Returns whether a file was written.
  bool Save();
  bool SaveAs();
  // Writes the set as .trr under `path` (the window takes the name when `adopt`).
  bool SaveTrrFile(const QString& path, bool adopt);
  bool Export();
  // Writes the picture (".jpg") or the text table (".csv") by the name's extension.
  bool ExportTo(const QString& path);
  void Print();
  // Fills the print layout and writes it as a PDF file.
  bool PrintToPdf(const QString& path);

  // ---- live mode ----
  // The live spectrum of a new analyser: span 500, the IF centre halfway between the
  // meter's IF limits.
  void PrepareLive();
  bool StartLive();
  void StopLive();

  // ---- refreshes ----
  void RefreshCaption();
  void RefreshLists();
  void RefreshPanel();
  void RefreshSelectors() override;
  void SetActive(bool active);

  // Test hooks for the dialogs: a save-file chooser (returns "" for cancel) and the
  // close question (returns QMessageBox::Yes, No or Cancel).
  using FileChooser = std::function<QString(QWidget* parent, const QString& directory, const QString& filter,
                                            const QString& proposed)>;
  static FileChooser& SaveFileChooser();
  using CloseQuestion = std::function<int(QWidget* parent, const QString& caption, const QString& text)>;
  static CloseQuestion& CloseQuestionBox();
  // Test hook for the error messages (a critical message box when empty).
  using ErrorMessage = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
  static ErrorMessage& ErrorMessageBox();

  // ---- TDocumentWindow ----
  WindowKind Kind() const override { return WindowKind::kSpectrum; }
  QString FilePath() const override { return fileName_; }
  bool IsClosing() const override { return closing_; }
  // The question about unsaved changes (Yes saves); false keeps the window open.
  bool QueryClose() override;
  void SaveDocument() override { Save(); }
  void SaveDocumentAs() override { SaveAs(); }
  void ExportDocument() override { Export(); }
  void PrintDocument() override { Print(); }
  void PrintSetup() override;
  void RefreshLanguage() override;

  // ---- IModeWindow ----
  bool IsLiveWindow() const override { return live_; }
  void StartMode(bool fromButton) override;
  void StopMode() override { StopLive(); }

  // ---- ISpectrumWindow ----
  WindowPanelState PanelState() const override;
  void ApplyFrontEndChange() override;
  void ApplyPanelChange() override;
  void StepCentre(int direction, CentreEdit edit) override;
  void SetIfCentre(int mhz, int khz) override;
  void SetRfCentre(const std::string& text) override;
  int LoMHz() const override;
  void UnitChanged(int unit) override;
  void ToggleZoomSelect() override;
  void ZoomBy(int step) override;
  bool AutoLevel() const override;
  void SetAutoLevel(bool on) override;
  int MarkerCount() const override;
  void AddMarker() override;
  void ClearMarkers() override;
  void CommitMarkerEdit(bool enter) override;
  void RevertMarkerEdit() override;
  void CommitTitleEdit() override;
  void RevertTitleEdit() override;
  int SpectrumCount() const override { return static_cast<int>(set_.spectra.size()); }
  int SpectrumPolarisation(int index) const override;
  void SetSpectrumShown(int index, bool shown) override;
  int TransponderMarkCount() const override { return static_cast<int>(set_.marks.size()); }
  int TransponderMarkPolarisation(int index) const override;
  void SetTransponderMarkShown(int index, bool shown) override;
  void RemoveSpectrum(int index) override;
  void RemoveTransponderMark(int index) override;
  void RememberListSelection(int spectrumRow, int transponderRow) override;
  void SetFilterChoice(int page, int choice) override;
  void Redraw() override;
  void TakeLnbProfile() override;

  // Appends copies of another window's spectra (at most up to 100 in all). Returns how
  // many were appended.
  int AppendSpectraFrom(const SpectrumSet& other);

 signals:
  void closed(TTRReviewForm* window);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString DefaultBaseName() const;
  // The message of a failed save of `path`; `error` is the errno (0: no reason known).
  void ReportSaveFailure(const QString& path, int error);
  void ShowError(const QString& text);
  void StopThread();
  void OnClosing();
  int Variant() const;
  const LnbProfile* ProfileRecord() const;
  // Asks the frame's panels to show these parts of PanelState().
  void ShowInPanels(unsigned parts);
  PanelValues Values() const;
  // Writes the centre now swept into a centre field the user typed in (0 RF, 1 IF), also
  // while it has the focus.
  void ShowTypedCentre(int field);

  TCommVX40& link_;
  SettingsStore* settings_;
  SpectrumSet set_;
  SpectrumPlotWidget* view_ = nullptr;
  std::unique_ptr<WidgetLivePlot> plot_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<LiveMeter> meter_;
  std::unique_ptr<LiveEngine> engine_;
  IFramePanelHost* host_ = nullptr;
  FrameState* state_ = nullptr;
  // What the panels show of this window, beyond what its spectrum set says.
  int lnbSelection_ = -1;
  std::vector<std::string> loEntries_;
  std::vector<int> loFrequencies_;  // MHz, one per LO entry of the live window
  int loSelection_ = -1;
  // The attenuator choice the live sweep last ran with (-1: none yet).
  int attenuatorChoice_ = -1;
  // A typed RF centre waits for the meter to take the other LO before the field shows it.
  bool rfFieldAwaitsLo_ = false;
  bool polarisationSelectable_ = true;
  int spanChoice_ = -1;
  int steppedField_ = 0;
  int steppedCaret_ = 0;
  std::string readoutMarker_;
  std::string readoutTitle_;
  bool zoomSelect_ = false;
  bool running_ = false;
  QPointer<QAction> analyserItem_;
  QPointer<QAction> measurementItem_;
  std::function<void(QWidget*)> analyserCell_;
  QString fileName_;
  int spectrumNumber_ = -1;
  bool modified_ = false;
  bool live_ = false;
  bool active_ = false;
  // Polarisation, band and LNB the live sweep last ran with (-1: none yet), and the
  // panel's current choice of them.
  std::array<int, 3> lastFrontEnd_{-1, -1, -1};
  std::array<int, 3> PanelFrontEnd() const;
  // The panel's front end the meter has just taken (clears the max-hold trace on a change).
  void FrontEndTaken(const std::array<int, 3>& frontEnd);
  // The panel's front end of a change that waits to be sent.
  std::array<int, 3> pendingPanelFrontEnd_{-1, -1, -1};
  bool closing_ = false;
  bool threadStopped_ = false;
  bool activationHooked_ = false;
  int spectrumRow_ = -1;
  int transponderRow_ = -1;
  int filterChoice_ = 0;
};

// Opens .trr files into new analyser windows of the frame (the opener of the ".trr"
// document type); each failing file shows "Ошибка открытия файла".
class TMainWindow;
void OpenSpectrumFiles(TMainWindow& frame, const QStringList& paths, SettingsStore& settings);

}  // namespace dravion
