// Saves, exports and prints of the analyser window that fail, and what the window keeps:
// every writer the window has (.trr, CSV, JPEG, PDF) against a save that fails in the
// middle of writing, the close question answered "Yes" with a picture's name, the printer
// chosen in "Параметры печати" used by the next print, and a live spectrum dropped onto a
// stored window saved with its own point count.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectrum_print_layout.h"
#include "spectrum/trr_file.h"
#include "support/file_size_limit.h"

using namespace dravion;

namespace {

// Far below every file written here, above zero so the first bytes reach the disk.
constexpr rlim_t kSizeLimit = 200;

bool UnderSizeLimit(const std::function<bool()>& save) {
  const test::LimitedSave limited = test::SaveUnderFileSizeLimit(kSizeLimit, save);
  return !limited.limited || limited.saved;
}

SpectrumSet StoredSet(int points) {
  SpectrumSet set;
  SpectrumEntry e;
  e.record.spanMHz = 500;
  e.record.centreMHz = 1450;
  e.record.loMHz = 9750;
  e.record.pointCount = static_cast<uint16_t>(points);
  for (int i = 0; i < points; ++i) e.samples.push_back(static_cast<uint16_t>(300 + i % 50));
  set.spectra.push_back(e);
  UpdateFrequencyRange(set);
  set.header.SetTitle("stored");
  return set;
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestGuiSaves : public QObject {
  Q_OBJECT

 private:
  MemorySettingsStore settings_;
  QStringList messages_;

  // A stored window with its own file, marked modified, and the messages it shows.
  TTRReviewForm* StoredWindow(const QString& dir, const QString& name) {
    SpectrumSet set = StoredSet(400);
    const QString path = dir + "/" + name;
    if (!SaveTrr(path.toStdString(), set)) return nullptr;
    auto* w = new TTRReviewForm(CommVX40(), &settings_);
    w->resize(640, 400);
    if (!w->LoadFile(path)) {
      delete w;
      return nullptr;
    }
    w->SetModified(true);
    return w;
  }

 private slots:
  void init() {
    messages_.clear();
    TTRReviewForm::ErrorMessageBox() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
  }
  void cleanup() {
    TTRReviewForm::ErrorMessageBox() = nullptr;
    TTRReviewForm::SaveFileChooser() = nullptr;
    TTRReviewForm::CloseQuestionBox() = nullptr;
  }

  void failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow(".trr by Save As") << "target.trr";
    QTest::newRow("CSV export") << "target.csv";
    QTest::newRow("JPEG export") << "target.jpg";
    QTest::newRow("PDF print") << "target.pdf";
    QTest::newRow("PDF through the printer") << "printer.pdf";
  }
  void failedSaveKeepsTheOldFile() {
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<TTRReviewForm> w(StoredWindow(dir.path(), "own.trr"));
    QVERIFY(w);
    const QString path = dir.filePath(target);
    const QByteArray oldBytes = "the old file, untouched by a failed save";
    QVERIFY(WriteBytes(path, oldBytes));

    std::function<bool()> save, probe;
    if (target.endsWith(".trr")) {
      TTRReviewForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
      save = [&] { return w->SaveAs(); };
      probe = [&] { return w->SaveTrrFile(path, false); };  // the window keeps its name
    } else if (target == "printer.pdf") {
      // The printer's own PDF output, as a print from the preview writes it.
      save = [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return PrintSPForm().PrintOn(printer);
      };
    } else if (target.endsWith(".pdf")) {
      save = [&] { return w->PrintToPdf(path); };
    } else {
      save = [&] { return w->ExportTo(path); };
    }

    // Without a limit the writer produces a file larger than the limit.
    QVERIFY(probe ? probe() : save());
    QVERIFY(FileBytes(path).size() > qsizetype(kSizeLimit) * 2);
    QVERIFY(messages_.isEmpty());
    QVERIFY(WriteBytes(path, oldBytes));
    w->SetModified(true);
    const QString name = w->FileName();
    QCOMPARE(name, dir.filePath("own.trr"));
    const QString caption = w->windowTitle();
    QVERIFY(caption.endsWith(" *"));

    errno = 0;
    QVERIFY(!UnderSizeLimit(save));
    QCOMPARE(FileBytes(path), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"own.trr", target}));
    if (target == "printer.pdf") {
      QCOMPARE(errno, EFBIG);  // the layout leaves the reason; the window shows it (below)
    } else {
      QCOMPARE(messages_.size(), 1);
      QVERIFY2(messages_[0].contains(path), qPrintable(messages_[0]));
      QVERIFY2(messages_[0].contains("File too large"), qPrintable(messages_[0]));
    }
    // Nothing is reported as saved: the window keeps its name and its changes.
    QVERIFY(w->Modified());
    QCOMPARE(w->FileName(), name);
    QCOMPARE(w->windowTitle(), caption);
  }

  void unknownExportTypeIsNamed() {
    QTemporaryDir dir;
    std::unique_ptr<TTRReviewForm> w(StoredWindow(dir.path(), "own.trr"));
    QVERIFY(w);
    const QString png = dir.filePath("picture.png");
    QVERIFY(!w->ExportTo(png));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].contains(png));
    QVERIFY(!QFile::exists(png));
    // A folder that is not there: the system's reason, with the file's name.
    const QString missing = dir.filePath("no/such/folder.csv");
    QVERIFY(!w->ExportTo(missing));
    QCOMPARE(messages_.size(), 2);
    QVERIFY(messages_[1].contains(missing));
    QVERIFY2(messages_[1].contains("No such file or directory"), qPrintable(messages_[1]));
  }

  void closeYesNeedsTheSpectraSaved() {
    QTemporaryDir dir;
    TTRReviewForm* w = StoredWindow(dir.path(), "own.trr");
    QVERIFY(w);
    QFile::remove(dir.filePath("own.trr"));  // Save has to ask for a name
    TTRReviewForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::Yes); };
    QString chosen = dir.filePath("picture.jpg");
    TTRReviewForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
    // A picture's name exports the picture, but the spectra are not saved: it stays open.
    QVERIFY(!w->close());
    QVERIFY(QFile::exists(chosen));
    QVERIFY(w->Modified());
    QVERIFY(!w->IsClosing());
    // A save that fails keeps it open too.
    chosen = dir.filePath("no/such/spectra.trr");
    QVERIFY(!w->close());
    QVERIFY(w->Modified());
    QCOMPARE(messages_.size(), 1);
    // The spectra saved as .trr: now it closes.
    chosen = dir.filePath("spectra.trr");
    QVERIFY(w->close());
    SpectrumSet back;
    QVERIFY(LoadTrr(chosen.toStdString(), back).ok);
    QCOMPARE(back.spectra.size(), size_t(1));
    delete w;
  }

  void printSetupIsKeptForTheNextPrint() {
    QTemporaryDir dir;
    std::unique_ptr<TTRReviewForm> w(StoredWindow(dir.path(), "own.trr"));
    QVERIFY(w);
    QPrinter* configured = nullptr;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      configured = dialog->printer();
      configured->setCopyCount(3);  // what the user chose
      dialog->reject();
    });
    w->PrintSetup();
    QVERIFY(configured);

    QPrinter* printedOn = nullptr;
    int copies = 0;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      printedOn = dialog->printer();
      copies = printedOn->copyCount();
      dialog->reject();
    });
    w->Print();
    QCOMPARE(printedOn, configured);
    QCOMPARE(printedOn, &PrintSPForm().Printer());
    QCOMPARE(copies, 3);
  }

  void droppedLiveSpectrumKeepsItsPointCount() {
    QTemporaryDir dir;
    std::unique_ptr<TTRReviewForm> w(StoredWindow(dir.path(), "own.trr"));
    QVERIFY(w);
    // A live spectrum's buffer: its points, the VX-30's extra point and room beyond.
    SpectrumSet live = StoredSet(250);
    live.spectra[0].record.spanMHz = 250;
    live.spectra[0].samples.push_back(999);       // point p
    live.spectra[0].samples.resize(1200, 7);      // room for any sweep
    QCOMPARE(w->AppendSpectraFrom(live), 1);
    const QString path = dir.filePath("dropped.trr");
    QVERIFY(w->SaveTrrFile(path, true));
    SpectrumSet back;
    QVERIFY(LoadTrr(path.toStdString(), back).ok);
    QCOMPARE(back.spectra.size(), size_t(2));
    const SpectrumEntry& dropped = back.spectra[1];
    QCOMPARE(int(dropped.record.pointCount), 250);
    QCOMPARE(dropped.samples.size(), size_t(250));
    QCOMPARE(dropped.samples.back(), live.spectra[0].samples[249]);
    // The spacing on reload is the live spectrum's: 1 MHz between points.
    QCOMPARE(double(dropped.record.spanMHz) / dropped.record.pointCount, 1.0);
  }
};

QTEST_MAIN(TestGuiSaves)
#include "test_gui_saves.moc"
