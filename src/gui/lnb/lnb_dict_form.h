// TLNBDictForm: the LNB dictionary window. The meter's profiles and a local dictionary file
// side by side, both edited in place; profiles are created, copied between the lists,
// deleted, and a meter profile made the active one. Shown modally from "Настройки LNB".
//
// The meter dictionary is read by a job on its own thread (the link held and marked busy
// for the whole read; the hint and the progress bar follow each slot); single commands of
// the window (a write, a delete, the presets) go through the interface thread's
// non-blocking way to the link and are refused with the busy warning while a batch holds it.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "lnb/lnb_meter.h"
#include "satdir/meter_read_job.h"

class QGroupBox;
class QLineEdit;
class QComboBox;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace dravion {

class SettingsStore;
class QtDispatcher;
struct FrameState;

class TLNBDictForm : public QDialog {
  Q_OBJECT
 public:
  TLNBDictForm(TCommVX40& link, SettingsStore& settings, QWidget* parent = nullptr);
  ~TLNBDictForm() override;

  // The frame's state (device status cell, presets, active profile) and status-bar progress
  // bar; both optional.
  void Attach(FrameState* state, QProgressBar* progress);

  // ---- meter list ----
  // Starts reading the meter's dictionary (the list is emptied first). False when a read
  // already runs.
  bool ReadMeterDictionary();
  bool Reading() const { return reading_; }
  // Runs the event loop until the running read has ended.
  void WaitRead();
  LnbMeterDictionary& Meter() { return meter_; }
  LnbTable& Local() { return local_; }
  QTableWidget* MeterView() const { return meterView_; }
  QTableWidget* LocalView() const { return localView_; }
  QString LocalPath() const { return localPath_; }
  // A meter profile was written, created, deleted or made active since the window was shown.
  bool Changed() const { return changed_; }

  // ---- commands (on the list with the focus) ----
  void FocusList(bool meter);
  bool MeterListFocused() const { return focusMeter_; }
  // "Создать": returns the new row, -1 when nothing was created.
  int CreateProfile();
  // "Копировать": the selected rows into the other list; returns how many were copied.
  int CopySelected();
  // "Удалить" (and the Delete key).
  void DeleteSelected();
  // "Сделать активным" on the selected meter row.
  bool MakeActiveSelected();
  void SelectRows(bool meter, const QList<int>& rows);

  // ---- in-place editing ----
  // Opens the editor of a cell (false when the cell is not editable).
  bool BeginEdit(bool meter, int row, int column);
  // Stores the open text editor's value, or the chosen item of the drop-down editor. False
  // when the value was refused (the editor stays open for text, the cell unchanged).
  bool CommitText(const QString& text);
  bool CommitChoice(int index);
  void CancelEdit();
  QLineEdit* TextEditor() const { return textEditor_; }
  QComboBox* ChoiceEditor() const { return choiceEditor_; }

  // ---- local file ----
  // "Загрузить..." and "Сохранить..." with their dialogs.
  bool LoadWithDialog();
  bool SaveWithDialog();
  // Loads or saves that file (storing it as "LNBDict"); failures are shown in a message box.
  bool LoadLocal(const QString& path);
  bool SaveLocal(const QString& path);

  QString StatusText() const;
  void RefreshLanguage();

  // Test hooks: the file dialogs (return "" for cancel), the Yes/No/Cancel question (returns
  // QMessageBox::Yes, No or Cancel) and the message boxes (kind 2 error, 1 warning).
  using FileChooser = std::function<QString(QWidget* parent, const QString& directory, const QString& filter,
                                            const QString& proposed)>;
  static FileChooser& OpenFileChooser();
  static FileChooser& SaveFileChooser();
  using Question = std::function<int(QWidget* parent, const QString& caption, const QString& text)>;
  static Question& QuestionBox();
  using MessageBox = std::function<void(QWidget* parent, int kind, const QString& caption, const QString& text)>;
  static MessageBox& MessageBoxHook();

 public slots:
  void reject() override;

 signals:
  void readFinished(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LnbTable& TableOf(bool meter) { return meter ? meter_.Table() : local_; }
  QTableWidget* ViewOf(bool meter) const { return meter ? meterView_ : localView_; }
  QList<int> SelectedRows(bool meter) const;
  void FillList(bool meter);
  void FillRow(bool meter, int row);
  // An edited row into its table (and, for the meter's, into the meter), then shown.
  void StoreEditedRow(bool meter, int row, const LnbProfile& edited);
  void MarkActiveRow();
  void ShowStatus();
  void BuildColumns();
  // Writes a meter row. A failure shows "Связь с прибором прервана!" unless the caller
  // reports it itself; a link busy with a long operation refuses (kSkipped, *refusedBusy).
  LnbWriteResult WriteRow(int row, bool* refusedBusy = nullptr, bool reportFailure = true);
  // Why the last meter command failed: its failure text, and the port's trouble when it
  // did not open.
  QString LinkReason(dravion::Message commandFailure) const;
  // "Профиль LNB <№>: <name>" of a row, for the erase question and refusals.
  QString RowLabel(bool meter, int row) const;
  void ShowLinkLost();
  void Message(int kind, const QString& caption, const QString& text);
  int Ask(const QString& caption, const QString& text);
  // Asks to save a modified local table: false when the user cancelled (or the save failed).
  bool SaveIfModified();
  QString DialogFolder() const;
  void TakeActiveIntoFrame();
  int Variant() const;
  void EndEditor();

  TCommVX40& link_;
  SettingsStore& settings_;
  LnbMeterDictionary meter_;
  LnbTable local_{LnbTableKind::kLocal};
  FrameState* state_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QString localPath_;
  bool focusMeter_ = true;
  bool changed_ = false;
  bool reading_ = false;
  QString savedHint_;

  QGroupBox* meterGroup_ = nullptr;
  QGroupBox* localGroup_ = nullptr;
  QTableWidget* meterView_ = nullptr;
  QTableWidget* localView_ = nullptr;
  QPushButton* loadButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* createButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QStatusBar* status_ = nullptr;
  QMenu* meterMenu_ = nullptr;
  QLineEdit* textEditor_ = nullptr;
  QComboBox* choiceEditor_ = nullptr;
  // The cell under edit.
  bool editMeter_ = true;
  int editRow_ = -1;
  int editColumn_ = -1;

  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<MeterReadJob> job_;
};

class TMainWindow;
// "Настройки LNB" (and the button beside the profile name): the dictionary shown modally;
// afterwards, when it changed the meter and the meter answers, the frame's LNB lists and
// the mode windows take the new profile.
void RunLnbSettings(TMainWindow& frame, SettingsStore& settings);

}  // namespace dravion
