// The measurement window driven as the user would, against the simulated meter on an
// in-process pseudo-terminal: entering "Режим измерения" from the menu, the figures of a
// locked and of an unlocked transponder, the report table beside the window, stop and
// resume, a failed start, measuring and saving all transponders from the third of five,
// every way such a run ends early, a run that fills the report table, closing while a
// cycle runs, and the VX-30 on a DVB-S2 transponder. Also: the level before and after the
// first reading, fields passed with Tab, the read-only figures outside the Tab chain, the
// alignment tone through stop and failure, and the arrows of a C-band LNB's RF field.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "support/meter_frame.h"
#include "app/document.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/status_panel.h"
#include "app/main_window.h"
#include "app/mode_window.h"
#include "link/comm_vx40.h"
#include "measure/alignment_tone.h"
#include "measure/meas_mode.h"
#include "measure/meas_record.h"
#include "measure/meas_thread.h"
#include "measure/level_bar.h"
#include "measure/meas_window.h"
#include "measure/report_window.h"
#include "measure/trend_strip.h"
#include "settings/settings.h"
#include "common/bytes.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"

using namespace dravion;

namespace {

// A report table that keeps what the measurement window saves; with a path it stands for
// a .tmf document opened from a file.
class ReportDouble : public QWidget, public TDocumentWindow, public IReportWindow {
 public:
  ReportDouble() { setObjectName("TPMForm"); }
  WindowKind Kind() const override { return WindowKind::kReportTable; }
  int Unit() const override { return 0; }
  void ApplyUnit(int) override {}
  void AttachMeasurement(IMeasurementWindow* w) override { attached = w; }
  IMeasurementWindow* AttachedMeasurement() const override { return attached; }
  void ReloadFromMeter() override {}
  bool AddMeasurement(const TMeasRecord& r) override {
    records.push_back(r);
    return true;
  }
  bool Busy() const override { return false; }
  bool StopRequested() const override { return false; }
  QString FilePath() const override { return path; }
  IMeasurementWindow* attached = nullptr;
  QString path;  // a .tmf document opened from a file when set
  std::vector<TMeasRecord> records;
};

}  // namespace

class TestGuiMeasurement : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  std::vector<QString> messages_;
  std::vector<QString> captions_;  // of the measurement window's boxes, beside their texts

  TTRMeas* Enter() {
    QAction* item = frame_->Action("mnuMeasurement");
    if (!item || !item->isEnabled()) return nullptr;
    item->trigger();
    return qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
  }
  static bool WaitResults(TTRMeas* w, int more) {
    const int target = w->ResultsShown() + more;
    return QTest::qWaitFor([&] { return w->ResultsShown() >= target; }, 15000);
  }
  QString Field(TTRMeas* w, const char* name) { return w->findChild<QLineEdit*>(name)->text(); }
  TPMForm* ReportOf(TTRMeas* w) {
    for (QWidget* d : frame_->Documents())
      if (auto* r = qobject_cast<TPMForm*>(d); r && r->AttachedMeasurement() == w && !r->IsClosing()) return r;
    return nullptr;
  }
  // The figures of a locked measurement, each as the field shows it and as assistive
  // technology reads it (the field's accessible name says what it is, its text the value).
  void VerifyLockedFigures(TTRMeas* w, const QString& codeRate, const QString& network) {
    QVERIFY(w->Status().Locked());
    const QString unit = QString::fromUtf8("дБмкВ");
    auto* level = w->findChild<QLabel*>("LevelLabel");
    QVERIFY2(QRegularExpression("^-?\\d+\\.\\d " + unit + "$").match(level->text()).hasMatch(), qPrintable(level->text()));
    QVERIFY(!level->accessibleName().isEmpty());
    // The bar drops the fraction of the level the label rounds to one decimal, so a level
    // of 63.96 reads "64.0" beside a bar at 63.
    const double shown = level->text().split(' ').first().toDouble();
    const auto onBar = [&](double v) { return std::clamp(int(std::trunc(v)), w->Bar()->Minimum(), w->Bar()->Maximum()); };
    QVERIFY2(w->Bar()->Value() == onBar(shown) || w->Bar()->Value() == onBar(shown - 0.05),
             qPrintable(QString("bar %1 beside %2").arg(w->Bar()->Value()).arg(level->text())));
    QVERIFY2(w->Bar()->accessibleDescription().startsWith(QString::number(w->Bar()->Value())),
             qPrintable(w->Bar()->accessibleDescription()));
    QCOMPARE(w->Lamp()->accessibleDescription(), QString::fromUtf8("захват"));
    QVERIFY(!w->findChild<TrendStrip*>("TrendStrip")->accessibleDescription().isEmpty());
    for (const char* name : {"PreBerEdit", "MerEdit", "CnEdit", "MarginEdit", "FreqErrorEdit", "NetworkEdit",
                             "OrbitEdit", "CodeRateEdit", "RfEdit", "IfEdit", "SymbolRateEdit"}) {
      auto* f = w->findChild<QLineEdit*>(name);
      QVERIFY2(f && !f->text().isEmpty() && f->text() != "-", name);
      QVERIFY2(!f->accessibleName().isEmpty(), name);
    }
    QVERIFY(QRegularExpression("^\\d\\.\\dE-\\d+$").match(Field(w, "PreBerEdit")).hasMatch());
    QCOMPARE(Field(w, "NetworkEdit"), network);
    QCOMPARE(Field(w, "OrbitEdit"), QString("019.20E"));
    QCOMPARE(Field(w, "CodeRateEdit"), codeRate);
  }
  // Records stored in the meter's measurement directory.
  static int StoredRecords(const sim::SimMeter& meter) {
    int n = 0;
    for (int i = 0; i < sim::kMeasSlots; ++i) n += meter.MeasRecord(i).has_value() ? 1 : 0;
    return n;
  }
  // Starts the run that measures and saves all from transponder 1 with a short pacing, as
  // the user does: the field, then the button.
  void StartRunFromTheFirst(TTRMeas* w) {
    w->SetMeasureAllPacing(std::chrono::milliseconds(300));
    w->SetSettleTime(std::chrono::milliseconds(100));
    frame_->findChild<QLineEdit*>("TransponderEdit")->setText("1 ");
    QTest::mouseClick(frame_->findChild<QToolButton*>("MeasureAllButton"), Qt::LeftButton);
  }
  void Close(TTRMeas* w) {
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    QPointer<TTRMeas> guard(w);
    sub->close();
    QTRY_VERIFY(guard.isNull());
  }

 private slots:
  void initTestCase() {
    // The demo meter with a satellite of five transponders on LNB1.
    std::string error;
    auto scenario = sim::LoadScenarioFile(DRAVION_SOURCE_DIR "/data/demo_scenario.json", &error);
    QVERIFY2(scenario, error.c_str());
    auto& tps = scenario->doc["satellites"][0]["transponders"];
    nlohmann::json five = nlohmann::json::array();
    for (int i = 0; i < 5; ++i) five.push_back(tps[static_cast<size_t>(i)]);
    tps = five;
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40, false, 7);
    QVERIFY2(sim::ApplyScenario(*scenario, *meter_, &error), error.c_str());
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    // The alignment tone without a sound card: its state is watched, nothing is played.
    AlignmentTone::DryOutput() = true;
    frame_ = testing::StartFrameOnMeter(*server_, settings_, QSize(1400, 900));
    QVERIFY(frame_);
    TTRMeas::MessageBoxHook() = [this](QWidget*, const QString& caption, const QString& text) {
      captions_.push_back(caption);
      messages_.push_back(text);
    };
    TPMForm::MessageBoxHook() = [this](QWidget*, int, const QString&, const QString& text) { messages_.push_back(text); };
    TPMForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
  }
  void cleanupTestCase() {
    frame_.reset();
    server_->Stop();
  }

  // The menu enters the mode; the first transponder is tuned and measured; a second click
  // while the mode runs changes nothing (no link settings re-applied under the worker).
  void enterFromTheMenuAndMeasure() {
    QVERIFY(frame_->HasCommand("mnuMeasurement"));
    TTRMeas* w = Enter();
    QVERIFY(w);
    QVERIFY(frame_->Action("mnuMeasurement")->isChecked());
    QVERIFY(!frame_->Action("mnuSpectrumAnalyzer")->isEnabled());
    QCOMPARE(w->TransponderCount(0), 5);
    QCOMPARE(w->TransponderIndex(0), 0);
    // Nothing measured yet: a placeholder, not the zero status as a level (108.8 дБмкВ),
    // and the bar with its peak marker at the minimum.
    QCOMPARE(w->ResultsShown(), 0);
    QCOMPARE(w->findChild<QLabel*>("LevelLabel")->text(), QString::fromUtf8("- ---.--дБмкВ"));
    QCOMPARE(w->Bar()->Value(), 40);
    QCOMPARE(w->Bar()->Peak(), 40);
    QVERIFY(WaitResults(w, 3));
    // The peak starts with the first reading and follows the readings, not 108.
    QVERIFY2(w->Bar()->Peak() >= w->Bar()->Value() && w->Bar()->Peak() < 100,
             qPrintable(QString("peak %1, value %2").arg(w->Bar()->Peak()).arg(w->Bar()->Value())));
    QTest::mouseClick(w->findChild<QPushButton*>("ResetButton"), Qt::LeftButton);
    QCOMPARE(w->Bar()->Peak(), w->Bar()->Value());
    QVERIFY(meter_->RequestCount(0x50) >= 1);
    QVERIFY(meter_->RequestCount(0x65) >= 3);
    // Every figure is text; the level label carries value and unit.
    const QString level = w->findChild<QLabel*>("LevelLabel")->text();
    QVERIFY2(level.endsWith(QString::fromUtf8("дБмкВ")), qPrintable(level));
    QVERIFY(!w->findChild<QLineEdit*>("RfEdit")->accessibleName().isEmpty());
    QCOMPARE(frame_->findChild<QLineEdit*>("TransponderEdit")->text(), QString("1 "));
    QCOMPARE(frame_->findChild<QLineEdit*>("SatelliteEdit")->text(), QString("Astra 19.2E"));
    // Transponder 1 (10714 H, QPSK 5/6) is carried by the simulated satellite: it locks.
    QTRY_VERIFY_WITH_TIMEOUT(w->Status().Locked() && !Field(w, "MerEdit").isEmpty(), 10000);
    VerifyLockedFigures(w, "5/6", "ASTRA");
    const int requests = meter_->RequestCount(0x99);
    const int documents = int(frame_->Documents().size());
    QVERIFY(Enter() == w);  // the menu item stays checked, nothing new is created
    QCOMPARE(meter_->RequestCount(0x99), requests);
    QCOMPARE(int(frame_->Documents().size()), documents);
  }

  // The mode opens the report table beside the window: titled "Таблица отчетов", at the
  // left with the rest of the client width and the window's height, attached to it; and
  // "Сохранить" on a locked transponder adds a row to it.
  void reportTableBesideTheWindow() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    QVERIFY(w);
    TPMForm* report = ReportOf(w);
    QVERIFY(report);
    report->WaitLoaded();
    QCOMPARE(report->windowTitle(), QString::fromUtf8("Таблица отчетов"));
    QWidget* reportSub = report->parentWidget();
    QWidget* measSub = w->parentWidget();
    QCOMPARE(reportSub->x(), 0);
    QCOMPARE(reportSub->y(), measSub->y());
    QCOMPARE(reportSub->height(), measSub->height());
    // The client width as it was at placing: a scroll bar the area shows later narrows it.
    const int scrollBar = frame_->MdiArea()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int expected = frame_->MdiArea()->viewport()->width() - measSub->width() - 5;
    QVERIFY2(reportSub->width() >= expected && reportSub->width() <= expected + scrollBar,
             qPrintable(QString("%1 for %2").arg(reportSub->width()).arg(expected)));
    QVERIFY(reportSub->geometry().right() < measSub->geometry().left());

    QTRY_VERIFY_WITH_TIMEOUT(w->Status().Locked(), 10000);
    auto* save = w->findChild<QPushButton*>("SaveButton");
    QTRY_VERIFY(save->isEnabled());
    const size_t before = report->Protocol().records.size();
    const int rows = report->Table()->rowCount();
    save->click();
    QCOMPARE(report->Protocol().records.size(), before + 1);
    QCOMPARE(report->Table()->rowCount(), rows + 1);
    QCOMPARE(int(report->Protocol().records.back().block.rfMHz), 10714);
  }

  // Tuned by hand to an IF where nothing transmits, the demodulator does not lock: no
  // quality figures, "-" for C/N, margin and code rate.
  void unlockedFigures() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    QVERIFY(w);
    auto* ifEdit = w->findChild<QLineEdit*>("IfEdit");
    ifEdit->setText("2140.000");
    QTest::keyClick(ifEdit, Qt::Key_Return);
    QCOMPARE(w->Params().ifMHz, 2140);
    QCOMPARE(w->TransponderIndex(0), -1);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Dirty(), 5000);
    QVERIFY(WaitResults(w, 2));
    QVERIFY(!w->Status().Locked());
    QCOMPARE(Field(w, "MerEdit"), QString());
    QCOMPARE(Field(w, "PreBerEdit"), QString());
    QCOMPARE(Field(w, "CnEdit"), QString("-"));
    QCOMPARE(Field(w, "MarginEdit"), QString("-"));
    QCOMPARE(Field(w, "CodeRateEdit"), QString("-"));
    // Text that is not a number leaves the parameters.
    ifEdit->setText("abc");
    QTest::keyClick(ifEdit, Qt::Key_Return);
    QCOMPARE(w->Params().ifMHz, 2140);
    QCOMPARE(ifEdit->text(), QString("2140.000"));
  }

  // Passing through the RF, IF and symbol-rate fields with Tab, or pressing Enter on a
  // field whose value did not change, keeps the transponder; only a new value tunes by
  // hand. On the way, Tab never stops at a read-only figure, and each figure still tells
  // assistive technology its name and value.
  void fieldsPassedByKeepTheTransponder() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    QVERIFY(w);
    QVERIFY(!w->Paused());
    frame_->activateWindow();
    QTRY_VERIFY(frame_->isActiveWindow());
    auto* transponder = frame_->findChild<QLineEdit*>("TransponderEdit");
    transponder->setText("2 ");
    QTest::keyClick(transponder, Qt::Key_Return);
    QCOMPARE(w->TransponderIndex(0), 1);
    QVERIFY(WaitResults(w, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!Field(w, "MerEdit").isEmpty(), 10000);  // running and locked: figures shown
    const MeasParams tuned = w->Params();

    auto* rf = w->findChild<QLineEdit*>("RfEdit");
    rf->setFocus();
    QTRY_VERIFY(rf->hasFocus());
    QList<QWidget*> visited;
    for (int i = 0; i < 30 && w->isAncestorOf(QApplication::focusWidget()); ++i) {
      visited << QApplication::focusWidget();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char* name : {"RfEdit", "IfEdit", "SymbolRateEdit"})
      QVERIFY2(visited.contains(w->findChild<QLineEdit*>(name)), name);
    for (QWidget* f : visited) {
      auto* edit = qobject_cast<QLineEdit*>(f);
      QVERIFY2(!edit || !edit->isReadOnly(), qPrintable(f->objectName()));
    }
    QCOMPARE(w->TransponderIndex(0), 1);
    QCOMPARE(transponder->text(), QString("2 "));
    QVERIFY(w->Params().ifMHz == tuned.ifMHz && w->Params().ifKHz == tuned.ifKHz);

    // Enter on an unchanged field, and the same value typed anew: still transponder 2.
    for (const char* name : {"RfEdit", "IfEdit", "SymbolRateEdit"}) {
      auto* f = w->findChild<QLineEdit*>(name);
      const QString shown = f->text();
      f->setFocus();
      QTest::keyClick(f, Qt::Key_Return);
      f->selectAll();
      QTest::keyClicks(f, shown);
      QTest::keyClick(f, Qt::Key_Return);
      QVERIFY2(w->TransponderIndex(0) == 1, name);
      QCOMPARE(transponder->text(), QString("2 "));
    }

    // The read-only figures: not focusable by Tab, named by their labels, their text the
    // value a screen reader reads.
    for (const char* name : {"FreqErrorEdit", "CodeRateEdit", "PreBerEdit", "PostBerEdit", "MerEdit", "CnEdit",
                             "MarginEdit", "NetworkEdit", "OrbitEdit"}) {
      auto* f = w->findChild<QLineEdit*>(name);
      QVERIFY2(!(f->focusPolicy() & Qt::TabFocus), name);
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
      QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), name);
      QCOMPARE(a->text(QAccessible::Value), f->text());
    }

    // A new value detaches from the transponder.
    rf->setFocus();
    rf->selectAll();
    QTest::keyClicks(rf, "10800.000");
    QTest::keyClick(rf, Qt::Key_Tab);
    QCOMPARE(w->TransponderIndex(0), -1);
    QCOMPARE(transponder->text(), QString("-"));
  }

  // The alignment tone: its check box stays usable while the window is stopped, and the
  // tone is silent whenever there is no fresh reading (stopped, failed) until the next one.
  void toneFollowsTheReading() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    QVERIFY(w);
    auto* check = w->findChild<QCheckBox*>("ToneCheck");
    AlignmentTone* tone = w->Tone();
    QToolButton* start = frame_->findChild<QToolButton*>("StartButton");
    QToolButton* stop = frame_->findChild<QToolButton*>("StopButton");
    if (!check->isChecked()) QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(tone->IsOn());
    struct Case {
      const char* what;
      std::function<void()> act;
    };
    const Case cases[] = {
        {"stop", [&] { QTest::mouseClick(stop, Qt::LeftButton); }},
        {"a failed measurement",
         [&] {
           sim::FaultRule bad;
           bad.action = sim::FaultAction::Corrupt;
           bad.command = 0x65;
           meter_->AddFault(bad);
         }},
    };
    for (const Case& c : cases) {
      QVERIFY2(QTest::qWaitFor([&] { return tone->IsSounding(); }, 10000), c.what);
      c.act();
      QTRY_VERIFY2_WITH_TIMEOUT(w->Paused(), c.what, 20000);
      QVERIFY2(!tone->IsSounding(), c.what);
      QVERIFY2(w->PausedFlag()->load(), c.what);  // what the channel table's poller reads
      QTest::qWait(600);  // paused cycles go on: still silent
      QVERIFY2(!tone->IsSounding(), c.what);
      // The user can switch it off and on again meanwhile.
      QVERIFY2(check->isEnabled(), c.what);
      QTest::mouseClick(check, Qt::LeftButton);
      QVERIFY2(!tone->IsOn() && !check->isChecked(), c.what);
      QTest::mouseClick(check, Qt::LeftButton);
      QVERIFY2(tone->IsOn() && !tone->IsSounding(), c.what);
      meter_->ClearFaults();
      QTest::mouseClick(start, Qt::LeftButton);
      QVERIFY2(!w->Paused() && !w->PausedFlag()->load(), c.what);
    }
    QVERIFY(QTest::qWaitFor([&] { return tone->IsSounding(); }, 10000));
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!tone->IsSounding());
  }

  // Stop pauses (no more 0x65), resume measures again; the buttons follow.
  void stopAndResume() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    auto* start = frame_->findChild<QToolButton*>("StartButton");
    auto* stop = frame_->findChild<QToolButton*>("StopButton");
    QVERIFY(stop->isEnabled());
    stop->click();
    QVERIFY(w->Paused());
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QTest::qWait(700);  // one paused cycle at most may still be on the wire
    const int requests = meter_->RequestCount(0x65);
    QTest::qWait(1200);
    QCOMPARE(meter_->RequestCount(0x65), requests);
    start->click();
    QVERIFY(!w->Paused());
    QVERIFY(stop->isEnabled());
    QVERIFY(WaitResults(w, 2));
  }

  // From transponder 3 of 5 the run saves 3, 4 and 5 in that order, then enables the window.
  void measureAndSaveAllFromTheThird() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    TPMForm* report = ReportOf(w);
    QVERIFY(report);
    report->WaitLoaded();
    const size_t before = report->Protocol().records.size();
    w->SetMeasureAllPacing(std::chrono::milliseconds(300));
    w->SetSettleTime(std::chrono::milliseconds(100));
    frame_->findChild<QLineEdit*>("TransponderEdit")->setText("3 ");
    frame_->findChild<QToolButton*>("MeasureAllButton")->click();
    QCOMPARE(w->TransponderIndex(0), 2);
    QVERIFY(w->AutoSave());
    // The run tunes by itself (no edits), and the window can still be closed.
    QVERIFY(!w->findChild<QGroupBox*>("ParamsGroup")->isEnabled());
    QVERIFY(w->findChild<QPushButton*>("CloseButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w->AutoSave(), 20000);
    QVERIFY(w->findChild<QGroupBox*>("ParamsGroup")->isEnabled());
    const auto& records = report->Protocol().records;
    QCOMPARE(records.size(), before + 3);
    const int freqs[] = {10744, 10758, 10773};
    for (size_t i = 0; i < 3; ++i) QCOMPARE(int(records[before + i].block.rfMHz), freqs[i]);
    QVERIFY(!frame_->Panels().StatusBar()->Progress()->isVisible());

    // Saved as a file of its own, the table leaves the window: "Сохранить" no longer adds
    // to that document.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("run.tmf");
    TPMForm::SaveFileChooser() = [path](QWidget*, const QString&, const QString&, const QString&) { return path; };
    QVERIFY(report->SaveAs());
    TPMForm::SaveFileChooser() = nullptr;
    QVERIFY(report->AttachedMeasurement() == nullptr);
    const size_t saved = report->Protocol().records.size();
    QTRY_VERIFY_WITH_TIMEOUT(w->Status().Locked(), 10000);
    w->SaveMeasurement();
    QCOMPARE(report->Protocol().records.size(), saved);
    QTRY_VERIFY(!w->findChild<QPushButton*>("SaveButton")->isEnabled());
  }

  // Every way a run ends early ends it at once: after stop (the window pauses), the run's
  // button pressed again, a failed measurement or "Закрыть", no further record reaches
  // the meter, however long one waits. "Закрыть" stays usable throughout the run.
  void runEndsAtOnce() {
    QToolButton* stop = frame_->findChild<QToolButton*>("StopButton");
    QToolButton* measureAll = frame_->findChild<QToolButton*>("MeasureAllButton");
    struct Case {
      const char* what;
      std::function<void(TTRMeas*)> act;
      bool closes;
      bool saysStopped;  // the status line says the run stopped
    };
    const Case cases[] = {
        {"stop", [&](TTRMeas*) { QTest::mouseClick(stop, Qt::LeftButton); }, false, true},
        {"the run's button again", [&](TTRMeas*) { QTest::mouseClick(measureAll, Qt::LeftButton); }, false, true},
        {"a failed measurement",
         [&](TTRMeas*) {
           sim::FaultRule bad;
           bad.action = sim::FaultAction::Corrupt;
           bad.command = 0x65;
           meter_->AddFault(bad);
         },
         false, false},
        {"Закрыть",
         [&](TTRMeas* w) { QTest::mouseClick(w->findChild<QPushButton*>("CloseButton"), Qt::LeftButton); }, true,
         false},
    };
    for (const Case& c : cases) {
      TTRMeas* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
      // A window whose table went off as a file of its own is closed: the mode starts anew
      // with the meter's table.
      if (w && !ReportOf(w)) {
        Close(w);
        w = nullptr;
      }
      if (!w) w = Enter();
      QVERIFY2(w, c.what);
      TPMForm* report = ReportOf(w);
      QVERIFY2(report, c.what);
      report->WaitLoaded();
      frame_->Panels().StatusBar()->SetHintText(QString());
      const int before = StoredRecords(*meter_);
      StartRunFromTheFirst(w);  // a stopped window measures again first
      QVERIFY2(w->AutoSave(), c.what);
      QVERIFY2(!w->Paused(), c.what);
      QVERIFY2(QTest::qWaitFor([&] { return StoredRecords(*meter_) >= before + 1; }, 10000), c.what);
      QVERIFY2(w->findChild<QPushButton*>("CloseButton")->isEnabled(), c.what);
      QPointer<TTRMeas> guard(w);
      c.act(w);
      if (c.closes) {
        QTRY_VERIFY2(guard.isNull(), c.what);
      } else {
        QTRY_VERIFY2_WITH_TIMEOUT(!w->AutoSave(), c.what, 20000);
        QVERIFY2(w->findChild<QPushButton*>("CloseButton")->isEnabled(), c.what);
      }
      const int after = StoredRecords(*meter_);
      QTest::qWait(1500);  // several paced cycles
      QVERIFY2(StoredRecords(*meter_) == after, c.what);
      QVERIFY2(after <= before + 2, qPrintable(QString("%1: %2 records").arg(c.what).arg(after - before)));
      QVERIFY2(!frame_->Panels().StatusBar()->Progress()->isVisible(), c.what);
      QVERIFY2(QApplication::overrideCursor() == nullptr, c.what);
      if (c.saysStopped) QCOMPARE(frame_->Panels().StatusBar()->HintLabel()->text(), Tr(542));
      meter_->ClearFaults();
    }
  }

  // Closing while the worker measures ends the worker and resets the mode's menu items.
  void closeDuringACycle() {
    auto* w = qobject_cast<TTRMeas*>(frame_->FirstDocument({WindowKind::kMeasurement}, true));
    if (!w) w = Enter();
    QVERIFY(w);
    QVERIFY(QTest::qWaitFor([&] { return w->Thread()->Cycles() > 0; }, 5000));
    QPointer<AlignmentTone> tone(w->Tone());
    if (!tone->IsOn()) QTest::mouseClick(w->findChild<QCheckBox*>("ToneCheck"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return tone->IsSounding(); }, 10000));
    Close(w);
    QVERIFY(tone.isNull());  // nothing left to sound
    QVERIFY(!frame_->Action("mnuMeasurement")->isChecked());
    QVERIFY(frame_->Action("mnuSpectrumAnalyzer")->isEnabled());
  }

  // A C-band LNB (LO 5150 MHz, RF = LO - IF): each field's arrows step that field in their
  // own direction, by the place of the digit at the caret in that field.
  void cBandArrowsStepTheirOwnField() {
    meter_->SetPresets(1, 3, 1);  // "C-band 5150", Intelsat 20 on LNB1
    TTRMeas* w = Enter();
    QVERIFY(w);
    TPMForm* report = ReportOf(w);
    QVERIFY(report);
    report->WaitLoaded();  // closing while the table still loads from the meter is another matter
    frame_->activateWindow();
    QTRY_VERIFY(frame_->isActiveWindow());
    auto* rf = w->findChild<QLineEdit*>("RfEdit");
    auto* ifField = w->findChild<QLineEdit*>("IfEdit");
    QTRY_VERIFY(rf->isEnabled());
    QCOMPARE(rf->text(), QString("3845.000"));  // transponder 1
    QCOMPARE(ifField->text(), QString("1305.000"));
    struct Case {
      const char* field;
      int caret;
      bool up;
      const char* rf;
      const char* ifText;
    };
    const Case cases[] = {
        {"RfEdit", 1, true, "3945.000", "1205.000"},   // the hundreds of MHz of the RF
        {"RfEdit", 5, false, "3944.900", "1205.100"},  // 100 kHz down
        {"IfEdit", 2, true, "3934.900", "1215.100"},   // the tens of MHz of the IF
        {"IfEdit", 3, false, "3935.900", "1214.100"},
        {"RfEdit", 3, true, "3936.900", "1213.100"},
    };
    for (const Case& c : cases) {
      auto* f = w->findChild<QLineEdit*>(c.field);
      auto* arrows = w->findChild<TUpDown*>(f == rf ? "RfUpDown" : "IfUpDown");
      QTest::mouseClick(f, Qt::LeftButton);  // into the field: its window becomes the active one
      QTRY_VERIFY(f->hasFocus());
      f->setCursorPosition(c.caret);
      QTest::mouseClick(c.up ? arrows->UpButton() : arrows->DownButton(), Qt::LeftButton);
      QCOMPARE(rf->text(), QString(c.rf));
      QCOMPARE(ifField->text(), QString(c.ifText));
      QCOMPARE(f->cursorPosition(), c.caret);
    }
    Close(w);
    meter_->SetPresets(0, 0, 1);
  }

  // A meter that does not answer: the start fails with "Прибор не обнаружен." and the
  // window is closed; the start button is usable again.
  void failedStart() {
    sim::FaultRule drop;
    drop.action = sim::FaultAction::Drop;
    drop.command = 0x60;
    meter_->AddFault(drop);
    messages_.clear();
    QVERIFY(Enter() == nullptr);
    meter_->ClearFaults();
    QVERIFY(frame_->FirstDocument({WindowKind::kMeasurement}, true) == nullptr);
    QVERIFY(!frame_->Action("mnuMeasurement")->isChecked());
    QVERIFY(frame_->Action("mnuSpectrumAnalyzer")->isEnabled());
    QCOMPARE(messages_.size(), size_t(1));
    QCOMPARE(messages_[0], QString::fromUtf8("Прибор не обнаружен."));
    QVERIFY(frame_->findChild<QToolButton*>("StartButton")->isEnabled());
  }

  // The meter's report table opened before the mode is handed to the window and takes
  // its saves (no second table is made); a .tmf document opened from a file is left alone.
  void earlierReportTableIsHandedOver() {
    auto* meterTable = new ReportDouble;
    auto* document = new ReportDouble;
    document->path = "/tmp/protocol.tmf";
    frame_->AddDocument(document)->show();
    frame_->AddDocument(meterTable)->show();
    TTRMeas* w = Enter();
    QVERIFY(w);
    QCOMPARE(meterTable->attached, static_cast<IMeasurementWindow*>(w));
    QVERIFY(document->attached == nullptr);
    QVERIFY(ReportOf(w) == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(w->Status().Locked(), 10000);
    auto* save = w->findChild<QPushButton*>("SaveButton");
    QTRY_VERIFY(save->isEnabled());
    save->click();
    QCOMPARE(meterTable->records.size(), size_t(1));
    QVERIFY(document->records.empty());
    QPointer<ReportDouble> table(meterTable);
    QPointer<ReportDouble> file(document);
    Close(w);
    // The window closed its table; the document stays open.
    QTRY_VERIFY(table.isNull());
    QVERIFY(frame_->Documents().contains(document));
    document->parentWidget()->close();
    QTRY_VERIFY(file.isNull());
  }

  // The VX-30: the attenuator is fixed at "  0 дБ" and the code-rate list hidden; its
  // demodulator locks on a DVB-S2 transponder and every figure is shown.
  void vx30OnDvbS2() {
    std::string error;
    auto scenario = sim::LoadScenarioFile(DRAVION_SOURCE_DIR "/data/demo_scenario.json", &error);
    QVERIFY2(scenario, error.c_str());
    auto meter = std::make_shared<sim::SimMeter>(kVariantVX30, false, 7);
    QVERIFY2(sim::ApplyScenario(*scenario, *meter, &error), error.c_str());
    sim::PtyServer server(meter);
    QVERIFY(server.Start());
    settings_.WriteSettingString("SerialPortName", server.SlavePath());
    auto* attenuator = frame_->findChild<QComboBox*>("AttBox");
    attenuator->setCurrentIndex(3);  // "-40 дБ" left from before
    TTRMeas* w = Enter();
    QVERIFY(w);
    QCOMPARE(attenuator->currentText(), QString::fromUtf8("  0 дБ"));
    QVERIFY(!attenuator->isEnabled());
    QCOMPARE(int(w->Params().attenuator), 1);
    QVERIFY(w->findChild<QComboBox*>("CodeRateBox")->isHidden());
    // Transponder 4: 10758 V, 8PSK 2/3.
    auto* field = frame_->findChild<QLineEdit*>("TransponderEdit");
    field->setText("4 ");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(w->TransponderIndex(0), 3);
    QTRY_VERIFY_WITH_TIMEOUT(w->Status().Locked() && Field(w, "CodeRateEdit") == "2/3", 10000);
    VerifyLockedFigures(w, "2/3", "ASTRA");
    QCOMPARE(w->findChild<QComboBox*>("ModulationBox")->currentText(), QString("8PSK(DVB-S2)"));
    QCOMPARE(attenuator->currentIndex(), 1);
    Close(w);
    settings_.WriteSettingString("SerialPortName", server_->SlavePath());
  }

  // A meter that holds 99 records: the run stores one more, then stops and says once that
  // the report table is full; no refusal follows for the transponders left.
  void runStopsWhenTheReportTableIsFull() {
    std::string error;
    auto scenario = sim::LoadScenarioFile(DRAVION_SOURCE_DIR "/data/demo_scenario.json", &error);
    QVERIFY2(scenario, error.c_str());
    auto meter = std::make_shared<sim::SimMeter>(kVariantVX40, false, 7);
    QVERIFY2(sim::ApplyScenario(*scenario, *meter, &error), error.c_str());
    TMeasRecord held;
    SetFixedText(held.name, "held");
    held.day = 1;
    for (int i = 0; i < 99; ++i) {
      const auto b = held.LinkBytes();
      meter->SetMeasRecord(i, Bytes(b.begin(), b.end()));
    }
    QCOMPARE(StoredRecords(*meter), 99);
    sim::PtyServer server(meter);
    QVERIFY(server.Start());
    settings_.WriteSettingString("SerialPortName", server.SlavePath());
    TTRMeas* w = Enter();
    QVERIFY(w);
    TPMForm* report = ReportOf(w);
    QVERIFY(report);
    report->WaitLoaded();
    QCOMPARE(report->Protocol().records.size(), size_t(99));
    messages_.clear();
    captions_.clear();
    StartRunFromTheFirst(w);
    QVERIFY(w->AutoSave());
    QTRY_VERIFY_WITH_TIMEOUT(!w->AutoSave(), 15000);
    QTRY_VERIFY(!messages_.empty());
    QTest::qWait(1200);  // several paced cycles: nothing more is saved or said
    QCOMPARE(StoredRecords(*meter), 100);
    QCOMPARE(report->Protocol().records.size(), size_t(100));
    QCOMPARE(messages_.size(), size_t(1));
    QCOMPARE(messages_[0], Tr(540));
    QCOMPARE(captions_[0], Tr(44));
    QVERIFY(!w->Paused());  // the window goes on measuring
    QVERIFY(!frame_->Panels().StatusBar()->Progress()->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    Close(w);
    settings_.WriteSettingString("SerialPortName", server_->SlavePath());
  }

  // In a frame too low for all of its groups the window keeps to the document area (the
  // mode's panels taken into account): its groups scroll, its buttons stay in sight, and
  // the report table beside it is as high.
  void lowFrameKeepsTheButtonsInSight() {
    const QSize before = frame_->size();
    frame_->resize(1100, 600);
    TTRMeas* w = Enter();
    QVERIFY(w);
    QWidget* measSub = w->parentWidget();
    QWidget* area = frame_->MdiArea()->viewport();
    QTRY_VERIFY2(measSub->y() == 0 && measSub->geometry().bottom() < area->height(),
                 qPrintable(QString("%1 in %2").arg(measSub->geometry().bottom()).arg(area->height())));
    // Docked at the right edge; the frame's placer may keep a scroll bar's width free
    // while the report table beside it still sticks out.
    const int bar = frame_->MdiArea()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QTRY_VERIFY2(measSub->geometry().right() <= area->width() - 6 && measSub->geometry().right() >= area->width() - 6 - bar,
                 qPrintable(QString("right %1 in %2").arg(measSub->geometry().right()).arg(area->width())));
    auto* scroll = w->findChild<QScrollArea*>("MeasScroll");
    QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
    for (const char* name : {"SaveButton", "ConstellationButton", "DvbInfoButton", "CloseButton"}) {
      auto* b = w->findChild<QPushButton*>(name);
      const QRect inArea(b->mapTo(area, QPoint(0, 0)), b->size());
      QVERIFY2(area->rect().contains(inArea), name);
    }
    TPMForm* report = ReportOf(w);
    QVERIFY(report);
    QTRY_COMPARE(report->parentWidget()->height(), measSub->height());
    Close(w);
    frame_->resize(before);
  }
};

QTEST_MAIN(TestGuiMeasurement)
#include "test_gui_measurement.moc"
