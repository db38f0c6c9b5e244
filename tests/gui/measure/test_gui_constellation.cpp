// The constellation window: its layout and sizing rule, the picture the renderer hands
// back, the text read-out, and resets, double clicks, resizes and closes while a renderer
// runs (one renderer at a time, none outliving the window).
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <random>

#include "measure/constellation_window.h"

using namespace dravion;

namespace {

// A measurement block with `n` samples around the four QPSK points (±60, ±60).
TMeasBlock QpskBlock(int n, unsigned seed = 1) {
  TMeasBlock b;
  b.n = n;
  b.status.state = 0x02;          // locked
  b.status.s2 = uint8_t(2 << 5);  // 8PSK(DVB-S2) found
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 4);
  for (int k = 0; k < kMaxConstellationSamples; ++k) {
    const int si = (k & 1) ? 60 : -60, sq = (k & 2) ? 60 : -60;
    b.samples[k].i = static_cast<int8_t>(std::clamp<int>(si + int(noise(rng)), -127, 127));
    b.samples[k].q = static_cast<int8_t>(std::clamp<int>(sq + int(noise(rng)), -127, 127));
  }
  return b;
}

int Coloured(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (p != qRgb(0, 0, 0) && p != qRgb(192, 192, 192)) ++n;
    }
  return n;
}

}  // namespace

class ConstellationWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void NamesLayoutAndSize() {
    TSVWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("TSVWindow"));
    QVERIFY(w.Kind() == WindowKind::kSatelliteView);
    QCOMPARE(w.windowTitle(), QStringLiteral("Сигнальное созвездие"));
    // Opened 400 wide; the sizing rule gives the height.
    QCOMPARE(w.size(), QSize(400, 460));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.View()->geometry(), QRect(5, 25, 395, 429));
    // The line beside the buttons is read in full.
    QVERIFY(w.findChild<QLabel*>("InfoLabel")->width() >= w.findChild<QLabel*>("InfoLabel")->sizeHint().width());
    w.resize(200, 460);
    QCOMPARE(w.size(), QSize(200, 260));
    QCOMPARE(w.View()->geometry(), QRect(5, 25, 195, 229));
    const auto buttons = w.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 2);
    for (QPushButton* b : buttons) QVERIFY(!b->accessibleName().isEmpty());
    QVERIFY(!w.View()->accessibleName().isEmpty());
    // Only the width changes: the height becomes width + 60; the panel follows.
    w.resize(400, 260);
    QCOMPARE(w.size(), QSize(400, 460));
    QCOMPARE(w.View()->geometry(), QRect(5, 25, 395, 429));
    w.resize(150, 460);
    QCOMPARE(w.width(), 200);
  }

  void SizingRuleInsideTheFrame() {
    QMdiArea area;
    area.resize(1000, 900);
    auto* w = new TSVWindow;
    QMdiSubWindow* sub = area.addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // It opens in the frame as large as on its own.
    QCOMPARE(w->size(), QSize(400, 460));
    const QSize frame = sub->size() - w->size();
    sub->resize(QSize(350, w->height()) + frame);
    QCOMPARE(w->size(), QSize(350, 410));
    QSignalSpy closed(w, &TSVWindow::Closed);
    sub->close();
    QTRY_VERIFY(closed.count() == 1);
  }

  void SamplesBuildAPictureAndATextReadOut() {
    TSVWindow w;
    w.resize(400, 460);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy pictures(w.View(), &TQPSKView::PictureChanged);
    for (unsigned k = 0; k < 5; ++k) w.AddSamples(QpskBlock(255, k));
    QTRY_VERIFY(!w.View()->RenderBusy());
    QTRY_VERIFY(pictures.count() >= 1);
    const QImage img = w.View()->Image();
    QCOMPARE(img.size(), w.View()->size());
    QVERIFY(Coloured(img) > 50);
    // The upper-left cloud (-60, -60) lies left of and above the centre.
    const int cx = img.width() / 2, cy = img.height() / 2, r = cx - 5;
    const int x = cx - 60 * r / 128, y = cy - 60 * r / 128;
    int near = 0;
    for (int dy = -6; dy <= 6; ++dy)
      for (int dx = -6; dx <= 6; ++dx)
        if (img.pixel(x + dx, y + dy) != qRgb(0, 0, 0)) ++near;
    QVERIFY(near > 20);
    QVERIFY(w.Description().contains(QStringLiteral("8PSK(DVB-S2)")));
    QVERIFY(w.Description().contains(QStringLiteral("255")));
    QVERIFY(w.View()->accessibleDescription().contains(QString::number(w.View()->Histogram().LitCells())) ||
            w.View()->Histogram().LitCells() > 0);

    TMeasBlock unlocked = QpskBlock(255);
    unlocked.status.state = 0;
    w.AddSamples(unlocked);
    QVERIFY(!w.Description().contains(QStringLiteral("8PSK")));
  }

  void CountsOutOfRangeAreClamped() {
    TSVWindow w;
    w.show();
    for (int n : {-1, -100000, 0, 1000, 1001, 5121, 100000}) {
      w.View()->Reset();
      w.AddSamples(QpskBlock(n));
      QVERIFY(w.Description().contains(QString::number(std::clamp(n, 0, 1000))));
      if (n <= 0) QCOMPARE(w.View()->Histogram().LitCells(), 0);
    }
    QTRY_VERIFY(!w.View()->RenderBusy());
  }

  void DoubleClickAndResizeNeverStartASecondRenderer() {
    TSVWindow w;
    w.resize(300, 360);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(!w.View()->RenderBusy());
    const int before = w.View()->RenderersStarted();
    w.AddSamples(QpskBlock(255));
    // The renderer hands its picture over through the event loop: until the loop runs it
    // stays busy, so everything below finds it running.
    QVERIFY(w.View()->RenderBusy());
    QCOMPARE(w.View()->RenderersStarted(), before + 1);
    w.resize(360, 420);
    w.resize(360, 500);
    QCOMPARE(w.View()->RenderersStarted(), before + 1);
    w.AddSamples(QpskBlock(255, 3));
    QCOMPARE(w.View()->RenderersStarted(), before + 1);
    // A double click resets: the running renderer is stopped, its picture never shown.
    QSignalSpy pictures(w.View(), &TQPSKView::PictureChanged);
    QTest::mouseDClick(w.View(), Qt::LeftButton);
    QVERIFY(!w.View()->RenderBusy());
    QCOMPARE(pictures.count(), 1);  // Reset's own drawing
    QCOMPARE(w.View()->Histogram().LitCells(), 0);
    QCOMPARE(w.View()->Image().size(), w.View()->size());
    QCoreApplication::processEvents();
    QCOMPARE(pictures.count(), 1);
    // "Сброс" does the same.
    w.AddSamples(QpskBlock(255));
    w.findChild<QPushButton*>("Button1")->click();
    QCOMPARE(w.View()->Histogram().LitCells(), 0);
  }

  void CloseSignalsOnceAndTheCloseButtonClosesTheWindow() {
    auto* w = new TSVWindow;
    w->show();
    QSignalSpy closed(w, &TSVWindow::Closed);
    w->AddSamples(QpskBlock(255));
    w->findChild<QPushButton*>("Button2")->click();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
    // Samples that arrive late start nothing.
    const int started = w->View()->RenderersStarted();
    w->AddSamples(QpskBlock(255));
    QCOMPARE(w->View()->RenderersStarted(), started);
    delete w;
    QCOMPARE(closed.count(), 1);
  }

  // Resets, resizes and closes while renderers run; windows freed with a renderer waiting
  // to hand over. Run under AddressSanitizer too.
  void StressResetAndCloseWhileRenderersRun() {
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
      auto* w = new TSVWindow;
      w->resize(300 + int(rng() % 200), 360);
      w->show();
      for (int step = 0; step < 20; ++step) {
        w->AddSamples(QpskBlock(255, rng()));
        switch (rng() % 6) {
          case 0: w->ResetView(); break;
          case 1: QCoreApplication::processEvents(); break;
          case 2: w->resize(w->width() + 10, w->height()); break;
          case 3: QTest::mouseDClick(w->View(), Qt::LeftButton); break;
          default: break;
        }
        QVERIFY(w->View()->RenderersStarted() <= step + 2);
      }
      if (round % 3 == 0) w->close();
      delete w;
      QCoreApplication::processEvents();  // hand-overs queued for the freed view do nothing
    }
  }
};

QTEST_MAIN(ConstellationWindowTest)
#include "test_gui_constellation.moc"
