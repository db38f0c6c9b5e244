// The decoder log: the list keeps the last 20 numbered lines, the file keeps every line
// ended by a single carriage return, and only creating the window truncates the file.
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "common/cp1251.h"
#include "measure/log_form.h"

using namespace dravion;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare the same.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Turns the cp1251 bytes into UTF-8 and then into a QString, so file lines can be compared with
// the same literals as the list lines.
QString FromCp1251(const QByteArray& bytes) {
  return QString::fromStdString(Cp1251ToUtf8(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

}  // namespace

// Each test makes its own QTemporaryDir, so no log file carries over from one test to the next.
class LogFormTest : public QObject {
  Q_OBJECT

 private slots:
  void keepsTheLastTwentyLinesAndWritesAllWithCarriageReturns() {
    QTemporaryDir dir;
    const QString path = dir.filePath("DVBS2_log.txt");
    auto* form = new TLogForm(path);
    QCOMPARE(form->windowTitle(), QStringLiteral("LogForm"));
    QCOMPARE(form->objectName(), QStringLiteral("TLogForm"));
    QVERIFY(form->FileOk());
    form->resize(300, 200);
    form->show();

    for (int i = 1; i <= 25; ++i) form->AddLine(QStringLiteral("строка %1").arg(i));

    const QStringList lines = form->Lines();
    QCOMPARE(lines.size(), 20);
    QCOMPARE(lines.first(), QStringLiteral("№6: строка 6"));
    QCOMPARE(lines.last(), QStringLiteral("№25: строка 25"));
    for (int i = 0; i < 20; ++i) QCOMPARE(lines[i], QStringLiteral("№%1: строка %1").arg(i + 6));
    auto* list = form->findChild<QListWidget*>("ListBox1");
    QVERIFY(list);
    QCOMPARE(list->currentRow(), 19);  // the newest line is selected
    QVERIFY(!list->accessibleName().isEmpty());
    QCOMPARE(list->geometry(), QRect(5, 5, 290, 190));

    const QByteArray bytes = ReadAll(path);
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(bytes.endsWith('\r'));
    // The trailing carriage return is cut off first; otherwise split would add an empty 26th
    // entry.
    const QStringList fileLines = FromCp1251(bytes.chopped(1)).split('\r');
    QCOMPARE(fileLines.size(), 25);
    for (int i = 0; i < 25; ++i) QCOMPARE(fileLines[i], QStringLiteral("№%1: строка %1").arg(i + 1));
    // "№" is one cp1251 byte in the file.
    QVERIFY(bytes.startsWith(QByteArray("\xB9" "1: ")));

    QSignalSpy closed(form, &TLogForm::Closed);
    // The QPointer goes null once the form is deleted, and QTRY_VERIFY keeps the event loop
    // running while it waits, so a deletion done there is seen.
    QPointer<TLogForm> guard(form);
    form->close();
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(guard.isNull());  // frees itself
  }

  void onlyCreatingTheWindowTruncatesTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("DVBS2_log.txt");
    {
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old run\r");
    }
    auto form = std::make_unique<TLogForm>(path);
    QCOMPARE(ReadAll(path), QByteArray());  // a new window starts a new file
    form->show();
    form->AddLine("A");
    form->hide();
    // Hiding, showing again and the later resize must neither truncate the file nor restart the
    // numbering.
    form->show();  // shown again: the file goes on
    form->AddLine("B");
    form->resize(200, 100);
    QCOMPARE(ReadAll(path), QByteArray("\xB9" "1: A\r" "\xB9" "2: B\r"));
  }

  void aFileThatCannotBeWrittenIsShownAndTheListGoesOn() {
    QTemporaryDir dir;
    // The parent folder does not exist and QFile does not create folders, so opening for writing
    // fails.
    const QString path = dir.filePath("missing-folder/DVBS2_log.txt");
    TLogForm form(path);
    QVERIFY(!form.FileOk());
    QVERIFY(!form.FileError().isEmpty());
    form.resize(300, 200);
    form.show();
    auto* label = form.findChild<QLabel*>("LabelFileError");
    QVERIFY(label && label->isVisible());
    QVERIFY(label->text().contains(QStringLiteral("DVBS2_log.txt")));
    form.AddLine("still listed");
    QCOMPARE(form.Lines(), QStringList{QStringLiteral("№1: still listed")});
    QVERIFY(!QFile::exists(path));
  }

  void defaultFileLiesBesideTheProgramWhenItsFolderIsWritable() {
    const QString path = TLogForm::DefaultFilePath();
    QVERIFY(path.endsWith(QStringLiteral("/DVBS2_log.txt")));
    const QString exeDir = QCoreApplication::applicationDirPath();
    // When the program's folder is not writable, only the file name is checked.
    if (QFileInfo(exeDir).isWritable()) QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(exeDir).absoluteFilePath());
  }
};

QTEST_MAIN(LogFormTest)
#include "test_gui_log_form.moc"
