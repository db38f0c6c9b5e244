// The satellite list window driven as the user would, against the simulated meter on an
// in-process pseudo-terminal: the directory read from the menu, device-mode edits and
// adds reaching the meter, deleting through the transponder list, the closing question,
// proposed file names, a satellites.xml list opened, drops between windows and onto the
// analyser, and a directory read while the analyser sweeps.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "support/meter_frame.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "link/comm_vx40.h"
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

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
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
  }
  void cleanupTestCase() {
    CloseAll();
    frame_.reset();
    server_->Stop();
  }
  void cleanup() {
    answer_ = QMessageBox::No;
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

  void savingMeterSatellitesProposesPositionNames() {
    TSatList* w = OpenDirectory();
    QVERIFY(w && WaitRead(w));
    proposed_.clear();
    w->Select(-1);
    QVERIFY(w->SaveSatLists());
    QCOMPARE(proposed_, (QStringList{"019E.slf", "013E.slf", "009E.slf"}));
    QVERIFY(!w->DeviceMode());
    QCOMPARE(int(w->Directory().Sat(1).slot), int(kNoSatSlot));
    // The file holds the satellite with its transponders.
    SatDirectory back;
    const auto r = ReadSatListFiles(back, {w->FileNames()[1]}, 150);
    QVERIFY(r.ok);
    QCOMPARE(back.TransponderCountOf(0), 2);
    // Left device mode: a window opened from the meter takes no drops any more.
    TSatList* other = NewSatList(*frame_, settings_);
    other->Select(-1);
    other->AddEntry();
    other->Select(0);
    QMimeData* mime = other->DragMime();
    QVERIFY(mime);
    QVERIFY(!w->AcceptsDrop(mime));
    delete mime;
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
    proposed_.clear();
    w->Select(-1);
    QVERIFY(w->SaveSatLists());
    QCOMPARE(proposed_, (QStringList{"019E.slf", "005W.slf"}));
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
    QPointer<TSatList> guard(w);
    sub->close();
    QCOMPARE(proposed_, (QStringList{QString::fromUtf8("Новый 1.slf"), QString::fromUtf8("Новый 2.slf")}));
    QTRY_VERIFY(!guard);
    QVERIFY(QFileInfo::exists(dir_.filePath(QString::fromUtf8("save1_Новый 1.slf"))));
    QVERIFY(QFileInfo::exists(dir_.filePath(QString::fromUtf8("save2_Новый 2.slf"))));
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
