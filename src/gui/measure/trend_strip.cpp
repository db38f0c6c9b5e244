/*
 * Keeps a rolling level and MER trend in LevelTrend and draws it as a strip, with the figures
 * repeated as text and as the widget's accessible description and tooltip. AddSample, Clear and
 * SetLevelRange each change the shared state, refresh the accessible text and schedule a repaint.
 * paintEvent then maps every stored sample onto the plot: the newest sample sits at the right
 * edge, the level uses the configured level range and MER uses MerScaleFraction. Peaks stay marked
 * until Clear.
 */
#include "measure/trend_strip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/localize_qt.h"

namespace dravion {

namespace {

const QColor kStripBackground(252, 253, 254);
const QColor kGrid(215, 222, 232);
const QColor kLevelColour(0, 70, 200);
const QColor kMerColour(0, 140, 60);
const QColor kPeakColour(220, 0, 0);

// One decimal for every figure on the strip, e.g. 57.26 becomes "57.3".
QString Figure(double v) { return QString::number(v, 'f', 1); }

}  // namespace

TrendStrip::TrendStrip(QWidget* parent) : QWidget(parent) {
  setObjectName("TrendStrip");
  // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumHeight(60);
  unit_ = Tr(58);
  UpdateAccessibleText();
}

void TrendStrip::AddSample(qint64 msecs, double level, std::optional<double> merDb) {
  trend_.Add(msecs, level, merDb);
  UpdateAccessibleText();
  update();
}

void TrendStrip::Clear() {
  trend_.Clear();
  UpdateAccessibleText();
  update();
}

void TrendStrip::SetLevelRange(int minimum, int maximum, const QString& unitText) {
  levelMin_ = minimum;
  // A maximum not above the minimum becomes minimum + 1, so yLevel never divides by zero; e.g.
  // (50, 50) gives the range 50..51.
  levelMax_ = maximum > minimum ? maximum : minimum + 1;
  unit_ = unitText;
  UpdateAccessibleText();
  update();
}

QString TrendStrip::ValueText() const {
  const std::optional<TrendSample> last = trend_.Latest();
  // Before the first sample the text is a single fixed phrase, with no figures or peaks.
  if (!last) return Tr(405);
  QString level = QStringLiteral("%1, %2: %3").arg(Tr(406), unit_, Figure(last->level));
  if (trend_.PeakLevel()) level += QStringLiteral(", %1 %2").arg(Tr(401), Figure(*trend_.PeakLevel()));
  QString mer = QStringLiteral("%1: %2").arg(Tr(144), last->merDb ? Figure(*last->merDb) : Tr(404));
  if (trend_.PeakMer()) mer += QStringLiteral(", %1 %2").arg(Tr(401), Figure(*trend_.PeakMer()));
  return level + QStringLiteral("; ") + mer;
}

QSize TrendStrip::sizeHint() const { return {300, 90}; }
QSize TrendStrip::minimumSizeHint() const { return {120, 60}; }

void TrendStrip::UpdateAccessibleText() {
  const QString name = Tr(403);
  // The name and description are set only when they differ from what the widget already has.
  if (accessibleName() != name) setAccessibleName(name);
  const QString text = ValueText();
  if (accessibleDescription() != text) setAccessibleDescription(text);
  setToolTip(text);
}

void TrendStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kStripBackground);
  p.setPen(Qt::gray);
  p.drawRect(rect().adjusted(0, 0, -1, -1));

  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  const QFontMetrics fm(font);
  const int textTop = 2;
  // The plot starts below the one text line at the top (the font height plus 2 px on each side)
  // and keeps 3 px margins elsewhere.
  const QRect plot = rect().adjusted(3, textTop + fm.height() + 2, -3, -3);
  // A strip too small to plot shows only its background and border.
  if (plot.width() < 4 || plot.height() < 4) return;

  // Grid: a line every 30 seconds.
  p.setPen(kGrid);
  for (int i = 1; i < 4; ++i) {
    // Three lines at the quarters of the width split the span into four equal parts.
    const int x = plot.left() + plot.width() * i / 4;
    p.drawLine(x, plot.top(), x, plot.bottom());
  }

  // Newest sample at the right edge; two minutes across.
  const std::optional<TrendSample> last = trend_.Latest();
  const double span = double(trend_.SpanMs());
  const qint64 right = last ? last->msecs : 0;
  // A sample's distance from the newest one, as a share of the span, sets how far left of the
  // right edge it lies; e.g. with a 120000 ms span and a 400 px plot, a sample 60000 ms older lies
  // 200 px left. Older samples fall outside the plot on the left.
  auto xAt = [&](qint64 ms) { return plot.right() - (right - ms) / span * plot.width(); };
  auto yLevel = [&](double v) {
    // The level is clamped to the range, so values outside it pin to the bottom or top edge; e.g.
    // range 40..120 and level 80 give t = 0.5, mid-height.
    const double t = std::clamp((v - levelMin_) / double(levelMax_ - levelMin_), 0.0, 1.0);
    return plot.bottom() - t * plot.height();
  };
  auto yMer = [&](double v) {
    const double t = MerScaleFraction(v);
    return plot.bottom() - t * plot.height();
  };

  p.setRenderHint(QPainter::Antialiasing, true);
  // MER first, level over it; MER breaks where the receiver lost lock.
  QPainterPath merPath, levelPath;
  bool merOpen = false;
  bool first = true;
  for (const TrendSample& s : trend_.Samples()) {
    const QPointF lp(xAt(s.msecs), yLevel(s.level));
    if (first) levelPath.moveTo(lp); else levelPath.lineTo(lp);
    first = false;
    if (s.merDb) {
      const QPointF mp(xAt(s.msecs), yMer(*s.merDb));
      // After a sample without MER the next MER point starts a new subpath with moveTo, so the
      // line is not drawn across the gap.
      if (merOpen) merPath.lineTo(mp); else merPath.moveTo(mp);
      merOpen = true;
    } else {
      merOpen = false;
    }
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kMerColour, 1.5));
  p.drawPath(merPath);
  p.setPen(QPen(kLevelColour, 1.5));
  p.drawPath(levelPath);

  // Peaks: a dashed line at the highest value and a dot where it was seen, while that
  // moment is still on the strip.
  auto markPeak = [&](double y, qint64 when, const QColor& colour) {
    p.setPen(QPen(colour, 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    const double x = xAt(when);
    // The dot is drawn only while the peak's moment still maps inside the plot; the dashed line
    // stays regardless.
    if (x >= plot.left()) {
      p.setPen(QPen(colour, 1));
      p.setBrush(colour);
      p.drawEllipse(QPointF(x, y), 3, 3);
      p.setBrush(Qt::NoBrush);
    }
  };
  if (trend_.PeakMer()) markPeak(yMer(*trend_.PeakMer()), trend_.PeakMerMsecs(), kMerColour.darker(130));
  if (trend_.PeakLevel()) markPeak(yLevel(*trend_.PeakLevel()), trend_.PeakLevelMsecs(), kPeakColour);

  // The figures also as text on the strip.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::black);
  // The same text the accessibility description carries, across the top line.
  p.drawText(QRect(4, textTop, width() - 8, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, ValueText());
}

void TrendStrip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // On a language change the translated texts are rebuilt, since they come from Tr.
  if (event->type() == QEvent::LanguageChange) UpdateAccessibleText();
}

}  // namespace dravion
