/*
 * Shows an integer level on a scale as a colour bar with a peak marker, drawn into an off-screen
 * image that paintEvent only copies onto the widget. Each setter stores its field and calls
 * Redraw. Redraw clamps the value and peak, rebuilds the image and refreshes the accessible text,
 * then schedules a paint. A resize also triggers Redraw. The peak only rises with the value until
 * ResetPeak, which a double click also calls before emitting PeakReset.
 */
#include "measure/level_bar.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/localize_qt.h"

namespace dravion {

namespace {

const QColor kBackground(252, 253, 254);
constexpr int kBarHeight = 30;

// Whole pixels from a computed position: toward zero.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

TPBPeak::TPBPeak(QWidget* parent) : QWidget(parent) {
  setObjectName("TPBPeak");
  // The copied image covers the whole widget, so Qt need not erase the background before each
  // paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(kBarHeight);
  SetRange(40, 120, 10);
}

void TPBPeak::SetValue(int value) {
  value_ = value;
  Redraw();
}

void TPBPeak::ResetPeak() {
  // Redraw lifts the peak back up to the current value at once, so after a reset the peak equals
  // the value, not the minimum.
  peak_ = minimum_;
  Redraw();
}

void TPBPeak::SetRange(int minimum, int maximum, int step) {
  minimum_ = minimum;
  // An empty or reversed scale would divide by zero or draw backwards.
  maximum_ = maximum > minimum ? maximum : minimum + 1;
  step_ = step > 0 ? step : 1;
  // The value held belongs to the old scale (another unit): it must not set the new peak.
  value_ = minimum_;
  peak_ = minimum_;
  Redraw();
}

void TPBPeak::SetCaption(const QString& caption) {
  caption_ = caption;
  Redraw();
}

void TPBPeak::SetUnitText(const QString& unit) {
  unit_ = unit;
  UpdateAccessibleText();
}

QString TPBPeak::ValueText() const {
  QString value = QString::number(value_);
  if (!unit_.isEmpty()) value += ' ' + unit_;
  return QStringLiteral("%1, %2 %3, %4 %5…%6")
      .arg(value, Tr(401), QString::number(peak_), Tr(402), QString::number(minimum_),
           QString::number(maximum_));
}

QSize TPBPeak::sizeHint() const { return {200, kBarHeight}; }
QSize TPBPeak::minimumSizeHint() const { return {40, kBarHeight}; }

void TPBPeak::Redraw() {
  // The value and the peak always lie on the scale; the peak never falls below the value.
  value_ = std::clamp(value_, minimum_, maximum_);
  peak_ = std::clamp(peak_, minimum_, maximum_);
  // Example: with the peak at 70, a value of 85 lifts the peak to 85; a later value of 60 leaves
  // it at 85.
  if (peak_ < value_) peak_ = value_;

  // Before layout the widget can be zero-sized; a 1×1 image keeps QImage and QPainter valid.
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kBackground);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Sunken frame: black along the left and top, white along the right and bottom.
    p.fillRect(0, 0, 2, h, Qt::black);
    p.fillRect(0, 0, w, 2, Qt::black);
    p.fillRect(w - 2, 0, 2, h, Qt::white);
    p.fillRect(0, h - 2, w, 2, Qt::white);

    // Too narrow for a bar: the colour and marker positions divide by w - 6.
    if (w > 6) {
      const double span = maximum_ - minimum_;
      const double inner = w - 6;
      // Example: minimum 40, maximum 120, width 206 gives inner 200 and span 80; a value of 80
      // gives end = 40*200/80+3 = 103, so columns 3..102 are filled.
      const int end = Trunc((value_ - minimum_) * inner / span + 3);
      for (int x = 3; x < end; ++x) {
        // The red share grows with x: at x = 100 with inner 200, k = 127, giving colour
        // (127,0,128). std::min caps k where x passes inner.
        const int k = std::min(255, Trunc(255.0 * x / inner));
        p.fillRect(x, 2, 2, 10, QColor(k, 0, 255 - k));
      }
      // The marker sits one pixel left of where a bar of the same value would end, so when value
      // equals peak it overlaps the bar's last column.
      const int peakX = Trunc((peak_ - minimum_) * inner / span + 2);
      p.fillRect(peakX, 3, 2, 9, Qt::black);

      p.setPen(QPen(Qt::black, 1));
      const QPoint scale[] = {{2, h - 3}, {2, 14}, {w - 3, 14}, {w - 3, h - 3}};
      p.drawPolyline(scale, 4);

      QFont font(QStringLiteral("Times New Roman"));
      font.setPixelSize(12);
      font.setStyleStrategy(QFont::NoAntialias);
      p.setFont(font);
      const QFontMetrics fm(font);
      const int textHeight = fm.height();
      auto drawAt = [&](int left, int top, const QString& text) {
        p.drawText(QRect(left, top, fm.horizontalAdvance(text) + 1, textHeight),
                   Qt::AlignLeft | Qt::AlignTop, text);
      };
      const QString minText = QString::number(minimum_);
      const QString maxText = QString::number(maximum_);
      drawAt(3, 17, minText);
      drawAt(w - 3 - fm.horizontalAdvance(maxText), 17, maxText);
      if (!caption_.isEmpty()) {
        const int top = h - fm.boundingRect(QStringLiteral("H")).height() - 1;
        drawAt(w / 2 - fm.horizontalAdvance(caption_) / 2, top, caption_);
      }

      // Example: 40..120 with step 10 gives n = 8, so ticks i = 1..7 are labelled 50..110. Integer
      // division drops a partial last step.
      const int n = (maximum_ - minimum_) / step_;
      for (int i = 1; i < n; ++i) {
        // With width 206, i = 1 gives x = 2 + 201/8 = 27.
        const int x = Trunc(2 + double(w - 5) * i / n);
        p.drawLine(x, 14, x, 16);
        const QString label = QString::number(minimum_ + i * step_);
        drawAt(x - fm.horizontalAdvance(label) / 2, 17, label);
      }
    }
  }
  // The painter's scope has closed by now, so painting on the image is finished before it is moved
  // into image_.
  image_ = std::move(image);
  UpdateAccessibleText();
  update();
}

void TPBPeak::UpdateAccessibleText() {
  const QString name = Tr(400);
  if (accessibleName() != name) setAccessibleName(name);
  const QString text = ValueText();
  if (accessibleDescription() != text) setAccessibleDescription(text);
  setToolTip(text);
}

void TPBPeak::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void TPBPeak::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Redraw();
}

void TPBPeak::mouseDoubleClickEvent(QMouseEvent* event) {
  ResetPeak();
  emit PeakReset();
  event->accept();
}

void TPBPeak::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only the translated texts change with the language; the drawing has no translated text, so it
  // is not rebuilt.
  if (event->type() == QEvent::LanguageChange) UpdateAccessibleText();
}

}  // namespace dravion
