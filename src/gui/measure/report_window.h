// TPMForm: the report table, a document window that shows a measurement protocol
// (MeasProtocol) as a table: one row per measurement record, the quality figures coloured
// by thresholds. It stands beside the measurement window in measurement mode (attached:
// title "Таблица отчетов", it takes the window's saved measurements), on its own for the
// "Таблица отчетов" command, and for every .tmf file opened.
//
// The load from the meter runs on a worker (ProtocolLoadJob); the window shows its
// progress and never waits on the link from the interface thread. While the load runs the
// window does not close: a close request only sets StopRequested, which ends the load.
#pragma once
#include <QDate>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/document.h"
#include "app/mode_window.h"
#include "measure/meas_protocol.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace dravion {

class TMainWindow;
class SettingsStore;
class ProtocolLoadJob;
class QtDispatcher;

class TPMForm : public QWidget, public TDocumentWindow, public IReportWindow {
  Q_OBJECT
 public:
  explicit TPMForm(TMainWindow& frame, QWidget* parent = nullptr);
  ~TPMForm() override;

  // ---- what the creator hands over ----
  // Where "LastDir" is read and written by Save As (default: SetProtocolSettings's).
  void SetSettings(SettingsStore* settings) { settings_ = settings; }
  // The identified meter's variant for the .tmf magic and the orbital-position rule
  // (default: the device link's).
  void SetVariantSource(std::function<int()> source) { variant_ = std::move(source); }
  // The meter's measurement directory used by LoadFromMeter and the synced writes.
  // Default: the device link's (through the lock rule of the link; never waits on it).
  void SetDirectory(std::shared_ptr<MeasDirectory> directory);
  // Called when the window closes (the owner clears its reference).
  void SetClosedHook(std::function<void()> hook) { closedHook_ = std::move(hook); }
  // Called when Save As makes the window a document of its own (it leaves the
  // measurement window, which then no longer adds to it).
  void SetDetachedHook(std::function<void()> hook) { detachedHook_ = std::move(hook); }

  // ---- protocol ----
  MeasProtocol& Protocol() { return protocol_; }
  const MeasProtocol& Protocol() const { return protocol_; }
  // Starts reading the meter's protocol list (a worker job); returns false when it could
  // not start (another load runs, or the link is busy with a long operation).
  bool LoadFromMeter();
  // Waits (running events) until the load started by LoadFromMeter has ended (tests).
  void WaitLoaded();
  // Opens a .tmf document; false with ErrorText() on failure.
  bool OpenFile(const QString& path);
  QString ErrorText() const { return errorText_; }
  // "Сохранить": to the open file, or Save As when there is none. Returns whether written.
  bool Save();
  // "Сохранить как...": asks for a name, saves, and detaches from the measurement window.
  bool SaveAs();
  bool SaveTo(const QString& path);
  // Deletes the selected rows ("Удалить"; also Del while synced) after one question naming
  // them ("No" is its default).
  void DeleteSelected();
  void Rename(int row, const QString& text);
  void SetComment(int row, const QString& text);
  // Prints the protocol through TPrintPMForm: preview (modal), or a PDF at `pdfPath`.
  void Print();
  bool PrintToPdf(const QString& path);
  // The selected rows in ascending order.
  QList<int> SelectedRows() const;
  void SelectRows(const QList<int>& rows);

  // ---- display ----
  QTableWidget* Table() const { return table_; }
  QLineEdit* NameEditor() const { return nameEdit_; }
  QLineEdit* CommentEditor() const { return commentEdit_; }
  QPushButton* DeleteButton() const { return deleteButton_; }
  // The shown column captions (after "№"), the cell texts of a row ("№" first), and the
  // on-screen widths of the shown columns ("№" first), as printed (a column without any
  // width counts with the width of its texts).
  QStringList ColumnCaptions() const;
  QStringList RowCells(int row) const;
  std::vector<int> ScreenColumnWidths() const;
  // The table as text: the header line and one line per row, cells joined by tabs.
  QString TableText() const;
  // The window title by the title rules.
  void UpdateTitle();
  QString Title() const;
  // Puts the name editor over the name cell of `row` (what a double click on that cell or
  // F2 on the row does). An empty name is refused and the old one kept.
  void EditName(int row);

  // Test hooks for the dialogs: the save-file chooser ("" = cancel), the close question
  // (returns QMessageBox::Yes, No or Cancel) and the message boxes.
  using FileChooser = std::function<QString(QWidget* parent, const QString& directory, const QString& filter,
                                            const QString& proposed)>;
  static FileChooser& SaveFileChooser();
  using CloseQuestion = std::function<int(QWidget* parent, const QString& caption, const QString& text)>;
  static CloseQuestion& CloseQuestionBox();
  // kind: 0 information, 1 warning, 2 error.
  using MessageBox = std::function<void(QWidget* parent, int kind, const QString& caption, const QString& text)>;
  static MessageBox& MessageBoxHook();

  // ---- TDocumentWindow ----
  WindowKind Kind() const override { return WindowKind::kReportTable; }
  QString FilePath() const override;
  bool IsClosing() const override { return closing_; }
  // A load still running is ended and keeps the window open; else the question about
  // unsaved changes (Yes saves); false keeps the window open.
  bool QueryClose() override;
  void SaveDocument() override { Save(); }
  void SaveDocumentAs() override { SaveAs(); }
  void PrintDocument() override { Print(); }
  void PrintSetup() override;
  void RefreshLanguage() override;

  // ---- IReportWindow ----
  int Unit() const override { return unit_; }
  void ApplyUnit(int unit) override;
  void AttachMeasurement(IMeasurementWindow* window) override;
  IMeasurementWindow* AttachedMeasurement() const override { return attached_; }
  void ReloadFromMeter() override { LoadFromMeter(); }
  bool AddMeasurement(const TMeasRecord& record) override;
  bool Busy() const override { return protocol_.busy; }
  bool StopRequested() const override { return protocol_.stopRequested; }

 signals:
  void closed(TPMForm* window);
  void loadFinished(bool ok);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ReportCellDelegate;
  void BuildColumns();
  void FillRows();
  void FillRow(int row);
  void LayOut();
  // Sizes every column to its caption and its widest cell.
  void FitColumns();
  int ContentWidth(int column) const;
  void AlignCaptions();
  void OnLoadSlot(int slot);
  void OnLoadEnded(bool ok);
  void CommitName();
  void CommitComment();
  void ShowSelectedComment();
  void StartLoadUi();
  MeasDirectory* InterfaceDirectory();
  void Message(int kind, const QString& caption, const QString& text);
  void ReportSaveFailure(const QString& path, int error);
  int Variant() const;
  bool FileOpen() const { return !protocol_.title.empty() && !wrongLength_; }

  TMainWindow& frame_;
  SettingsStore* settings_ = nullptr;
  MeasProtocol protocol_;
  std::shared_ptr<MeasDirectory> directory_;      // injected (tests); else the link's
  std::unique_ptr<MeasDirectory> linkDirectory_;  // the link's, never waiting on a batch
  std::unique_ptr<QtDispatcher> loadDispatcher_;  // the load job's way to this window
  std::unique_ptr<ProtocolLoadJob> loadJob_;
  QString savedTitle_;
  int unit_ = 0;
  IMeasurementWindow* attached_ = nullptr;
  bool closing_ = false;
  bool wrongLength_ = false;
  QString errorText_;
  int editRow_ = -1;
  QTableWidget* table_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QLineEdit* commentEdit_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  std::function<void()> closedHook_;
  std::function<void()> detachedHook_;
  std::function<int()> variant_;
};

// The name Save As proposes for a protocol that has no file yet: "Протокол - " followed
// by the satellite the records name (orbital position and network name of the first record
// that has them) and the date, e.g. "Протокол - 013.0E ASTRA - 2026-12-13.tmf", or the date
// alone. Characters a file name cannot hold are replaced by "_".
QString ProposedProtocolName(const std::vector<TMeasRecord>& records, int variant, const QDate& day);

// The settings every report table reads "LastDir" from unless given its own.
void SetProtocolSettings(SettingsStore* settings);

// Creates a report table as the "Таблица отчетов" command does: at the top left, titled
// "Таблица отчетов", added to the frame, and loading from the meter. Returns it.
TPMForm* CreateReportTable(TMainWindow& frame);

// The "Таблица отчетов" command: refused while another meter operation runs, when the
// meter does not answer, and while a report table exists (on its own or attached to the
// measurement window). With a measurement window the new table is attached to it and
// stands at its left.
void RunReportTableCommand(TMainWindow& frame);

// Opens .tmf documents (an open one with the same path gets the focus).
void OpenProtocolFiles(TMainWindow& frame, const QStringList& paths);

}  // namespace dravion
