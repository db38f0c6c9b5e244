// The program's observer of the device link: reports from a worker thread reach the
// frame's widgets on the interface thread, and a refused operation shows the busy box.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "link/comm_vx40.h"
#include "link/qt_link_observer.h"

namespace dravion {

class TestLinkObserver : public QObject {
  Q_OBJECT

  // Every visible message box, at the moment of the call.
  static QList<QMessageBox*> OpenBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    return boxes;
  }

 private slots:
  void refusedOperationShowsTheBusyWarning() {
    QWidget frame;
    QtLinkObserver::Targets targets;
    targets.dialogParent = &frame;
    TCommVX40 link;
    link.SetObserver(std::make_shared<QtLinkObserver>(targets));

    // An idle link refuses nothing.
    QVERIFY(link.CheckOperationIdle());
    QCoreApplication::processEvents();
    QVERIFY(OpenBoxes().isEmpty());

    // A second operation while one runs: refused, and the box tells why.
    link.SetOperationIdle(false);
    QString caption, text;
    QMessageBox::StandardButtons buttons;
    int seen = 0;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
      for (QMessageBox* box : OpenBoxes()) {
        ++seen;
        caption = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        box->done(QMessageBox::Ok);
      }
    });
    closer.start();
    bool refused = true;
    std::thread worker([&] { refused = !link.CheckOperationIdle(); });
    worker.join();
    QVERIFY(refused);
    QTRY_COMPARE(seen, 1);
    QCOMPARE(caption, QString("Предупреждение"));
    QCOMPARE(text, QString("Предыдущая операция не завершена. Идет обмен данными...."));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // From the interface thread too; the call returns before the box is answered.
    QVERIFY(!link.CheckOperationIdle());
    QTRY_COMPARE(seen, 2);
    closer.stop();
    link.SetObserver(nullptr);
  }

  void workerReportsReachTheWidgets() {
    QLabel status, counters;
    QProgressBar progress;
    std::atomic<int> cell{0};
    QtLinkObserver::Targets targets;
    targets.statusText = &status;
    targets.counters = &counters;
    targets.progress = &progress;
    targets.deviceStatus = &cell;
    auto observer = std::make_shared<QtLinkObserver>(targets);
    bool shown = false;
    std::thread worker([&] {
      observer->StatusText("Чтение справочника...");
      observer->Progress(40, 200);
      observer->DeviceStatus(3);
      shown = observer->Counters("TO=0, IO=1, CRC=0, F=0, CMD=0x07");
    });
    worker.join();
    QVERIFY(shown);
    QCOMPARE(cell.load(), 3);  // the picture's request cell is set at once
    QTRY_COMPARE(status.text(), QString("Чтение справочника..."));
    QTRY_COMPARE(progress.value(), 40);
    QCOMPARE(progress.maximum(), 200);
    QTRY_COMPARE(counters.text(), QString("TO=0, IO=1, CRC=0, F=0, CMD=0x07"));

    // Without a counter label the line is not shown, and a label that is gone is skipped.
    auto* gone = new QLabel;
    QtLinkObserver::Targets noCounters;
    noCounters.statusText = gone;
    QtLinkObserver partial(noCounters);
    QVERIFY(!partial.Counters("TO=0, IO=0, CRC=0, F=0, CMD=0x00"));
    std::thread late([&] { partial.StatusText("после"); });
    late.join();
    delete gone;
    QCoreApplication::processEvents();
  }
};

}  // namespace dravion

QTEST_MAIN(dravion::TestLinkObserver)
#include "test_gui_link_observer.moc"
