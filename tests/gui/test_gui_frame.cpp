// The frame: document registry and dispatch, stacking-order finders, translation of
// windows with later instances, help, dropped files, close queries, gradients.
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QContextMenuEvent>
#include <QMap>
#include <QMenuBar>
#include <QRegularExpression>
#include <QPointer>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>

#include "app/document.h"
#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "common/cp1251.h"
#include "localize/catalogue.h"
#include "settings/settings.h"

using namespace dravion;

// Document windows of the kinds the frame tells apart, counting the commands they get.
class TestDocument : public QWidget, public TDocumentWindow {
 public:
  explicit TestDocument(QString path = {}) : path_(std::move(path)) {
    auto* b = new QPushButton("Кнопка", this);
    b->setObjectName("Button1");
  }
  QString FilePath() const override { return path_; }
  void SaveDocument() override { ++saves; }
  void SaveDocumentAs() override { ++saveAs; }
  void PrintDocument() override { ++prints; }
  void RefreshLanguage() override { ++refreshes; }
  // Like the real windows: the close asks, unless the frame has had the answer already.
  bool QueryClose() override {
    Queries() << objectName();
    return !refuseQuery;
  }
  void closeEvent(QCloseEvent* e) override {
    if (refuseClose || (!CloseAgreed() && !QueryClose())) e->ignore();
    else e->accept();
  }
  static QStringList& Queries() {
    static QStringList queries;
    return queries;
  }
  int saves = 0, saveAs = 0, prints = 0, refreshes = 0;
  bool refuseClose = false;
  bool refuseQuery = false;

 private:
  QString path_;
};

// Each kind sets the name the language files know it by, as the real windows do.
template <WindowKind K>
class KindDocument : public TestDocument {
 public:
  explicit KindDocument(const char* name, QString path = {}) : TestDocument(std::move(path)) { setObjectName(name); }
  WindowKind Kind() const override { return K; }
};
class TSatList : public KindDocument<WindowKind::kSatelliteList> {
  Q_OBJECT
 public:
  explicit TSatList(QString path = {}) : KindDocument("TSatList", std::move(path)) {}
};
class TTRMeas : public KindDocument<WindowKind::kMeasurement> {
  Q_OBJECT
 public:
  explicit TTRMeas(QString path = {}) : KindDocument("TTRMeas", std::move(path)) {}
};
class TTRReviewForm : public KindDocument<WindowKind::kSpectrum> {
  Q_OBJECT
 public:
  explicit TTRReviewForm(QString path = {}) : KindDocument("TTRReviewForm", std::move(path)) {}
};
// A spectrum window whose C++ class has another name: the frame knows it by its kind,
// and the language files by the object name it set.
class RenamedSpectrumWindow : public KindDocument<WindowKind::kSpectrum> {
  Q_OBJECT
 public:
  explicit RenamedSpectrumWindow(QString path = {}) : KindDocument("TTRReviewForm", std::move(path)) {}
};
class ReportDocument : public KindDocument<WindowKind::kReportTable> {
  Q_OBJECT
 public:
  explicit ReportDocument(QString path = {}) : KindDocument("TPMForm", std::move(path)) {}
};
class ChannelDocument : public KindDocument<WindowKind::kChannelTable> {
  Q_OBJECT
 public:
  explicit ChannelDocument(QString path = {}) : KindDocument("TDVBInfo", std::move(path)) {}
};
// A window with a kind-less class that happens to carry a kind's class name is none of
// them.
class TPMForm : public TestDocument {
  Q_OBJECT
 public:
  using TestDocument::TestDocument;
};

class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void Open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

class FrameTest : public QObject {
  Q_OBJECT

  void LoadLanguage(const QString& utf8) {
    QFile f(dir_.filePath("test.loc"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(Utf8ToCp1251(utf8.toStdString())));
    f.close();
    QVERIFY(Catalogue().LoadFile(f.fileName().toStdString()));
  }

  QTemporaryDir dir_;

 private slots:
  void cleanup() { Catalogue().Clear(); }

  void openDocumentsDispatchesByFirstExtension() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    QList<QPair<QString, QStringList>> calls;
    frame.RegisterDocumentType({"slf", "INI"}, [&](TMainWindow&, const QStringList& p) { calls.append({"sat", p}); });
    frame.RegisterDocumentType({"trr"}, [&](TMainWindow&, const QStringList& p) { calls.append({"trr", p}); });

    frame.OpenDocuments({"/d/a.ini", "/d/b.TRR"});  // the first path decides
    frame.OpenDocuments({"/d/C.Trr"});
    frame.OpenDocuments({"/d/x.tmf"});               // type not in this build: nothing
    frame.OpenDocuments({"/d/noext"});
    frame.OpenDocuments({});
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].first, QString("sat"));
    QCOMPARE(calls[0].second, (QStringList{"/d/a.ini", "/d/b.TRR"}));
    QCOMPARE(calls[1].first, QString("trr"));
  }

  void documentsNamedAndFoundInStackingOrder() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    frame.show();
    auto* sat1 = new TSatList("/d/One.slf");
    auto* analyser = new TTRReviewForm("/d/Sweep.TRR");
    auto* sat2 = new TSatList;
    auto* meas = new TTRMeas;
    for (QWidget* w : {static_cast<QWidget*>(sat1), static_cast<QWidget*>(analyser),
                       static_cast<QWidget*>(sat2), static_cast<QWidget*>(meas)})
      frame.AddDocument(w)->show();
    QCOMPARE(sat1->objectName(), QString("TSatList"));
    QCOMPARE(sat2->objectName(), QString("TSatList_1"));
    QCOMPARE(meas->objectName(), QString("TTRMeas"));

    frame.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(meas->parentWidget()));
    QCOMPARE(frame.Documents().first(), static_cast<QWidget*>(meas));
    QCOMPARE(frame.TopDocument(), static_cast<QWidget*>(meas));
    QCOMPARE(frame.TopFileDocument(), static_cast<QWidget*>(sat2));

    // Save with the measurement window on top does nothing; Save As saves the list below.
    frame.Action("mnuSave")->trigger();
    frame.Action("mnuSaveAs")->trigger();
    QCOMPARE(sat2->saves + sat1->saves + analyser->saves, 0);
    QCOMPARE(sat2->saveAs, 1);
    // The tool button is the menu's Save: nothing with the measurement window on top.
    frame.Action("tbSave")->trigger();
    QCOMPARE(sat2->saves, 0);
    frame.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(analyser->parentWidget()));
    frame.Action("tbSave")->trigger();
    frame.Action("mnuPrint")->trigger();
    QCOMPARE(analyser->saves, 1);
    QCOMPARE(analyser->prints, 1);
    QVERIFY(frame.Action("mnuExport")->isEnabled());

    QCOMPARE(frame.FindDocumentByPath(WindowKind::kSpectrum, "/D/sweep.trr"), static_cast<QWidget*>(analyser));
    QVERIFY(!frame.FindDocumentByPath(WindowKind::kSatelliteList, "/D/sweep.trr"));
    // A new window takes the first free instance number.
    delete sat1->parentWidget();
    auto* sat3 = new TSatList;
    frame.AddDocument(sat3);
    QCOMPARE(sat3->objectName(), QString("TSatList"));
  }

  // The tool bar's Save saves whatever the menu's Save saves, the active document of every
  // kind with a file (a report table and a channel table too), and nothing while the
  // measurement window is on top.
  void toolBarSaveIsTheMenusSave() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto* tools = frame.findChild<QToolBar*>("ToolBar1");
    QVERIFY(tools);
    QWidget* button = tools->widgetForAction(frame.Action("tbSave"));
    QVERIFY(button);
    auto* sat = new TSatList;
    auto* spectrum = new TTRReviewForm;
    auto* report = new ReportDocument;
    auto* channels = new ChannelDocument;
    auto* meas = new TTRMeas;
    const QList<TestDocument*> docs = {sat, spectrum, report, channels, meas};
    for (TestDocument* d : docs) frame.AddDocument(d)->show();
    for (TestDocument* d : docs) {
      frame.FocusDocument(d);
      QTest::mouseClick(button, Qt::LeftButton);
      for (TestDocument* other : docs)
        QCOMPARE(other->saves, other == d && d != meas ? 1 : 0);
      d->saves = 0;
    }
  }

  void windowsFoundByKindNotByClassName() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    frame.show();
    auto* renamed = new RenamedSpectrumWindow("/d/Renamed.trr");
    auto* impostor = new TPMForm("/d/Report.tmf");
    auto* plain = new TTRReviewForm("/d/Plain.trr");
    for (QWidget* w : {static_cast<QWidget*>(renamed), static_cast<QWidget*>(impostor), static_cast<QWidget*>(plain)})
      frame.AddDocument(w)->show();
    // Names for the language files: the name each window set, numbered per instance.
    QCOMPARE(renamed->objectName(), QString("TTRReviewForm"));
    QCOMPARE(plain->objectName(), QString("TTRReviewForm_1"));
    QCOMPARE(impostor->objectName(), QString("TPMForm"));
    QCOMPARE(TMainWindow::KindOf(renamed), WindowKind::kSpectrum);
    QCOMPARE(TMainWindow::KindOf(impostor), WindowKind::kOther);
    QCOMPARE(TMainWindow::KindOf(nullptr), WindowKind::kOther);

    frame.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(renamed->parentWidget()));
    QCOMPARE(frame.FirstDocument({WindowKind::kSpectrum}), static_cast<QWidget*>(renamed));
    QCOMPARE(frame.FindDocumentByPath(WindowKind::kSpectrum, "/D/renamed.TRR"), static_cast<QWidget*>(renamed));
    QCOMPARE(frame.FindDocumentByPath(WindowKind::kSpectrum, "/d/Plain.trr"), static_cast<QWidget*>(plain));
    // The class named like the report table is no report table.
    QVERIFY(!frame.FirstDocument({WindowKind::kReportTable}));
    QVERIFY(!frame.FindDocumentByPath(WindowKind::kReportTable, "/d/Report.tmf"));
    // Export and print setup act on the spectrum window found by kind.
    QVERIFY(frame.Action("mnuExport")->isEnabled());
    frame.Action("tbSave")->trigger();
    QCOMPARE(renamed->saves, 1);
    // With the kind-less window active, Export is off: it is not a spectrum window.
    frame.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(impostor->parentWidget()));
    QVERIFY(!frame.Action("mnuExport")->isEnabled());
  }

  void applyToFormTranslatesEveryInstanceAndOnlyItsOwnControls() {
    LoadLanguage(
        "English\n"
        "FORM.TMainWindow.mnuFile.MENUITEM = \"&File\"\n"
        "FORM.TMainWindow.mnuOpen.MENUITEM = \"&Open...\"\n"
        "FORM.TMainWindow.mnuOpen.MENUITEMHINT = \"Opens a document\"\n"
        "FORM.TMainWindow.tbSave.ACTIONHINT = \"Save it\"\n"
        "FORM.TMainWindow.Button1.CAPTION = \"frame button\"\n"
        "FORM.TSatList.CAPTION = \"Satellites\"\n"
        "FORM.TSatList.Button1.CAPTION = \"Read\"\n"
        "FORM.TSatList.Button1.HINT = \"Reads the list\"\n"
        "FORM.TSatList.Tree1.TABLEHEADER = \"Name\", \"Position\", \"extra\"\n"
        "FORM.TSatList.Label1.SomethingElse = \"As caption\"\n"
        "FORM.TSatList.Missing.CAPTION = \"no such control\"\n");
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    TSatList* docs[2] = {new TSatList, new TSatList};
    for (TSatList* d : docs) {
      auto* tree = new QTreeWidget(d);
      tree->setObjectName("Tree1");
      tree->setColumnCount(2);
      auto* label = new QLabel("Метка", d);
      label->setObjectName("Label1");
      frame.AddDocument(d);
    }
    QCOMPARE(docs[1]->objectName(), QString("TSatList_1"));

    ApplyToForm(&frame);
    QCOMPARE(frame.Menu("mnuFile")->title(), QString("&File"));
    QCOMPARE(frame.Action("mnuOpen")->text(), QString("&Open..."));
    QCOMPARE(frame.Action("mnuOpen")->statusTip(), QString("Opens a document"));
    QCOMPARE(frame.Action("tbSave")->toolTip(), QString("Save it"));
    // The frame's entry does not reach into its document windows.
    QCOMPARE(docs[0]->findChild<QPushButton*>("Button1")->text(), QString("Кнопка"));

    for (TSatList* d : docs) {
      ApplyToForm(d);
      QCOMPARE(d->windowTitle(), QString("Satellites"));
      auto* b = d->findChild<QPushButton*>("Button1");
      QCOMPARE(b->text(), QString("Read"));
      QCOMPARE(b->toolTip(), QString("Reads the list"));
      auto* tree = d->findChild<QTreeWidget*>("Tree1");
      QCOMPARE(tree->columnCount(), 2);  // only existing columns take captions
      QCOMPARE(tree->headerItem()->text(0), QString("Name"));
      QCOMPARE(tree->headerItem()->text(1), QString("Position"));
      QCOMPARE(d->findChild<QLabel*>("Label1")->text(), QString("As caption"));
    }
  }

  void helpOpensTheManualOfTheLanguage() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.Action("mnuHelp")->shortcut(), QKeySequence(Qt::Key_F1));
    QTest::keyClick(&frame, Qt::Key_F1);
    settings.WriteSettingString("LocalInterfaceName", "ru");
    frame.Action("mnuHelp")->trigger();
    settings.WriteSettingString("LocalInterfaceName", "xx");  // no manual: English
    frame.Action("mnuHelp")->trigger();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 3);
    QVERIFY(catcher.urls[0].toLocalFile().endsWith("help/Help_en.html"));
    QVERIFY(catcher.urls[1].toLocalFile().endsWith("help/Help_ru.html"));
    QVERIFY(catcher.urls[2].toLocalFile().endsWith("help/Help_en.html"));
  }

  // Every menu and menu item can be reached with Alt and a letter, in both languages, and
  // no two entries of one menu (or of the menu bar) share their letter.
  void everyMenuEntryHasItsOwnAltLetter_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("built-in Russian") << QString();
    QTest::newRow("English") << QString(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc");
  }
  void everyMenuEntryHasItsOwnAltLetter() {
    QFETCH(QString, language);
    if (!language.isEmpty()) QVERIFY(Catalogue().LoadFile(language.toStdString()));
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    frame.LanguageRefresh();  // as at the frame's first show
    auto check = [](const QString& where, const QList<QAction*>& entries) {
      QMap<QChar, QString> taken;
      for (QAction* a : entries) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QString text = a->text();
        const qsizetype at = text.indexOf(QRegularExpression("&[^&]"));
        QVERIFY2(at >= 0, qPrintable(where + ": no Alt letter in \"" + text + "\""));
        const QChar letter = text[at + 1].toLower();
        QVERIFY2(!taken.contains(letter),
                 qPrintable(where + ": \"" + text + "\" and \"" + taken.value(letter) + "\" share their letter"));
        taken.insert(letter, text);
      }
    };
    check("menu bar", frame.menuBar()->actions());
    for (QMenu* menu : frame.menuBar()->findChildren<QMenu*>()) check(menu->objectName(), menu->actions());
    // The control bar's labels lead Alt and their letter to their fields; their letters
    // clash neither with each other nor with the menu bar's.
    QList<QAction*> bar = frame.menuBar()->actions();
    QList<QLabel*> labels;
    for (QLabel* label : frame.Panels().ControlBar()->findChildren<QLabel*>())
      if (label->buddy()) labels << label;
    QVERIFY(labels.size() >= 11);
    for (QLabel* label : labels) {
      auto* stand = new QAction(label->text(), label);  // the label's text, checked as an entry
      bar << stand;
    }
    check("menu bar and control bar", bar);
  }

  // The question before a changed document closes reads with its blanks in both languages
  // (the report table and the analyser ask the same words).
  void changedFileQuestionReadsRightInBothLanguages() {
    QCOMPARE(ChangedFileQuestion("/home/u/dish2.tmf"), QString::fromUtf8("Файл /home/u/dish2.tmf был изменен!\r\nСохранить?"));
    QCOMPARE(ChangedFileQuestion(QString()), QString::fromUtf8("Файл был изменен!\r\nСохранить?"));
    QVERIFY(Catalogue().LoadFile(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc"));
    QCOMPARE(ChangedFileQuestion("/home/u/dish2.tmf"), QString("File /home/u/dish2.tmf has been changed!\r\nSave?"));
  }

  void menuCaptionsCarryTheirAccelerators() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    const QStringList menus = {"&Файл", "&Измеритель", "&Окно", "&?"};
    QStringList titles;
    for (const char* n : {"mnuFile", "mnuMeter", "mnuWindow", "mnuHelpMenu"}) titles << frame.Menu(n)->title();
    QCOMPARE(titles, menus);
    QCOMPARE(frame.Action("mnuSaveAs")->text(), QString("Со&хранить как..."));
    QVERIFY(!frame.Action("mnuCompass")->isVisible());
    // Separators before "Печать...", before "Выход", after "Режим измерения", before "Настройки".
    auto before = [&](const char* menu, const char* action) {
      const auto list = frame.Menu(menu)->actions();
      const int i = list.indexOf(frame.Action(action));
      return i > 0 && list[i - 1]->isSeparator();
    };
    QVERIFY(before("mnuFile", "mnuPrint"));
    QVERIFY(before("mnuFile", "mnuExit"));
    QVERIFY(before("mnuMeter", "mnuSpectraTable"));
    QVERIFY(before("mnuMeter", "mnuSettings"));
    QVERIFY(before("mnuHelpMenu", "mnuAbout"));
    // Commands from parts not connected stay disabled until SetCommand.
    QVERIFY(!frame.Action("mnuSpectrumAnalyzer")->isEnabled());
    int ran = 0;
    bool markSeen = true;
    frame.SetCommand("mnuSpectrumAnalyzer", [&] {
      ++ran;
      markSeen = frame.Action("mnuSpectrumAnalyzer")->isChecked();
    });
    frame.Action("mnuSpectrumAnalyzer")->trigger();
    QCOMPARE(ran, 1);
    // A click on the checkable mode item does not flip its mark by itself: the command
    // sees the mark as it was (a mode that is not running) and leaves it to the mode.
    QVERIFY(!markSeen);
    QVERIFY(!frame.Action("mnuSpectrumAnalyzer")->isChecked());
  }

  void droppedFilesAndCloseQueries() {
    MemorySettingsStore settings;
    auto* frame = new TMainWindow(settings);
    QSignalSpy shown(frame, &TMainWindow::FirstShown);
    frame->show();
    QVERIFY(shown.wait(5000));
    QVERIFY(frame->acceptDrops());
    QStringList opened;
    frame->RegisterDocumentType({"trr"}, [&](TMainWindow&, const QStringList& p) { opened << p; });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/d/a.trr"), QUrl::fromLocalFile("/d/" + QString(1100, 'x') + ".trr"),
                  QUrl("http://host/b.trr"), QUrl::fromLocalFile("/d/c.trr")});
    frame->OpenDroppedFiles(mime);
    QCOMPARE(opened, (QStringList{"/d/a.trr", "/d/c.trr"}));  // over-long and remote refused

    auto* stubborn = new TSatList;
    stubborn->refuseClose = true;
    frame->AddDocument(stubborn)->show();
    QVERIFY(!frame->close());
    QVERIFY(frame->isVisible());
    stubborn->refuseClose = false;
    // Every close query runs, in stacking order, before any window closes: one that
    // refuses keeps all of them open, and a later close of its own asks again.
    auto* spectrum = new TTRReviewForm;
    auto* report = new ReportDocument;
    frame->AddDocument(spectrum)->show();
    frame->AddDocument(report)->show();
    frame->FocusDocument(report);
    QPointer<QWidget> alive[] = {stubborn, spectrum, report};
    TestDocument::Queries().clear();
    spectrum->refuseQuery = true;
    QVERIFY(!frame->close());
    QCOMPARE(TestDocument::Queries(), (QStringList{"TPMForm", "TTRReviewForm"}));
    for (const auto& w : alive) QVERIFY(w && w->isVisible());
    TestDocument::Queries().clear();
    QVERIFY(!qobject_cast<QMdiSubWindow*>(spectrum->parentWidget())->close());
    QCOMPARE(TestDocument::Queries(), QStringList{"TTRReviewForm"});
    // All agree: each is asked once, and all close.
    TestDocument::Queries().clear();
    spectrum->refuseQuery = false;
    frame->FocusDocument(report);
    QVERIFY(frame->close());
    QCOMPARE(TestDocument::Queries(), (QStringList{"TPMForm", "TTRReviewForm", "TSatList"}));
    QTRY_VERIFY(std::none_of(std::begin(alive), std::end(alive), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
    delete frame;
  }

  // Right-click on the tool bar or the menu bar, Esc, then a window activation: the menu
  // Qt deleted after showing it must not be one the frame keeps using.
  void popupMenuClosedWithEscLeavesTheFrameIntact() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QPointer<QAction> spectraItem = frame.Panels().SpectraPanelItem();
    QPointer<QMenu> persistent = frame.findChild<QMenu*>("ControlBarMenu");
    QVERIFY(spectraItem && persistent);
    auto* tools = frame.findChild<QToolBar*>("ToolBar1");
    QVERIFY(tools);

    for (QWidget* target : {static_cast<QWidget*>(tools), static_cast<QWidget*>(frame.menuBar())}) {
      for (int round = 0; round < 2; ++round) {
        const QPoint local = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, frame.mapFromGlobal(target->mapToGlobal(local)),
                                target->mapToGlobal(local));
        QApplication::sendEvent(&frame, &event);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) continue;  // the menu bar offers no menu of its own
        QVERIFY(popup != persistent);
        QVERIFY(popup->actions().contains(spectraItem.data()));
        QPointer<QMenu> shown = popup;
        QTest::keyClick(popup, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!shown);
        QVERIFY(persistent && spectraItem);
        // Any window activation recomputes the panels, which set the item's state.
        auto* doc = new TTRReviewForm;
        frame.AddDocument(doc)->show();
        frame.FocusDocument(doc);
        frame.UpdateFramePanels();
        QVERIFY(spectraItem->isEnabled());
        QVERIFY(frame.Panels().ContextMenu() == persistent);
      }
    }
  }

  void gradientsPaintTheWholeArea() {
    QImage image(50, 801, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
      QPainter p(&image);
      FillGradient(p, QRect(0, 0, 50, 801), QColor(230, 238, 247), QColor(252, 253, 254));
    }
    QCOMPARE(QColor(image.pixel(10, 0)), QColor(230, 238, 247));
    QVERIFY(QColor(image.pixel(10, 800)) != QColor(Qt::black));
    QCOMPARE(QColor(image.pixel(49, 800)).red(), 251);
  }
};

QTEST_MAIN(FrameTest)
#include "test_gui_frame.moc"
