// The report table window against the in-process simulated meter: "Таблица отчетов" reads
// the meter's records, adding, renaming and deleting reach the meter while the list is in
// step with it (the name editor on a double click or F2, every delete asked about first,
// empty names refused), a saved protocol is a byte-exact .tmf that opens again, a failed save keeps
// the old file and says so, the closing question and a close while loading, and the
// printed protocol and channel table as PDF pages (read back with pdftotext).
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "support/meter_frame.h"
#include "app/erase_question.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "common/files.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "measure/channel_table.h"
#include "measure/channel_window.h"
#include "measure/meas_commands.h"
#include "measure/meas_protocol.h"
#include "measure/protocol_print.h"
#include "measure/report_cells.h"
#include "measure/report_window.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "support/file_size_limit.h"

using namespace dravion;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// A user's double click: a press and release, then the second press.
void DoubleClick(QWidget* w, QPoint at) {
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
  QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

TMeasRecord Record(const char* name, int rfMHz, int levelTenthsDbm, float postBer, int day) {
  TMeasRecord r;
  SetFixedText(r.name, name);
  r.preBer = 1e-5f;
  r.postBer = postBer;
  r.mer = 110;
  r.day = static_cast<uint8_t>(day);
  r.month = 3;
  r.year = 24;
  r.hour = 10;
  r.minute = 30;
  r.block.posDegrees = 13;
  r.block.posLetter = 'E';
  r.block.level = static_cast<int16_t>(levelTenthsDbm);
  r.block.rfMHz = static_cast<int16_t>(rfMHz);
  r.block.symbolRate = 27500;
  r.block.SetBits(1, 2, 0, 0);
  r.block.valuesMarker = kMarkerValuesValid;
  r.block.noiseMarginMarker = kMarkerNoiseMarginValid;
  r.block.noiseMargin = 70;
  return r;
}

Bytes LinkBytes(const TMeasRecord& r) {
  const auto b = r.LinkBytes();
  return Bytes(b.begin(), b.end());
}

QString PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  if (!p.waitForFinished(20000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& path) {
  QProcess p;
  p.start("pdfinfo", {path});
  if (!p.waitForFinished(20000)) return -1;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
    if (line.startsWith("Pages:")) return line.section(':', 1).trimmed().toInt();
  return -1;
}

// A meter directory that holds its first record read until released (a load in progress).
class HeldDirectory : public MeasDirectory {
 public:
  bool ReadDirectoryState(int& count) override {
    count = 2;
    return true;
  }
  bool ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) override {
    std::unique_lock lock(mutex);
    ++reads;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
    empty = false;
    bytes = Record("held", 11000 + slot, -500, 0, 1).LinkBytes();
    return true;
  }
  bool WriteMeasRecord(int, const std::array<uint8_t, kMeasRecordLinkSize>&) override { return true; }
  bool DeleteMeasRecord(int) override { return true; }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  int Reads() {
    std::lock_guard lock(mutex);
    return reads;
  }
  std::mutex mutex;
  std::condition_variable changed;
  int reads = 0;
  bool released = false;
};

}  // namespace

class TestGuiReportTable : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;
  std::vector<QString> messages_;
  bool eraseAnswer_ = true;
  QStringList eraseQuestions_;

  TPMForm* Report() const {
    return qobject_cast<TPMForm*>(frame_->FirstDocument({WindowKind::kReportTable}, true));
  }
  void CloseAll() {
    TPMForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
    frame_->MdiArea()->closeAllSubWindows();
    QTRY_VERIFY(frame_->Documents().isEmpty());
  }
  // Fresh meter directory: records in slots 0, 2 and 5.
  void FillMeter() {
    for (int s = 0; s < sim::kMeasSlots; ++s)
      if (meter_->MeasRecord(s)) {
        LinkMeasDirectory(CommVX40()).DeleteMeasRecord(s);
      }
    meter_->SetMeasRecord(0, LinkBytes(Record("013.0E-11766V ", 11766, -450, 2e-8f, 5)));
    meter_->SetMeasRecord(2, LinkBytes(Record("019.2E-12551H ", 12551, -700, 5e-4f, 6)));
    meter_->SetMeasRecord(5, LinkBytes(Record("036.0E-12130L ", 12130, -150, 0, 7)));
  }
  TPMForm* OpenFromMeter() {
    FillMeter();
    RunReportTableCommand(*frame_);
    TPMForm* w = Report();
    if (w) w->WaitLoaded();
    return w;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    meter_ = sim::MakeDemoMeter(kVariantVX40);
    QVERIFY(meter_);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    settings_.WriteSettingString("LastDir", dir_.path().toStdString());
    frame_ = testing::StartFrameOnMeter(*server_, settings_, QSize(1400, 900));
    QVERIFY(frame_);
    TPMForm::MessageBoxHook() = [this](QWidget*, int, const QString& caption, const QString& text) {
      messages_.push_back(caption + "|" + text);
    };
    EraseQuestion() = [this](QWidget*, const QString& text) {
      eraseQuestions_ << text;
      return eraseAnswer_;
    };
  }
  void cleanupTestCase() {
    EraseQuestion() = nullptr;
    CloseAll();
    frame_.reset();
    server_->Stop();
  }
  void init() {
    messages_.clear();
    eraseQuestions_.clear();
    eraseAnswer_ = true;
  }
  void cleanup() { CloseAll(); }

  void commandReadsTheMetersRecords() {
    QVERIFY(frame_->Action("mnuReportTable")->isEnabled());
    FillMeter();
    frame_->Action("mnuReportTable")->trigger();
    TPMForm* w = Report();
    QVERIFY(w);
    w->WaitLoaded();
    QVERIFY(!w->Busy());
    QVERIFY(w->Protocol().synced);
    // On its own it fills the area the panels it does not use leave behind.
    QWidget* area = frame_->MdiArea()->viewport();
    QTRY_COMPARE(w->parentWidget()->geometry(), QRect(0, 0, area->width(), area->height() - 28));
    QCOMPARE(w->windowTitle(), U("Таблица отчетов"));
    QCOMPARE(w->objectName(), QString("TPMForm"));
    QCOMPARE(w->Table()->rowCount(), 3);
    // "№" is the meter slot + 1; the first row is selected.
    QCOMPARE(w->Table()->item(0, 0)->text(), QString("1"));
    QCOMPARE(w->Table()->item(1, 0)->text(), QString("3"));
    QCOMPARE(w->Table()->item(2, 0)->text(), QString("6"));
    QCOMPARE(w->SelectedRows(), QList<int>({0}));
    // Level in both units, with the header following the unit.
    w->ApplyUnit(0);
    QCOMPARE(w->Table()->horizontalHeaderItem(2)->text(), U("Уровень, дБмкВ"));
    QCOMPARE(w->Table()->item(0, 2)->text(), QString("63.8"));
    w->ApplyUnit(1);
    QCOMPARE(w->Table()->horizontalHeaderItem(2)->text(), U("Уровень, дБм"));
    QCOMPARE(w->Table()->item(0, 2)->text(), QString("-45.0"));
    QCOMPARE(w->Table()->item(1, 2)->text(), QString("-70.0"));
    QCOMPARE(w->Table()->item(0, 2)->data(Qt::UserRole + 1).toInt(), int(CellColour::kGreen));
    QCOMPARE(w->Table()->item(1, 2)->data(Qt::UserRole + 1).toInt(), int(CellColour::kRed));
    QCOMPARE(w->Table()->item(2, 2)->data(Qt::UserRole + 1).toInt(), int(CellColour::kYellow));
    // The table reads as text, every control has a name.
    const QString text = w->TableText();
    QVERIFY(text.contains(U("019.2E-12551H")));
    QVERIFY(text.contains(U("12551 H 27.500 3/4 QPSK (DVB-S)")));
    QVERIFY(!w->DeleteButton()->accessibleName().isEmpty());
    QVERIFY(!w->CommentEditor()->accessibleName().isEmpty());
    QVERIFY(!w->NameEditor()->accessibleName().isEmpty());
    QVERIFY(!w->Table()->accessibleName().isEmpty());
    // A second command while the table exists opens nothing new.
    frame_->Action("mnuReportTable")->trigger();
    int tables = 0;
    for (QWidget* d : frame_->Documents()) tables += qobject_cast<TPMForm*>(d) != nullptr;
    QCOMPARE(tables, 1);
  }

  void syncedEditsReachTheMeter() {
    TPMForm* w = OpenFromMeter();
    QVERIFY(w && w->Protocol().synced);
    // Added: the largest free slot below the count (3) is 1.
    QVERIFY(w->AddMeasurement(Record("new", 10800, -550, 0, 8)));
    QVERIFY(messages_.empty());
    QVERIFY(meter_->MeasRecord(1));
    QCOMPARE(w->Table()->rowCount(), 4);
    QCOMPARE(w->SelectedRows(), QList<int>({1}));
    QCOMPARE(w->Table()->item(1, 0)->text(), QString("2"));
    QVERIFY(!w->Protocol().modified);

    // Rename through the name editor: a double click on the name cell, typing, Enter.
    const QRect cell = w->Table()->visualRect(w->Table()->model()->index(2, 1));
    DoubleClick(w->Table()->viewport(), cell.center());
    QTRY_VERIFY(w->NameEditor()->isVisible());
    QCOMPARE(w->NameEditor()->text(), U("019.2E-12551H "));
    w->NameEditor()->setText(U("Антенна крыши, двадцать"));  // 23 characters: 16 kept
    QTest::keyClick(w->NameEditor(), Qt::Key_Return);
    QVERIFY(!w->NameEditor()->isVisible());
    QCOMPARE(w->Table()->item(2, 1)->text(), U("Антенна крыши, д"));
    const TMeasRecord stored = TMeasRecord::FromLinkBytes(2, meter_->MeasRecord(2)->data());
    QCOMPARE(QString::fromStdString(stored.Name()), U("Антенна крыши, д"));
    // Escape leaves the name as it was.
    DoubleClick(w->Table()->viewport(), cell.center());
    QTRY_VERIFY(w->NameEditor()->isVisible());
    w->NameEditor()->setText("zzz");
    QTest::keyClick(w->NameEditor(), Qt::Key_Escape);
    QCOMPARE(w->Table()->item(2, 1)->text(), U("Антенна крыши, д"));

    // Del while synced deletes in the meter too, after one question naming both.
    w->SelectRows({0, 3});
    w->Table()->setFocus();
    QTest::keyClick(w->Table(), Qt::Key_Delete);
    QCOMPARE(eraseQuestions_.size(), 1);
    QVERIFY(eraseQuestions_[0].contains(U("Запись 1: 013.0E-11766V")));
    QVERIFY(eraseQuestions_[0].contains(U("Запись 6: 036.0E-12130L")));
    QCOMPARE(w->Table()->rowCount(), 2);
    QVERIFY(!meter_->MeasRecord(0));
    QVERIFY(!meter_->MeasRecord(5));
    QVERIFY(meter_->MeasRecord(2));
    QCOMPARE(w->SelectedRows(), QList<int>({0}));
    QVERIFY(!w->Protocol().modified);
    QCOMPARE(w->windowTitle(), U("Таблица отчетов"));
  }

  // A click on a name only selects the row: Del then is the delete, asked about first, and
  // "No" keeps the record in the meter. The editor opens on a double click or F2, and an
  // emptied name is refused with the meter's record unchanged.
  void clickSelectsAndEveryDeleteAsksFirst() {
    TPMForm* w = OpenFromMeter();
    QVERIFY(w && w->Protocol().synced);
    frame_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(frame_.get()));
    QTableWidget* t = w->Table();
    const auto centre = [t](int row, int column) { return t->visualRect(t->model()->index(row, column)).center(); };
    const auto keyToFocus = [t](Qt::Key key) {
      QWidget* f = QApplication::focusWidget();
      QTest::keyClick(f ? f : t, key);
    };
    const int deletes = meter_->RequestCount(kCmdDeleteMeasRecord);
    const int writes = meter_->RequestCount(kCmdWriteMeasRecord);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre(1, 1));
    QTest::qWait(20);
    QVERIFY(!w->NameEditor()->isVisible());
    QCOMPARE(w->SelectedRows(), QList<int>({1}));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t));
    eraseAnswer_ = false;
    keyToFocus(Qt::Key_Delete);
    QCOMPARE(eraseQuestions_.size(), 1);
    QVERIFY2(eraseQuestions_[0].startsWith(U("Удалить из прибора?")), qPrintable(eraseQuestions_[0]));
    QVERIFY(eraseQuestions_[0].contains(U("Запись 3: 019.2E-12551H")));
    QCOMPARE(t->rowCount(), 3);
    QVERIFY(meter_->MeasRecord(2));
    QCOMPARE(meter_->RequestCount(kCmdDeleteMeasRecord), deletes);
    QCOMPARE(QString::fromStdString(TMeasRecord::FromLinkBytes(2, meter_->MeasRecord(2)->data()).Name()),
             U("019.2E-12551H "));

    // Double click and F2 open the editor; emptying the name and Enter is refused.
    struct Case {
      bool byF2;
      const char* typed;
    };
    for (const Case& c : {Case{false, ""}, Case{true, "   "}}) {
      messages_.clear();
      if (c.byF2) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre(1, 4));
        keyToFocus(Qt::Key_F2);
      } else {
        DoubleClick(t->viewport(), centre(1, 1));
      }
      QTRY_VERIFY(w->NameEditor()->isVisible());
      QCOMPARE(w->NameEditor()->text(), U("019.2E-12551H "));
      QTest::keyClick(w->NameEditor(), Qt::Key_Delete);  // the name is selected: Del clears it
      QTest::keyClicks(w->NameEditor(), c.typed);
      QTest::keyClick(w->NameEditor(), Qt::Key_Return);
      QVERIFY(!w->NameEditor()->isVisible());
      QCOMPARE(messages_.size(), size_t(1));
      QVERIFY2(messages_[0].contains(U("Имя не может быть пустым.")), qPrintable(messages_[0]));
      QCOMPARE(t->item(1, 1)->text(), U("019.2E-12551H "));
      QCOMPARE(meter_->RequestCount(kCmdWriteMeasRecord), writes);
      QVERIFY(w->Protocol().synced);
      QVERIFY(!w->Protocol().modified);
    }
    QCOMPARE(QString::fromStdString(TMeasRecord::FromLinkBytes(2, meter_->MeasRecord(2)->data()).Name()),
             U("019.2E-12551H "));

    // "Удалить" with two rows picked by clicks: one question, Yes erases both in the meter.
    eraseAnswer_ = true;
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre(0, 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2, 1));
    QTest::mouseClick(w->DeleteButton(), Qt::LeftButton);
    QCOMPARE(eraseQuestions_.size(), 2);
    QVERIFY(eraseQuestions_[1].contains(U("Запись 1: 013.0E-11766V")));
    QVERIFY(eraseQuestions_[1].contains(U("Запись 6: 036.0E-12130L")));
    QVERIFY(!meter_->MeasRecord(0));
    QVERIFY(!meter_->MeasRecord(5));
    QVERIFY(meter_->MeasRecord(2));
    QCOMPARE(t->rowCount(), 1);

    // A protocol in a file: the question is about the document; No keeps the row.
    QVERIFY(w->SaveTo(dir_.filePath("asked.tmf")));
    eraseAnswer_ = false;
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre(0, 1));
    QTest::mouseClick(w->DeleteButton(), Qt::LeftButton);
    QCOMPARE(eraseQuestions_.size(), 3);
    QVERIFY2(eraseQuestions_[2].startsWith(U("Удалить?")), qPrintable(eraseQuestions_[2]));
    QVERIFY(eraseQuestions_[2].contains(U("Запись 1: 019.2E-12551H")));
    QCOMPARE(t->rowCount(), 1);
    QVERIFY(!w->Protocol().modified);
  }

  void savedProtocolIsByteExactAndOpensAgain() {
    TPMForm* w = OpenFromMeter();
    QVERIFY(w);
    const QString path = dir_.filePath("job.tmf");
    QString proposed;
    TPMForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString& p) {
      proposed = p;
      return path;
    };
    // The frame's "Save As" reaches the protocol on top.
    frame_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    frame_->Action("mnuSaveAs")->trigger();
    QCOMPARE(proposed, QDir(dir_.path()).filePath(U("Протокол - ")));
    QCOMPARE(w->windowTitle(), path);
    QVERIFY(!w->Protocol().synced);
    QCOMPARE(QString::fromStdString(settings_.ReadSettingString("LastDir")), dir_.path() + "/");
    // The file: the VX-40 magic and every record with slot 0xFFFF, as read from the meter.
    Bytes want = {'T', 'M', 'F', 'Q', 'U', 'A', 'R', 'E', 'N', '1', '1', '0'};
    for (int slot : {0, 2, 5}) {
      TMeasRecord r = TMeasRecord::FromLinkBytes(kMeasSlotNone, meter_->MeasRecord(slot)->data());
      const Bytes b = r.ToBytes();
      want.insert(want.end(), b.begin(), b.end());
    }
    QCOMPARE(*ReadWholeFile(path.toStdString()), want);
    // After the save the rows count from 1 and Del no longer acts (the meter is not behind
    // the list any more); "Удалить" still does, and marks the document modified.
    QCOMPARE(w->Table()->item(2, 0)->text(), QString("3"));
    w->SelectRows({0});
    QTest::keyClick(w->Table(), Qt::Key_Delete);
    QCOMPARE(w->Table()->rowCount(), 3);
    QVERIFY(meter_->MeasRecord(0));
    // The comment editor is there while a file is open.
    QVERIFY(w->CommentEditor()->isVisible());
    w->SelectRows({1});
    w->CommentEditor()->setText(U("Комментарий;<DLM>;с разделителем"));
    QTest::keyClick(w->CommentEditor(), Qt::Key_Return);
    QVERIFY(w->Protocol().modified);
    QCOMPARE(w->windowTitle(), path + " *");
    QVERIFY(w->Save());
    QCOMPARE(w->windowTitle(), path);

    // Opened again from the frame: three rows, the comment kept, numbers by row.
    CloseAll();
    frame_->OpenDocuments({path});
    TPMForm* again = Report();
    QVERIFY(again);
    QCOMPARE(again->Table()->rowCount(), 3);
    QCOMPARE(again->Table()->item(1, 0)->text(), QString("2"));
    QCOMPARE(QString::fromStdString(again->Protocol().records[1].Comment()), U("Комментарий;<DLM>;с разделителем"));
    QCOMPARE(again->FilePath(), path);
    // Opening it twice focuses the open window.
    frame_->OpenDocuments({path});
    int tables = 0;
    for (QWidget* d : frame_->Documents()) tables += qobject_cast<TPMForm*>(d) != nullptr;
    QCOMPARE(tables, 1);
    // A file of the wrong length opens nothing and says why.
    const QString bad = dir_.filePath("bad.tmf");
    QVERIFY(SaveFileAtomically(bad.toStdString(), Bytes(12 + 549 + 3, 0)));
    frame_->OpenDocuments({bad});
    QCOMPARE(messages_.size(), size_t(1));
    QVERIFY(messages_[0].contains(U("Неверная длина файла!")));
  }

  void failedSaveKeepsTheOldFileAndSaysSo() {
    TPMForm* w = OpenFromMeter();
    QVERIFY(w);
    const QString path = dir_.filePath("kept.tmf");
    QVERIFY(w->SaveTo(path));
    const Bytes before = *ReadWholeFile(path.toStdString());
    w->SelectRows({0});
    w->DeleteSelected();
    QVERIFY(w->Protocol().modified);
    // The write fails half-way (a file-size limit): the old file stays whole, the
    // document stays modified under its name, and the message names the file.
    const auto limited = test::SaveUnderFileSizeLimit(100, [&] { return w->Save(); });
    QVERIFY(limited.limited);
    QVERIFY(!limited.saved);
    QCOMPARE(*ReadWholeFile(path.toStdString()), before);
    QVERIFY(w->Protocol().modified);
    QCOMPARE(w->windowTitle(), path + " *");
    QCOMPARE(messages_.size(), size_t(1));
    QVERIFY(messages_[0].startsWith(U("Ошибка|")));
    QVERIFY(messages_[0].contains(path));
    // Save As into a folder that does not exist: reported, the document keeps its name.
    messages_.clear();
    TPMForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString&) {
      return dir_.filePath("no/such/folder.tmf");
    };
    QVERIFY(!w->SaveAs());
    QCOMPARE(messages_.size(), size_t(1));
    QCOMPARE(w->FilePath(), path);
    QVERIFY(w->Protocol().modified);
  }

  void closingQuestions() {
    struct Case {
      int answer;
      bool fileOpen;
      bool chooserGivesName;
      bool closes;
      bool saved;
    };
    const Case cases[] = {
        {QMessageBox::Cancel, true, false, false, false},
        {QMessageBox::No, true, false, true, false},
        {QMessageBox::Yes, true, false, true, true},
        {QMessageBox::Yes, false, false, false, false},  // Save As cancelled: stays open
        {QMessageBox::Yes, false, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
      TPMForm* w = OpenFromMeter();
      QVERIFY(w);
      const QString path = dir_.filePath(QString("close%1.tmf").arg(n++));
      if (c.fileOpen) QVERIFY(w->SaveTo(path));
      // A record that is not in the meter (the list is detached) must be asked about.
      w->Protocol().synced = false;
      QVERIFY(w->AddMeasurement(Record("unsaved", 11000, -500, 0, 9)));
      QVERIFY(w->Protocol().modified);
      QString question;
      TPMForm::CloseQuestionBox() = [&](QWidget*, const QString& caption, const QString& text) {
        question = caption + "|" + text;
        return c.answer;
      };
      TPMForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return c.chooserGivesName ? path : QString();
      };
      QPointer<TPMForm> alive(w);
      qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
      QVERIFY(question.startsWith(U("Данные VX-40|Файл")));
      QVERIFY(question.contains(U(" был изменен!\r\nСохранить?")));
      if (c.closes) QTRY_VERIFY(alive.isNull());
      else QVERIFY(!alive.isNull() && !alive->IsClosing());
      if (c.saved) {
        MeasProtocol p;
        QVERIFY(p.OpenFile(path.toStdString()).ok);
        QCOMPARE(p.records.size(), size_t(4));
        QVERIFY(std::any_of(p.records.begin(), p.records.end(), [](const TMeasRecord& r) { return r.Name() == "unsaved"; }));
      }
      CloseAll();
    }
  }

  void closeWhileLoadingEndsTheLoad() {
    auto held = std::make_shared<HeldDirectory>();
    auto* w = new TPMForm(*frame_);
    QMdiSubWindow* sub = frame_->AddDocument(w);
    sub->show();
    w->SetDirectory(held);
    QVERIFY(w->LoadFromMeter());
    QTRY_VERIFY(held->Reads() > 0);  // the worker waits in the first read
    QVERIFY(w->Busy());
    // A measurement saved now is refused: its slot could still be taken by the load.
    QVERIFY(!w->AddMeasurement(Record("early", 11000, -500, 0, 9)));
    QCOMPARE(messages_.size(), size_t(1));
    QPointer<TPMForm> alive(w);
    sub->close();
    QVERIFY(!alive.isNull());
    QVERIFY(w->StopRequested());
    held->Release();
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(held->Reads(), 1);  // the stop ended the loop after the slot in progress
  }

  void printedProtocolAsPdf() {
    TPMForm* w = OpenFromMeter();
    QVERIFY(w);
    w->Protocol().synced = false;
    w->SetComment(1, U("Крыша;<DLM>;дом 5"));
    w->SetComment(2, U("третий"));
    w->ApplyUnit(1);
    struct Case {
      QList<int> selected;
      QStringList present;
      QStringList absent;
    };
    const Case cases[] = {
        // One selected row prints the whole table, with the comments.
        {{1}, {"013.0E-11766V", "019.2E-12551H", "036.0E-12130L", "-45.0", U("третий")}, {}},
        // Two selected rows print only those two, with their comments; the separator in a
        // comment stays inside its cell.
        {{1, 2}, {"019.2E-12551H", "036.0E-12130L", U("Крыша;<DLM>;дом 5"), U("третий")}, {"013.0E-11766V"}},
    };
    int n = 0;
    for (const Case& c : cases) {
      w->SelectRows(c.selected);
      const QString pdf = dir_.filePath(QString("protocol%1.pdf").arg(n++));
      QVERIFY(w->PrintToPdf(pdf));
      QCOMPARE(PdfPages(pdf), 1);
      const QString text = PdfText(pdf).simplified();
      QVERIFY2(text.contains(U("Протокол измерений")), qPrintable(text));
      QVERIFY(text.contains(U("Комментарий")));
      QVERIFY(text.contains(U("Страница 1")));
      // The level caption in the unit chosen (its words may break in the narrow column).
      QVERIFY2(text.contains(U("Урове")) && text.contains(U("дБм")) && !text.contains(U("дБмк")), qPrintable(text));
      for (const QString& s : c.present) QVERIFY2(text.contains(s), qPrintable(s + " in " + text));
      for (const QString& s : c.absent) QVERIFY2(!text.contains(s), qPrintable(s));
    }
    // A protocol longer than a page goes on to further pages, every row printed.
    w->SelectRows({});
    for (int i = 0; i < 40; ++i) {
      TMeasRecord r = Record("", 10700 + i, -500, 0, 1);
      SetFixedText(r.name, QString("row%1").arg(i, 2, 10, QChar('0')).toStdString());
      QVERIFY(w->AddMeasurement(r));
    }
    w->SelectRows({0});
    const QString pdf = dir_.filePath("long.pdf");
    QVERIFY(w->PrintToPdf(pdf));
    QVERIFY(PdfPages(pdf) >= 2);
    const QString text = PdfText(pdf);
    for (int i = 0; i < 40; ++i) QVERIFY(text.contains(QString("row%1").arg(i, 2, 10, QChar('0'))));
    QVERIFY(text.contains(U("Страница 2")));
    // A PDF that cannot be written is reported.
    messages_.clear();
    QVERIFY(!w->PrintToPdf(dir_.filePath("no/such/folder.pdf")));
    QCOMPARE(messages_.size(), size_t(1));
  }

  // A printed cell breaks between words; only a word wider than the cell is cut, and no
  // text is lost either way.
  void printedCellsBreakBetweenWords() {
    QFont font("Liberation Sans");
    font.setPixelSize(35);
    const QFontMetricsF m(font);
    const QString info = "11494 H 22.000 2/3 8PSK (DVB-S2)";
    // Room for all but the closing bracket: the line breaks after a space or a hyphen,
    // never before the lone bracket.
    const QStringList lines = PrintCellLines(font, m.horizontalAdvance(info.chopped(1)) + 1, info);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(' ') || lines[0].endsWith('-'), qPrintable(lines.join('|')));
    QCOMPARE(lines.join(QString()), info);
    // A word wider than its cell is cut where the cell ends.
    const QString word = "019.2E-11836H-long-name";
    const QStringList cut = PrintCellLines(font, m.horizontalAdvance(word) / 2, word);
    QVERIFY(cut.size() >= 2);
    QCOMPARE(cut.join(QString()), word);
    QCOMPARE(PrintCellLines(font, 400, "ASTRA"), QStringList{"ASTRA"});
  }

  void printedChannelTableAsPdf() {
    std::vector<ChannelEntry> entries;
    for (const char* name : {"Первый канал", "Radio One", "Sport HD"}) {
      ChannelEntry e;
      e.SetName(name);
      e.serviceType = 1;
      e.videoPid = 101;
      e.audioPid = 102;
      entries.push_back(e);
    }
    const QString chl = dir_.filePath("channels.chl");
    QVERIFY(SaveChl(chl.toStdString(), entries));
    frame_->OpenDocuments({chl});
    auto* table = qobject_cast<TDVBInfo*>(frame_->FirstDocument({WindowKind::kChannelTable}));
    QVERIFY(table);
    PrintPMForm().FillChannelTable(*table, QDateTime(QDate(2024, 3, 9), QTime(8, 5)));
    const QString pdf = dir_.filePath("channels.pdf");
    QVERIFY(PrintPMForm().PrintToPdf(pdf));
    QCOMPARE(PdfPages(pdf), 1);
    const QString text = PdfText(pdf).simplified();
    QVERIFY2(text.contains(U("Таблица каналов")), qPrintable(text));
    QVERIFY(text.contains(U("Первый канал")));
    QVERIFY(text.contains("Sport HD"));
    QVERIFY(text.contains(U("09-03-2024 08:05")));
    QVERIFY(text.contains(chl));
    QVERIFY(!text.contains(U("Комментарий")));
  }
};

QTEST_MAIN(TestGuiReportTable)
#include "test_gui_report_table.moc"
