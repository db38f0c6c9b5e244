// The spectra table window driven from the frame's menu against the simulated meter on an
// in-process pseudo-terminal: the rows read, opening a row into an analyser window, a row
// dropped onto an analyser window, deleting (asked about first, by "Удалить" or Del; the
// last row, a refused delete, down to an empty meter).
#include <QAction>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

#include "support/meter_frame.h"
#include "app/erase_question.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectra_table_window.h"

using namespace dravion;

namespace {
sim::SimSpectrumHeader Header(const std::string& name, int centre, int khz, int lo, int flags) {
  sim::SimSpectrumHeader h;
  h.name = name;
  h.spanMHz = 200;
  h.centreMHz = centre;
  h.centreKHz = khz;
  h.loMHz = lo;
  h.flags = flags;
  h.timeWord = (14 << 11) | (30 << 5) | 9;  // day 14, 09:30
  h.dateWord = (9 << 4) | 6;                // June of year field 9
  return h;
}
}  // namespace

class TestGuiSpectraTable : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  std::vector<uint16_t> samples_;
  bool eraseAnswer_ = true;
  QStringList eraseQuestions_;

  void StoreSpectra() {
    meter_->SetSpectrum(0, sim::EncodeSpectrum(Header("first", 1200, 0, 0, 0), samples_));
    meter_->SetSpectrum(5, sim::EncodeSpectrum(Header("second", 1100, 500, 10600, 1 | (2 << 2)), samples_));
    meter_->SetSpectrum(40, sim::EncodeSpectrum(Header("third", 1100, 500, 5150, 3 | (3 << 2)), samples_));
  }

  TTSPHForm* Open() {
    frame_->Action("mnuSpectraTable")->trigger();

    auto* w = qobject_cast<TTSPHForm*>(frame_->FirstDocument({WindowKind::kSpectraTable}));
    if (w) w->WaitRead();
    return w;
  }
  static void CloseWindow(QWidget* w) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->close();
    QApplication::processEvents();
  }

 private slots:
  void initTestCase() {
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);
    samples_.resize(101);
    for (size_t i = 0; i < samples_.size(); ++i) samples_[i] = static_cast<uint16_t>(300 + 7 * i);
    StoreSpectra();
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    frame_ = testing::StartFrameOnMeter(*server_, settings_, QSize(1200, 800));
    QVERIFY(frame_);
    TTSPHForm::ErrorMessageBox() = [](QWidget*, const QString&, const QString&) {};
    EraseQuestion() = [this](QWidget*, const QString& text) {
      eraseQuestions_ << text;
      return eraseAnswer_;
    };
  }
  void cleanupTestCase() {
    TTSPHForm::ErrorMessageBox() = nullptr;
    EraseQuestion() = nullptr;
    frame_.reset();
    server_->Stop();
  }

  void readsTheStoredSpectraAndShowsTheirRows() {
    meter_->ClearRequestLog();
    TTSPHForm* w = Open();
    QVERIFY(w);
    QVERIFY(w->ReadOk());
    QVERIFY(frame_->Action("mnuSpectraTable")->isChecked());
    // Slots 0, 5 and 40: three rows, and the reading stops after slot 40.
    QCOMPARE(meter_->RequestCount(0x43), 41);
    TSpectraList* list = w->List();
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->columnCount(), 7);
    auto row = [&](int r) {
      QStringList texts;
      for (int c = 0; c < 7; ++c) texts << list->item(r, c)->text();
      return texts;
    };
    QCOMPARE(row(0), QStringList({"1", "first", "1200", "200", QString::fromUtf8("Верт"), "0", "14-06-2009/09:30"}));
    QCOMPARE(row(1), QStringList({"6", "second", "11700", "200", QString::fromUtf8("Гориз"), "20", "14-06-2009/09:30"}));
    // An inverted band: 5150 - 1100.5 = 4049.5 MHz.
    QCOMPARE(row(2), QStringList({"41", "third", "4049", "200", QString::fromUtf8("Пр.вр."), "40", "14-06-2009/09:30"}));
    QCOMPARE(w->SelectedRow(), 0);
    for (int c = 0; c < 7; ++c) QVERIFY(list->columnWidth(c) >= 0);
    QCOMPARE(list->columnWidth(0), 25);
    // A second menu click while the table is open opens no other.
    frame_->Action("mnuSpectraTable")->trigger();
    int tables = 0;
    for (QWidget* d : frame_->Documents()) tables += TMainWindow::KindOf(d) == WindowKind::kSpectraTable;
    QCOMPARE(tables, 1);
    CloseWindow(w);
    QVERIFY(!frame_->Action("mnuSpectraTable")->isChecked());
  }

  void opensARowAndDropsAnotherOntoTheAnalyser() {
    TTSPHForm* w = Open();
    QVERIFY(w);
    w->SelectRow(2);
    TTRReviewForm* a = w->OpenSelected();
    QVERIFY(a);
    QCOMPARE(a->SpectrumCount(), 1);
    QCOMPARE(QString::fromStdString(a->Set().spectra[0].record.Name()), QString("third"));
    QCOMPARE(a->Set().spectra[0].samples, samples_);
    QVERIFY(a->SpectrumNumber() > 0);
    // Dragging row 1 onto the analyser appends that stored spectrum.
    w->SelectRow(1);
    std::unique_ptr<QMimeData> mime(w->DragData());
    QVERIFY(mime);
    QVERIFY(mime->hasFormat(TTRReviewForm::kStoredSpectrumMimeType));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(a, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(a, &drop);
    QCOMPARE(a->SpectrumCount(), 2);
    QCOMPARE(QString::fromStdString(a->Set().spectra[1].record.Name()), QString("second"));
    a->SetModified(false);
    CloseWindow(a);
    CloseWindow(w);
  }

  // "Удалить" and Del on a clicked row ask first, naming the spectrum; "No" leaves it in
  // the meter and the table, "Yes" erases it from the meter.
  void deleteAsksFirstByButtonAndDel() {
    struct Case {
      bool byKey;
      bool answer;
    };
    const Case cases[] = {{false, false}, {true, false}, {true, true}, {false, true}};
    StoreSpectra();
    TTSPHForm* w = Open();
    QVERIFY(w);
    // The keys go to the frame (not to the floating spectra panel an analyser showed).
    frame_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(frame_.get()));
    TSpectraList* list = w->List();
    for (const Case& c : cases) {
      eraseQuestions_.clear();
      eraseAnswer_ = c.answer;
      const int rows = list->rowCount();
      const QString name = list->item(rows - 1, 1)->text();
      const int slot = list->item(rows - 1, 0)->text().toInt() - 1;
      const int deletes = meter_->RequestCount(0x40);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(rows - 1, 1)).center());
      QCOMPARE(w->SelectedRow(), rows - 1);
      if (c.byKey) {
        QWidget* f = QApplication::focusWidget();
        QCOMPARE(f, static_cast<QWidget*>(list));
        QTest::keyClick(f, Qt::Key_Delete);
      } else {
        QTest::mouseClick(w->findChild<QPushButton*>("Button2"), Qt::LeftButton);
      }
      QCOMPARE(eraseQuestions_.size(), 1);
      QVERIFY2(eraseQuestions_[0].startsWith(QString::fromUtf8("Удалить из прибора?")), qPrintable(eraseQuestions_[0]));
      QVERIFY2(eraseQuestions_[0].contains(QString::fromUtf8("Спектр %1: %2").arg(slot + 1).arg(name)),
               qPrintable(eraseQuestions_[0]));
      QCOMPARE(bool(meter_->Spectrum(slot)), !c.answer);
      QCOMPARE(meter_->RequestCount(0x40), deletes + (c.answer ? 1 : 0));
      QCOMPARE(list->rowCount(), c.answer ? rows - 1 : rows);
    }
    eraseAnswer_ = true;
    CloseWindow(w);
    StoreSpectra();
  }

  void deletesDownToAnEmptyMeter() {
    TTSPHForm* w = Open();
    QVERIFY(w);
    QCOMPARE(w->List()->rowCount(), 3);
    // A refused deletion changes nothing.
    meter_->AddFault(*sim::ParseFaultRule("status=1,cmd=0x40"));
    w->SelectRow(1);
    QVERIFY(!w->DeleteSelected());
    QCOMPARE(w->List()->rowCount(), 3);
    QVERIFY(meter_->Spectrum(5));
    meter_->ClearFaults();
    // Deleting the last row selects the new last row.
    w->SelectRow(2);
    QVERIFY(w->DeleteSelected());
    QVERIFY(!meter_->Spectrum(40));
    QCOMPARE(w->List()->rowCount(), 2);
    QCOMPARE(w->SelectedRow(), 1);
    QCOMPARE(w->List()->item(1, 1)->text(), QString("second"));
    w->SelectRow(0);
    QVERIFY(w->DeleteSelected());
    QCOMPARE(w->SelectedRow(), 0);
    QVERIFY(w->DeleteSelected());
    QCOMPARE(w->List()->rowCount(), 0);
    QCOMPARE(w->SelectedRow(), -1);
    QVERIFY(!w->findChild<QPushButton*>("Button2")->isEnabled());
    CloseWindow(w);
    // A meter announcing no spectra: no slot is read, an empty list, a successful reading.
    meter_->ClearRequestLog();
    w = Open();
    QVERIFY(w);
    QVERIFY(w->ReadOk());
    QCOMPARE(w->List()->rowCount(), 0);
    QCOMPARE(meter_->RequestCount(0x43), 0);
    CloseWindow(w);
  }
};

QTEST_MAIN(TestGuiSpectraTable)
#include "test_gui_spectra_table.moc"
