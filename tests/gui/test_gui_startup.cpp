// Start-up rules and the hand-over from a second start to the running instance.
#include <QApplication>
#include <QDir>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <QtTest>
#include <stdexcept>

#include "app/startup.h"
#include "dravion_version.h"

using namespace dravion;

class StartupTest : public QObject {
  Q_OBJECT

 private:
  // Runs the program as a second start against `server` and returns its exit code.
  int RunSecondStart(const QString& server, const QStringList& args,
                     const QString& workingDirectory = {}) {
    QProcess p;
    if (!workingDirectory.isEmpty()) p.setWorkingDirectory(workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DRAVION_INSTANCE_NAME", server);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start(DRAVION_PROGRAM, args);
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  }

  QString UniqueServer(const char* tag) {
    return QStringLiteral("dravion-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(tag);
  }

 private slots:
  void argumentRules_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("bootAll");
    QTest::addColumn<bool>("debug");
    QTest::newRow("none") << QStringList{} << QStringList{} << false << false;
    QTest::newRow("DEBUG alone") << QStringList{"DEBUG"} << QStringList{} << false << true;
    QTest::newRow("debug is also a file") << QStringList{"debug"} << QStringList{"debug"} << false << true;
    QTest::newRow("bootall") << QStringList{"bootall"} << QStringList{} << true << false;
    QTest::newRow("BootAll is also a file") << QStringList{"BootAll"} << QStringList{"BootAll"} << true << false;
    QTest::newRow("files in order") << QStringList{"b.trr", "DEBUG", "a.slf", "bootall"}
                                    << QStringList{"b.trr", "a.slf"} << true << true;
    QTest::newRow("demo is no file") << QStringList{"--demo=vx30", "x.tmf"} << QStringList{"x.tmf"}
                                     << false << false;
  }
  void argumentRules() {
    QFETCH(QStringList, args);
    args.prepend("dravion");
    const StartupOptions o = ParseArguments(args);
    QTEST(o.files, "files");
    QTEST(o.bootAll, "bootAll");
    QTEST(o.debug, "debug");
  }

  void demoSwitch() {
    StartupOptions o = ParseArguments({"dravion", "--demo"});
    QVERIFY(o.demo);
    QCOMPARE(o.demoModel, QString("vx40"));
    QVERIFY(o.error.isEmpty());
    o = ParseArguments({"dravion", "--demo=VX21"});
    QCOMPARE(o.demoModel, QString("vx21"));
    QVERIFY(o.error.isEmpty());
    o = ParseArguments({"dravion", "--demo=vx99"});
    QVERIFY(!o.error.isEmpty());
    // The model as the next word; a next word that names no model stays a file.
    o = ParseArguments({"dravion", "--demo", "VX30", "a.tmf"});
    QCOMPARE(o.demoModel, QString("vx30"));
    QCOMPARE(o.files, QStringList{"a.tmf"});
    QVERIFY(o.error.isEmpty());
    o = ParseArguments({"dravion", "--demo", "a.tmf"});
    QCOMPARE(o.demoModel, QString("vx40"));
    QCOMPARE(o.files, QStringList{"a.tmf"});
    QVERIFY(!ParseArguments({"dravion"}).demo);
  }

  // "--help" and "--version" print on stdout and end at once: a window that started would
  // never end the process (the wait runs out), and no running instance takes them over.
  void helpAndVersionPrintAndEnd_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("printed");  // lines stdout must hold
    QTest::newRow("--version") << QStringList{"--version"}
                               << QStringList{QStringLiteral("dravion %1").arg(kProgramVersion)};
    QTest::newRow("--help") << QStringList{"--help"}
                            << QStringList{"usage: dravion [FILE]...", "DEBUG", "--demo[=MODEL]", "--version"};
    QTest::newRow("-h among files") << QStringList{"a.slf", "-h"} << QStringList{"usage: dravion"};
  }
  void helpAndVersionPrintAndEnd() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, printed);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DRAVION_INSTANCE_NAME", UniqueServer("help"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start(DRAVION_PROGRAM, args);
    const bool ended = p.waitForFinished(20000);
    if (!ended) {
      p.kill();
      p.waitForFinished();
    }
    QVERIFY2(ended, "the program started instead of printing");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const QString& line : printed) QVERIFY2(out.contains(line), qPrintable(out));
    if (args.contains("--version")) QCOMPARE(out, QStringLiteral("dravion %1\n").arg(kProgramVersion));
    // Neither is taken for a file to open.
    QVERIFY(ParseArguments(QStringList{"dravion"} + args).files.size() == args.size() - 1);
  }

  void handOverBlock() {
    const QString fits(1023, 'a');
    auto msg = EncodeHandOver(fits);
    QVERIFY(msg.has_value());
    QCOMPARE(msg->size(), 4 + 1024);
    QCOMPARE(qFromLittleEndian<quint32>(msg->constData()), 0xABCDu);
    QCOMPARE(msg->at(4 + 1023), '\0');
    QCOMPARE(DecodeHandOver(*msg), fits);
    // 1024 bytes leave no room for the terminator: refused, not cut.
    QVERIFY(!EncodeHandOver(QString(1024, 'a')).has_value());
    // Two-byte characters count as bytes: 512 of them make 1024 bytes.
    QVERIFY(!EncodeHandOver(QString(512, QChar(0x0436))).has_value());
    QByteArray other = *EncodeHandOver("/tmp/x.trr");
    qToLittleEndian<quint32>(0x1234, other.data());
    QVERIFY(DecodeHandOver(other).isEmpty());
  }

  void secondStartHandsOverFirstFile() {
    InstanceServer server;
    QVERIFY(server.Listen(UniqueServer("a")));
    QSignalSpy spy(&server, &InstanceServer::FileHandedOver);

    QCOMPARE(RunSecondStart(server.ServerName(), {"/data/first.trr", "/data/second.trr"}), 0);
    QVERIFY(spy.count() > 0 || spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("/data/first.trr"));

    // No file, a name too long for the block: the second start ends and nothing opens.
    QCOMPARE(RunSecondStart(server.ServerName(), {}), 0);
    QCOMPARE(RunSecondStart(server.ServerName(), {"DEBUG", QString(1100, 'n') + ".trr"}), 0);
    // A message with another identifier opens nothing either.
    {
      QLocalSocket raw;
      raw.connectToServer(server.ServerName());
      QVERIFY(raw.waitForConnected(2000));
      QByteArray msg = *EncodeHandOver("/data/other-id.trr");
      qToLittleEndian<quint32>(0x1234, msg.data());
      raw.write(msg);
      QVERIFY(raw.waitForBytesWritten(2000));
      raw.disconnectFromServer();
    }
    // A later proper hand-over arrives after all of them, and is the only one.
    QCOMPARE(RunSecondStart(server.ServerName(), {"/data/last.slf"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(spy.at(1).at(0).toString(), QString("/data/last.slf"));
  }

  // A relative name means the second start's folder, not the running instance's.
  void relativeNameResolvedInSecondStartsFolder_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");  // relative to the second start's folder
    QTest::newRow("plain") << "a.trr" << "a.trr";
    QTest::newRow("subfolder") << "spectra/b.tmf" << "spectra/b.tmf";
    QTest::newRow("dot") << "./c.slf" << "c.slf";
    QTest::newRow("parent") << "../d.chl" << "../d.chl";
    QTest::newRow("Cyrillic") << QString::fromUtf8("спутники/e.slf") << QString::fromUtf8("спутники/e.slf");
  }
  void relativeNameResolvedInSecondStartsFolder() {
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(root.path() + "/work"));
    // The second start sees its folder with links resolved.
    const QString work = QFileInfo(root.path() + "/work").canonicalFilePath();
    QVERIFY(QDir::currentPath() != work);

    InstanceServer server;
    QVERIFY(server.Listen(UniqueServer("relative")));
    QWidget window;
    QStringList opened;
    ConnectHandOver(server, window, [&opened](const QString& path) { opened << path; });

    QCOMPARE(RunSecondStart(server.ServerName(), {argument}, work), 0);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
    QCOMPARE(opened.first(), QDir::cleanPath(work + "/" + expected));
  }

  void absoluteNameKeptAsGiven() {
    QCOMPARE(HandOverName("/data/x.trr"), QString("/data/x.trr"));
    QCOMPARE(HandOverName(""), QString(""));
    QCOMPARE(HandOverName("y.trr"), QDir::current().absoluteFilePath("y.trr"));
  }

  // The running instance comes to the front for a handed-over file, also from
  // minimised and from behind another window, before the file opens.
  void runningInstanceComesToFront() {
    InstanceServer server;
    QVERIFY(server.Listen(UniqueServer("front")));
    QWidget window;
    window.setWindowTitle("running instance");
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QWidget other;
    other.setWindowTitle("other");
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(window.isMinimized());

    bool frontWhenOpened = false;
    QStringList opened;
    ConnectHandOver(server, window, [&](const QString& path) {
      frontWhenOpened = !window.isMinimized() && window.isVisible();
      opened << path;
    });
    QCOMPARE(RunSecondStart(server.ServerName(), {"/data/front.trr"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
    QCOMPARE(opened.first(), QString("/data/front.trr"));
    QVERIFY(frontWhenOpened);
    QVERIFY(!window.isMinimized());
    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(!other.isActiveWindow());
  }

  // A failure escaping the run is shown in a box with its text, and the run fails.
  void failureEscapingTheRunShowsTheBox_data() {
    QTest::addColumn<int>("kind");  // 0: std::exception, 1: something else, 2: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("std::exception") << 0 << QString::fromUtf8("Нет доступа к настройкам: /etc/x") << 1;
    QTest::newRow("other throw") << 1 << QString("Unexpected error") << 1;
    QTest::newRow("no failure") << 2 << QString() << 7;
  }
  void failureEscapingTheRunShowsTheBox() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, result);
    struct Seen {
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      int count = 0;
    } seen;
    // The box is modal: a timer in its event loop reads it and closes it.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&seen] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        ++seen.count;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        box->close();
      }
    });
    poll.start();
    const QByteArray utf8 = text.toUtf8();
    const int rc = RunGuarded([kind, utf8]() -> int {
      if (kind == 0) throw std::runtime_error(utf8.toStdString());
      if (kind == 1) throw 42;
      return 7;
    });
    poll.stop();
    QCOMPARE(rc, result);
    if (kind == 2) {
      QCOMPARE(seen.count, 0);
      return;
    }
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.title, QString(kApplicationTitle));
    QCOMPARE(seen.icon, QMessageBox::Critical);
  }

  void nothingRunningMeansNoHandOver() {
    QVERIFY(!HandOverToRunningInstance(UniqueServer("nobody"), {"x.trr"}, 500));
  }
};

QTEST_MAIN(StartupTest)
#include "test_gui_startup.moc"
