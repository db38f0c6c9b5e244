// Windows a user can reach: at a 1280 x 800 frame, in the built-in language and in
// English, every kind of document window opened through the frame's menus and buttons on
// the demo meter opens inside the visible work area (no scroll bar is needed to find it),
// raised and active; the "Спектры и транспондеры" panel is docked beside the spectrum;
// "Каскадом" keeps the windows' sizes.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "localize/catalogue.h"
#include "measure/channel_table.h"
#include "measure/channel_window.h"
#include "measure/meas_window.h"
#include "measure/report_window.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_list_window.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectra_table_window.h"
#include "spectrum/trr_file.h"
#include "support/meter_frame.h"
#include "support/window_driver.h"

using namespace dravion;
using testing::DocumentFrame;

class TestGuiWindowPlacement : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  std::unique_ptr<MemorySettingsStore> settings_;
  std::unique_ptr<TMainWindow> frame_;
  TranslateOnShow translator_;
  QTemporaryDir dir_;
  QStringList files_;  // one document of each file kind
  QStringList messages_;

  void StartFrame(const QString& language) {
    settings_ = std::make_unique<MemorySettingsStore>();
    settings_->WriteSettingString("LocalInterfaceName", language.toStdString());
    // Russian is built in; English comes from its language file.
    if (language == "ru") Catalogue().Clear();
    else QVERIFY(Catalogue().LoadLanguage(*settings_));
    frame_ = testing::StartFrameOnMeter(*server_, *settings_, QSize(1280, 800));
    QVERIFY(frame_);
    QCOMPARE(frame_->size(), QSize(1280, 800));
  }

  void CloseAll() {
    if (!frame_) return;
    frame_->MdiArea()->closeAllSubWindows();
    QTRY_VERIFY(frame_->MdiArea()->subWindowList().isEmpty());
  }

  // What is wrong with the window's place: "" when its whole frame lies inside the part of
  // the work area the user sees and no scroll bar is needed.
  QString Misplaced(QWidget* document) const {
    QWidget* sub = DocumentFrame(document);
    QMdiArea* area = frame_->MdiArea();
    const QRect visible = area->viewport()->rect();
    QString problem;
    if (!sub->isVisible()) problem += " hidden";
    if (!visible.contains(sub->geometry()))
      problem += QString(" at %1,%2 %3x%4 outside %5x%6")
                     .arg(sub->x()).arg(sub->y()).arg(sub->width()).arg(sub->height())
                     .arg(visible.width()).arg(visible.height());
    if (area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible())
      problem += " with scroll bars shown";
    return problem.isEmpty() ? QString() : document->objectName() + ":" + problem;
  }

  // The window just opened: inside, on top and active (once the frame's layout and the
  // opener's own placement have settled).
  void VerifyOpened(QWidget* document, const QString& label) {
    QVERIFY2(document, qPrintable(label + ": did not open"));
    QTest::qWait(150);
    const QString problem = Misplaced(document);
    QVERIFY2(problem.isEmpty(), qPrintable(label + ": " + problem));
    auto* sub = qobject_cast<QMdiSubWindow*>(DocumentFrame(document));
    QVERIFY2(frame_->MdiArea()->activeSubWindow() == sub, qPrintable(label + ": not the active window"));
    QCOMPARE(frame_->MdiArea()->subWindowList(QMdiArea::StackingOrder).last(), sub);
  }

  QWidget* OpenFromMenu(const char* action, WindowKind kind) {
    QAction* item = frame_->Action(action);
    if (!item || !item->isEnabled()) return nullptr;
    item->trigger();
    return testing::WaitForDocument(*frame_, kind, 20000);
  }

  QWidget* ClickToOpen(QWidget* window, const char* button, WindowKind kind) {
    auto* b = window->findChild<QPushButton*>(button);
    if (!b || !QTest::qWaitFor([b] { return b->isEnabled(); }, 10000)) return nullptr;
    QTest::mouseClick(b, Qt::LeftButton);
    return testing::WaitForDocument(*frame_, kind, 10000);
  }

  void WriteFiles() {
    SpectrumSet set;
    SpectrumEntry e;
    e.record.spanMHz = 500;
    e.record.centreMHz = 1450;
    e.record.pointCount = 101;
    e.samples.assign(101, 400);
    set.spectra.push_back(e);
    UpdateFrequencyRange(set);
    files_ << dir_.filePath("sweep.trr");
    QVERIFY(SaveTrr(files_.last().toStdString(), set));

    files_ << dir_.filePath("dish.tmf");
    QFile protocol(files_.last());
    QVERIFY(protocol.open(QIODevice::WriteOnly));
    protocol.write("TMFQUAREN110");
    protocol.write(QByteArray(549 * 3, '\0'));
    protocol.close();

    files_ << dir_.filePath("services.chl");
    ChannelEntry service;
    SetFixedText(service.name, "Das Erste");
    QVERIFY(SaveChl(files_.last().toStdString(), {service, service}));

    SatDirectory sats;
    SatRecord astra;
    astra.SetName("Astra");
    astra.posDegrees = 19;
    astra.posTenths = 2;
    sats.AddSatellite(astra);
    files_ << dir_.filePath("astra.slf");
    QVERIFY(WriteSatListFile(sats, 0, files_.last().toStdString()));
  }

  // Opens one document of each file kind as File → Open does; their windows.
  QList<QWidget*> OpenFiles() {
    const QList<WindowKind> kinds = {WindowKind::kSpectrum, WindowKind::kReportTable, WindowKind::kChannelTable,
                                     WindowKind::kSatelliteList};
    QList<QWidget*> windows;
    for (int i = 0; i < files_.size(); ++i) {
      frame_->OpenDocuments({files_[i]});
      QWidget* w = frame_->FindDocumentByPath(kinds[i], files_[i]);
      if (!w) {
        for (QWidget* doc : frame_->Documents())
          if (TMainWindow::KindOf(doc) == kinds[i] && !windows.contains(doc)) w = doc;
      }
      windows << w;
    }
    return windows;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qApp->installEventFilter(&translator_);
    std::string error;
    meter_ = sim::MakeDemoMeter(kVariantVX40, &error);
    QVERIFY2(meter_ && error.empty(), error.c_str());
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    WriteFiles();
    TTRMeas::MessageBoxHook() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
    TPMForm::MessageBoxHook() = [this](QWidget*, int, const QString&, const QString& text) { messages_ << text; };
    TPMForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
    TTRReviewForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
    TTRReviewForm::ErrorMessageBox() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
    TDVBInfo::MessageBoxHook() = [this](QWidget*, bool, const QString&, const QString& text) { messages_ << text; };
    TSatList::SetDialogHooks([](const QString&) { return QString(); },
                             [](const QString&, const QString&) { return int(QMessageBox::No); },
                             [this](const QString&, const QString& text) { messages_ << text; });
  }
  void cleanupTestCase() {
    frame_.reset();
    if (server_) server_->Stop();
    qApp->removeEventFilter(&translator_);
    Catalogue().Clear();
  }
  void cleanup() {
    CloseAll();
    frame_.reset();
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
  }

  void everyWindowOpensInsideTheVisibleArea_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("built-in") << "ru";
    QTest::newRow("English") << "en";
  }
  void everyWindowOpensInsideTheVisibleArea() {
    QFETCH(QString, language);
    StartFrame(language);
    QMdiArea* area = frame_->MdiArea();

    // The live analyser, with the spectra panel docked beside it, outside the work area.
    QWidget* analyser = OpenFromMenu("mnuSpectrumAnalyzer", WindowKind::kSpectrum);
    VerifyOpened(analyser, "analyser");
    QDockWidget* panel = frame_->Panels().SpectraPanel();
    QVERIFY(panel->isVisible());
    QVERIFY(!panel->isFloating() && !panel->isWindow());
    QCOMPARE(frame_->dockWidgetArea(panel), Qt::RightDockWidgetArea);
    const QRect areaInFrame(area->mapTo(frame_.get(), QPoint(0, 0)), area->size());
    QVERIFY(!panel->geometry().intersects(areaInFrame));
    QVERIFY(panel->geometry().left() >= areaInFrame.right());
    // Its buttons are whole: the export button ends inside the panel.
    auto* exportButton = panel->findChild<QPushButton*>("ExportButton");
    QVERIFY(exportButton && exportButton->isVisible());
    QVERIFY2(exportButton->mapTo(panel, QPoint(exportButton->width(), 0)).x() <= panel->width(),
             qPrintable(QString("export button ends at %1 in a panel %2 wide")
                            .arg(exportButton->mapTo(panel, QPoint(exportButton->width(), 0)).x())
                            .arg(panel->width())));
    QVERIFY(testing::CloseDocumentWindow(analyser));

    // Measurement mode with its report table, then the constellation and the channel
    // table ("DVB Info") from its buttons.
    auto* meas = qobject_cast<TTRMeas*>(OpenFromMenu("mnuMeasurement", WindowKind::kMeasurement));
    QVERIFY(meas);
    QVERIFY(QTest::qWaitFor([meas] { return meas->ResultsShown() >= 1; }, 15000));
    VerifyOpened(meas, "measurement");
    QWidget* beside = testing::WaitForDocument(*frame_, WindowKind::kReportTable);
    QVERIFY(beside);
    QVERIFY2(Misplaced(beside).isEmpty(), qPrintable(Misplaced(beside)));
    VerifyOpened(ClickToOpen(meas, "ConstellationButton", WindowKind::kSatelliteView), "constellation");
    VerifyOpened(ClickToOpen(meas, "DvbInfoButton", WindowKind::kChannelTable), "channel table");
    for (QWidget* w : frame_->Documents()) QVERIFY2(Misplaced(w).isEmpty(), qPrintable(Misplaced(w)));
    QVERIFY(testing::CloseDocumentWindow(meas));
    CloseAll();

    // The meter's documents from the menus.
    VerifyOpened(OpenFromMenu("mnuReportTable", WindowKind::kReportTable), "report table");
    CloseAll();
    auto* directory = qobject_cast<TSatList*>(OpenFromMenu("mnuSatDirectory", WindowKind::kSatelliteList));
    QVERIFY(directory);
    QVERIFY(QTest::qWaitFor([directory] { return !directory->Reading(); }, 30000));
    VerifyOpened(directory, "satellite directory");
    CloseAll();
    VerifyOpened(OpenFromMenu("mnuSpectraTable", WindowKind::kSpectraTable), "spectra table");
    CloseAll();

    // New satellite lists, one after the other.
    for (int i = 0; i < 3; ++i) {
      frame_->Action("mnuNewSatList")->trigger();
      VerifyOpened(frame_->Documents().value(0), QString("new satellite list %1").arg(i + 1));
      QCOMPARE(TMainWindow::KindOf(frame_->Documents().value(0)), WindowKind::kSatelliteList);
    }
    CloseAll();

    // Documents from files, one of each kind.
    const QList<QWidget*> opened = OpenFiles();
    for (int i = 0; i < opened.size(); ++i) {
      QVERIFY2(opened[i], qPrintable(files_[i] + ": did not open"));
      QVERIFY2(Misplaced(opened[i]).isEmpty(), qPrintable(Misplaced(opened[i])));
    }
    QCOMPARE(area->activeSubWindow(), DocumentFrame(opened.last()));
  }

  // "Каскадом": every window keeps its size (cut only where the offset leaves too little
  // room), each one step below and right of the one beneath it, all inside the area.
  void cascadeKeepsSizes() {
    StartFrame("ru");
    QList<QWidget*> windows = OpenFiles();
    frame_->Action("mnuNewSatList")->trigger();
    windows << frame_->Documents().value(0);
    QTest::qWait(150);
    QMdiArea* area = frame_->MdiArea();
    QList<QMdiSubWindow*> subs;
    QMap<QMdiSubWindow*, QSize> before;
    for (QWidget* w : windows) {
      QVERIFY(w);
      auto* sub = qobject_cast<QMdiSubWindow*>(DocumentFrame(w));
      before.insert(sub, sub->size());
    }
    QMdiSubWindow* active = area->activeSubWindow();
    frame_->Action("mnuCascade")->trigger();
    QTest::qWait(50);
    subs = area->subWindowList(QMdiArea::StackingOrder);
    QCOMPARE(subs.size(), windows.size());
    QCOMPARE(area->activeSubWindow(), active);
    QCOMPARE(subs.last(), active);
    const QSize room = area->viewport()->size();
    int step = -1;
    for (int i = 0; i < subs.size(); ++i) {
      QMdiSubWindow* sub = subs[i];
      const QPoint at = sub->pos();
      QCOMPARE(at.x(), at.y());
      if (i == 1) step = at.x();
      QCOMPARE(at.x(), i * step);
      const QSize expected = before[sub].boundedTo(room - QSize(at.x(), at.y()));
      QCOMPARE(sub->size(), expected);
      QVERIFY2(Misplaced(sub->widget()).isEmpty(), qPrintable(Misplaced(sub->widget())));
    }
    QVERIFY(step >= 15);
    // Sizes worth reading: none was brought down to a title bar with a corner of its table.
    for (QMdiSubWindow* sub : subs) QVERIFY(sub->width() >= 500 && sub->height() >= 250);
  }
};

QTEST_MAIN(TestGuiWindowPlacement)
#include "test_gui_window_placement.moc"
