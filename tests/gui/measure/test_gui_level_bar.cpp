// The level bar's kept drawing, pixel by pixel: the bar's colours and end, the peak
// marker, the scale frame, the ticks and their labels; and what assistive technology reads.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "measure/level_bar.h"

using namespace dravion;

namespace {

constexpr int kW = 206;  // w - 6 = 200: bar columns map to whole colour steps
constexpr int kH = 30;
const QColor kBack(252, 253, 254);

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Columns of row y that are black.
QList<int> BlackColumns(const QImage& img, int y, int from, int to) {
  QList<int> cols;
  for (int x = from; x <= to; ++x)
    if (At(img, x, y) == QColor(Qt::black)) cols << x;
  return cols;
}

// True when the bar image shows `text` with its top-left at (left, 17): every pixel the
// same text leaves on a blank image of the same font is dark in the bar image too, and
// the text has ink at all.
bool ShowsText(const QImage& bar, const QString& text, int left) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(12);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics fm(font);
  QImage ref(bar.size(), QImage::Format_RGB32);
  ref.fill(Qt::white);
  {
    QPainter p(&ref);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(left, 17, fm.horizontalAdvance(text) + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
  }
  int ink = 0;
  for (int y = 17; y < bar.height(); ++y)
    for (int x = 0; x < bar.width(); ++x)
      if (ref.pixelColor(x, y) == QColor(Qt::black)) {
        ++ink;
        if (bar.pixelColor(x, y).lightness() > 100) return false;
      }
  return ink > 0;
}

int LabelLeft(const QString& text, int centre) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(12);
  font.setStyleStrategy(QFont::NoAntialias);
  return centre - QFontMetrics(font).horizontalAdvance(text) / 2;
}

}  // namespace

class LevelBarTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TPBPeak> bar_;

 private slots:
  void init() {
    bar_ = std::make_unique<TPBPeak>();
    bar_->resize(kW, kH);
    bar_->show();
    bar_->SetRange(40, 120, 10);
    QCOMPARE(bar_->Image().size(), QSize(kW, kH));
  }
  void cleanup() { bar_.reset(); }

  void fullBarRunsFromBlueToPureRedAndMovesThePeakToTheMaximum() {
    bar_->SetValue(200);
    QCOMPARE(bar_->Value(), 120);
    QCOMPARE(bar_->Peak(), 120);
    const QImage img = bar_->Image();
    // Colour of column x is (k, 0, 255 - k) with k = trunc(255 x / 200), capped at 255.
    QCOMPARE(At(img, 3, 6), QColor(3, 0, 252));
    QCOMPARE(At(img, 100, 6), QColor(127, 0, 128));
    QCOMPARE(At(img, 199, 6), QColor(253, 0, 2));
    // The last columns are pure red; the peak marker sits over the end, below the top row.
    for (int x : {200, 201}) QCOMPARE(At(img, x, 6), QColor(255, 0, 0));
    for (int x : {202, 203}) {
      QCOMPARE(At(img, x, 2), QColor(255, 0, 0));
      QCOMPARE(At(img, x, 6), QColor(Qt::black));
    }
    // The bar spans rows 2..11 and stops before the white right edge.
    QCOMPARE(At(img, 100, 2), QColor(127, 0, 128));
    QCOMPARE(At(img, 100, 11), QColor(127, 0, 128));
    QCOMPARE(At(img, 100, 12), kBack);
    QCOMPARE(At(img, kW - 2, 6), QColor(Qt::white));
    // Frame: black left and top, white right and bottom.
    QCOMPARE(At(img, 0, 20), QColor(Qt::black));
    QCOMPARE(At(img, 100, 1), QColor(Qt::black));
    QCOMPARE(At(img, kW - 1, 20), QColor(Qt::white));
    QCOMPARE(At(img, 100, kH - 1), QColor(Qt::white));
  }

  void valueBelowTheMinimumDrawsNoBarAndThePeakNeverDecays() {
    bar_->SetValue(90);
    bar_->SetValue(-5);
    QCOMPARE(bar_->Value(), 40);
    QCOMPARE(bar_->Peak(), 90);
    const QImage img = bar_->Image();
    for (int x = 4; x < kW - 3; ++x) {
      if (x == 127 || x == 128) continue;  // the peak marker of 90: trunc(50 * 200 / 80 + 2) = 127
      QCOMPARE(At(img, x, 6), kBack);
    }
    QCOMPARE(At(img, 127, 6), QColor(Qt::black));
    QCOMPARE(At(img, 128, 6), QColor(Qt::black));
  }

  void resetPeakPutsTheMarkerAtTheLeftUntilAHigherValue() {
    QSignalSpy resets(bar_.get(), &TPBPeak::PeakReset);
    bar_->SetValue(200);
    bar_->SetValue(0);
    bar_->ResetPeak();
    QCOMPARE(bar_->Peak(), 40);
    QImage img = bar_->Image();
    QCOMPARE(BlackColumns(img, 6, 2, kW - 3), (QList<int>{2, 3}));
    QCOMPARE(At(img, 202, 6), kBack);

    bar_->SetValue(80);  // trunc(40 * 200 / 80 + 2) = 102
    QCOMPARE(bar_->Peak(), 80);
    img = bar_->Image();
    QCOMPARE(BlackColumns(img, 6, 2, kW - 3), (QList<int>{102, 103}));

    // The current value counts as seen after a reset: the marker goes to it, not below.
    bar_->SetValue(60);
    bar_->ResetPeak();
    QCOMPARE(bar_->Peak(), 60);
    QCOMPARE(resets.count(), 0);

    // A double click on the bar resets it as well.
    bar_->SetValue(40);
    bar_->SetValue(100);
    bar_->SetValue(40);
    QTest::mouseDClick(bar_.get(), Qt::LeftButton);
    QCOMPARE(bar_->Peak(), 40);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(BlackColumns(bar_->Image(), 6, 2, kW - 3), (QList<int>{2, 3}));
  }

  void scaleTicksAndLabels_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("labels");
    QTest::newRow("dBµV 40..120") << 40 << 120 << QList<int>{50, 60, 70, 80, 90, 100, 110};
    QTest::newRow("dBm -70..10") << -70 << 10 << QList<int>{-60, -50, -40, -30, -20, -10, 0};
  }
  void scaleTicksAndLabels() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QList<int>, labels);
    bar_->SetValue(100);  // a level of the other unit must not leave its peak behind
    bar_->SetRange(minimum, maximum, 10);
    QCOMPARE(bar_->Value(), minimum);
    QCOMPARE(bar_->Peak(), minimum);
    const QImage img = bar_->Image();

    // Tick x = trunc(2 + (w - 5) n / N) with N = 8; the scale frame at 2 and w - 3.
    const QList<int> ticks{27, 52, 77, 102, 127, 152, 177};
    QList<int> expected{2};
    expected += ticks;
    expected << kW - 3;
    QCOMPARE(BlackColumns(img, 15, 2, kW - 1), expected);
    QCOMPARE(BlackColumns(img, 14, 2, kW - 3).size(), kW - 4);  // the top of the scale frame
    for (int x : ticks) QCOMPARE(At(img, x, 16), QColor(Qt::black));
    QCOMPARE(At(img, 2, kH - 3), QColor(Qt::black));
    QCOMPARE(At(img, kW - 3, kH - 3), QColor(Qt::black));

    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(12);
    const QString minText = QString::number(minimum);
    const QString maxText = QString::number(maximum);
    QVERIFY(ShowsText(img, minText, 3));
    QVERIFY(ShowsText(img, maxText, kW - 3 - QFontMetrics(font).horizontalAdvance(maxText)));
    for (int i = 0; i < labels.size(); ++i) {
      const QString text = QString::number(labels[i]);
      QVERIFY2(ShowsText(img, text, LabelLeft(text, ticks[i])), qPrintable(text));
    }
    // A label that is not there is not found (the check can fail).
    QVERIFY(!ShowsText(img, QStringLiteral("888"), 60));
  }

  void captionIsCentredAtTheBottom() {
    bar_->setFixedHeight(60);
    bar_->resize(kW, 60);
    bar_->SetCaption(QStringLiteral("H"));
    const QImage img = bar_->Image();
    QCOMPARE(img.height(), 60);
    int ink = 0;
    for (int y = 32; y < 58; ++y)
      for (int x = kW / 2 - 8; x < kW / 2 + 8; ++x) ink += At(img, x, y).lightness() < 100;
    QVERIFY(ink > 0);
  }

  void narrowWidthsAndDegenerateRangesDrawSafely_data() {
    QTest::addColumn<int>("width");
    for (int w : {1, 2, 5, 6, 7, 12}) QTest::newRow(qPrintable(QString::number(w))) << w;
  }
  void narrowWidthsAndDegenerateRangesDrawSafely() {
    QFETCH(int, width);
    bar_->resize(width, kH);
    bar_->SetRange(50, 50, 0);  // empty scale, step 0
    QCOMPARE(bar_->Maximum(), 51);
    QCOMPARE(bar_->Step(), 1);
    bar_->SetValue(1000);
    QCOMPARE(bar_->Peak(), 51);
    bar_->SetRange(10, -10, -3);  // reversed
    QCOMPARE(bar_->Maximum(), 11);
    bar_->SetValue(-1000);
    bar_->ResetPeak();
    const QImage img = bar_->Image();
    QCOMPARE(img.size(), QSize(width, kH));
    if (width <= 6) {
      // Nothing but the background and the frame.
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < width; ++x) {
          const QColor c = At(img, x, y);
          QVERIFY(c == kBack || c == QColor(Qt::black) || c == QColor(Qt::white));
        }
    }
  }

  void valueAndPeakAreReadableAsText() {
    bar_->SetUnitText(QStringLiteral("дБмкВ"));
    bar_->SetValue(85);
    bar_->SetValue(78);
    QCOMPARE(bar_->accessibleName(), QStringLiteral("Уровень сигнала"));
    QCOMPARE(bar_->accessibleDescription(), QStringLiteral("78 дБмкВ, пик 85, шкала 40…120"));
    bar_->SetRange(-70, 10, 10);
    bar_->SetUnitText(QStringLiteral("дБм"));
    bar_->SetValue(-30);
    QCOMPARE(bar_->accessibleDescription(), QStringLiteral("-30 дБм, пик -30, шкала -70…10"));
    QCOMPARE(bar_->ValueText(), bar_->accessibleDescription());
  }

  void paintCopiesTheKeptImage() {
    bar_->SetValue(100);
    const QImage shown = bar_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, bar_->Image());
  }
};

QTEST_MAIN(LevelBarTest)
#include "test_gui_level_bar.moc"
