// The report table window against the in-process simulated meter: "Таблица отчетов" reads
// the meter's records, adding, renaming and deleting reach the meter while the list is in
// step with it (the name editor on a double click or F2, every delete asked about first,
// empty names refused), a saved protocol is a byte-exact .tmf that opens again, a failed save keeps
// the old file and says so, the closing question and a close while loading, and the
// printed protocol and channel table as PDF pages (read back with pdftotext).
#include <QAction>
#include <QFile>
#include <QHeaderView>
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
#include "localize/catalogue.h"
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

// The first text of the report table that its column cuts, or "" when all fit: a caption
// wider than its header section, a cell the delegate would elide (its text stands 5 pixels
// from the left and 3 from the right, bold in coloured cells), a row number that would run
// out of the left of its box (right-aligned, ending width("33") / 2 right of the middle).
QString FirstCut(const TPMForm& w) {
  const QTableWidget* t = w.Table();
  QFont boldFont = t->font();
  boldFont.setBold(true);
  const QFontMetrics plain(t->font());
  const QFontMetrics bold(boldFont);
  const int w33 = plain.horizontalAdvance("33");
  for (int c = 0; c < t->columnCount(); ++c) {
    const int width = t->columnWidth(c);
    if (t->horizontalHeader()->sectionSizeHint(c) > width) return "caption " + t->horizontalHeaderItem(c)->text();
    for (int r = 0; r < t->rowCount(); ++r) {
      const QString text = t->item(r, c)->text();
      const bool cut = c == 0 ? plain.horizontalAdvance(text) > w33 + (width - w33) / 2
                              : bold.elidedText(text, Qt::ElideRight, width - 8) != text;
      if (cut) return QString("row %1 column %2: %3 in %4 pixels").arg(r).arg(c).arg(text).arg(width);
    }
  }
  return {};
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
  void cleanup() {
    CloseAll();
    Catalogue().Clear();  // the built-in texts again, whatever a test loaded
  }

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
    // The satellite the records name (their network names are empty) and today's date.
    QCOMPARE(proposed, QDir(dir_.path()).filePath(U("Протокол - 013.0E - ") +
                                                  QDate::currentDate().toString("yyyy-MM-dd") + ".tmf"));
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

  // The name Save As proposes: the satellite of the first record that names one, and the
  // date; only the date when none does; characters a file name cannot hold replaced.
  void proposedNameNamesSatelliteAndDate() {
    const auto record = [](const char* name, const char* network, int degrees, int fraction, char letter, int year) {
      TMeasRecord r = Record(name, 12345, -450, 0, 14);
      SetFixedText(r.block.networkName, network);
      r.block.posDegrees = static_cast<uint8_t>(degrees);
      r.block.posFraction = static_cast<uint8_t>(fraction);
      r.block.posLetter = static_cast<uint8_t>(letter);
      r.year = static_cast<uint8_t>(year);
      return r;
    };
    struct Case {
      std::vector<TMeasRecord> records;
      int variant;
      const char* name;
    };
    const Case cases[] = {
        {{record("013.0E-12345V ", "Astra", 13, 0, 'E', 26)}, kVariantVX40, "Протокол - 013.0E Astra - 2026-12-13.tmf"},
        // No position in the name: the one the meter measured; the first record without
        // any satellite is passed over.
        {{record("Roof", "", 0, 0, 'x', 26), record("Dish", "ASTRA", 19, 20, 'E', 26)}, kVariantVX40,
         "Протокол - 019.2E ASTRA - 2026-12-13.tmf"},
        {{record("Dish", "SES", 5, 25, 'W', 26)}, kVariantVX30, "Протокол - 005.25W SES - 2026-12-13.tmf"},
        // A position the VX-40 recorded before mid-2007 is not shown, so it names nothing.
        {{record("Dish", "", 19, 20, 'E', 7)}, kVariantVX40, "Протокол - 2026-12-13.tmf"},
        {{record("Dish", "", 0, 0, 'x', 26)}, kVariantVX40, "Протокол - 2026-12-13.tmf"},
        {{}, kVariantVX40, "Протокол - 2026-12-13.tmf"},
        {{record("013.0E-12345V ", "A/B:C*?<>|\\\".", 13, 0, 'E', 26)}, kVariantVX40,
         "Протокол - 013.0E A_B_C_______ - 2026-12-13.tmf"},
    };
    for (const Case& c : cases)
      QCOMPARE(ProposedProtocolName(c.records, c.variant, QDate(2026, 12, 13)), U(c.name));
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

  // A window freed while an editor is open (the command-line print, the frame going): the
  // editor loses the focus as the widgets go, after the window's own state has gone, and
  // nothing of it may reach that state then.
  void freedWithAnOpenEditor() {
    MeasProtocol protocol;
    protocol.records = {Record("first", 11000, -450, 0, 5), Record("second", 11100, -450, 0, 6)};
    const QString path = dir_.filePath("freed.tmf");
    QVERIFY(protocol.SaveFileAs(path.toStdString(), kVariantVX40));
    const Bytes before = *ReadWholeFile(path.toStdString());
    for (bool nameEditor : {true, false}) {
      auto* w = new TPMForm(*frame_);
      QVERIFY(w->OpenFile(path));
      w->resize(900, 300);
      w->show();
      QVERIFY(QTest::qWaitForWindowExposed(w));
      QTableWidget* t = w->Table();
      QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(1, 2)).center());
      QLineEdit* editor = w->CommentEditor();
      if (nameEditor) {
        QTest::keyClick(t, Qt::Key_F2);
        editor = w->NameEditor();
      } else {
        editor->setFocus();
      }
      QTRY_VERIFY(editor->hasFocus());
      QTest::keyClicks(editor, "typed");
      delete w;
    }
    QVERIFY(messages_.empty());
    QCOMPARE(*ReadWholeFile(path.toStdString()), before);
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

  // Every caption and cell fits its column ("Уровень, дБмкВ", "MER, дБ", the record number
  // 100 are not cut), in both languages and both units, on a window that was never shown; a
  // shown window of the same protocol has the same widths, and they follow its rows.
  void columnsFitCaptionsAndCells() {
    MeasProtocol protocol;
    for (int i = 0; i < 100; ++i) {
      TMeasRecord r = Record("", 10700 + i, -500 - i, i % 2 ? 2e-8f : 0.5f, 1 + i % 28);
      SetFixedText(r.name, QString("%1.0E-%2V").arg(i, 3, 10, QChar('0')).arg(10700 + i).toStdString());
      SetFixedText(r.block.networkName, "Eutelsat 36");
      protocol.records.push_back(r);
    }
    const QString path = dir_.filePath("hundred.tmf");
    QVERIFY(protocol.SaveFileAs(path.toStdString(), kVariantVX40));
    struct Case {
      bool english;
      int unit;
    };
    for (const Case& c : {Case{false, 0}, Case{false, 1}, Case{true, 0}, Case{true, 1}}) {
      const QString label = QString("%1, unit %2").arg(c.english ? "English" : "Russian").arg(c.unit);
      if (c.english) QVERIFY(Catalogue().LoadFile(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc"));
      else Catalogue().Clear();
      TPMForm hidden(*frame_);
      QVERIFY(hidden.OpenFile(path));
      hidden.ApplyUnit(c.unit);
      QVERIFY(!hidden.isVisible());
      QCOMPARE(hidden.Table()->item(99, 0)->text(), QString("100"));
      const QString cut = FirstCut(hidden);
      QVERIFY2(cut.isEmpty(), qPrintable(label + ": " + cut));
      frame_->OpenDocuments({path});
      TPMForm* shown = Report();
      QVERIFY(shown);
      shown->ApplyUnit(c.unit);
      QTRY_VERIFY(shown->Table()->isVisible());
      QCOMPARE(shown->ScreenColumnWidths(), hidden.ScreenColumnWidths());
      CloseAll();
    }

    // A longer name typed into the editor widens its column.
    Catalogue().Clear();
    frame_->OpenDocuments({path});
    TPMForm* w = Report();
    QVERIFY(w);
    QTableWidget* t = w->Table();
    const int before = t->columnWidth(1);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(0, 2)).center());
    QTest::keyClick(t, Qt::Key_F2);
    QTRY_VERIFY(w->NameEditor()->isVisible());
    QTest::keyClicks(w->NameEditor(), "WWWWWWWWWWWWWWWW");
    QTest::keyClick(w->NameEditor(), Qt::Key_Return);
    QCOMPARE(t->item(0, 1)->text(), QString("WWWWWWWWWWWWWWWW"));
    QVERIFY(t->columnWidth(1) > before);
    const QString cut = FirstCut(*w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
  }

#ifdef DRAVION_CLI_PROGRAM
  // "dravion-cli print" of a two-record protocol and of a channel table gives the pages
  // the program's own print of the same file gives: one page, every name whole on its line.
  void commandLinePrintMatchesTheWindowsPrint() {
    MeasProtocol protocol;
    protocol.records = {Record("013.0E-12345V ", 12345, -450, 2e-8f, 5), Record("019.2E-11836H ", 11836, -500, 0, 6)};
    const QString tmf = dir_.filePath("two.tmf");
    QVERIFY(protocol.SaveFileAs(tmf.toStdString(), kVariantVX40));
    std::vector<ChannelEntry> entries;
    for (const char* name : {"Eurosport 1 HD", "Radio Swiss Pop"}) {
      ChannelEntry e;
      e.SetName(name);
      e.serviceType = 1;
      e.videoPid = 101;
      e.audioPid = 102;
      entries.push_back(e);
    }
    const QString chl = dir_.filePath("two.chl");
    QVERIFY(SaveChl(chl.toStdString(), entries));
    struct Case {
      QString file;
      QStringList names;
    };
    const Case cases[] = {{tmf, {"013.0E-12345V", "019.2E-11836H"}}, {chl, {"Eurosport 1 HD", "Radio Swiss Pop"}}};
    int n = 0;
    for (const Case& c : cases) {
      frame_->OpenDocuments({c.file});
      const QString own = dir_.filePath(QString("own%1.pdf").arg(n));
      if (TPMForm* report = Report()) {
        QVERIFY(report->PrintToPdf(own));
      } else {
        auto* table = qobject_cast<TDVBInfo*>(frame_->FirstDocument({WindowKind::kChannelTable}));
        QVERIFY(table);
        PrintPMForm().FillChannelTable(*table, QDateTime::currentDateTime());
        QVERIFY(PrintPMForm().PrintToPdf(own));
      }
      const QString cli = dir_.filePath(QString("cli%1.pdf").arg(n++));
      QProcess tool;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("ASAN_OPTIONS", "detect_leaks=0");
      env.insert("HOME", dir_.path());
      env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
      tool.setProcessEnvironment(env);
      tool.start(DRAVION_CLI_PROGRAM, {"print", c.file, "--pdf", cli});
      QVERIFY(tool.waitForFinished(60000));
      QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
      QCOMPARE(PdfPages(own), 1);
      QCOMPARE(PdfPages(cli), PdfPages(own));
      // pdftotext keeps each printed line: a name broken in its cell is not found whole.
      const QString ownText = PdfText(own);
      const QString cliText = PdfText(cli);
      for (const QString& name : c.names) {
        QVERIFY2(ownText.contains(name), qPrintable(name + " in " + ownText));
        QVERIFY2(cliText.contains(name), qPrintable(name + " in " + cliText));
      }
      CloseAll();
    }
    // A channel window never shown lays its columns out by the window's rule as well:
    // "Название" twice as wide as "Тип сервиса", as the print's proportions follow them.
    TDVBInfo hidden(*frame_, {});
    QVERIFY(hidden.OpenFile(chl));
    QVERIFY(!hidden.isVisible());
    QVERIFY2(std::abs(hidden.Table()->columnWidth(1) - 2 * hidden.Table()->columnWidth(2)) <= 2,
             qPrintable(QString("%1 and %2").arg(hidden.Table()->columnWidth(1)).arg(hidden.Table()->columnWidth(2))));
  }
#endif

  // Columns with next to no on-screen width (what a window never laid out had: 17 pixels,
  // and none for the last) still get room for their widest words on paper: no name or
  // date broken, no row as high as the page.
  void slimColumnsKeepTheirWordsWhole() {
    PrintTable t;
    t.title = U("Протокол измерений");
    t.captions = QStringList{U("Имя"), U("Уровень, дБм"), "preBER", "postBER", U("MER, дБ"), U("Запас помехоуст., дБ"),
                             U("Имя сети"), U("Орб. поз."), U("Дополнительная информация"), U("Дата/Время"),
                             U("Комментарий")};
    t.leftAligned = {true, false, false, false, false, false, false, false, true, false, false};
    t.smallColumn = 10;
    t.restColumn = true;
    t.screenWidths = {25, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0};
    for (const char* name : {"013.0E-12345V ", "019.2E-11836H "})
      t.rows.push_back({"1", name, "-45.0", "1.0E-05", "2.0E-08", "11.0", "7.0", "Eutelsat", "013.00E",
                        "12345 V 27.500 3/4 QPSK (DVB-S)", "13-12-2026/10:30", ""});
    PrintPMForm().Fill(t, QDateTime::currentDateTime());
    const QString pdf = dir_.filePath("slim.pdf");
    QVERIFY(PrintPMForm().PrintToPdf(pdf));
    QCOMPARE(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    for (const char* whole : {"013.0E-12345V", "019.2E-11836H", "13-12-2026/10:30", "2.0E-08", "(DVB-S)"})
      QVERIFY2(text.contains(whole), qPrintable(QString(whole) + " in " + text));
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
