// The satellite list window driven as the user would, against the simulated meter on an
// in-process pseudo-terminal: the directory read from the menu, device-mode edits and
// adds reaching the meter, deleting what was picked last after a question, the closing
// question, saving copies out of a meter window, proposed file names and titles, the
// transponder limit, the meter's refusals, typed positions, a satellites.xml list opened,
// drops between windows and onto the analyser, and a directory read while the analyser
// sweeps.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "support/meter_frame.h"
#include "app/erase_question.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "link/comm_vx40.h"
#include "satdir/sat_commands.h"
#include "satdir/sat_editor.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_list_window.h"
#include "satdir/satellites_xml.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"

using namespace dravion;

namespace {

const char* kScenario = R"({
  "variant": "vx40",
  "lnbProfiles": [{"slot": 0, "name": "Universal", "converters": 2, "lo1": [9750, 10600], "osc1": 1,
                   "lo2": [9750, 10600], "osc2": 1, "input2": 2}],
  "presets": {"activeLnb": 0, "lnb1": 0, "lnb2": 7},
  "satellites": [
    {"slot": 0, "name": "Astra", "position": "019.2E", "band": "Ku",
     "transponders": [{"freq": 11494, "pol": "H", "sr": 22000, "modulation": 0, "fec": "3/4"}]},
    {"slot": 5, "name": "Hotbird", "position": "013.0E", "band": "Ku",
     "transponders": [{"freq": 10719, "pol": "V", "sr": 27500, "modulation": 0, "fec": "3/4"},
                      {"freq": 10758, "pol": "V", "sr": 27500, "modulation": 1, "fec": "3/4"}]},
    {"slot": 7, "name": "Eutelsat", "position": "009.0E", "band": "Ku",
     "transponders": [{"freq": 11727, "pol": "V", "sr": 27500, "modulation": 0, "fec": "3/4"},
                      {"freq": 11747, "pol": "H", "sr": 27500, "modulation": 0, "fec": "2/3"},
                      {"freq": 11766, "pol": "V", "sr": 27500, "modulation": 0, "fec": "5/6"}]}
  ]
})";

}  // namespace

class TestGuiSatDir : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;
  QStringList proposed_;
  QStringList questions_;
  QStringList notices_;
  int answer_ = QMessageBox::No;
  QStringList erasures_;      // erase questions asked
  bool eraseAnswer_ = false;  // their answer (Yes: true)
  QStringList folderStarts_;  // folder dialogs shown (their start folders)
  QString folderAnswer_;      // the folder chosen ("" cancels)

  TSatList* OpenDirectory() {
    frame_->Action("mnuSatDirectory")->trigger();
    for (QWidget* w : frame_->Documents())
      if (auto* list = dynamic_cast<TSatList*>(w); list && list->FromMeter() && !list->IsClosing()) return list;
    return nullptr;
  }
  static bool WaitRead(TSatList* w) { return QTest::qWaitFor([w] { return !w->Reading(); }, 20000); }
  void CloseAll() {
    for (QWidget* w : frame_->Documents()) {
      if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->close();
    }
    QApplication::processEvents();
  }
  std::optional<sim::Satellite> MeterSat(int slot) {
    const auto stored = meter_->Satellite(slot);
    return stored ? sim::DecodeSatellite(*stored) : std::nullopt;
  }
  std::vector<int> MeterFreqs(int slot) {
    std::vector<int> out;
    if (const auto sat = MeterSat(slot))
      for (const sim::Transponder& tp : sat->transponders) out.push_back(tp.freqMHz);
    return out;
  }
  // The meter as the scenario made it: slots 0, 5 and 7 and nothing else.
  void RestoreMeter() {
    meter_->ClearFaults();
    std::string error;
    auto scenario = sim::ParseScenario(kScenario, &error);
    QVERIFY2(scenario && sim::ApplyScenario(*scenario, *meter_, &error), error.c_str());
    for (int slot = 0; slot < 99; ++slot)
      if (slot != 0 && slot != 5 && slot != 7 && meter_->Satellite(slot)) QVERIFY(DeleteSatRecord(CommVX40(), slot));
  }
  TSatList* OpenFresh() {
    RestoreMeter();
    TSatList* w = OpenDirectory();
    return w && WaitRead(w) ? w : nullptr;
  }
  // A click on an entry of the tree or of the transponder list, as the user gives it.
  static void Click(QTreeWidget* view, QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QVERIFY(item);
    view->scrollToItem(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualItemRect(item).center());
  }
  static void ClickButton(TSatList* w, const char* name) {
    auto* button = w->findChild<QPushButton*>(name);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  QString StatusLine() const { return frame_->Panels().StatusBar()->LinkStatusLabel()->text(); }
  // Satellites dragged from one window's tree and dropped on another's, through the
  // target tree's own drag and drop handlers.
  static bool DropOn(TSatList* target, QMimeData* mime) {
    QWidget* viewport = target->Tree()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // File → Exit hides the frame; the tests go on with it.
    qApp->setQuitOnLastWindowClosed(false);
    std::string error;
    auto scenario = sim::ParseScenario(kScenario, &error);
    QVERIFY2(scenario, error.c_str());
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);
    QVERIFY(sim::ApplyScenario(*scenario, *meter_, &error));
    sim::Tuning t;
    t.lnbInput = 1;  // the decoder works on LNB2
    meter_->SetDecoderParams(t);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    settings_.WriteSettingString("LastDir", dir_.path().toStdString());
    frame_ = testing::StartFrameOnMeter(*server_, settings_, QSize(1400, 900));
    QVERIFY(frame_);
    TSatList::SetDialogHooks(
        [this](const QString& p) {
          proposed_ << QFileInfo(p).fileName();
          return dir_.filePath(QString("save%1_").arg(proposed_.size()) + QFileInfo(p).fileName());
        },
        [this](const QString&, const QString& text) {
          questions_ << text;
          return answer_;
        },
        [this](const QString&, const QString& text) { notices_ << text; });
    TSatList::SetFolderDialogHook([this](const QString& start) {
      folderStarts_ << start;
      return folderAnswer_;
    });
    EraseQuestion() = [this](QWidget*, const QString& text) {
      erasures_ << text;
      return eraseAnswer_;
    };
  }
  void cleanupTestCase() {
    CloseAll();
    frame_.reset();
    server_->Stop();
  }
  void cleanup() {
    answer_ = QMessageBox::No;
    eraseAnswer_ = false;
    folderAnswer_.clear();
    folderStarts_.clear();
    erasures_.clear();
    notices_.clear();
    questions_.clear();
    proposed_.clear();
    meter_->ClearFaults();
    CloseAll();
  }

  void readsOccupiedSlotsAndSelectsTheSatelliteOfTheActiveLnb() {
    QVERIFY(frame_->HasCommand("mnuSatDirectory"));
    meter_->ClearRequestLog();
    TSatList* w = OpenDirectory();
    QVERIFY(w);
    QVERIFY(WaitRead(w));
    QVERIFY(w->DeviceMode());
    // ReadDirectoryState, then slots 0..7 and nothing after the third satellite.
    QCOMPARE(meter_->RequestCount(0x63), 1);
    QCOMPARE(meter_->RequestCount(0x07), 8);
    const SatDirectory& d = w->Directory();
    QCOMPARE(d.SatCount(), 3);
    QCOMPARE(int(d.Sat(0).slot), 0);
    QCOMPARE(int(d.Sat(1).slot), 5);
    QCOMPARE(int(d.Sat(2).slot), 7);
    for (int i = 0; i < 3; ++i) QCOMPARE(d.TransponderCountOf(i), i + 1);
    QCOMPARE(w->RootItem()->childCount(), 3);
    QCOMPARE(w->SatItem(2)->childCount(), 3);
    QCOMPARE(w->SatItem(1)->text(0), QString("013.0E Hotbird"));
    // LNB1 is slot 0, LNB2 slot 7; the decoder's LNB bit is 1: slot 7 is selected.
    QCOMPARE(w->LnbMark(0), 1);
    QCOMPARE(w->LnbMark(2), 2);
    QCOMPARE(w->CurrentSat(), 2);
    // The transponder list's columns share its width: a frequency reads in full.
    QTreeWidget* list = w->TransponderList();
    QTRY_VERIFY(list->columnWidth(1) >= list->fontMetrics().horizontalAdvance("11766") + 8);
    const int columns = list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2) + list->columnWidth(3) +
                        list->columnWidth(4);
    QVERIFY2(columns > list->width() * 3 / 4 && columns <= list->width(), qPrintable(QString::number(columns)));
    QCOMPARE(frame_->Panels().State().presets[3], uint8_t(7));
    QVERIFY(notices_.isEmpty());
    // A second menu click while the device-mode list is open opens nothing.
    const int windows = frame_->Documents().size();
    frame_->Action("mnuSatDirectory")->trigger();
    QCOMPARE(frame_->Documents().size(), windows);
  }

  void deviceModeEditsReachTheMeter() {
    TSatList* w = OpenDirectory();
    QVERIFY(w && WaitRead(w));
    // Only the modulation: QPSK (DVB-S) 3/4 (code 2) becomes 16APSK with code 2 (4/5).
    w->Select(1, 0);
    auto* mod = w->findChild<QComboBox*>("ModBox");
    auto* fec = w->findChild<QComboBox*>("FecBox");
    QCOMPARE(fec->currentText(), QString("3/4"));
    mod->setCurrentIndex(3);
    w->CommitTransponderPanel();
    QCOMPARE(fec->currentText(), QString("4/5"));
    auto sat = MeterSat(5);
    QVERIFY(sat);
    QCOMPARE(sat->transponders[0].Modulation(), 3);
    QCOMPARE(sat->transponders[0].RateCode(), 2);
    QCOMPARE(sat->transponders[1].freqMHz, 10758);

    // A typed frequency above 65535 is refused with a message and never written.
    auto* freq = w->findChild<QLineEdit*>("FreqEdit");
    freq->setText("70000");
    w->CommitTransponderPanel();
    QCOMPARE(notices_.size(), 1);
    notices_.clear();
    QCOMPARE(MeterSat(5)->transponders[0].freqMHz, 10719);
    QCOMPARE(freq->text(), QString("10719"));

    // Add on the root: the lowest free slot (1), written at once.
    w->Select(-1);
    w->AddEntry();
    QCOMPARE(w->Directory().SatCount(), 4);
    QCOMPARE(int(w->Directory().Sat(3).slot), 1);
    QVERIFY(MeterSat(1));
    QCOMPARE(QString::fromStdString(MeterSat(1)->name), QString::fromUtf8("Новый 1"));

    // Deleting the last transponder through the list: the new last row is selected and the
    // removed transponder's tree entry is gone.
    eraseAnswer_ = true;
    w->Select(2);
    QTreeWidget* list = w->TransponderList();
    QCOMPARE(list->topLevelItemCount(), 3);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    list->setCurrentItem(list->topLevelItem(2));
    list->topLevelItem(2)->setSelected(true);
    w->DeleteEntry();
    QCOMPARE(w->SatItem(2)->childCount(), 2);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QCOMPARE(MeterSat(7)->transponders.size(), size_t(2));
    QCOMPARE(w->SatItem(2)->child(1)->text(0).trimmed(), QString("11747 H"));

    // Deleting the new satellite deletes its meter slot.
    w->Select(3);
    w->Tree()->setFocus();
    w->DeleteEntry();
    QVERIFY(!MeterSat(1));
    QCOMPARE(w->Directory().SatCount(), 3);
    QCOMPARE(QString::fromStdString(w->Directory().Sat(2).Name()), QString("Eutelsat"));
    QCOMPARE(QString::fromStdString(MeterSat(7)->name), QString("Eutelsat"));
    w->TakeNotifyPending();
  }

  void deleteActsOnWhatWasPickedLastAndAsksBeforeErasingFromTheMeter() {
    using Step = std::function<void(TSatList*)>;
    const auto row = [](int r) -> Step {
      return [r](TSatList* w) {
        Click(w->Tree(), w->SatItem(2));
        Click(w->TransponderList(), w->TransponderList()->topLevelItem(r));
      };
    };
    const auto entry = [](int ordinal) -> Step {
      return [ordinal](TSatList* w) {
        w->SatItem(2)->setExpanded(true);
        Click(w->Tree(), w->SatItem(2)->child(ordinal));
      };
    };
    const Step satellite = [](TSatList* w) { Click(w->Tree(), w->SatItem(2)); };
    const Step button = [](TSatList* w) {
      ClickButton(w, "DeleteButton");
      // The button took the focus from the list: the focus cannot tell what to delete.
      QVERIFY(!w->TransponderList()->hasFocus());
    };
    const Step listKey = [](TSatList* w) { QTest::keyClick(w->TransponderList(), Qt::Key_Delete); };
    const Step treeKey = [](TSatList* w) { QTest::keyClick(w->Tree(), Qt::Key_Delete); };
    struct Case {
      const char* name;
      Step pick, erase;
      bool answer;
      const char* named;                       // what the question names
      std::optional<std::vector<int>> slot7;  // Eutelsat on the meter afterwards (nullopt: gone)
    } cases[] = {
        {"list row, button, No", row(1), button, false, "11747 H", std::vector<int>{11727, 11747, 11766}},
        {"list row, button, Yes", row(1), button, true, "11747 H", std::vector<int>{11727, 11766}},
        {"list row, Del, Yes", row(2), listKey, true, "11766 V", std::vector<int>{11727, 11747}},
        {"tree transponder, Del, Yes", entry(0), treeKey, true, "11727 V", std::vector<int>{11747, 11766}},
        {"satellite, button, No", satellite, button, false, "009.0E Eutelsat", std::vector<int>{11727, 11747, 11766}},
        {"satellite, button, Yes", satellite, button, true, "009.0E Eutelsat", std::nullopt},
    };
    for (const Case& c : cases) {
      TSatList* w = OpenFresh();
      QVERIFY2(w, c.name);
      erasures_.clear();
      eraseAnswer_ = c.answer;
      c.pick(w);
      c.erase(w);
      QVERIFY2(erasures_.size() == 1, c.name);
      QVERIFY2(erasures_[0].contains(QString::fromUtf8(c.named)), qPrintable(erasures_[0]));
      if (c.slot7) {
        QVERIFY2(MeterSat(7), c.name);
        QVERIFY2(MeterFreqs(7) == *c.slot7, c.name);
        QCOMPARE(w->Directory().SatCount(), 3);
        QCOMPARE(w->Directory().TransponderCountOf(2), int(c.slot7->size()));
      } else {
        QVERIFY2(!MeterSat(7), c.name);
        QCOMPARE(w->Directory().SatCount(), 2);
      }
      QVERIFY2(MeterSat(0) && MeterSat(5), c.name);
      QVERIFY(w->DeviceMode());
      CloseAll();
    }

    // Several satellites selected: one question naming each, and both leave the meter.
    TSatList* w = OpenFresh();
    QVERIFY(w);
    erasures_.clear();
    eraseAnswer_ = true;
    Click(w->Tree(), w->SatItem(0));
    Click(w->Tree(), w->SatItem(1), Qt::ControlModifier);
    ClickButton(w, "DeleteButton");
    QCOMPARE(erasures_.size(), 1);
    QVERIFY2(erasures_[0].contains("019.2E Astra") && erasures_[0].contains("013.0E Hotbird"), qPrintable(erasures_[0]));
    QVERIFY(!MeterSat(0) && !MeterSat(5));
    QVERIFY(MeterSat(7));
    QCOMPARE(w->Directory().SatCount(), 1);
    QCOMPARE(QString::fromStdString(w->Directory().Sat(0).Name()), QString("Eutelsat"));
  }

  void savingFromAMeterWindowSavesACopyAndKeepsItTheMetersWindow() {
    TSatList* w = OpenFresh();
    QVERIFY(w);
    Click(w->Tree(), w->SatItem(1));  // Hotbird, slot 5
    const QString title = w->windowTitle();
    QCOMPARE(title, QString::fromUtf8("Таблица параметров спутников. Страница № 6"));
    frame_->Action("mnuSave")->trigger();
    QCOMPARE(proposed_, QStringList{"013E.slf"});
    SatDirectory back;
    QVERIFY(ReadSatListFiles(back, {dir_.filePath("save1_013E.slf").toStdString()}, 150).ok);
    QCOMPARE(back.TransponderCountOf(0), 2);
    // Still the meter's window: title, slots, LNB badges, device mode.
    QVERIFY(w->DeviceMode());
    QCOMPARE(w->windowTitle(), title);
    QCOMPARE(int(w->Directory().Sat(1).slot), 5);
    QCOMPARE(w->LnbMark(0), 1);
    QCOMPARE(w->LnbMark(2), 2);
    QTRY_COMPARE(StatusLine(), Tr(509));
    // A later delete reaches the meter, and closing has nothing to ask.
    eraseAnswer_ = true;
    Click(w->Tree(), w->SatItem(0));
    ClickButton(w, "DeleteButton");
    QVERIFY(!MeterSat(0));
    QPointer<TSatList> guard(w);
    qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
    QTRY_VERIFY(!guard);
    QVERIFY(questions_.isEmpty());
  }

  void savingSeveralMeterSatellitesAsksForOneFolderAndACancelChangesNothing() {
    TSatList* w = OpenFresh();
    QVERIFY(w);
    Click(w->Tree(), w->RootItem());
    // Cancelled in the folder dialog: no file dialog per satellite, nothing written, the
    // window as it was.
    frame_->Action("mnuSave")->trigger();
    QCOMPARE(folderStarts_.size(), 1);
    QVERIFY(proposed_.isEmpty());
    QVERIFY(w->DeviceMode());
    QCOMPARE(int(w->Directory().Sat(0).slot), 0);
    QCOMPARE(int(w->Directory().Sat(1).slot), 5);
    QCOMPARE(int(w->Directory().Sat(2).slot), 7);
    // Later edits still reach the meter.
    Click(w->Tree(), w->SatItem(0));
    ClickButton(w, "AddButton");
    QCOMPARE(MeterSat(0)->transponders.size(), size_t(2));

    // A folder: one file per satellite, named by its position.
    const QString folder = dir_.filePath("meter");
    QVERIFY(QDir().mkpath(folder));
    folderAnswer_ = folder;
    Click(w->Tree(), w->RootItem());
    frame_->Action("mnuSave")->trigger();
    QVERIFY(questions_.isEmpty());
    for (const char* name : {"019E.slf", "013E.slf", "009E.slf"})
      QVERIFY2(QFileInfo::exists(QDir(folder).filePath(name)), name);
    QVERIFY(w->DeviceMode());
    QCOMPARE(int(w->Directory().Sat(1).slot), 5);

    // The files exist now: one question before any is replaced; No writes nothing.
    const QString astra = QDir(folder).filePath("019E.slf");
    {
      QFile f(astra);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("[SATTYPE]\n2=Kept\n");
    }
    answer_ = QMessageBox::No;
    frame_->Action("mnuSave")->trigger();
    QCOMPARE(questions_.size(), 1);
    QVERIFY2(questions_[0].startsWith(Tr(506)), qPrintable(questions_[0]));
    SatDirectory kept;
    QVERIFY(ReadSatListFiles(kept, {astra.toStdString()}, 150).ok);
    QCOMPARE(QString::fromStdString(kept.Sat(0).Name()), QString("Kept"));
    answer_ = QMessageBox::Yes;
    frame_->Action("mnuSave")->trigger();
    SatDirectory replaced;
    QVERIFY(ReadSatListFiles(replaced, {astra.toStdString()}, 150).ok);
    QCOMPARE(QString::fromStdString(replaced.Sat(0).Name()), QString("Astra"));
    QCOMPARE(replaced.TransponderCountOf(0), 2);
    QVERIFY(w->DeviceMode());
  }

  void aNewListNeverSavedAsksForANameAndTwoWindowsNeverShareATitle() {
    TSatList* meterList = OpenFresh();
    QVERIFY(meterList);
    Click(meterList->Tree(), meterList->SatItem(0));  // Astra, page 1
    TSatList* list = NewSatList(*frame_, settings_);
    std::unique_ptr<QMimeData> mime(meterList->DragMime());
    QVERIFY(DropOn(list, mime.get()));
    QCOMPARE(list->Directory().SatCount(), 1);
    Click(list->Tree(), list->SatItem(0));
    QVERIFY(list->windowTitle() != meterList->windowTitle());
    QVERIFY(list->windowTitle().endsWith("*"));
    const QString cwdFile = QDir::current().filePath(QString::fromUtf8("Таблица параметров спутников. Страница № 1"));
    QFile::remove(cwdFile);
    frame_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    frame_->Action("mnuSave")->trigger();
    // Asked, with the position name; nothing written into the working folder.
    QCOMPARE(proposed_, QStringList{"019E.slf"});
    QVERIFY(!QFileInfo::exists(cwdFile));
    QVERIFY(!list->Modified(0));
    QVERIFY2(!list->windowTitle().endsWith("*"), qPrintable(list->windowTitle()));
    QVERIFY(QFileInfo::exists(dir_.filePath("save1_019E.slf")));

    // Two new lists, each with its first new satellite.
    TSatList* a = NewSatList(*frame_, settings_);
    TSatList* b = NewSatList(*frame_, settings_);
    QVERIFY(a->windowTitle() != b->windowTitle());
    for (TSatList* w : {a, b}) {
      Click(w->Tree(), w->RootItem());
      ClickButton(w, "AddButton");
    }
    QCOMPARE(QString::fromStdString(b->Directory().Sat(0).Name()), QString::fromUtf8("Новый 1"));
    QVERIFY2(a->windowTitle() != b->windowTitle(), qPrintable(a->windowTitle()));
  }

  void theTransponderLimitOfTheModelIsKept() {
    // A file satellite one below and at the model's limit; "Добавить" clicked once.
    struct Case {
      int variant;
      int count;
      bool added;
    } cases[] = {{kVariantVX40, 149, true}, {kVariantVX40, 150, false}, {kVariantVX30, 222, true},
                 {kVariantVX30, 223, false}};
    const int identified = CommVX40().DeviceVariant();
    for (const Case& c : cases) {
      CommVX40().SetDeviceVariant(c.variant);
      SatDirectory d;
      SatRecord sat;
      sat.SetName("Full");
      sat.posDegrees = 13;
      d.AddSatellite(sat);
      for (int i = 0; i < c.count; ++i) {
        TransponderRecord tp;
        tp.freqMHz = uint16_t(10700 + i);
        d.AddTransponder(0, tp);
      }
      const QString path = dir_.filePath(QString("limit_%1_%2.slf").arg(c.variant).arg(c.count));
      QVERIFY(WriteSatListFile(d, 0, path.toStdString()));
      TSatList* w = OpenSatListFiles(*frame_, {path}, settings_);
      QVERIFY(w);
      QCOMPARE(w->Directory().TransponderCountOf(0), c.count);
      notices_.clear();
      Click(w->Tree(), w->SatItem(0));
      ClickButton(w, "AddButton");
      QCOMPARE(w->Directory().TransponderCountOf(0), c.added ? c.count + 1 : c.count);
      QCOMPARE(notices_.size(), c.added ? 0 : 1);
      if (!c.added) QCOMPARE(notices_[0], Q(TransponderLimitText(c.variant)));
      CloseAll();
    }
    CommVX40().SetDeviceVariant(identified);

    // In the meter's window: refused before anything is written; the link stays.
    RestoreMeter();
    sim::Satellite full;
    full.name = "Full";
    full.posDegrees = 30;
    for (int i = 0; i < 150; ++i) full.transponders.push_back(sim::Transponder{10700 + i, 0, 0, 27500});
    meter_->SetSatellite(20, sim::EncodeSatellite(full, 0));
    TSatList* w = OpenDirectory();
    QVERIFY(w && WaitRead(w));
    QCOMPARE(w->Directory().TransponderCountOf(3), 150);
    notices_.clear();
    meter_->ClearRequestLog();
    Click(w->Tree(), w->SatItem(3));
    ClickButton(w, "AddButton");
    QCOMPARE(notices_, QStringList{Q(TransponderLimitText(kVariantVX40))});
    QCOMPARE(meter_->RequestCount(0x06), 0);
    QCOMPARE(MeterSat(20)->transponders.size(), size_t(150));
    QVERIFY(w->DeviceMode());
  }

  void theMetersRefusalIsReportedAsARefusalAndALostLinkDetachesTheWindowVisibly() {
    TSatList* w = OpenFresh();
    QVERIFY(w);
    // The meter refuses the write: a refusal naming the satellite; the window stays its own.
    meter_->AddFault(*sim::ParseFaultRule("status=1,cmd=0x06"));
    Click(w->Tree(), w->SatItem(0));
    ClickButton(w, "AddButton");
    QCOMPARE(notices_.size(), 1);
    QVERIFY2(notices_[0].startsWith(Tr(501)) && notices_[0].contains("019.2E Astra"), qPrintable(notices_[0]));
    QVERIFY(w->DeviceMode());
    QCOMPARE(MeterSat(0)->transponders.size(), size_t(1));
    // The window shows what the meter kept.
    QTRY_COMPARE(w->Directory().TransponderCountOf(0), 1);
    QCOMPARE(w->SatItem(0)->childCount(), 1);
    meter_->ClearFaults();

    // The meter refuses the delete: the satellite stays in the window and on the meter.
    notices_.clear();
    eraseAnswer_ = true;
    meter_->AddFault(*sim::ParseFaultRule("status=1,cmd=0x09"));
    Click(w->Tree(), w->SatItem(1));
    ClickButton(w, "DeleteButton");
    QCOMPARE(notices_.size(), 1);
    QVERIFY2(notices_[0].startsWith(Tr(502)) && notices_[0].contains("013.0E Hotbird"), qPrintable(notices_[0]));
    QVERIFY(MeterSat(5));
    QCOMPARE(w->Directory().SatCount(), 3);
    QVERIFY(w->DeviceMode());
    meter_->ClearFaults();

    // A lost link ends device mode, and the window says so: title, status line, no badges.
    notices_.clear();
    meter_->AddFault(*sim::ParseFaultRule("corrupt,cmd=0x06"));
    Click(w->Tree(), w->SatItem(2));
    ClickButton(w, "AddButton");
    meter_->ClearFaults();
    QCOMPARE(notices_, QStringList{Tr(24)});
    QVERIFY(!w->DeviceMode());
    QVERIFY2(w->windowTitle().endsWith(Tr(504)), qPrintable(w->windowTitle()));
    QTRY_COMPARE(StatusLine(), Tr(503));
    QCOMPARE(w->LnbMark(0), 0);
    QCOMPARE(w->LnbMark(2), 0);
    // No longer the meter's view: it takes no satellites from other windows.
    TSatList* other = NewSatList(*frame_, settings_);
    Click(other->Tree(), other->RootItem());
    ClickButton(other, "AddButton");
    std::unique_ptr<QMimeData> mime(other->DragMime());
    QVERIFY(mime);
    QVERIFY(!DropOn(w, mime.get()));
  }

  void aRefusedPositionKeepsTheOldValueOnTheMeter() {
    TSatList* w = OpenFresh();
    QVERIFY(w);
    Click(w->Tree(), w->SatItem(1));  // Hotbird, 013.0E
    auto* pos = w->findChild<QLineEdit*>("PositionEdit");
    const auto type = [pos](const char* text) {
      pos->setFocus();
      pos->selectAll();
      QTest::keyClicks(pos, QString::fromUtf8(text));
      QTest::keyClick(pos, Qt::Key_Return);
    };
    for (const char* text : {"200.0W", "13.25E", "abc", "19,2"}) {
      notices_.clear();
      type(text);
      QVERIFY2(notices_ == QStringList{Tr(362)}, text);
      QCOMPARE(pos->text(), QString("013.0E"));
      const auto sat = MeterSat(5);
      QVERIFY(sat && sat->posDegrees == 13 && sat->posTenths == 0 && sat->posWest == 0);
    }
    // A decimal comma is taken, and the position code follows the position.
    notices_.clear();
    type("19,2E");
    QVERIFY(notices_.isEmpty());
    QCOMPARE(pos->text(), QString("019.2E"));
    const auto sat = MeterSat(5);
    QVERIFY(sat);
    QCOMPARE(sat->posDegrees, 19);
    QCOMPARE(sat->posTenths, 2);
    QCOMPARE(sat->posCode, 192);
  }

  void openingASatellitesXmlListGivesUnsavedSatellitesAndNamesTheSkips() {
    // Two satellites: DVB-S and DVB-S2 transponders, and one QAM16 transponder no record holds.
    const QString xmlPath = dir_.filePath("satellites.xml");
    {
      QFile f(xmlPath);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(R"(<?xml version="1.0"?>
<satellites>
  <sat name="19.2E Astra" flags="0" position="192">
    <transponder frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="3" system="1" modulation="2"/>
    <transponder frequency="12603000" symbol_rate="22000000" polarization="1" fec_inner="5" system="0" modulation="1"/>
    <transponder frequency="11400000" symbol_rate="27500000" polarization="0" fec_inner="3" system="1" modulation="3"/>
  </sat>
  <sat name="5.0W Eutelsat" flags="0" position="-50">
    <transponder frequency="11055000" symbol_rate="27500000" polarization="1" fec_inner="2" system="0"/>
  </sat>
</satellites>
)");
    }
    notices_.clear();
    frame_->OpenDocuments({xmlPath});
    TSatList* w = nullptr;
    for (QWidget* d : frame_->Documents())
      if (auto* list = dynamic_cast<TSatList*>(d); list && !list->IsClosing()) w = list;
    QVERIFY(w);
    QVERIFY(!w->DeviceMode());
    // The window holds what the list's reader gives, transponder for transponder.
    const SatXmlReadResult expected = ReadSatellitesXmlFile(xmlPath.toStdString());
    QVERIFY(expected.ok);
    QCOMPARE(w->Directory().SatCount(), 2);
    QCOMPARE(QString::fromStdString(w->Directory().Sat(1).Name()), QString("Eutelsat"));
    for (int k = 0; k < 2; ++k) {
      const auto got = w->Directory().TranspondersOf(k);
      const auto want = expected.directory.TranspondersOf(k);
      QCOMPARE(got.size(), want.size());
      for (size_t t = 0; t < got.size(); ++t) {
        QCOMPARE(got[t].freqMHz, want[t].freqMHz);
        QCOMPARE(got[t].fecMod, want[t].fecMod);
        QCOMPARE(got[t].polarisation, want[t].polarisation);
      }
    }
    QCOMPARE(w->Directory().TransponderCountOf(0), 2);
    // One message names the QAM16 transponder left out.
    QCOMPARE(notices_.size(), 1);
    QVERIFY2(notices_[0].contains("11400 MHz") && notices_[0].contains("modulation=3"), qPrintable(notices_[0]));
    // In no list file yet: modified, and Save proposes position names instead of
    // overwriting the XML.
    QVERIFY(w->Modified(0) && w->Modified(1));
    // Two satellites need a name: one folder, files named by position.
    const QString folder = dir_.filePath("xml");
    QVERIFY(QDir().mkpath(folder));
    folderAnswer_ = folder;
    w->Select(-1);
    QVERIFY(w->SaveSatLists());
    QCOMPARE(folderStarts_.size(), 1);
    QCOMPARE(QString::fromStdString(w->FileNames()[0]), QDir(folder).filePath("019E.slf"));
    QCOMPARE(QString::fromStdString(w->FileNames()[1]), QDir(folder).filePath("005W.slf"));
    SatDirectory back;
    QVERIFY(ReadSatListFiles(back, {w->FileNames()[0]}, 150).ok);
    QCOMPARE(back.TransponderCountOf(0), 2);
    QCOMPARE(back.Transponder(0).freqMHz, uint16_t(11362));
    QVERIFY(!w->Modified(0));

    // A file that is no satellites.xml opens no window and says why.
    const QString broken = dir_.filePath("broken.xml");
    {
      QFile f(broken);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("<satellites><sat name=\"x\" position=\"130\">");
    }
    CloseAll();
    notices_.clear();
    frame_->OpenDocuments({broken});
    QCOMPARE(notices_.size(), 1);
    QVERIFY2(notices_[0].contains("broken.xml"), qPrintable(notices_[0]));
    bool opened = false;
    for (QWidget* d : frame_->Documents())
      if (auto* list = dynamic_cast<TSatList*>(d); list && !list->IsClosing()) opened = true;
    QVERIFY(!opened);
  }

  void dropCopiesSatellitesWithTheirTransponders() {
    TSatList* meterList = OpenDirectory();
    QVERIFY(meterList && WaitRead(meterList));
    TSatList* files = NewSatList(*frame_, settings_);
    meterList->Select(2);
    std::unique_ptr<QMimeData> mime(meterList->DragMime());
    QVERIFY(files->AcceptsDrop(mime.get()));
    files->DropMime(mime.get());
    QCOMPARE(files->Directory().SatCount(), 1);
    const std::vector<TransponderRecord> source = meterList->Directory().TranspondersOf(2);
    QVERIFY(source.size() >= 2);
    const std::vector<TransponderRecord> copied = files->Directory().TranspondersOf(0);
    QCOMPARE(copied.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      QCOMPARE(copied[i].freqMHz, source[i].freqMHz);
      QCOMPARE(copied[i].fecMod, source[i].fecMod);
      QCOMPARE(int(copied[i].owner), 0);
    }
    QCOMPARE(files->SatItem(0)->childCount(), int(source.size()));
    QCOMPARE(int(files->Directory().Sat(0).slot), int(kNoSatSlot));
    // Out of a meter window it has no file yet: modified.
    QVERIFY(files->Modified(0));

    // Onto the analyser: the transponder records become marks.
    TTRReviewForm analyser(CommVX40(), &settings_);
    const int before = analyser.TransponderMarkCount();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler: the application routes drops only during a drag.
    static_cast<QObject&>(analyser).event(&drop);
    QCOMPARE(analyser.TransponderMarkCount(), before + int(source.size()));
  }

  void closingAsksForEveryModifiedFileAndYesSavesThemAll() {
    TSatList* w = NewSatList(*frame_, settings_);
    w->Select(-1);
    w->AddEntry();
    w->Select(-1);
    w->AddEntry();
    w->Select(0);  // only the first selected: "Yes" still saves both
    questions_.clear();
    proposed_.clear();
    answer_ = QMessageBox::Cancel;
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    sub->close();
    QCOMPARE(questions_.size(), 1);
    QVERIFY(frame_->Documents().contains(w));
    QCOMPARE(questions_[0], QString::fromUtf8("Следующие файлы были изменены:\r\n   Новый 1;\r\n   Новый 2;\r\nСохранить?"));
    answer_ = QMessageBox::Yes;
    const QString folder = dir_.filePath("closing");
    QVERIFY(QDir().mkpath(folder));
    folderAnswer_ = folder;
    QPointer<TSatList> guard(w);
    sub->close();
    QCOMPARE(folderStarts_.size(), 1);
    QTRY_VERIFY(!guard);
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QString::fromUtf8("Новый 1.slf"))));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QString::fromUtf8("Новый 2.slf"))));
  }

  void closingDuringAReadStopsIt() {
    meter_->AddFault(*sim::ParseFaultRule("delay=150,cmd=0x07"));
    TSatList* w = OpenDirectory();
    QVERIFY(w);
    QVERIFY(QTest::qWaitFor([w] { return w->Directory().SatCount() >= 1; }, 10000));
    QVERIFY(w->Reading());
    const int requests = meter_->RequestCount(0x07);
    QPointer<TSatList> guard(w);
    qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
    QTRY_VERIFY(!guard);
    meter_->ClearFaults();
    QVERIFY(meter_->RequestCount(0x07) <= requests + 1);
    QVERIFY(CommVX40().OperationIdle());
  }

  // File → Exit asks every list before anything closes: a Cancel keeps the meter's read
  // going; once all agreed the read stops and every window closes.
  void exitAsksFirstAndStopsTheReadOnlyOnceAllAgreed() {
    RestoreMeter();
    meter_->AddFault(*sim::ParseFaultRule("delay=150,cmd=0x07"));
    TSatList* reading = OpenDirectory();
    QVERIFY(reading);
    QVERIFY(QTest::qWaitFor([reading] { return reading->Directory().SatCount() >= 1; }, 10000));
    // A list edited meanwhile, above the reading one.
    frame_->Action("mnuNewSatList")->trigger();
    auto* edited = qobject_cast<TSatList*>(frame_->FirstDocument({WindowKind::kSatelliteList}, true));
    QVERIFY(edited && edited != reading && !edited->DeviceMode());
    ClickButton(edited, "AddButton");
    QVERIFY(edited->Modified(0));
    QVERIFY(reading->Reading());
    QPointer<TSatList> editedGuard(edited), readingGuard(reading);

    answer_ = QMessageBox::Cancel;
    frame_->Action("mnuExit")->trigger();
    QCOMPARE(questions_.size(), 1);
    QVERIFY(frame_->isVisible());
    QVERIFY(editedGuard && readingGuard && !edited->IsClosing() && !reading->IsClosing());
    QVERIFY(edited->Modified(0));
    const int requests = meter_->RequestCount(0x07);
    QVERIFY(QTest::qWaitFor([&] { return meter_->RequestCount(0x07) > requests + 1; }, 10000));
    QVERIFY(reading->Reading());

    answer_ = QMessageBox::No;
    questions_.clear();
    frame_->Action("mnuExit")->trigger();
    QCOMPARE(questions_.size(), 1);
    QVERIFY(!frame_->isVisible());
    QTRY_VERIFY(!editedGuard && !readingGuard);
    const int atClose = meter_->RequestCount(0x07);
    QTest::qWait(400);
    QVERIFY(meter_->RequestCount(0x07) <= atClose + 1);
    meter_->ClearFaults();
    QTRY_VERIFY(CommVX40().OperationIdle());
    frame_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
  }

  void directoryReadWhileTheAnalyserSweeps() {
    TTRReviewForm* analyser = EnterAnalyserMode(*frame_, settings_);
    QVERIFY(analyser);
    const uint64_t sweeps = analyser->Engine().CompletedSweeps();
    TSatList* w = OpenDirectory();
    QVERIFY(w);
    QVERIFY(WaitRead(w));
    QCOMPARE(w->Directory().SatCount(), 3);
    QVERIFY(QTest::qWaitFor([&] { return analyser->Engine().CompletedSweeps() > sweeps + 1; }, 20000));
  }

  // Last: it leaves the frame without a meter.
  void aLinkFailureMidReadKeepsWhatWasReadWithoutABox() {
    CloseAll();
    QVERIFY(QTest::qWaitFor([] { return CommVX40().OperationIdle(); }, 20000));
    RestoreMeter();
    notices_.clear();
    questions_.clear();
    QLabel* status = frame_->Panels().StatusBar()->LinkStatusLabel();
    status->clear();
    // Slots 0..7 are read; the third satellite's (slot 7, the eighth read) gets no answer.
    meter_->ClearRequestLog();
    meter_->AddFault(*sim::ParseFaultRule("drop,cmd=0x07,nth=8"));
    TSatList* w = OpenDirectory();
    QVERIFY(w);
    QVERIFY(WaitRead(w));
    meter_->ClearFaults();
    QCOMPARE(meter_->RequestCount(0x07), 8);
    QCOMPARE(w->Directory().SatCount(), 2);
    QCOMPARE(w->RootItem()->childCount(), 2);
    QCOMPARE(w->SatItem(1)->text(0), QString("013.0E Hotbird"));
    QVERIFY(!w->DeviceMode());
    QVERIFY2(notices_.isEmpty() && questions_.isEmpty(), qPrintable(notices_.join('|') + questions_.join('|')));
    QTRY_VERIFY(!status->text().isEmpty());
  }
};

QTEST_MAIN(TestGuiSatDir)
#include "test_gui_satdir.moc"
