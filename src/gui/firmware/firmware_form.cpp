/*
 * Provides the firmware update dialog and the worker that runs the update. The dialog lists the
 * devices found over the link and loads a BSK file, either chosen by the user or remembered in the
 * settings. On Start it hands copies of the file and the chosen device to a FirmwareJob. The
 * worker reports progress, the indicator state and a firmware-mismatch question through hooks
 * posted or invoked on the dialog's dispatcher, reads cancelRequested_ to stop, and ends with
 * Finished on the interface thread. updating_ gates device refreshes, Start, closing and rejecting
 * while a job runs; writingPages_ makes a stop ask for confirmation once pages are being written.
 */
#include "firmware/firmware_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/device_monitor.h"
#include "app/file_filter.h"
#include "app/localize_qt.h"
#include "common/worker_thread.h"
#include "link/link_batch.h"
#include "localize/messages.h"
#include "settings/settings.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

// The update on its own thread: RunFirmwareUpdate with hooks that reach the dialog through
// the dispatcher. Worker code never touches the dialog's widgets itself.
class FirmwareJob : public WorkerThread {
 public:
  FirmwareJob(Dispatcher* dispatcher, TCommVX40& link, BskFile file, FirmwareDeviceEntry device,
              FirmwareUpdateHooks hooks, FirmwareTimeouts timeouts, std::string logFolder,
              std::function<void(const FirmwareUpdateResult&)> done)
      : WorkerThread(dispatcher, "firmware"),
        link_(link),
        file_(std::move(file)),
        device_(std::move(device)),
        hooks_(std::move(hooks)),
        timeouts_(timeouts),
        logFolder_(std::move(logFolder)),
        done_(std::move(done)) {}
  // Destroying the job stops its thread, so resetting job_ in the dialog joins any previous
  // update.
  ~FirmwareJob() override { Stop(); }
  // Lets the mismatch hook run its question on the interface side and read the answer.
  Dispatcher& ToInterface() { return Interface(); }

 protected:
  void Body() override {
    // The file, device, hooks and timeouts are values held by the job, so the dialog's own copies
    // may change while this runs.
    const FirmwareUpdateResult r = RunFirmwareUpdate(link_, file_, device_, hooks_, timeouts_, logFolder_);
    // The result is captured by value, so the done callback receives it intact on the interface
    // thread.
    Interface().Invoke([this, r] { done_(r); });
  }

 private:
  TCommVX40& link_;
  BskFile file_;
  FirmwareDeviceEntry device_;
  FirmwareUpdateHooks hooks_;
  FirmwareTimeouts timeouts_;
  std::string logFolder_;
  std::function<void(const FirmwareUpdateResult&)> done_;
};

namespace {

QLabel* NamedLabel(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

TFirmwareForm::TFirmwareForm(TCommVX40& link, SettingsStore& settings, DeviceEventSource* events, QWidget* parent)
    : QDialog(parent), link_(link), settings_(settings), dispatcher_(std::make_unique<QtDispatcher>(this)) {
  setObjectName("TFirmwareForm");
  setWindowTitle("VX-30 Firmware update");
  // The boot flag's mark is added to the caption here; showEvent strips it and adds it again after
  // the language file is applied.
  if (link_.BootAll()) setWindowTitle(windowTitle() + Tr(Message(181)));
  auto* grid = new QGridLayout(this);
  auto* deviceLabel = NamedLabel("Label1", "Device:", this);
  devices_ = new QComboBox(this);
  devices_->setObjectName("ComboBox1");
  devices_->setAccessibleName(Tr(Message(170)));
  deviceLabel->setBuddy(devices_);
  auto* fileLabel = NamedLabel("Label2", "File:", this);
  path_ = new QLineEdit(this);
  path_->setObjectName("Edit1");
  path_->setReadOnly(true);
  path_->setAccessibleName(Tr(Message(171)));
  fileLabel->setBuddy(path_);
  fileButton_ = new QToolButton(this);
  fileButton_->setObjectName("SpeedButton1");
  fileButton_->setText("...");
  fileButton_->setAccessibleName(Tr(Message(172)));
  auto* hwLabel = NamedLabel("Label3", "Compatible hardware version:", this);
  hardware_ = new QPlainTextEdit(this);
  hardware_->setObjectName("Memo1");
  hardware_->setReadOnly(true);
  hardware_->setAccessibleName(Tr(Message(173)));
  auto* fwLabel = NamedLabel("Label4", "Compatible firmware version:", this);
  firmware_ = new QPlainTextEdit(this);
  firmware_->setObjectName("Memo2");
  firmware_->setReadOnly(true);
  firmware_->setAccessibleName(Tr(Message(174)));
  auto* progressLabel = NamedLabel("Label5", "Update progress:", this);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->setAccessibleName(Tr(Message(175)));
  // A range of 0..1 until the update reports its page count through the progressMaximum hook.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  indicator_ = new QLabel(this);
  indicator_->setObjectName("Shape1");
  indicator_->setFixedSize(16, 16);
  indicator_->setAccessibleName(Tr(Message(176)));
  // The indicator starts in its lime state.
  SetIndicator(true);
  status_ = new QLabel(this);
  status_->setObjectName("StatusLabel");
  status_->setWordWrap(true);
  status_->setAccessibleName(Tr(Message(177)));
  start_ = new QPushButton("Start", this);
  start_->setObjectName("SButton1");
  start_->setAccessibleName(Tr(Message(178)));
  // Start stays disabled until LoadFile accepts a file.
  start_->setEnabled(false);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("SButton2");
  cancel_->setAccessibleName(Tr(Message(179)));
  // Cancel is shown only while an update runs; SetRunning swaps it with Start.
  cancel_->setVisible(false);

  grid->addWidget(deviceLabel, 0, 0);
  grid->addWidget(devices_, 0, 1, 1, 2);
  grid->addWidget(fileLabel, 1, 0);
  grid->addWidget(path_, 1, 1);
  grid->addWidget(fileButton_, 1, 2);
  grid->addWidget(hwLabel, 2, 0, 1, 3);
  grid->addWidget(hardware_, 3, 0, 1, 3);
  grid->addWidget(fwLabel, 4, 0, 1, 3);
  grid->addWidget(firmware_, 5, 0, 1, 3);
  grid->addWidget(progressLabel, 6, 0);
  grid->addWidget(progress_, 6, 1);
  grid->addWidget(indicator_, 6, 2);
  grid->addWidget(status_, 7, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(start_);
  buttons->addWidget(cancel_);
  grid->addLayout(buttons, 8, 0, 1, 3);

  connect(fileButton_, &QToolButton::clicked, this, &TFirmwareForm::ChooseFile);
  connect(start_, &QPushButton::clicked, this, &TFirmwareForm::StartUpdate);
  connect(cancel_, &QPushButton::clicked, this, &TFirmwareForm::CancelUpdate);
  connect(devices_, &QComboBox::activated, this, &TFirmwareForm::OnSelection);
  if (events) {
    // Devices come and go: the list follows, except while the update runs (it rebuilds
    // the list itself afterwards) or another operation holds the link.
    connect(events, &DeviceEventSource::DeviceChanged, this, [this](const DeviceEvent& e) {
      if (e.subsystem == "usb" && !updating_) RefreshDevices();
    });
  }
}

TFirmwareForm::~TFirmwareForm() {
  // Set before stopping, so a worker still running sees cancelled() return true.
  cancelRequested_ = true;
  if (job_) {
    dispatcher_->Cancel();
    job_->Stop();
  }
}

void TFirmwareForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ApplyToForm(this);
  // The form's caption from the language file, with the switch's mark once.
  const QString bootAll = Tr(Message(181));
  QString title = windowTitle();
  // Without the chop, each show would append the mark again. A title ending in the mark loses it,
  // and gets it back only while the link's boot flag is on.
  if (title.endsWith(bootAll)) title.chop(bootAll.size());
  setWindowTitle(link_.BootAll() ? title + bootAll : title);
  RefreshDevices();
  const QString last = QString::fromStdString(settings_.ReadSettingString("LastFirmwareFile"));
  // The remembered file is loaded quietly, and only when no file is loaded and it still exists, so
  // a failed load just shows its message in the status line.
  if (!file_ && !last.isEmpty() && QFileInfo::exists(last)) LoadFile(last, true);
}

bool TFirmwareForm::LoadFile(const QString& path, bool quiet) {
  // The path is shown even when loading fails, and both text fields are cleared before the outcome
  // is known, so a bad file leaves them empty.
  path_->setText(path);
  BskLoadResult r = LoadBsk(path.toStdString());
  hardware_->clear();
  firmware_->clear();
  if (!r.ok) {
    file_.reset();
    // A failed load drops any previously loaded file, so Start cannot use a stale one.
    start_->setEnabled(false);
    if (!quiet)
      QMessageBox::information(this, QString::fromStdString(InformationCaption()), QString::fromStdString(r.message));
    status_->setText(QString::fromStdString(r.message));
    return false;
  }
  for (const std::string& t : r.file.HardwareTexts()) hardware_->appendPlainText(QString::fromStdString(t));
  for (const std::string& t : r.file.FirmwareTexts()) firmware_->appendPlainText(QString::fromStdString(t));
  file_ = std::move(r.file);
  // Enabled only when no update runs; SetRunning enables it once the run ends, since a file is now
  // held.
  start_->setEnabled(!updating_);
  status_->clear();
  return true;
}

void TFirmwareForm::ChooseFile() {
  const QString last = QString::fromStdString(settings_.ReadSettingString("LastFirmwareFile"));
  // The file dialog opens in the last file's folder when that folder still exists, otherwise in
  // the default location.
  const QString folder = last.isEmpty() ? QString() : QFileInfo(last).absolutePath();
  const QString path = QFileDialog::getOpenFileName(this, QString(), QFileInfo::exists(folder) ? folder : QString(),
                                                    FileFilter(Tr(Message(162))).join(";;"));
  if (path.isEmpty()) return;
  // Only a file that loads is remembered for the next show.
  if (LoadFile(path)) settings_.WriteSettingString("LastFirmwareFile", path.toStdString());
}

void TFirmwareForm::RefreshDevices() {
  const QString remembered = devices_->currentText();
  // During an update, the device chosen for it is the reference; otherwise it is the device stored
  // under USB_DEV_SN.
  const std::string reference =
      updating_ ? selectedText_ : settings_.ReadSettingString("USB_DEV_SN");
  if (!updating_) selectedText_ = reference;
  // Never waits for the link: while another operation holds it the list stays as it is.
  std::vector<FirmwareDeviceEntry> found;
  // The lambda returns false while the link is already open, so an open link leaves the list
  // unchanged, as does a link held by another operation.
  if (TryLinkOperation(link_, [&] {
        if (link_.LinkIsOpen()) return false;
        found = ListFirmwareDevices(link_);
        return true;
      }) != LinkTry::kDone)
    return;
  entries_ = std::move(found);
  devices_->clear();
  for (const FirmwareDeviceEntry& e : entries_) devices_->addItem(QString::fromStdString(e.text));
  // Selection order: the entry shown before the refresh, then the reference text, then the first
  // entry; an empty list leaves index -1 and nothing selected.
  int index = devices_->findText(remembered);
  if (index < 0) index = devices_->findText(QString::fromStdString(reference));
  if (index < 0 && !entries_.empty()) index = 0;
  devices_->setCurrentIndex(index);
  // Selecting on the link is skipped during an update; only the combo box follows.
  if (index >= 0 && !updating_) OnSelection(index);
}

void TFirmwareForm::OnSelection(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  SelectFirmwareDevice(link_, entries_[static_cast<size_t>(index)]);
  // Only the first 99 characters are kept: a text of 150 characters is stored as its first 99.
  selectedText_ = entries_[static_cast<size_t>(index)].text.substr(0, 99);
}

void TFirmwareForm::SetIndicator(bool lime) {
  indicator_->setStyleSheet(QString("background:%1;border-radius:8px;").arg(lime ? "#00ff00" : "#0000ff"));
  indicator_->setAccessibleDescription(lime ? Tr(Message(182)) : Tr(Message(183)));
}

void TFirmwareForm::SetRunning(bool running) {
  updating_ = running;
  // Ending a run also ends the page phase, so ConfirmStop stops asking.
  if (!running) writingPages_ = false;
  start_->setVisible(!running);
  cancel_->setVisible(running);
  // Start comes back enabled only when a file is loaded.
  start_->setEnabled(!running && file_.has_value());
  devices_->setEnabled(!running);
  fileButton_->setEnabled(!running);
}

void TFirmwareForm::StartUpdate() {
  // A second click during a run, or a click without a file, does nothing.
  if (updating_ || !file_) return;
  const int index = devices_->currentIndex();
  if (index < 0 || index >= static_cast<int>(entries_.size())) {
    QMessageBox::information(this, windowTitle(), Tr(Message(137)));
    devices_->setFocus();
    return;
  }
  // The entry is copied, so the job keeps it even if entries_ is rebuilt.
  const FirmwareDeviceEntry device = entries_[static_cast<size_t>(index)];
  selectedText_ = device.text;
  // The flags and the last result are reset before the run starts, so a stop requested in a
  // previous run does not cancel this one.
  cancelRequested_ = false;
  lastResult_ = {};
  SetRunning(true);
  status_->setText(Tr(Message(180)).arg(QString::fromStdString(device.text)));

  FirmwareUpdateHooks hooks;
  hooks.cancelled = [this] { return cancelRequested_.load(); };
  // The hooks below run on the worker and hand their values to the interface thread.
  job_.reset();
  dispatcher_->Reset();
  auto* dispatcher = dispatcher_.get();
  // The maximum comes right before the first page: from then on the pages are written.
  hooks.progressMaximum = [this, dispatcher](int m) {
    dispatcher->Post([this, m] {
      progress_->setMaximum(std::max(m, 1));
      // writingPages_ becomes true only if the run is still on. pageCount_ is m + 1 because
      // progress reports k from 0 to m: m = 9 gives 10 pages, and a report of k = 4 means 5 are
      // written.
      writingPages_ = updating_;
      pageCount_ = m + 1;
      pagesWritten_ = 0;
    });
  };
  hooks.progress = [this, dispatcher](int k) {
    dispatcher->Post([this, k] {
      // The max keeps the count from moving back if a report repeats or comes late.
      pagesWritten_ = std::max(pagesWritten_, k + 1);
      progress_->setValue(k);
      progress_->setAccessibleDescription(QString::number(k));
    });
  };
  hooks.indicator = [this, dispatcher](bool lime) { dispatcher->Post([this, lime] { SetIndicator(lime); }); };
  // The question runs through the interface dispatcher, and yes is read after Invoke returns; a
  // preset mismatchAnswer_ answers without showing a box.
  hooks.confirmFirmwareMismatch = [this] {
    bool yes = false;
    job_->ToInterface().Invoke([this, &yes] {
      if (mismatchAnswer_) {
        yes = *mismatchAnswer_;
        return;
      }
      yes = QMessageBox::question(this, Tr(kMsgErrorCaption), Tr(Message(165)), QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes;
    });
    return yes;
  };
  // The job gets its own copy of the file (*file_) and of the device, so a later load in the
  // dialog does not affect it.
  job_ = std::make_unique<FirmwareJob>(dispatcher_.get(), link_, *file_, device, hooks, timeouts_,
                                       logFolder_.toStdString(),
                                       [this](const FirmwareUpdateResult& r) { Finished(r); });
  job_->Start();
}

void TFirmwareForm::CancelUpdate() { RequestStop(); }

bool TFirmwareForm::ConfirmStop() {
  if (!writingPages_) return true;
  if (asking_) return false;  // the question is open already
  asking_ = true;
  // The page under way, counted from 1.
  const int page = std::min(pagesWritten_ + 1, std::max(pageCount_, 1));
  QMessageBox box(QMessageBox::Warning, windowTitle(), Tr(Message(541)).arg(page).arg(pageCount_),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("StopWriteQuestion");
  // No is both the default and the escape answer, so Enter or Escape leaves the update running.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  const bool yes = box.exec() == QMessageBox::Yes;
  asking_ = false;
  // The pages may have ended while the question was open: nothing is left to stop.
  return yes && updating_;
}

void TFirmwareForm::RequestStop() {
  // Ignored outside a run or when a stop is already requested; before page writing begins,
  // ConfirmStop returns true and the stop is requested without asking.
  if (!updating_ || cancelRequested_) return;
  if (ConfirmStop()) cancelRequested_ = true;
}

void TFirmwareForm::Finished(const FirmwareUpdateResult& r) {
  lastResult_ = r;
  // The bar is reset and the run state cleared before any result box, so the dialog is idle while
  // the box is open.
  progress_->setValue(0);
  SetRunning(false);
  status_->setText(QString::fromStdString(r.text));
  if (showResultBox_) {
    const QString caption = QString::fromStdString(r.caption);
    const QString text = QString::fromStdString(r.text);
    // Success, a declined firmware mismatch and a device that is not in its boot loader get an
    // information box; every other outcome gets an error box.
    if (r.outcome == FirmwareUpdateOutcome::kSuccess || r.outcome == FirmwareUpdateOutcome::kFirmwareDeclined ||
        r.outcome == FirmwareUpdateOutcome::kNotBootLoader)
      QMessageBox::information(this, caption, text);
    else
      QMessageBox::critical(this, caption, text);
  }
  // The job has said its last word; it is joined when the next one starts or the dialog
  // goes. The list is rebuilt with the entry the user had chosen.
  QMetaObject::invokeMethod(this, [this] {
    if (job_ && job_->BodyDone()) job_->Stop();
    RefreshDevices();
    emit UpdateFinished();
  }, Qt::QueuedConnection);
}

void TFirmwareForm::closeEvent(QCloseEvent* event) {
  if (updating_) {
    // Closing stops the update as "Cancel" does (asking first while pages are written);
    // the dialog stays open to say how the update ended.
    RequestStop();
    // The close is ignored whether or not the stop was confirmed.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TFirmwareForm::reject() {
  if (updating_) {
    // Escape, or any reject during a run, asks to stop instead of closing.
    RequestStop();
    return;
  }
  QDialog::reject();
}

}  // namespace dravion
