// The figures of the analyser as the user meets them, driven through the frame's real
// controls against the simulated meter: a typed RF centre and what is swept, the bar and
// the spectra list following the active window, the units switch, the marker read-out
// against the CSV table, the markers on the printed page and the polarisation list.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "link/comm_vx40.h"
#include "measure/meas_block.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"
#include "spectrum/csv_export.h"
#include "spectrum/spectrum_plot_widget.h"

using namespace dravion;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

QString PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  if (!p.waitForFinished(20000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The RF centre of a spectrum as the fields write it.
QString RfCentreOf(const SpectrumRecord& r) { return QString::fromStdString(RfCentreText(r)); }

}  // namespace

class TestGuiAnalyserFigures : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;
  TTRReviewForm* live_ = nullptr;

  template <typename T>
  T* Find(const char* name) {
    T* w = frame_->findChild<T*>(name);
    [&] { QVERIFY2(w, name); }();
    return w;
  }
  // Chooses an entry of a drop-down list as a user does with the keyboard.
  static void Choose(QComboBox* box, int index) {
    box->setFocus();
    QApplication::processEvents();
    for (int guard = 0; box->currentIndex() != index && guard < 10; ++guard)
      QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
  }
  // Types into a field and presses Enter.
  static void TypeAndEnter(QLineEdit* field, const QString& text) {
    field->setFocus();
    QApplication::processEvents();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }
  // Makes a window the active child as the user does from the "Window" menu (its entry
  // names the window's caption).
  void ClickInto(TTRReviewForm* w) {
    QMenu* menu = frame_->Menu("mnuWindow");
    QVERIFY(menu);
    emit menu->aboutToShow();
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
      if (!entry && a->text().endsWith(" " + w->windowTitle())) entry = a;
    QVERIFY2(entry, qPrintable(w->windowTitle()));
    entry->trigger();
    QApplication::processEvents();
  }
  static bool WaitSweeps(TTRReviewForm* w, uint64_t n) {
    return QTest::qWaitFor([&] { return w->Engine().CompletedSweeps() >= n; }, 15000);
  }
  // A stored spectrum: LO 10600, IF centre 1155 (RF 11505 .. 12005), 100 points over
  // 500 MHz, horizontal, attenuator -20 dB, each sample its own level.
  TTRReviewForm* OpenStored(const QString& name) {
    SpectrumSet set;
    SpectrumEntry e;
    e.record.SetName("stored");
    e.record.loMHz = 10600;
    e.record.centreMHz = 1155;
    e.record.spanMHz = 500;
    e.record.pointCount = 100;
    e.record.SetPolarisation(1);
    e.record.SetAttenuator(2);
    for (int i = 0; i < 100; ++i) e.samples.push_back(static_cast<uint16_t>(300 + 3 * i));
    e.shown = true;
    set.spectra.push_back(e);
    const QString path = dir_.filePath(name);
    if (!SaveTrr(path.toStdString(), set)) return nullptr;
    OpenSpectrumFiles(*frame_, {path}, settings_);
    auto* w = qobject_cast<TTRReviewForm*>(frame_->FindDocumentByPath(WindowKind::kSpectrum, path));
    if (w) {
      if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->resize(900, 520);
      QApplication::processEvents();
    }
    return w;
  }
  void CloseWindow(TTRReviewForm* w) {
    TTRReviewForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
    w->parentWidget()->close();
    QApplication::processEvents();
    TTRReviewForm::CloseQuestionBox() = nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    meter_ = sim::MakeDemoMeter(kVariantVX40);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    settings_.WriteSettingString("SerialPortName", server_->SlavePath());
    settings_.WriteSettingString("LastDir", dir_.path().toStdString());
    CommVX40().SetResponseTimeout(400);
    CommVX40().Timeouts().probeTimeoutMs = 150;
    frame_ = std::make_unique<TMainWindow>(settings_);
    ShellLink link;
    ConnectDeviceLink(link, settings_);
    frame_->SetLink(link);
    frame_->resize(1400, 900);
    frame_->show();
    frame_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
    live_ = EnterAnalyserMode(*frame_, settings_);
    QVERIFY(live_);
    QVERIFY(WaitSweeps(live_, 1));
  }
  // A test that failed half-way leaves no other window behind.
  void cleanup() {
    for (QWidget* w : frame_->Documents())
      if (auto* other = qobject_cast<TTRReviewForm*>(w); other && other != live_) CloseWindow(other);
  }
  void cleanupTestCase() {
    frame_.reset();
    server_->Stop();
  }

  // Typing an RF centre and Enter: the field shows what is swept, and the meter is tuned
  // through the LO that puts the frequency in the IF band.
  void typedCentreIsWhatIsSwept_data() {
    QTest::addColumn<QString>("span");
    QTest::addColumn<int>("from");        // the LO list's entry before typing (9750, 10600)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("band");        // the LO list's entry the meter is tuned to
    QTest::addColumn<QString>("shown");   // what the field then says
    // The demo meter's IF band is 900 .. 2650 MHz.
    QTest::newRow("11000 at span 500: down to the 9750 LO") << "500" << 1 << "11000" << 0 << "11000.000";
    // A 1200 MHz sweep around IF 1250 would leave the band: it moves up to IF 1500.
    QTest::newRow("11000 at span 1200: moved into the band") << "1200" << 1 << "11000" << 0 << "11250.000";
    QTest::newRow("12600 at span 500: up to the 10600 LO") << "500" << 0 << "12600" << 1 << "12600.000";
    QTest::newRow("12100: the LO in use serves") << "500" << 1 << "12100" << 1 << "12100.000";
    // Beyond both LOs' reach: the LO stays, the centre moves to the band's upper end.
    QTest::newRow("out of reach") << "500" << 1 << "14000" << 1 << "13000.000";
  }
  void typedCentreIsWhatIsSwept() {
    QFETCH(QString, span);
    QFETCH(int, from);
    QFETCH(QString, typed);
    QFETCH(int, band);
    QFETCH(QString, shown);
    QCOMPARE(CommVX40().BandLow(), 900);
    QCOMPARE(CommVX40().BandHigh(), 2650);
    ClickInto(live_);
    auto* lo = Find<QComboBox>("LoBox");
    auto* spans = Find<QComboBox>("SpanBox");
    auto* rf = Find<QLineEdit>("CentreEdit");
    QCOMPARE(lo->count(), 2);
    Choose(lo, from);
    QTRY_COMPARE(int(live_->Set().spectra[0].record.loMHz), from == 0 ? 9750 : 10600);
    Choose(spans, spans->findText(span));
    QCOMPARE(int(live_->Set().spectra[0].record.spanMHz), span.toInt());

    TypeAndEnter(rf, typed);
    const SpectrumRecord& r = live_->Set().spectra[0].record;
    // (A sweep holding the link makes the meter take the other LO with its next cycle.)
    QTRY_COMPARE(rf->text(), shown);
    QCOMPARE(RfCentreOf(r), shown);                  // the field says what the window sweeps
    QCOMPARE(lo->currentIndex(), band);
    QCOMPARE(lo->currentText().trimmed().toInt(), int(r.loMHz));
    // The meter's side: tuned through that LO, and the IF swept stays within its band.
    QTRY_COMPARE(MeasParams::FromBytes(meter_->DecoderParams().data()).loSelect, uint8_t(band));
    QVERIFY(IfStart(r) >= CommVX40().BandLow() && IfEnd(r) <= CommVX40().BandHigh());
    QVERIFY(WaitSweeps(live_, live_->Engine().CompletedSweeps() + 1));
    // The spectra list's row says the same.
    QTreeWidget* rows = frame_->Panels().SpectraPanel()->SpectraList();
    QCOMPARE(rows->topLevelItem(0)->text(3), shown);
    QCOMPARE(rows->topLevelItem(0)->text(4), QString::number(r.loMHz));
    QCOMPARE(rows->topLevelItem(0)->text(6), span);
  }

  // The bar and the list show the active window's spectrum, switched by clicking into the
  // windows: LO, polarisation, attenuator, the centre fields and the rows.
  void barFollowsTheActiveWindow() {
    ClickInto(live_);
    auto* lo = Find<QComboBox>("LoBox");
    auto* pol = Find<QComboBox>("PolBox");
    auto* att = Find<QComboBox>("AttBox");
    auto* rf = Find<QLineEdit>("CentreEdit");
    Choose(lo, 0);
    Choose(pol, 0);
    Choose(att, 0);
    QTRY_COMPARE(int(live_->Set().spectra[0].record.loMHz), 9750);
    const QString liveCentre = RfCentreOf(live_->Set().spectra[0].record);

    TTRReviewForm* stored = OpenStored("stored.trr");
    QVERIFY(stored);
    struct Expect {
      TTRReviewForm* window;
      QString lo, pol, att, centre, name;
    };
    const Expect cases[] = {
        {stored, "10600", U("Горизонтальная"), U("-20 дБ"), "11755.000", "stored"},
        {live_, "9750", U("Вертикальная"), U("Авто"), liveCentre, "spc"},
        {stored, "10600", U("Горизонтальная"), U("-20 дБ"), "11755.000", "stored"},
    };
    for (const Expect& e : cases) {
      ClickInto(e.window);
      QCOMPARE(frame_->MdiArea()->activeSubWindow(), e.window->parentWidget());
      QCOMPARE(lo->currentText().trimmed(), e.lo);
      QCOMPARE(pol->currentText(), e.pol);
      QCOMPARE(att->currentText(), e.att);
      QCOMPARE(rf->text(), e.centre);
      QTreeWidget* rows = frame_->Panels().SpectraPanel()->SpectraList();
      QCOMPARE(rows->topLevelItemCount(), 1);
      QCOMPARE(rows->topLevelItem(0)->text(2), e.name);
      QCOMPARE(rows->topLevelItem(0)->text(3), e.centre);
    }
    // The live sweep still runs with its own front end.
    const MeasParams tuned = MeasParams::FromBytes(meter_->DecoderParams().data());
    QCOMPARE(int(tuned.loSelect), 0);
    QCOMPARE(int(tuned.polarisation), 0);
    QCOMPARE(int(tuned.attenuator), 0);
    CloseWindow(stored);
  }

  // "(недоступно)" is a state, not a choice: the list never lets the user pick it.
  void unavailablePolarisationIsNoChoice() {
    ClickInto(live_);
    auto* pol = Find<QComboBox>("PolBox");
    QCOMPARE(pol->count(), 5);
    auto* model = qobject_cast<QStandardItemModel*>(pol->model());
    QVERIFY(model);
    QVERIFY(!(model->item(4)->flags() & Qt::ItemIsEnabled));
    Choose(pol, 3);
    QCOMPARE(pol->currentIndex(), 3);
    QTest::keyClick(pol, Qt::Key_Down);
    QTest::keyClick(pol, Qt::Key_End);
    QCOMPARE(pol->currentIndex(), 3);
    QCOMPARE(MeasParams::FromBytes(meter_->DecoderParams().data()).polarisation, uint8_t(3));
    Choose(pol, 0);
  }

  // A marker on a known point reads the level that the CSV table gives for the frequency
  // it shows; the printed page carries the marker; dBm changes the axis and the read-out
  // at once.
  void markerReadoutUnitsAndPrint() {
    TTRReviewForm* stored = OpenStored("marked.trr");
    QVERIFY(stored);
    ClickInto(stored);
    SpectrumPlotWidget* view = stored->View();
    const QString csvPath = dir_.filePath("marked.csv");

    // Marker 0 typed into "М:" at 11870 MHz, then marker 1 added with the marker button
    // and a click near 11900 MHz (it snaps to a point).
    TypeAndEnter(Find<QLineEdit>("MarkerEdit"), "11870");
    QCOMPARE(view->MarkerCount(), 1);
    QTest::mouseClick(Find<QToolButton>("MarkerButton"), Qt::LeftButton);
    QVERIFY(view->AddMarkerMode());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->XOfFrequency(11901.2), view->height() / 2));
    QCOMPARE(view->MarkerCount(), 2);

    QVERIFY(stored->ExportTo(csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(csv.readAll()).split("\r\n");
    QRegularExpression readout(U("^M(\\d): F=([0-9.]+) МГц  L=([-0-9.]+) дБмкВ$"));
    for (int i = 0; i < 2; ++i) {
      const QRegularExpressionMatch m = readout.match(view->MarkerReadout(i));
      QVERIFY2(m.hasMatch(), qPrintable(view->MarkerReadout(i)));
      // The CSV line of that frequency holds the level the read-out shows.
      const QString line = m.captured(2).replace('.', ',') + ";" + m.captured(3).replace('.', ',') + ";";
      QVERIFY2(lines.contains(line), qPrintable(view->MarkerReadout(i)));
    }
    QVERIFY(view->MarkerReadout(0).startsWith("M0: F=11870.000 "));
    QVERIFY(view->MarkerReadout(0).contains("L=51.9 "));  // point 73: 300 + 3 × 73 tenths

    // The printed page shows the markers as the plot does.
    const QString pdf = dir_.filePath("marked.pdf");
    QVERIFY(stored->PrintToPdf(pdf));
    const QString text = PdfText(pdf);
    QVERIFY2(text.contains("M0: F=11870.000"), qPrintable(text));
    QVERIFY(text.contains("M1: F="));

    // dBm through the Units list: the axis and the read-out follow at once.
    const plot::LevelRange before = view->Levels();
    Choose(Find<QComboBox>("UnitsBox"), 1);
    QCOMPARE(view->LevelUnits(), 1);
    QVERIFY(view->Levels().high < before.high - 100);
    QVERIFY2(view->MarkerReadout(0).endsWith(U("L=-56.9 дБм")), qPrintable(view->MarkerReadout(0)));
    Choose(Find<QComboBox>("UnitsBox"), 0);
    QCOMPARE(view->Levels().high, before.high);
    CloseWindow(stored);
  }
};

QTEST_MAIN(TestGuiAnalyserFigures)
#include "test_gui_analyser_figures.moc"
