// TFirmwareForm: the VX-30 firmware update dialog. It loads a .bsk file, lists the USB
// meters (refreshed when devices come and go), and runs the update on a worker thread
// whose progress, indicator and version question reach the dialog through its dispatcher,
// so no wait of the update (the restart, the search, the page polls) freezes the window.
#pragma once
#include <QDialog>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "firmware/firmware_writer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace dravion {

class SettingsStore;
class DeviceEventSource;
class QtDispatcher;
class FirmwareJob;

class TFirmwareForm : public QDialog {
  Q_OBJECT
 public:
  // `events` (may be null) reports devices coming and going.
  TFirmwareForm(TCommVX40& link, SettingsStore& settings, DeviceEventSource* events, QWidget* parent = nullptr);
  ~TFirmwareForm() override;

  // Loads a firmware file as the file button does (no dialog); false when rejected (the
  // box is shown unless `quiet`).
  bool LoadFile(const QString& path, bool quiet = false);
  // Rebuilds the device list (keeps the selection by its text).
  void RefreshDevices();
  // "Start" and "Cancel". While pages are being written, "Cancel" (and closing the dialog)
  // first asks whether to stop: a meter left between pages runs only its boot loader.
  void StartUpdate();
  void CancelUpdate();
  bool Updating() const { return updating_; }
  // The page loop runs: pages are going to the boot loader.
  bool WritingPages() const { return writingPages_; }
  // The waits of the update (tests shorten them).
  FirmwareTimeouts& Timeouts() { return timeouts_; }
  // Where "log.txt" goes ("" beside the program).
  void SetLogFolder(const QString& folder) { logFolder_ = folder; }
  // Answers the version question without a box (tests); empty: ask.
  void SetMismatchAnswer(std::optional<bool> answer) { mismatchAnswer_ = answer; }
  // Shows the end box (default on); tests switch it off and read LastResult().
  void SetShowResultBox(bool show) { showResultBox_ = show; }
  const FirmwareUpdateResult& LastResult() const { return lastResult_; }

 signals:
  void UpdateFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ChooseFile();
  void OnSelection(int index);
  void SetRunning(bool running);
  void Finished(const FirmwareUpdateResult& result);
  void SetIndicator(bool lime);
  // Whether the update may be stopped now: asked while pages are being written (No is
  // the default), always yes before.
  bool ConfirmStop();
  // Cancel, Esc and the close box.
  void RequestStop();

  TCommVX40& link_;
  SettingsStore& settings_;
  QComboBox* devices_;
  QLineEdit* path_;
  QToolButton* fileButton_;
  QPlainTextEdit* hardware_;
  QPlainTextEdit* firmware_;
  QProgressBar* progress_;
  QLabel* indicator_;
  QLabel* status_;
  QPushButton* start_;
  QPushButton* cancel_;
  std::vector<FirmwareDeviceEntry> entries_;
  std::optional<BskFile> file_;
  std::string selectedText_;
  bool updating_ = false;
  std::atomic<bool> cancelRequested_{false};
  bool writingPages_ = false;
  int pageCount_ = 0;
  int pagesWritten_ = 0;
  bool asking_ = false;
  FirmwareTimeouts timeouts_;
  QString logFolder_;
  std::optional<bool> mismatchAnswer_;
  bool showResultBox_ = true;
  FirmwareUpdateResult lastResult_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<FirmwareJob> job_;
};

}  // namespace dravion
