// The spectrum analyser window driven as the user would, against the simulated meter on
// an in-process pseudo-terminal: entering the analyser mode fills the live spectrum,
// saving and reloading a .trr, the CSV export, the print layout as PDF, closing with the
// modified question and dropping another analyser's plot.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app/frame_panels.h"
#include "app/spectra_panel.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectrum_plot_widget.h"

using namespace dravion;

class TestGuiAnalyser : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;

  TTRReviewForm* Enter() {
    TTRReviewForm* w = EnterAnalyserMode(*frame_, settings_);
    return w;
  }
  static bool WaitSweeps(TTRReviewForm* w, uint64_t n) {
    return QTest::qWaitFor([&] { return w->Engine().CompletedSweeps() >= n; }, 15000);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    auto meter = sim::MakeDemoMeter(kVariantVX40);
    server_ = std::make_unique<sim::PtyServer>(meter);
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
  }
  void cleanupTestCase() {
    frame_.reset();
    server_->Stop();
  }

  void liveSweepFillsTheSpectrum() {
    TTRReviewForm* w = Enter();
    QVERIFY(w);
    QVERIFY(w->Live());
    QVERIFY(frame_->Action("mnuSpectrumAnalyzer")->isChecked());
    QVERIFY(!frame_->Action("mnuMeasurement")->isEnabled());
    QCOMPARE(w->windowTitle(), QString::fromUtf8("Анализатор спектра"));
    // The window fits the document area as it is once the mode's panels are shown (the
    // control bar grows then), so the frequency labels at its bottom are in view.
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    QVERIFY(sub);
    QApplication::processEvents();
    const QSize room = frame_->MdiArea()->viewport()->size();
    QCOMPARE(sub->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(sub->height(), room.height() - 28);
    QVERIFY(sub->width() <= room.width() - 20);
    QVERIFY(WaitSweeps(w, 2));
    // The spectra panel lists the live spectrum as row 1.
    QTreeWidget* rows = frame_->Panels().SpectraPanel()->SpectraList();
    QCOMPARE(rows->topLevelItemCount(), 1);
    QCOMPARE(rows->topLevelItem(0)->text(1), QString("1"));
    QCOMPARE(rows->topLevelItem(0)->text(2), QString("spc"));
    const SpectrumRecord& r = w->Set().spectra[0].record;
    QCOMPARE(int(r.spanMHz), 500);
    QVERIFY(r.pointCount > 0);
    int filled = 0;
    {
      std::lock_guard lock(w->View()->PlotLock());
      for (int i = 0; i < r.pointCount; ++i) filled += w->Set().spectra[0].samples[i] > 0;
      for (int i = 0; i < r.pointCount; ++i) QVERIFY(w->View()->MaxHold()[i] >= w->Set().spectra[0].samples[i]);
    }
    QCOMPARE(filled, int(r.pointCount));
    QCOMPARE(frame_->Panels().State().lnbProfile.Name(), std::string("Universal"));

    // A second menu click while the mode runs does nothing.
    QVERIFY(EnterAnalyserMode(*frame_, settings_) == nullptr);

    // Another polarisation is another signal: the max hold starts afresh (the merge runs
    // on this thread, so nothing refills it before the check).
    auto* pol = frame_->findChild<QComboBox*>("PolBox");
    QVERIFY(pol);
    pol->setCurrentIndex(pol->currentIndex() == 1 ? 0 : 1);
    w->ApplyFrontEndChange();
    {
      std::lock_guard lock(w->View()->PlotLock());
      int held = 0;
      for (int i = 0; i < r.pointCount; ++i) held += w->View()->MaxHold()[i] != 0;
      QCOMPARE(held, 0);
    }
    QVERIFY(WaitSweeps(w, w->Engine().CompletedSweeps() + 1));

    // Centre step up from the panel: the sweep restarts at the new centre.
    const int centre = r.centreMHz;
    w->SetIfCentre(centre + 10, 0);
    QCOMPARE(int(w->Set().spectra[0].record.centreMHz), centre + 10);
    QVERIFY(WaitSweeps(w, w->Engine().CompletedSweeps() + 1));

    // Save: the first save asks for a name, proposing "Спектр.trr" in LastDir.
    QString proposed;
    const QString path = dir_.filePath("live.trr");
    TTRReviewForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString& p) {
      proposed = p;
      return path;
    };
    QVERIFY(w->Save());
    QCOMPARE(proposed, dir_.path() + QString::fromUtf8("/Спектр.trr"));
    QCOMPARE(w->windowTitle(), path);
    QVERIFY(!w->Modified());
    // The chosen file's folder is remembered with its trailing separator.
    QCOMPARE(QString::fromStdString(settings_.ReadSettingString("LastDir")), dir_.path() + "/");
    proposed.clear();
    QVERIFY(w->Save());          // now without asking
    QVERIFY(proposed.isEmpty());

    SpectrumSet back;
    QVERIFY(LoadTrr(path.toStdString(), back).ok);
    QCOMPARE(back.spectra.size(), size_t(1));
    QCOMPARE(back.spectra[0].record.pointCount, r.pointCount);
    QVERIFY(back.spectra[0].record.Year() >= 2024);  // stamped with the full year

    // CSV through the window: a header line, one spectrum line, an empty line, the points.
    const QString csv = dir_.filePath("live.csv");
    QVERIFY(w->ExportTo(csv));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 3 + int(back.spectra[0].record.pointCount) + 1);
    QVERIFY(lines[2] == "\r");
    QVERIFY(lines[3].contains(','));

    // JPEG of the plot as drawn.
    const QString jpg = dir_.filePath("live.jpg");
    QVERIFY(w->ExportTo(jpg));
    QImage picture(jpg);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), w->View()->Image().size());

    // The print layout as PDF.
    const QString pdf = dir_.filePath("live.pdf");
    QVERIFY(w->PrintToPdf(pdf));
    QFile p(pdf);
    QVERIFY(p.open(QIODevice::ReadOnly));
    const QByteArray bytes = p.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    QVERIFY(bytes.contains("/Type /Page"));

    // Closing the live window ends the mode.
    w->parentWidget()->close();
    QTRY_VERIFY(!frame_->Action("mnuSpectrumAnalyzer")->isChecked());
    QVERIFY(frame_->Action("mnuMeasurement")->isEnabled());
    TTRReviewForm::SaveFileChooser() = nullptr;
  }

  void storedWindowCloseAndDrop() {
    // A stored window: reload the file saved above and drop a live plot on it.
    const QString path = dir_.filePath("live.trr");
    auto* stored = new TTRReviewForm(CommVX40(), &settings_);
    QVERIFY(stored->LoadFile(path));
    QMdiSubWindow* sub = frame_->AddDocument(stored);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    QCOMPARE(stored->SpectrumCount(), 1);
    QVERIFY(!stored->Modified());

    SpectrumSet many;
    many.spectra.resize(120);
    for (auto& e : many.spectra) {
      e.record.spanMHz = 100;
      e.record.centreMHz = 1500;
      e.record.pointCount = 10;
      e.samples.assign(10, 400);
    }
    QCOMPARE(stored->AppendSpectraFrom(many), 99);  // at most 100 spectra
    QCOMPARE(stored->SpectrumCount(), 100);
    stored->RemoveSpectrum(5);
    QVERIFY(stored->Modified());
    QVERIFY(stored->windowTitle().endsWith(" *"));

    // Cancel keeps it open; "Yes" with a save that fails keeps it open too.
    int answer = QMessageBox::Cancel;
    int asked = 0;
    TTRReviewForm::CloseQuestionBox() = [&](QWidget*, const QString&, const QString& text) {
      ++asked;
      [&] { QVERIFY(text.contains(QString::fromUtf8("был изменен!"))); }();
      return answer;
    };
    QVERIFY(!sub->close());
    answer = QMessageBox::Yes;
    TTRReviewForm::SaveFileChooser() = [](QWidget*, const QString&, const QString&, const QString&) {
      return QString();  // the user cancels the save dialog
    };
    QFile::remove(path);  // the window's file is gone: Save asks for a name
    QVERIFY(!sub->close());
    QCOMPARE(asked, 2);
    QVERIFY(stored->Modified());
    // A stored window leaves the mode items alone.
    frame_->Action("mnuMeasurement")->setEnabled(false);
    answer = QMessageBox::No;
    QVERIFY(sub->close());
    QVERIFY(!frame_->Action("mnuMeasurement")->isEnabled());
    frame_->Action("mnuMeasurement")->setEnabled(true);
    TTRReviewForm::CloseQuestionBox() = nullptr;
    TTRReviewForm::SaveFileChooser() = nullptr;
  }
};

QTEST_MAIN(TestGuiAnalyser)
#include "test_gui_analyser.moc"
