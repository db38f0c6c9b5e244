// The DVB channel table window: reading from a scripted meter (progress dots, the empty
// table, a radio service), reading the tuned transponder's table from the simulated meter
// through the link, .chl documents opened from the frame (refusals with their titles, the
// empty file), Save / Save As and a save that fails, printing refused, and closing while
// the poller runs.
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <mutex>

#include "app/integration.h"
#include "app/main_window.h"
#include "common/files.h"
#include "link/comm_vx40.h"
#include "localize/catalogue.h"
#include "measure/channel_table.h"
#include "measure/channel_table_poller.h"
#include "measure/channel_window.h"
#include "measure/protocol_print.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"
#include "sim/sim_scenario.h"
#include "support/file_size_limit.h"

using namespace dravion;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

ChannelEntry Entry(const char* name, uint8_t type, uint16_t vpid, uint16_t apid, uint8_t scrambled = 0,
                   uint8_t running = 4) {
  ChannelEntry e;
  e.SetName(name);
  e.serviceType = type;
  e.videoPid = vpid;
  e.audioPid = apid;
  e.scrambling = scrambled;
  e.runningState = running;
  e.spare41 = {1, 2, 3, 4};  // kept as read
  return e;
}

Bytes Answer(const std::vector<ChannelEntry>& entries) {
  Bytes out(1 + entries.size() * kChannelEntrySize);
  out[0] = static_cast<uint8_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) entries[i].ToBytes(out.data() + 1 + i * kChannelEntrySize);
  return out;
}

// A meter that answers the polls from a script; the last answer repeats. Safe to call on
// the poller's thread.
struct ScriptedMeter {
  std::mutex mutex;
  std::deque<Bytes> answers;
  int starts = 0;
  int polls = 0;

  TDVBInfo::ReadTableHook Hook() {
    return [this](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
      std::lock_guard lock(mutex);
      if (part == 1) {
        ++starts;
        return true;
      }
      ++polls;
      if (answers.empty()) return false;
      const Bytes a = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return DecodeChannelTableAnswer(a.data(), a.size(), status, count, entries);
    };
  }
  int Polls() {
    std::lock_guard lock(mutex);
    return polls;
  }
};

}  // namespace

class TestGuiChannelTable : public QObject {
  Q_OBJECT

 private:
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;
  QStringList messages_;  // "caption|text" of every message box
  std::atomic<int> operationIdle_{0};

  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

  // A live window on the scripted meter, added to the frame, with short start pauses.
  TDVBInfo* LiveWindow(ScriptedMeter& meter) {
    auto* w = new TDVBInfo(*frame_, [] { return false; }, meter.Hook(), [this] { ++operationIdle_; });
    w->Poller().RestartSleep = std::chrono::milliseconds(1);
    frame_->AddDocument(w)->show();
    return w;
  }
  static QStringList Row(QTableWidget* t, int row) {
    QStringList texts;
    for (int c = 0; c < t->columnCount(); ++c) texts << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return texts;
  }
  static void CloseAll(TMainWindow& frame) {
    frame.MdiArea()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void WriteFile(const QString& path, const Bytes& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
  }
  static Bytes ReadFile(const QString& path) {
    auto data = ReadWholeFile(path.toStdString());
    return data ? *data : Bytes{};
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    settings_.WriteSettingString("LastDir", (dir_.path() + "/").toStdString());
    TDVBInfo::MessageBoxHook() = [this](QWidget*, bool, const QString& caption, const QString& text) {
      messages_ << caption + "|" + text;
    };
    frame_ = std::make_unique<TMainWindow>(settings_);
    RegisterDocumentKinds(*frame_, settings_);
    frame_->resize(1200, 800);
    frame_->show();
  }
  void cleanupTestCase() {
    CloseAll(*frame_);
    frame_.reset();
    TDVBInfo::MessageBoxHook() = nullptr;
    TDVBInfo::SaveFileChooser() = nullptr;
  }
  void cleanup() {
    CloseAll(*frame_);
    messages_.clear();
    TDVBInfo::SaveFileChooser() = nullptr;
  }

  // Status 2 keeps the poller polling with a growing row of dots; status 4 then ends the
  // reading with the empty list, sets the link idle once, and the poller stops polling.
  void statusTwoShowsDotsThenStatusFourEmptiesTheList() {
    ScriptedMeter meter;
    meter.answers = {Bytes{2}, Bytes{2}, Bytes{2}, Bytes{4}};
    TDVBInfo* w = LiveWindow(meter);
    QCOMPARE(w->windowTitle(), U("Таблица каналов"));
    QCOMPARE(w->objectName(), QString("TDVBInfo"));
    QCOMPARE(TMainWindow::KindOf(w), WindowKind::kChannelTable);
    QStringList captions;
    connect(w, &QWidget::windowTitleChanged, this, [&](const QString& t) { captions << t; });
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return captions.contains(U("Список каналов пуст.")); }, 10000));
    QCOMPARE(captions.mid(captions.indexOf(U("Чтение списка каналов .")), 4),
             (QStringList{U("Чтение списка каналов ."), U("Чтение списка каналов .."), U("Чтение списка каналов ..."),
                          U("Чтение списка каналов ....")}));
    QCOMPARE(w->Table()->rowCount(), 0);
    QCOMPARE(operationIdle_.load(), 1);
    // The poller goes idle once the window has taken the result.
    QVERIFY(QTest::qWaitFor([&] { return w->Poller().Idle(); }, 10000));
    const int polls = meter.Polls();
    QCOMPARE(polls, 4);
    // Idle: no more polls over many more cycles of the poller.
    const uint64_t cycles = w->Poller().Cycles();
    QVERIFY(QTest::qWaitFor([&] { return w->Poller().Cycles() >= cycles + 3; }, 10000));
    QCOMPARE(meter.Polls(), polls);
  }

  // Entries: seven columns with their texts; a radio service shows "---" as V-PID whatever
  // it stores; the caption counts the records; the table reads as text.
  void entriesFillTheSevenColumns() {
    ScriptedMeter meter;
    meter.answers = {Bytes{2},
                     Answer({Entry("Первый", 1, 101, 102), Entry("Радио Маяк", 2, 300, 0, 1, 1),
                             Entry("EPG", 12, 0, 0, 7, 9)})};
    TDVBInfo* w = LiveWindow(meter);
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return w->Table()->rowCount() == 3; }, 10000));
    QTableWidget* t = w->Table();
    QCOMPARE(Row(t, 0), (QStringList{"1", U("Первый"), U("телевидение"), U("передается"), U("нет"), "101", "102"}));
    QCOMPARE(Row(t, 1), (QStringList{"2", U("Радио Маяк"), U("радио"), U("не передается"), U("да"), "---", "---"}));
    QCOMPARE(Row(t, 2), (QStringList{"3", "EPG", U("данные"), U("резерв"), "", "---", "---"}));
    QCOMPARE(w->windowTitle(), U("Список каналов. Всего - 3 записей."));
    QStringList headers;
    for (int c = 0; c < t->columnCount(); ++c) headers << t->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{U("№"), U("Название"), U("Тип сервиса"), U("Состояние"), U("Кодирование"), "V-PID",
                                   "A-PID"}));
    QVERIFY(!t->accessibleName().isEmpty());
    QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(w->Entries().size(), size_t(3));
    // Column widths follow the list's width: "№" 25, the name 20/75, the last takes the rest.
    w->parentWidget()->resize(800, 300);
    QApplication::processEvents();
    const int width = t->width() - w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QCOMPARE(t->columnWidth(0), 25);
    QCOMPARE(t->columnWidth(1), width * 20 / 75);
    QCOMPARE(t->columnWidth(5), width * 10 / 75);
  }

  // A table of more than 30 services does not fit into one answer, so every poll fails:
  // the reading ends after the read limit with a caption that says so, the link is set
  // idle, and the meter is not polled any more.
  void tableTooLongForOneAnswerEndsTheReading() {
    ScriptedMeter meter;
    Bytes tooLong(1 + 31 * kChannelEntrySize, 0);
    tooLong[0] = 31;
    meter.answers = {Bytes{2}, tooLong};
    TDVBInfo* w = LiveWindow(meter);
    w->Poller().ReadLimit = std::chrono::milliseconds(200);
    w->Poller().FailedPollSleep = std::chrono::milliseconds(5);
    const int idleBefore = operationIdle_;
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return w->Poller().Idle(); }, 10000));
    QTRY_COMPARE(w->windowTitle(), U("Список каналов не прочитан: прибор не передал его полностью."));
    QCOMPARE(operationIdle_.load(), idleBefore + 1);
    QCOMPARE(w->Table()->rowCount(), 0);
    const int polls = meter.Polls();
    const uint64_t cycles = w->Poller().Cycles();
    QVERIFY(QTest::qWaitFor([&] { return w->Poller().Cycles() >= cycles + 3; }, 10000));
    QCOMPARE(meter.Polls(), polls);
  }

  // A language file's "CHLParams" of exactly seven entries replaces the captions, also
  // after a later language change; one of another length is ignored.
  void chlParamsReplaceTheCaptions() {
    const QString loc = Path("captions.loc");
    QFile f(loc);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("English\nCONST.TEXT.CHLParams.ARRAYVALUE = \"No.\", \"Name\", \"Service type\", \"State\", "
            "\"Scrambled\", \"Video PID\", \"Audio PID\"\n");
    f.close();
    ScriptedMeter meter;
    TDVBInfo* w = LiveWindow(meter);
    QVERIFY(Catalogue().LoadFile(loc.toStdString()));
    w->RefreshLanguage();
    QCOMPARE(w->Table()->horizontalHeaderItem(6)->text(), QString("Audio PID"));
    QCOMPARE(w->Table()->horizontalHeaderItem(0)->text(), QString("No."));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("English\nCONST.TEXT.CHLParams.ARRAYVALUE = \"No.\", \"Name\"\n");
    f.close();
    QVERIFY(Catalogue().LoadFile(loc.toStdString()));
    w->RefreshLanguage();
    QCOMPARE(w->Table()->horizontalHeaderItem(6)->text(), QString("A-PID"));
    Catalogue().Clear();
  }

  // .chl files that do not open: the frame reports each with "Ошибка открытия файла" and
  // the window's reason, and keeps no window for it.
  void badChlFilesAreRefusedWithTheirReason() {
    std::vector<ChannelEntry> two = {Entry("A", 1, 1, 2), Entry("B", 2, 0, 3)};
    const Bytes good = EncodeChl(two);
    Bytes wrongMagic = good;
    wrongMagic[3] = 'X';
    Bytes shortEntries = good;
    shortEntries.resize(good.size() - 1);
    struct Case {
      const char* file;
      Bytes data;
      const char* reason;
    };
    const std::vector<Case> cases = {
        {"magic.chl", wrongMagic, "Неизвестный тип файла!"},
        {"tiny.chl", Bytes(338, 0), "Неверная длина файла!"},
        {"cut.chl", shortEntries, "Ошибка чтения файла/неверная длина файла!"},
    };
    for (const Case& c : cases) {
      WriteFile(Path(c.file), c.data);
      messages_.clear();
      frame_->OpenDocuments({Path(c.file)});
      QCOMPARE(messages_, QStringList{U("Ошибка открытия файла|") + U(c.reason)});
      QVERIFY(frame_->FirstDocument({WindowKind::kChannelTable}) == nullptr);
    }
    // A file that is not there: the system's reason, never an empty message.
    messages_.clear();
    frame_->OpenDocuments({Path("missing.chl")});
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].startsWith(U("Ошибка открытия файла|Ошибка открытия файла: ")));
    QVERIFY(messages_[0].size() > QString(U("Ошибка открытия файла|Ошибка открытия файла: ")).size());
  }

  // A file of exactly 339 bytes with count 0 opens as an empty table; the caption names
  // the file; opening it again brings the same window forward.
  void emptyChlOpensAsEmptyTable() {
    const QString path = Path("empty.chl");
    WriteFile(path, EncodeChl({}));
    QCOMPARE(QFileInfo(path).size(), qint64(339));
    frame_->OpenDocuments({path});
    QVERIFY(messages_.isEmpty());
    auto* w = qobject_cast<TDVBInfo*>(frame_->FirstDocument({WindowKind::kChannelTable}));
    QVERIFY(w);
    QCOMPARE(w->Table()->rowCount(), 0);
    QCOMPARE(w->FilePath(), path);
    QCOMPARE(w->windowTitle(), path + U(" - Список каналов. Всего - 0 записей."));
    QVERIFY(!w->Live());
    frame_->OpenDocuments({path});
    QCOMPARE(frame_->MdiArea()->subWindowList().size(), 1);
    // A window from a file never reads the meter, whatever is asked of it.
    w->ReadTable();
    QVERIFY(w->Poller().Idle());
  }

  // Save on a live table asks for a name ("DVB Channels.chl" in the last folder), writes
  // the entries byte for byte, and the file opens again with the same rows. Save on the
  // file's window then writes to its file without asking.
  void saveAndReopenRoundTrip() {
    ScriptedMeter meter;
    const std::vector<ChannelEntry> entries = {Entry("Первый", 1, 101, 102), Entry("Радио", 2, 0, 202, 1)};
    meter.answers = {Answer(entries)};
    TDVBInfo* w = LiveWindow(meter);
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return w->Table()->rowCount() == 2; }, 10000));
    QString proposedSeen;
    const QString target = Path("saved.chl");
    TDVBInfo::SaveFileChooser() = [&](QWidget*, const QString&, const QString& filter, const QString& proposed) {
      proposedSeen = proposed;
      Q_UNUSED(filter);
      return target;
    };
    frame_->FocusDocument(w);
    frame_->Action("mnuSave")->trigger();
    QCOMPARE(proposedSeen, dir_.path() + U("/DVB Channels.chl"));
    QCOMPARE(ReadFile(target), EncodeChl(entries));
    QCOMPARE(w->FilePath(), target);
    QVERIFY(w->LastSaveError().isEmpty());

    // Opening the saved file finds the window that holds it.
    frame_->OpenDocuments({target});
    QCOMPARE(frame_->MdiArea()->subWindowList().size(), 1);
    CloseAll(*frame_);
    frame_->OpenDocuments({target});
    auto* reopened = qobject_cast<TDVBInfo*>(frame_->FirstDocument({WindowKind::kChannelTable}));
    QVERIFY(reopened);
    QCOMPARE(reopened->Table()->rowCount(), 2);
    QCOMPARE(Row(reopened->Table(), 1), (QStringList{"2", U("Радио"), U("радио"), U("передается"), U("да"), "---", "202"}));
    QCOMPARE(reopened->Entries()[0].spare41, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    // Save on the file's window writes to its own file without a dialog.
    TDVBInfo::SaveFileChooser() = [](QWidget*, const QString&, const QString&, const QString&) -> QString {
      qFatal("no dialog expected");
      return {};
    };
    QFile::remove(target);
    reopened->SaveDocument();
    QCOMPARE(ReadFile(target), EncodeChl(entries));
  }

  // A table saved while the meter is still reading has no entries: its count is 0, never
  // the "no table yet" count of the status answer.
  void saveDuringReadingWritesCountZero() {
    ScriptedMeter meter;
    meter.answers = {Bytes{2}};
    TDVBInfo* w = LiveWindow(meter);
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return w->Dots().size() >= 2; }, 10000));
    const QString path = Path("reading.chl");
    QString error;
    QVERIFY(w->SaveTo(path, &error));
    const Bytes data = ReadFile(path);
    QCOMPARE(data.size(), size_t(339));
    QCOMPARE(GetI32(data.data() + 12), 0);
  }

  // A save that fails half-way keeps the old file whole, names the file and the reason,
  // and the window keeps its document.
  void failedSaveKeepsTheOldFileAndSaysWhy() {
    std::vector<ChannelEntry> many;
    for (int i = 0; i < 60; ++i) many.push_back(Entry(("Канал " + std::to_string(i)).c_str(), 1, 100 + i, 200 + i));
    const QString path = Path("kept.chl");
    const Bytes old = EncodeChl({Entry("Old", 1, 1, 1)});
    WriteFile(path, old);
    ScriptedMeter meter;
    meter.answers = {Answer(std::vector<ChannelEntry>(many.begin(), many.begin() + 30))};
    TDVBInfo* w = LiveWindow(meter);
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return w->Table()->rowCount() == 30; }, 10000));
    TDVBInfo::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    const auto r = test::SaveUnderFileSizeLimit(600, [&] {
      w->SaveDocumentAs();
      return w->LastSaveError().isEmpty();
    });
    if (!r.limited) QSKIP("the file size limit could not be set");
    QVERIFY(!r.saved);
    QCOMPARE(ReadFile(path), old);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].contains(path));
    QVERIFY(messages_[0].contains(U("Не удается сохранить файл")));
    QVERIFY(messages_[0].contains(QString::fromLocal8Bit(SystemErrorText(EFBIG).c_str())));
    QVERIFY(w->FilePath().isEmpty());  // the live window did not take the name
  }

  // "Печать..." with a channel table on top: the frame's print items stay enabled, and
  // the print layout takes the table's rows and columns.
  void printTakesTheTable() {
    ScriptedMeter meter;
    meter.answers = {Answer({Entry("Sport", 1, 100, 101), Entry("News", 1, 200, 201)})};
    TDVBInfo* w = LiveWindow(meter);
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return w->Table()->rowCount() == 2; }, 10000));
    frame_->FocusDocument(w);
    frame_->UpdateFramePanels();
    QVERIFY(frame_->Action("mnuPrint")->isEnabled());
    QVERIFY(frame_->Action("tbPrint")->isEnabled());
    PrintPMForm().FillChannelTable(*w, QDateTime::currentDateTime());
    const PrintTable& t = PrintPMForm().Table();
    QCOMPARE(t.title, U("Таблица каналов"));
    QCOMPARE(t.captions.size(), w->Table()->columnCount() - 1);
    QCOMPARE(int(t.rows.size()), 2);
    QCOMPARE(t.rows[1].value(1), U("News"));
    QVERIFY(messages_.isEmpty());
    CloseAll(*frame_);
  }

  // Closing while the poller polls: the owner hears of it, the poller is stopped and
  // joined, the link is set idle, and the window is freed; no poll result arrives later.
  void closingWhilePolling() {
    ScriptedMeter meter;
    meter.answers = {Bytes{2}};
    TDVBInfo* w = LiveWindow(meter);
    QPointer<TDVBInfo> owner(w);
    QSignalSpy closing(w, &TDVBInfo::Closing);
    w->ReadTable();
    QVERIFY(QTest::qWaitFor([&] { return meter.Polls() >= 3; }, 10000));
    const int idleBefore = operationIdle_;
    QVERIFY(w->parentWidget()->close());
    QCOMPARE(closing.count(), 1);
    QCOMPARE(operationIdle_.load(), idleBefore + 1);
    const int polls = meter.Polls();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(owner.isNull());
    QApplication::processEvents();
    QCOMPARE(meter.Polls(), polls);
  }

  // Against the simulated meter through the link: the services of the tuned transponder.
  void readsTheTunedTransponderFromTheSimulatedMeter() {
    auto meter = sim::MakeDemoMeter(kVariantVX40);
    QVERIFY(meter);
    sim::Tuning t;
    t.ifMHz = 11836 - 10600;
    t.symbolRate = 27500;
    t.polarisation = 1;
    t.loSelect = 1;
    meter->SetDecoderParams(t);
    meter->SetChannelTablePolls(2);
    sim::PtyServer server(meter);
    QVERIFY(server.Start());
    settings_.WriteSettingString("SerialPortName", server.SlavePath());
    CommVX40().SetResponseTimeout(400);
    CommVX40().ApplyLinkSettings(settings_);
    // The measurement mode has found the meter by the time it opens the channel table.
    QVERIFY(CommVX40().ProbeDevice());
    auto* w = new TDVBInfo(*frame_, [] { return false; });
    w->Poller().RestartSleep = std::chrono::milliseconds(50);
    frame_->AddDocument(w)->show();
    w->ReadTable();
    QVERIFY2(QTest::qWaitFor([&] { return w->Table()->rowCount() == 3; }, 15000), qPrintable(w->windowTitle()));
    QCOMPARE(Row(w->Table(), 2), (QStringList{"3", "SWR1 BW", U("радио"), U("передается"), U("нет"), "---", "28437"}));
    QCOMPARE(w->windowTitle(), U("Список каналов. Всего - 3 записей."));
    QVERIFY(CommVX40().OperationIdle());
    CloseAll(*frame_);
    CommVX40().LinkClose();
    server.Stop();
  }
};

QTEST_MAIN(TestGuiChannelTable)
#include "test_gui_channel_table.moc"
