// The firmware update dialog against the simulated meter's USB boot loader: a whole update,
// "Cancel" in the page loop, the question before Esc or the close box stop the page loop,
// "No" to the version question, the device list following
// devices that come and go, a window that keeps running through the waits; and the
// frame's firmware button refusing while something works with the meter.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <cstring>
#include <fstream>

#include "app/device_monitor.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "common/bytes.h"
#include "firmware/firmware_form.h"
#include "link/link_batch.h"
#include "localize/messages.h"
#include "panel_doubles.h"
#include "settings/settings.h"
#include "support/bsk_image.h"
#include "sim/sim_meter.h"
#include "sim/sim_usb.h"

using namespace dravion;

namespace {

using test::MakeBsk;


// Answers the message boxes that come up: records caption and text, then presses the
// button `answer` names (the default button when empty). It also notes any other modal
// window (the firmware dialog opened by the frame) and closes it.
class BoxWatcher : public QObject {
 public:
  struct Box {
    QString title;
    QString text;
    bool defaultNo = false;  // "No" is the default button
  };
  explicit BoxWatcher(QMessageBox::StandardButton answer = QMessageBox::NoButton) : answer_(answer) {
    connect(&timer_, &QTimer::timeout, this, &BoxWatcher::Poll);
    timer_.start(5);
  }
  std::vector<Box> boxes;
  QStringList otherModals;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back({box->windowTitle(), box->text(),
                       box->button(QMessageBox::No) && box->defaultButton() == box->button(QMessageBox::No)});
      QAbstractButton* b = answer_ != QMessageBox::NoButton ? box->button(answer_) : nullptr;
      if (b)
        b->click();
      else
        box->done(0);
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      otherModals << dialog->objectName();
      dialog->reject();
    }
  }
  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

FirmwareTimeouts FastTimeouts() {
  FirmwareTimeouts t;
  t.firstPagesWaitMs = 1;
  t.pollSleepMs = 1;
  t.pollLimit = 50;
  // Long enough that the window must go on running meanwhile, far shorter than the meter's.
  t.bootSwitchWaitMs = 300;
  t.findLimitMs = 3000;
  t.openLimitMs = 3000;
  t.stepMs = 5;
  return t;
}

}  // namespace

class TestGuiFirmware : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::SimUsbBus> bus_;
  UsbApi api_{};
  std::unique_ptr<TCommVX40> link_;
  std::unique_ptr<MemorySettingsStore> settings_;
  DeviceEventSource events_;
  std::unique_ptr<QTemporaryDir> dir_;

  QString WriteFile(const Bytes& b, const char* name = "fw.bsk") {
    const QString path = dir_->filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                               static_cast<std::streamsize>(b.size()));
    return path;
  }
  std::unique_ptr<TFirmwareForm> MakeForm() {
    auto form = std::make_unique<TFirmwareForm>(*link_, *settings_, &events_);
    form->Timeouts() = FastTimeouts();
    form->SetLogFolder(dir_->path());
    return form;
  }
  template <class T>
  static T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(name);
  }
  // The question before the page loop is stopped: "page N of 40".
  static bool StopQuestion(const QString& text) {
    QString pattern = QRegularExpression::escape(Tr(Message(541)));
    pattern.replace(QRegularExpression::escape("%1"), "(\\d+)").replace(QRegularExpression::escape("%2"), "40");
    const QRegularExpressionMatch m = QRegularExpression("^" + pattern + "$").match(text);
    return m.hasMatch() && m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= 40;
  }
  // The dialog is back in its idle state.
  static void CheckIdle(TFirmwareForm* form) {
    QVERIFY(!form->Updating());
    QVERIFY(!Child<QPushButton>(form, "SButton1")->isHidden());
    QVERIFY(Child<QPushButton>(form, "SButton1")->isEnabled());
    QVERIFY(Child<QPushButton>(form, "SButton2")->isHidden());
    QVERIFY(Child<QComboBox>(form, "ComboBox1")->isEnabled());
    QVERIFY(Child<QToolButton>(form, "SpeedButton1")->isEnabled());
    QCOMPARE(Child<QProgressBar>(form, "ProgressBar1")->value(), 0);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX30);
    meter_->SetPageWritePolls(1);
    auto info = sim::DefaultDeviceInfo(kVariantVX30, false);
    info[7] = 12;  // hardware 12.1.2, firmware 12.3.1.0
    info[8] = 1;
    info[9] = 2;
    meter_->SetDeviceInfo(info);
    bus_ = std::make_unique<sim::SimUsbBus>();
    api_ = sim::SimUsbBus::Api();
    bus_->AddMeter(meter_, "VX30-000042");
    link_ = std::make_unique<TCommVX40>();
    link_->SetUsbApi(&api_);
    settings_ = std::make_unique<MemorySettingsStore>();
  }
  void cleanup() {
    link_.reset();
    bus_.reset();
    meter_.reset();
    dir_.reset();
  }

  void aWholeUpdateWritesEveryPageWhileTheWindowKeepsRunning() {
    auto form = MakeForm();
    form->SetShowResultBox(false);
    form->show();
    const QString path = WriteFile(MakeBsk(12, {1}, 2, {0xC310}, 10));
    QVERIFY(form->LoadFile(path, true));
    QCOMPARE(Child<QPlainTextEdit>(form.get(), "Memo1")->toPlainText(), QString("12.1.2"));
    QCOMPARE(Child<QPlainTextEdit>(form.get(), "Memo2")->toPlainText(), QString("12.3.1.0"));
    auto* list = Child<QComboBox>(form.get(), "ComboBox1");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QString("VX-30 (VX30-000042)"));

    auto* progress = Child<QProgressBar>(form.get(), "ProgressBar1");
    std::vector<int> values;
    connect(progress, &QProgressBar::valueChanged, form.get(), [&](int v) { values.push_back(v); });
    // The interface thread's own timer goes on firing through the restart wait and the pages.
    int beats = 0;
    QTimer heart;
    connect(&heart, &QTimer::timeout, [&] { ++beats; });
    heart.start(10);
    QSignalSpy finished(form.get(), &TFirmwareForm::UpdateFinished);
    Child<QPushButton>(form.get(), "SButton1")->click();
    QVERIFY(form->Updating());
    QVERIFY(Child<QPushButton>(form.get(), "SButton1")->isHidden());
    QVERIFY(!Child<QPushButton>(form.get(), "SButton2")->isHidden());
    QVERIFY(!list->isEnabled());
    QVERIFY(Child<QLabel>(form.get(), "StatusLabel")->text().contains("VX-30 (VX30-000042)"));
    QVERIFY(finished.wait(15000));
    heart.stop();
    QVERIFY2(beats >= 10, qPrintable(QString::number(beats)));

    const FirmwareUpdateResult& r = form->LastResult();
    QCOMPARE(r.outcome, FirmwareUpdateOutcome::kSuccess);
    QVERIFY(r.bootRequested);
    QCOMPARE(Child<QLabel>(form.get(), "StatusLabel")->text(), QString::fromStdString(r.text));
    const auto pages = meter_->FirmwarePages();
    QCOMPARE(pages.size(), size_t{10});
    const Bytes image = MakeBsk(12, {1}, 2, {0xC310}, 10);
    for (int k = 0; k < 10; ++k)
      QVERIFY(pages.at(k) == Bytes(image.begin() + (k + 1) * kBskPageSize, image.begin() + (k + 2) * kBskPageSize));
    // Progress 1..9 of a maximum of 9, then back to 0; the indicator went blue after page 0
    // and lime again after page 8.
    QCOMPARE(progress->maximum(), 9);
    QCOMPARE(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    QCOMPARE(Child<QLabel>(form.get(), "Shape1")->accessibleDescription(), Tr(Message(182)));
    CheckIdle(form.get());
    // The meter is listed again under its new number and still selected.
    QCOMPARE(list->currentText(), QString("VX-30 (VX30-000042)"));
    QVERIFY(!link_->LinkIsOpen());
    QCOMPARE(bus_->OpenHandles(), 0);
    QVERIFY(QFile::exists(dir_->filePath("log.txt")));
  }

  void cancelInThePageLoopEndsWithTheIncompleteBox() {
    // Slow pages: each is confirmed only after many status polls.
    meter_->SetPageWritePolls(30);
    auto form = MakeForm();
    form->Timeouts().pollSleepMs = 2;
    form->show();
    QVERIFY(form->LoadFile(WriteFile(MakeBsk(12, {1}, 2, {0xC310}, 40)), true));
    auto* progress = Child<QProgressBar>(form.get(), "ProgressBar1");
    connect(progress, &QProgressBar::valueChanged, form.get(), [&](int v) {
      if (v == 2) Child<QPushButton>(form.get(), "SButton2")->click();
    });
    BoxWatcher boxes(QMessageBox::Yes);  // yes to the question whether to stop
    QSignalSpy finished(form.get(), &TFirmwareForm::UpdateFinished);
    form->StartUpdate();
    QVERIFY(finished.wait(20000));
    QCOMPARE(form->LastResult().outcome, FirmwareUpdateOutcome::kIncomplete);
    QCOMPARE(boxes.boxes.size(), size_t{2});
    QVERIFY(StopQuestion(boxes.boxes[0].text));
    QCOMPARE(boxes.boxes[1].title, Tr(kMsgErrorCaption));
    QVERIFY2(boxes.boxes[1].text.startsWith(Tr(Message(161))), qPrintable(boxes.boxes[1].text));
    const size_t written = meter_->FirmwarePages().size();
    QVERIFY2(written >= 2 && written < 40, qPrintable(QString::number(written)));
    CheckIdle(form.get());
    QVERIFY(!link_->LinkIsOpen());
    QCOMPARE(bus_->OpenHandles(), 0);
  }

  // Esc or the close box while pages are being written asks first, "No" the default: No
  // lets every page be written, Yes stops the write and leaves the meter in its boot
  // loader. Before the pages, Esc stops the update without a question.
  void stoppingThePageLoopAsksFirst() {
    struct Case {
      const char* what;
      bool inPageLoop;
      bool closeBox;  // else Esc
      QMessageBox::StandardButton answer;
      bool complete;
    };
    const Case cases[] = {
        {"Esc, No", true, false, QMessageBox::No, true},
        {"Esc, Yes", true, false, QMessageBox::Yes, false},
        {"close box, No", true, true, QMessageBox::No, true},
        {"close box, Yes", true, true, QMessageBox::Yes, false},
        {"Esc before the pages", false, false, QMessageBox::Yes, false},
    };
    for (const Case& c : cases) {
      cleanup();
      init();
      meter_->SetPageWritePolls(30);
      auto form = MakeForm();
      form->Timeouts().pollSleepMs = 2;
      form->SetShowResultBox(false);
      form->show();
      QVERIFY(form->LoadFile(WriteFile(MakeBsk(12, {1}, 2, {0xC310}, 40)), true));
      auto stop = [&] {
        if (c.closeBox) form->close();
        else QTest::keyClick(form.get(), Qt::Key_Escape);
      };
      bool stopped = false;
      connect(Child<QProgressBar>(form.get(), "ProgressBar1"), &QProgressBar::valueChanged, form.get(), [&](int v) {
        if (v == 3 && c.inPageLoop && !stopped) {
          stopped = true;
          QTimer::singleShot(0, form.get(), stop);
        }
      });
      BoxWatcher boxes(c.answer);
      QSignalSpy finished(form.get(), &TFirmwareForm::UpdateFinished);
      QTest::mouseClick(Child<QPushButton>(form.get(), "SButton1"), Qt::LeftButton);
      QVERIFY2(form->Updating(), c.what);
      if (!c.inPageLoop) stop();
      QVERIFY2(finished.wait(20000), c.what);
      QVERIFY2(form->isVisible(), c.what);  // the dialog stays to say how it ended
      if (c.inPageLoop) {
        QVERIFY2(boxes.boxes.size() == 1, c.what);
        QVERIFY2(StopQuestion(boxes.boxes[0].text), qPrintable(boxes.boxes[0].text));
        QVERIFY2(boxes.boxes[0].defaultNo, c.what);
      } else {
        QVERIFY2(boxes.boxes.empty(), c.what);
      }
      const size_t written = meter_->FirmwarePages().size();
      if (c.complete) {
        QVERIFY2(form->LastResult().outcome == FirmwareUpdateOutcome::kSuccess, c.what);
        QVERIFY2(written == 40, c.what);
      } else {
        QVERIFY2(form->LastResult().outcome != FirmwareUpdateOutcome::kSuccess, c.what);
        QVERIFY2(written < 40, qPrintable(QString("%1: %2 pages").arg(c.what).arg(written)));
      }
      if (c.inPageLoop && !c.complete) {
        QVERIFY2(form->LastResult().outcome == FirmwareUpdateOutcome::kIncomplete, c.what);
        QVERIFY2(written >= 3, c.what);
        QVERIFY2(meter_->InBootLoader(), c.what);
      }
      CheckIdle(form.get());
      QVERIFY(!link_->LinkIsOpen());
    }
  }

  void noToTheVersionQuestionEndsWithItsOwnText() {
    auto form = MakeForm();
    form->show();
    // Hardware fits, the firmware 12.3.1.0 is not listed.
    QVERIFY(form->LoadFile(WriteFile(MakeBsk(12, {1}, 2, {0xC200}, 3)), true));
    BoxWatcher boxes(QMessageBox::No);
    QSignalSpy finished(form.get(), &TFirmwareForm::UpdateFinished);
    form->StartUpdate();
    QVERIFY(finished.wait(15000));
    QCOMPARE(boxes.boxes.size(), size_t{2});
    QCOMPARE(boxes.boxes[0].text, Tr(Message(165)));
    QCOMPARE(boxes.boxes[1].text, Tr(Message(167)));
    QVERIFY(boxes.boxes[1].text != boxes.boxes[0].text);
    QCOMPARE(form->LastResult().outcome, FirmwareUpdateOutcome::kFirmwareDeclined);
    QVERIFY(meter_->FirmwarePages().empty());
    CheckIdle(form.get());
    QVERIFY(link_->OperationIdle());
  }

  void aRejectedFileLeavesStartDisabled() {
    auto form = MakeForm();
    form->show();
    Bytes image = MakeBsk(12, {1}, 2, {0xC310}, 2);
    image.back() = static_cast<uint8_t>(image.back() + 1);  // the check byte off by one
    QVERIFY(!form->LoadFile(WriteFile(image), true));
    QVERIFY(!Child<QPushButton>(form.get(), "SButton1")->isEnabled());
    QCOMPARE(Child<QLabel>(form.get(), "StatusLabel")->text(), QString::fromStdString(IncompatibleFileText()));
    QVERIFY(Child<QPlainTextEdit>(form.get(), "Memo1")->toPlainText().isEmpty());
  }

  void aDeviceEventRefreshesTheList() {
    auto form = MakeForm();
    form->show();
    auto* list = Child<QComboBox>(form.get(), "ComboBox1");
    QCOMPARE(list->count(), 1);
    bus_->AddMeter(std::make_shared<sim::SimMeter>(kVariantVX30), "VX30-000043");
    QCOMPARE(list->count(), 1);  // nothing happened yet
    DeviceEvent e;
    e.action = DeviceEvent::Action::kAdd;
    e.subsystem = "usb";
    events_.Deliver(e);
    QCOMPARE(list->count(), 2);
    QVERIFY(list->findText("VX-30 (VX30-000043)") >= 0);
    QCOMPARE(list->currentText(), QString("VX-30 (VX30-000042)"));  // the choice is kept
    // A terminal coming and going does not concern the USB list.
    e.subsystem = "tty";
    bus_->AddMeter(std::make_shared<sim::SimMeter>(kVariantVX30), "VX30-000044");
    events_.Deliver(e);
    QCOMPARE(list->count(), 2);
  }

  void theFirmwareButtonRefusesWhileSomethingWorksWithTheMeter() {
    CommVX40().SetUsbApi(&api_);
    TMainWindow frame(*settings_);
    RegisterDocumentKinds(frame, *settings_);
    int reapplied = 0;
    ShellLink link = frame.Link();
    link.applyLinkSettings = [&] { ++reapplied; };
    frame.SetLink(link);
    QVERIFY(frame.HasCommand("tbFirmware"));

    struct Case {
      const char* what;
      std::function<QWidget*()> window;  // null: no window
      bool markBusy;
      bool refused;
    };
    const Case cases[] = {
        {"measurement window", [] { return new doubles::TTRMeas; }, false, true},
        {"live spectrum analyser", [] { return new doubles::TTRReviewForm(true); }, false, true},
        {"satellite list in device mode", [] { return new doubles::TSatList; }, false, true},
        {"report table", [] { return new doubles::TPMForm; }, false, true},
        {"another operation holds the link", nullptr, true, true},
        {"a saved spectrum", [] { return new doubles::TTRReviewForm(false); }, false, false},
        {"a satellite list of a file",
         [] {
           auto* s = new doubles::TSatList;
           s->device = false;
           return s;
         },
         false, false},
        {"nothing open", nullptr, false, false},
    };
    for (const Case& c : cases) {
      QWidget* window = c.window ? c.window() : nullptr;
      if (window) frame.AddDocument(window)->show();
      std::optional<OperationBusyMark> busy;
      if (c.markBusy) busy.emplace(CommVX40());
      reapplied = 0;
      BoxWatcher boxes;
      frame.Action("tbFirmware")->trigger();
      busy.reset();
      if (c.refused) {
        QVERIFY2(boxes.boxes.size() == 1, c.what);
        QCOMPARE(boxes.boxes[0].title, Tr(Message(155)));
        QCOMPARE(boxes.boxes[0].text, Tr(Message(154)));
        QVERIFY2(boxes.otherModals.isEmpty(), c.what);
        QVERIFY2(reapplied == 0, c.what);
      } else {
        QVERIFY2(boxes.boxes.empty(), c.what);
        QVERIFY2(boxes.otherModals == QStringList{"TFirmwareForm"}, c.what);
        QVERIFY2(reapplied == 1, c.what);  // the user's link settings are put back
      }
      if (window) {
        window->parentWidget()->close();
        delete window->parentWidget();
      }
    }
    CommVX40().SetUsbApi(nullptr);
  }
};

QTEST_MAIN(TestGuiFirmware)
#include "test_gui_firmware.moc"
