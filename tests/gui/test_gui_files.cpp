// Files and folders of the frame's documents on the simulated meter, with the program
// started from a menu (working folder "/") and a home of its own: where file dialogs start
// (never in a virtual file system, at first the documents folder), what the saves propose,
// that a failed save or open leaves the last folder as it was, that File → Exit asks every
// question before any window closes, that the tool bar's Save reaches what the menu's Save
// does, and that a spectrum opened from the meter closes without a question.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <algorithm>

#include "app/erase_question.h"
#include "app/frame_panels.h"
#include "app/last_dir.h"
#include "app/main_window.h"
#include "common/files.h"
#include "lnb/lnb_dict_form.h"
#include "measure/channel_window.h"
#include "measure/meas_protocol.h"
#include "measure/meas_window.h"
#include "measure/report_window.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_list_window.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectra_table_window.h"
#include "spectrum/trr_file.h"
#include "support/meter_frame.h"
#include "support/window_driver.h"

using namespace dravion;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// The home of this program: a documents folder named by the user's XDG folders file.
QTemporaryDir& Home() {
  static QTemporaryDir home;
  return home;
}
QString Documents() { return Home().filePath("Dokumente"); }

void SetUpHome() {
  QDir(Home().path()).mkpath("Dokumente");
  QDir(Home().path()).mkpath(".config");
  QFile dirs(Home().filePath(".config/user-dirs.dirs"));
  if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  qputenv("HOME", Home().path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", Home().filePath(".config").toLocal8Bit());
  // Started from a menu: relative names would land in the root folder.
  QDir::setCurrent("/");
}

// Accepts the frame's real Open dialog with `path` chosen, once it is up.
void AcceptOpenDialogWith(const QString& path) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
  });
  poll->start(20);
}

}  // namespace

class TestGuiFiles : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;
  QStringList messages_;
  QStringList questions_;
  // What the save dialogs were given, and the name they answer with ("" cancels).
  QString chooserDir_, chooserProposed_, chooserAnswer_;
  int chooserCalls_ = 0;

  QString LastDir() { return QString::fromStdString(settings_.ReadSettingString("LastDir")); }

  void HookDialogs() {
    auto chooser = [this](QWidget*, const QString& dir, const QString&, const QString& proposed) {
      ++chooserCalls_;
      chooserDir_ = dir;
      chooserProposed_ = proposed;
      return chooserAnswer_;
    };
    TTRReviewForm::SaveFileChooser() = chooser;
    TPMForm::SaveFileChooser() = chooser;
    TDVBInfo::SaveFileChooser() = chooser;
    TTRReviewForm::ErrorMessageBox() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
    TPMForm::MessageBoxHook() = [this](QWidget*, int, const QString&, const QString& text) { messages_ << text; };
    TDVBInfo::MessageBoxHook() = [this](QWidget*, bool, const QString&, const QString& text) { messages_ << text; };
    TTSPHForm::ErrorMessageBox() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
    TTRMeas::MessageBoxHook() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
    EraseQuestion() = [](QWidget*, const QString&) { return true; };
  }

  void AnswerClosingQuestions(int answer) {
    auto question = [this, answer](QWidget* w, const QString&, const QString& text) {
      questions_ << w->objectName() + "|" + text;
      return answer;
    };
    TTRReviewForm::CloseQuestionBox() = question;
    TPMForm::CloseQuestionBox() = question;
  }

  QWidget* ToolButton(const char* action) const {
    auto* tools = frame_->findChild<QToolBar*>("ToolBar1");
    return tools ? tools->widgetForAction(frame_->Action(action)) : nullptr;
  }
  bool ClickToolButton(const char* action) {
    QWidget* button = ToolButton(action);
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }

  // Windows as the user gets them from the meter.
  TTRReviewForm* OpenStoredSpectrum() {
    frame_->Action("mnuSpectraTable")->trigger();
    auto* table = qobject_cast<TTSPHForm*>(testing::WaitForDocument(*frame_, WindowKind::kSpectraTable));
    if (!table) return nullptr;
    table->WaitRead();
    if (table->List()->rowCount() == 0) return nullptr;
    QTest::mouseClick(table->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    return qobject_cast<TTRReviewForm*>(testing::WaitForDocument(*frame_, WindowKind::kSpectrum));
  }
  TPMForm* OpenMeterReport() {
    frame_->Action("mnuReportTable")->trigger();
    auto* report = qobject_cast<TPMForm*>(testing::WaitForDocument(*frame_, WindowKind::kReportTable));
    if (report) report->WaitLoaded();
    return report;
  }
  TTRMeas* EnterMeasurement() {
    frame_->Action("mnuMeasurement")->trigger();
    auto* meas = qobject_cast<TTRMeas*>(testing::WaitForDocument(*frame_, WindowKind::kMeasurement));
    if (!meas || !QTest::qWaitFor([meas] { return meas->ResultsShown() >= 1; }, 15000)) return nullptr;
    return meas;
  }
  TDVBInfo* OpenNewChannelTable(TTRMeas* meas) {
    auto* button = meas->findChild<QPushButton*>("DvbInfoButton");
    if (!button || !QTest::qWaitFor([button] { return button->isEnabled(); }, 10000)) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    return qobject_cast<TDVBInfo*>(testing::WaitForDocument(*frame_, WindowKind::kChannelTable));
  }
  // The document of that kind, made the active window.
  QWidget* OpenActive(const QString& kind) {
    QWidget* w = nullptr;
    if (kind == "analyser") w = OpenStoredSpectrum();
    else if (kind == "report") w = OpenMeterReport();
    else if (kind == "channel") {
      TTRMeas* meas = EnterMeasurement();
      w = meas ? OpenNewChannelTable(meas) : nullptr;
    }
    if (w) frame_->FocusDocument(w);
    return w;
  }

  void CloseAll() {
    AnswerClosingQuestions(QMessageBox::No);
    frame_->MdiArea()->closeAllSubWindows();
    QTRY_VERIFY(frame_->MdiArea()->subWindowList().isEmpty());
  }

  void WriteProtocol(const QString& path, int records) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("TMFQUAREN110");
    f.write(QByteArray(549 * records, '\0'));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    meter_ = sim::MakeDemoMeter(kVariantVX40);
    QVERIFY(meter_);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    frame_ = testing::StartFrameOnMeter(*server_, settings_, QSize(1400, 900));
    QVERIFY(frame_);
    HookDialogs();
  }
  void cleanupTestCase() {
    if (frame_) CloseAll();
    frame_.reset();
    server_->Stop();
  }
  void init() {
    messages_.clear();
    questions_.clear();
    chooserCalls_ = 0;
    chooserDir_.clear();
    chooserProposed_.clear();
    chooserAnswer_.clear();
    settings_.WriteSettingString("LastDir", "");
    if (!frame_->isVisible()) frame_->show();
  }
  void cleanup() { CloseAll(); }

  // The folder every dialog starts in, and the folders a save or open may leave behind.
  void lastDirFolders_data() {
    QTest::addColumn<QString>("stored");      // "LastDir" as found
    QTest::addColumn<QString>("start");       // where the next dialog starts
    QTest::addColumn<QString>("file");        // a file then saved or opened
    QTest::addColumn<bool>("remembered");     // its folder becomes "LastDir"
    const QString docs = Documents() + "/";
    const QString normal = dir_.filePath("normal") + "/";
    QDir().mkpath(normal);
    const QString removed = dir_.filePath("removed") + "/";
    QDir().mkpath(removed);
    QFile::link("/proc", dir_.filePath("procLink"));
    QTest::newRow("/proc") << "/proc/" << docs << "/proc/x.trr" << false;
    QTest::newRow("/sys") << "/sys" << docs << "/sys/kernel/x.trr" << false;
    QTest::newRow("/dev") << "/dev/" << docs << "/dev/shm/x.trr" << false;
    QTest::newRow("a link into /proc") << dir_.filePath("procLink") + "/" << docs
                                       << dir_.filePath("procLink") + "/x.trr" << false;
    QTest::newRow("removed folder") << removed << docs << removed + "x.trr" << false;
    // Relative to the working folder "/": taken as it is, it would start in /tmp.
    QTest::newRow("relative folder") << "tmp/" << docs << normal + "x.trr" << true;
    QTest::newRow("normal folder") << normal << normal << normal + "x.trr" << true;
    QTest::newRow("normal folder without separator") << dir_.filePath("normal") << normal
                                                     << Documents() + "/x.trr" << true;
  }
  void lastDirFolders() {
    QFETCH(QString, stored);
    QFETCH(QString, start);
    QFETCH(QString, file);
    QFETCH(bool, remembered);
    QDir(dir_.filePath("removed")).removeRecursively();
    settings_.WriteSettingString("LastDir", stored.toStdString());
    QCOMPARE(ReadLastDir(&settings_), start);
    // Without a documents folder they start at home.
    if (start == Documents() + "/") {
      QVERIFY(QDir(Home().path()).rename("Dokumente", "Dokumente.away"));
      const QString fallback = ReadLastDir(&settings_);
      QVERIFY(QDir(Home().path()).rename("Dokumente.away", "Dokumente"));
      QCOMPARE(fallback, Home().path() + "/");
    }
    StoreLastDir(&settings_, file);
    QCOMPARE(LastDir(), remembered ? QFileInfo(file).absolutePath() + "/" : stored);
  }

  // A save that fails (in /proc, or in an ordinary folder under a name that a folder
  // holds) is reported and leaves "LastDir" as it was, so the next dialog (the real Open
  // dialog) starts in the documents folder; a save that works remembers its folder.
  void failedSaveLeavesTheLastFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refused");  // "taken.*": a folder of that name in an ordinary folder
    QTest::newRow("spectrum in /proc") << "analyser" << "/proc/test.trr";
    QTest::newRow("spectrum onto a folder") << "analyser" << "taken.trr";
    QTest::newRow("report table in /proc") << "report" << "/proc/test.tmf";
    QTest::newRow("report table onto a folder") << "report" << "taken.tmf";
    QTest::newRow("channel table in /proc") << "channel" << "/proc/test.chl";
    QTest::newRow("channel table onto a folder") << "channel" << "taken.chl";
  }
  void failedSaveLeavesTheLastFolder() {
    QFETCH(QString, kind);
    QFETCH(QString, refused);
    if (refused.startsWith("taken")) {
      refused = dir_.filePath("refusing/" + refused);
      QVERIFY(QDir().mkpath(refused));
    }
    QWidget* w = OpenActive(kind);
    QVERIFY(w);
    chooserAnswer_ = refused;
    frame_->Action("mnuSaveAs")->trigger();
    QCOMPARE(chooserCalls_, 1);
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].contains(refused), qPrintable(messages_[0]));
    QCOMPARE(LastDir(), QString());

    QString start, filter;
    const auto outcome = testing::RunModal([this] { QVERIFY(ClickToolButton("tbOpen")); },
                                           [&](QWidget* modal) {
                                             if (auto* d = qobject_cast<QFileDialog*>(modal)) {
                                               start = d->directory().absolutePath();
                                               filter = d->selectedNameFilter();
                                             }
                                           });
    QCOMPARE(outcome, testing::ModalOutcome::kHandled);
    QCOMPARE(start, Documents());
    // The Open dialog offers every kind of document at once, before the kinds one by one.
    QCOMPARE(filter, U("Все поддерживаемые файлы (*.slf *.ini *.trr *.tmf *.chl)"));

    const QString folder = dir_.filePath("saved-" + kind);
    QVERIFY(QDir().mkpath(folder));
    chooserAnswer_ = folder + "/saved." + QFileInfo(refused).suffix();
    frame_->FocusDocument(w);
    frame_->Action("mnuSaveAs")->trigger();
    QVERIFY(QFile::exists(chooserAnswer_));
    QCOMPARE(LastDir(), folder + "/");
    QCOMPARE(messages_.size(), 1);
  }

  // The first save of each document proposes its default name in the documents folder,
  // as an absolute path, and the tool bar's Save reaches it as the menu's does.
  void firstProposalsInTheDocumentsFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");  // the proposal's name; "%n": the spectrum's number, "%d": today
    QTest::newRow("spectrum, tool bar Save") << "analyser" << "tbSave" << U("Спектр #%n.trr");
    QTest::newRow("spectrum, Export") << "analyser" << "mnuExport" << U("Спектр #%n.jpg");
    // The first record's satellite (the name's position, the network) and today ("%d").
    QTest::newRow("report table from the meter, tool bar Save") << "report" << "tbSave"
                                                                << U("Протокол - 019.2E ASTRA - %d.tmf");
    QTest::newRow("new channel table, tool bar Save") << "channel" << "tbSave" << "DVB Channels.chl";
  }
  void firstProposalsInTheDocumentsFolder() {
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QString, name);
    QWidget* w = OpenActive(kind);
    QVERIFY(w);
    if (auto* analyser = qobject_cast<TTRReviewForm*>(w)) name.replace("%n", QString::number(analyser->SpectrumNumber()));
    name.replace("%d", QDate::currentDate().toString("yyyy-MM-dd"));
    const QString target = Documents() + "/first." + (kind == "report" ? "tmf" : kind == "channel" ? "chl" : "trr");
    chooserAnswer_ = command == "mnuExport" ? Documents() + "/first.jpg" : target;
    if (command == "tbSave") QVERIFY(ClickToolButton("tbSave"));
    else frame_->Action(command)->trigger();
    QCOMPARE(chooserCalls_, 1);
    QCOMPARE(chooserDir_, Documents() + "/");
    QVERIFY2(QFileInfo(chooserProposed_).isAbsolute(), qPrintable(chooserProposed_));
    QCOMPARE(chooserProposed_, Documents() + "/" + name);
    QVERIFY(QFile::exists(chooserAnswer_));
    QVERIFY(messages_.isEmpty());
  }

  // The frame's Open remembers the folder only of a document that opened.
  void openRemembersOnlyWhatOpened() {
    const QString bad = dir_.filePath("bad");
    const QString good = dir_.filePath("good");
    QVERIFY(QDir().mkpath(bad) && QDir().mkpath(good));
    WriteProtocol(bad + "/short.tmf", 0);  // the header alone: refused for its length
    WriteProtocol(good + "/two.tmf", 2);

    AcceptOpenDialogWith(bad + "/short.tmf");
    QVERIFY(ClickToolButton("tbOpen"));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(frame_->Documents().isEmpty());
    QCOMPARE(LastDir(), QString());

    AcceptOpenDialogWith(good + "/two.tmf");
    QVERIFY(ClickToolButton("tbOpen"));
    QVERIFY(frame_->FindDocumentByPath(WindowKind::kReportTable, good + "/two.tmf"));
    QCOMPARE(LastDir(), good + "/");
  }

  // "Открыть" in the spectra table: the spectrum closes without a question; a stored
  // spectrum dropped onto it is a change and is asked about.
  void spectrumFromTheMeterClosesWithoutAQuestion() {
    AnswerClosingQuestions(QMessageBox::No);
    TTRReviewForm* w = OpenStoredSpectrum();
    QVERIFY(w);
    QVERIFY(!w->Modified());
    QVERIFY(!w->windowTitle().endsWith(" *"));
    QPointer<TTRReviewForm> guard(w);
    QVERIFY(testing::CloseDocumentWindow(w));
    QTRY_VERIFY(guard.isNull());
    QVERIFY(questions_.isEmpty());

    w = OpenStoredSpectrum();
    QVERIFY(w);
    auto* table = qobject_cast<TTSPHForm*>(frame_->FirstDocument({WindowKind::kSpectraTable}, true));
    QVERIFY(table);
    std::unique_ptr<QMimeData> mime(table->DragData());
    QVERIFY(mime);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    QCOMPARE(w->SpectrumCount(), 2);
    QVERIFY(w->Modified());
    QVERIFY(testing::CloseDocumentWindow(w));
    QCOMPARE(questions_.size(), 1);
  }

  // The LNB dictionary's load dialog starts in the dictionary's folder, never in a virtual
  // file system nor in a folder that is gone.
  void lnbDialogFolder_data() {
    QTest::addColumn<QString>("dictionary");  // "LNBDict"
    QTest::addColumn<QString>("lastDir");
    QTest::addColumn<QString>("start");
    const QString lnb = dir_.filePath("lnb");
    QDir().mkpath(lnb);
    QTest::newRow("dictionary in /proc") << "/proc/lnb.txt" << "" << Documents();
    QTest::newRow("dictionary's folder gone") << dir_.filePath("gone/lnb.txt") << "" << Documents();
    QTest::newRow("no dictionary, last folder /sys") << "" << "/sys/" << Documents();
    QTest::newRow("no dictionary, last folder") << "" << lnb + "/" << lnb;
    QTest::newRow("dictionary's folder") << lnb + "/lnb.txt" << "" << lnb;
  }
  void lnbDialogFolder() {
    QFETCH(QString, dictionary);
    QFETCH(QString, lastDir);
    QFETCH(QString, start);
    settings_.WriteSettingString("LNBDict", dictionary.toStdString());
    settings_.WriteSettingString("LastDir", lastDir.toStdString());
    QString folder;
    int asked = 0;
    TLNBDictForm::OpenFileChooser() = [&](QWidget*, const QString& dir, const QString&, const QString&) {
      ++asked;
      folder = dir;
      return QString();
    };
    TLNBDictForm::MessageBoxHook() = [](QWidget*, int, const QString&, const QString&) {};
    {
      TLNBDictForm form(CommVX40(), settings_, frame_.get());
      form.Attach(&frame_->Panels().State(), nullptr);
      form.show();
      form.WaitRead();
      QTest::mouseClick(form.findChild<QPushButton*>("LoadButton"), Qt::LeftButton);
      form.hide();
    }
    TLNBDictForm::OpenFileChooser() = nullptr;
    TLNBDictForm::MessageBoxHook() = nullptr;
    settings_.WriteSettingString("LNBDict", "");
    QCOMPARE(asked, 1);
    QCOMPARE(QDir::cleanPath(folder), start);
  }

  // File → Exit with a modified protocol, a modified spectrum and the measurement window
  // with its report and channel tables: every question comes while all windows are open;
  // Cancel keeps them all; answering every question closes them all.
  // F6 and Shift+F6 move the keyboard between the active document and the control bar;
  // each region is entered again where its focus was.
  void f6MovesBetweenTheDocumentAndTheControlBar() {
    TTRMeas* meas = EnterMeasurement();
    QVERIFY(meas);
    frame_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
    QWidget* bar = frame_->Panels().ControlBar();
    auto in = [](QWidget* region) {
      QWidget* f = QApplication::focusWidget();
      return f && (f == region || region->isAncestorOf(f));
    };
    frame_->FocusDocument(meas);
    QTRY_VERIFY(in(meas));
    QWidget* inDocument = QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QVERIFY2(in(bar), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"));
    // Tab stays in the bar's controls, and the bar is left where Tab got to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* inBar = QApplication::focusWidget();
    QVERIFY(in(bar));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), inDocument);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), inBar);
  }

  void exitAsksBeforeAnyWindowCloses() {
    const QString protocol = dir_.filePath("dish2.tmf");
    WriteProtocol(protocol, 2);
    SpectrumSet set;
    SpectrumEntry e;
    e.record.spanMHz = 500;
    e.record.centreMHz = 1450;
    e.record.pointCount = 101;
    e.samples.assign(101, 400);
    set.spectra.push_back(e);
    UpdateFrequencyRange(set);
    const QString spectrum = dir_.filePath("sweep.trr");
    QVERIFY(SaveTrr(spectrum.toStdString(), set));

    TTRMeas* meas = EnterMeasurement();
    QVERIFY(meas);
    TDVBInfo* channels = OpenNewChannelTable(meas);
    QVERIFY(channels);
    auto* measReport = qobject_cast<TPMForm*>(frame_->FirstDocument({WindowKind::kReportTable}, true));
    QVERIFY(measReport);
    measReport->WaitLoaded();
    frame_->OpenDocuments({protocol});
    auto* dish = qobject_cast<TPMForm*>(frame_->FindDocumentByPath(WindowKind::kReportTable, protocol));
    QVERIFY(dish && dish != measReport);
    frame_->FocusDocument(dish);
    dish->SelectRows({0});
    QTest::mouseClick(dish->findChild<QPushButton*>("ButtonDelete"), Qt::LeftButton);
    QVERIFY(dish->Protocol().modified);
    // A satellite list whose name field holds a typed name not yet applied.
    SatDirectory sats;
    SatRecord astra;
    astra.SetName("Astra");
    astra.posDegrees = 19;
    astra.posTenths = 2;
    QCOMPARE(sats.AddSatellite(astra), 0);
    const QString satFile = dir_.filePath("astra.slf");
    QVERIFY(WriteSatListFile(sats, 0, satFile.toStdString()));
    frame_->OpenDocuments({satFile});
    auto* satList = qobject_cast<TSatList*>(frame_->FirstDocument({WindowKind::kSatelliteList}, true));
    QVERIFY(satList);
    QTreeWidgetItem* astraItem = satList->SatItem(0);
    QVERIFY(astraItem);
    satList->Tree()->scrollToItem(astraItem);
    QTest::mouseClick(satList->Tree()->viewport(), Qt::LeftButton, {}, satList->Tree()->visualItemRect(astraItem).center());
    auto* nameEdit = satList->findChild<QLineEdit*>("NameEdit");
    QVERIFY(nameEdit);
    nameEdit->selectAll();
    QTest::keyClicks(nameEdit, "Astra 2");
    QVERIFY(!satList->Modified(0));

    frame_->OpenDocuments({spectrum});
    auto* analyser = qobject_cast<TTRReviewForm*>(frame_->FindDocumentByPath(WindowKind::kSpectrum, spectrum));
    QVERIFY(analyser);
    analyser->SetModified(true);  // as a committed title edit leaves it

    const QList<QPointer<QWidget>> windows = {meas, channels, measReport, dish, satList, analyser};
    auto openWindows = [&] {
      int n = 0;
      for (const auto& w : windows) n += w && w->isVisible() && !dynamic_cast<TDocumentWindow*>(w.data())->IsClosing();
      return n;
    };
    // Questions in stacking order, the active window first: the spectrum, then the protocol.
    struct Answer {
      int answer;
      int openWhenAsked;
    };
    QList<Answer> asked;
    QList<int> answers = {QMessageBox::No, QMessageBox::No, QMessageBox::Cancel};
    auto question = [&](QWidget* w, const QString&, const QString& text) {
      questions_ << w->objectName() + "|" + text;
      const int a = answers.isEmpty() ? int(QMessageBox::Cancel) : answers.takeFirst();
      asked.append({a, openWindows()});
      return a;
    };
    TTRReviewForm::CloseQuestionBox() = question;
    TPMForm::CloseQuestionBox() = question;
    int satSaves = 0;
    TSatList::SetDialogHooks([&](const QString&) { ++satSaves; return QString(); },
                             [&](const QString& caption, const QString& text) { return question(satList, caption, text); },
                             [this](const QString&, const QString& text) { messages_ << text; });
    const int requestsBefore = meter_->RequestCount(0x65);

    // The spectrum, the satellite list (its typed name applied first), then the protocol,
    // which is cancelled: all asked while every window is open, and all stay open.
    frame_->Action("mnuExit")->trigger();
    QCOMPARE(questions_.size(), 3);
    QVERIFY2(questions_[0].startsWith(analyser->objectName() + "|"), qPrintable(questions_[0]));
    QVERIFY2(questions_[1].startsWith(satList->objectName() + "|") && questions_[1].contains("astra.slf"),
             qPrintable(questions_[1]));
    QVERIFY2(questions_[2].startsWith(dish->objectName() + U("|Файл ") + protocol + U(" был изменен!\r\nСохранить?")),
             qPrintable(questions_[2]));
    for (const Answer& a : asked) QCOMPARE(a.openWhenAsked, 6);
    QApplication::processEvents();
    QVERIFY(frame_->isVisible());
    QCOMPARE(openWindows(), 6);
    QVERIFY(dish->Protocol().modified && analyser->Modified());
    QVERIFY(satList->Modified(0));
    QCOMPARE(satList->Directory().Sat(0).Name(), std::string("Astra 2"));
    QCOMPARE(measReport->AttachedMeasurement(), static_cast<IMeasurementWindow*>(meas));
    // The measurement goes on.
    QTRY_VERIFY(meter_->RequestCount(0x65) > requestsBefore);

    // No to every question: all windows close, and the frame with them.
    questions_.clear();
    asked.clear();
    answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};
    frame_->Action("mnuExit")->trigger();
    QCOMPARE(questions_.size(), 3);
    for (const Answer& a : asked) QCOMPARE(a.openWhenAsked, 6);
    QVERIFY(!frame_->isVisible());
    QTRY_VERIFY(std::none_of(windows.begin(), windows.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
    // The protocol file is as it was: No saves nothing.
    MeasProtocol back;
    QCOMPARE(back.OpenFile(protocol.toStdString()).ok, true);
    QCOMPARE(back.records.size(), size_t(2));
    QCOMPARE(satSaves, 0);
    SatDirectory satsBack;
    QVERIFY(ReadSatListFiles(satsBack, {satFile.toStdString()}, 1000).ok);
    QCOMPARE(satsBack.SatCount(), 1);
    QCOMPARE(satsBack.Sat(0).Name(), std::string("Astra"));
    TSatList::SetDialogHooks({}, {}, {});
  }
};

int main(int argc, char** argv) {
  SetUpHome();
  QApplication app(argc, argv);
  // File → Exit hides the frame; the tests go on with it.
  app.setQuitOnLastWindowClosed(false);
  TestGuiFiles test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_gui_files.moc"
