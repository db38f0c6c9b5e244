/*
 * Draws up to kMaxSpectra traces of a SpectrumSet, with grids, transponder marks, frequency
 * markers and read-outs, into an RGB32 QImage; paintEvent copies the damaged parts of it to the
 * screen. Every change goes through Redraw, which calls Render. Prints and exports are drawn in
 * one pass. The panel keeps a static picture (background, grids, marks) identified by a StaticKey
 * and rebuilds it only when the key changes. Otherwise it compares a byte-per-pixel trace layer
 * with the layer drawn last time and rewrites only the changed pixels. Before the markers and
 * labels are drawn again, the pixels under their last position are put back. Sample and max-hold
 * arrays are read under plotLock_. Mouse and keys move markers, zoom and scroll. A plot can be
 * dragged onto another view and is found again through a registry of live views.
 */
#include "spectrum/spectrum_plot_widget.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include "common/palette.h"
#include "common/tables.h"
#include "localize/catalogue.h"
#include "satdir/sat_records.h"
#include "spectrum/spectrum_record.h"
#include "spectrum/sweep.h"
#include "spectrum/trr_file.h"

namespace dravion {

namespace {

// Trunc rounds toward zero, e.g. -2.7 gives -2, whereas floor would give -3.
inline int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// The one place where a colour reference 0xBBGGRR becomes a Qt colour.
QColor ColourFromRef(uint32_t ref) {
  Rgb c = RgbFromColorRef(ref);
  return QColor(c.r, c.g, c.b);
}

// The reverse of ColourFromRef's layout, with red in the low byte: r 0x12, g 0x34, b 0x56 give
// 0x563412.
uint32_t RefFromRgb(Rgb c) { return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16); }

constexpr uint32_t kDefaultBackground = 0x000000;
constexpr uint32_t kDefaultGrid = 0x3E3E20;
constexpr uint32_t kDefaultAxes = 0xFFFFFF;
constexpr uint32_t kDefaultReadoutBackground = 0x000000;
constexpr uint32_t kDefaultMarkOther = 0x800080;
constexpr uint32_t kDefaultMarkS2 = 0x00FF00;
constexpr uint32_t kDefaultMarker = 0x0000FF;
constexpr uint32_t kDefaultMaxHold = 0x0080FF;

constexpr uint32_t kPrintBackground = 0xFFFFFF;
constexpr uint32_t kPrintAxes = 0x000000;
constexpr uint32_t kPrintSpectrum0 = 0x000000;
constexpr uint32_t kPrintSpectrum1 = 0x808080;
constexpr uint32_t kPrintMaxHold = 0x808080;

constexpr double kDbmOffset = 108.8;  // the plot's dBm axis: dBµV - 108.8
// A marker is hit within 9 pixels on either side of its column, because the comparison is strict.
constexpr int kMarkerHitPixels = 10;

// Band of LO 1..8000: RF = LO - IF, the RF scale runs opposite to the IF scale.
inline bool InvertedLo(uint16_t lo) { return lo >= 1 && lo <= 8000; }

QString Qs(const std::string& utf8) { return QString::fromStdString(utf8); }

// Live views, so that a dropped plot's identifier can be checked before it is used.
std::map<quint64, SpectrumPlotWidget*>& ViewRegistry() {
  // Maps an id to its view. The constructor adds an entry and the destructor removes it. Ids come
  // from g_nextViewId, which only grows, so an id is never reused.
  static std::map<quint64, SpectrumPlotWidget*> registry;
  return registry;
}
quint64 g_nextViewId = 1;

// A linear search. Ids start at 1, so 0 means the view is not registered.
quint64 ViewId(const SpectrumPlotWidget* view) {
  for (const auto& [id, v] : ViewRegistry())
    if (v == view) return id;
  return 0;
}

QFont LabelFont(int pixelSize) {
  QFont f(QStringLiteral("Liberation Serif"));
  f.setStyleHint(QFont::Serif);
  // A size of 0 or less is raised to 1 pixel, so a tiny scale still gives a usable font.
  f.setPixelSize(std::max(pixelSize, 1));
  return f;
}

QFont MarkFont(int pixelSize) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(std::max(pixelSize, 1));
  return f;
}

QPen DottedPen(const QColor& colour, int width) {
  QPen pen(colour);
  pen.setWidth(width);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::FlatCap);
  // Dash lengths are in units of the pen width: one on, two off. A width-2 pen therefore gives 2
  // pixels on and 4 off.
  pen.setDashPattern({1.0, 2.0});
  return pen;
}

// A marker's line: every third pixel of column x from y0 to y1 XORed with the colour, so
// that it shows on any trace. Written straight into the picture: a painter hands long
// thin lines to its thread pool, which costs more than the line itself.
void XorDottedColumn(uchar* bits, qsizetype bytesPerLine, int W, int H, int x, int y0, int y1, QRgb colour) {
  if (x < 0 || x >= W) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, H - 1);
  // Only the RGB bits are flipped. Flipping twice restores the pixel: red over black gives red,
  // and red again gives black.
  const QRgb flip = colour & 0x00FFFFFF;
  // The step of 3 from the same start matches CopyLinePixels, which restores exactly these pixels.
  for (int y = y0; y <= y1; y += 3) reinterpret_cast<QRgb*>(bits + y * bytesPerLine)[x] ^= flip;
}

// Collects the points of one polyline into a fixed buffer. Consecutive points in the
// same pixel column are reduced to their first, lowest, highest and last y, which draws
// the same pixels; the buffer never grows and is never overrun.
class PolylineBuilder {
 public:
  PolylineBuilder(QPoint* out, int capacity) : out_(out), capacity_(capacity) {}

  // Points in the current column are only summarised. For example, y 10, 3, 20, 12 at x 5 flush as
  // (5,10), (5,3), (5,20), (5,12); two points flush as first and last only.
  void Add(int x, int y) {
    if (count_ > 0 && x == x_) {
      minY_ = std::min(minY_, y);
      maxY_ = std::max(maxY_, y);
      lastY_ = y;
      ++count_;
      return;
    }
    Flush();
    x_ = x;
    firstY_ = minY_ = maxY_ = lastY_ = y;
    count_ = 1;
  }

  int Finish() {
    Flush();
    return size_;
  }

 private:
  void Push(int x, int y) {
    // A point equal to the previous one is skipped. Once the buffer is full, further points are
    // dropped.
    if (size_ > 0 && out_[size_ - 1].x() == x && out_[size_ - 1].y() == y) return;
    if (size_ < capacity_) out_[size_++] = QPoint(x, y);
  }
  void Flush() {
    if (count_ == 0) return;
    Push(x_, firstY_);
    if (count_ >= 3) {
      Push(x_, minY_);
      Push(x_, maxY_);
    }
    if (count_ >= 2) Push(x_, lastY_);
    count_ = 0;
  }

  QPoint* out_;
  int capacity_;
  int size_ = 0;
  int count_ = 0;
  int x_ = 0, firstY_ = 0, minY_ = 0, maxY_ = 0, lastY_ = 0;
};

}  // namespace

// A max-hold value of 0 means no hold value at that point; BuildTrace then uses the sample itself.
SpectrumPlotWidget::SpectrumPlotWidget(QWidget* parent) : QWidget(parent), maxHold_(kLiveSamples, 0) {
  setObjectName(QStringLiteral("TTRRView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(false);

  for (int i = 0; i < kPaletteSize; ++i) colours_[static_cast<size_t>(i)] = RefFromRgb(SpectrumColour(i));
  colours_[kBackground] = kDefaultBackground;
  colours_[kGrid] = kDefaultGrid;
  colours_[kAxes] = kDefaultAxes;
  colours_[kReadoutBackground] = kDefaultReadoutBackground;
  colours_[kMarkOther] = kDefaultMarkOther;
  colours_[kMarkS2] = kDefaultMarkS2;
  colours_[kMarkerColour] = kDefaultMarker;
  colours_[kMaxHoldColour] = kDefaultMaxHold;
  // Text and band colours follow the background. Render recomputes them on every drawing, masked
  // to 24 bits.
  colours_[kTextColour] = 0xFFFFFF - kDefaultBackground;
  colours_[kBandColour] = 0xCCCCCC - kDefaultBackground;

  tracePoints_.resize(kMaxPolyline);
  holdPoints_.resize(kMaxPolyline);
  // sampleY_ has one entry for every uint16_t sample value. xOfPoint_ covers point indexes
  // 0..65536, since the live spectrum may use index pointCount.
  sampleY_.resize(65536);
  xOfPoint_.resize(65537);

  scrollBar_ = new QScrollBar(Qt::Horizontal, this);
  scrollBar_->setObjectName(QStringLiteral("ScrollBar1"));
  scrollBar_->setRange(0, plot::kScrollMax);
  scrollBar_->setSingleStep(1);
  // NoFocus keeps the keyboard focus on the plot, where keypad 4 and 6 move marker 0.
  scrollBar_->setFocusPolicy(Qt::NoFocus);
  scrollBar_->hide();
  connect(scrollBar_, &QScrollBar::valueChanged, this, &SpectrumPlotWidget::OnScroll);

  // The view is registered under a fresh id, which ViewId and FromMimeData look up.
  ViewRegistry()[g_nextViewId++] = this;
}

SpectrumPlotWidget::~SpectrumPlotWidget() {
  auto& reg = ViewRegistry();
  for (auto it = reg.begin(); it != reg.end(); ++it) {
    if (it->second == this) {
      reg.erase(it);
      break;
    }
  }
}

// ---- data and options ----------------------------------------------------------------

void SpectrumPlotWidget::SetSpectrumSet(SpectrumSet* set) {
  set_ = set;
  // A new set always starts from the full, unzoomed range.
  view_.Reset();
  Redraw();
}

void SpectrumPlotWidget::ClearMaxHold() {
  // Holds the same lock as every other read of the samples and the max-hold array.
  std::lock_guard<std::mutex> lock(plotLock_);
  std::fill(maxHold_.begin(), maxHold_.end(), uint16_t{0});
}

void SpectrumPlotWidget::SetShowRf(bool rf) {
  if (showRf_ == rf) return;
  showRf_ = rf;
  Redraw();
  // The signal is sent only on an actual change, unlike ToggleFrequencyMode, which always sends
  // it.
  emit frequencyModeChanged(showRf_);
}

void SpectrumPlotWidget::SetAutoLevel(bool on) {
  autoLevel_ = on;
  Redraw();
}

void SpectrumPlotWidget::SetLevelUnits(int units) {
  // 1 selects dBm (the level minus 108.8); any other value selects the plain unit.
  levelUnits_ = units == 1 ? 1 : 0;
  Redraw();
}

void SpectrumPlotWidget::SetMaxHoldOn(bool on) {
  maxHoldOn_ = on;
  Redraw();
}

void SpectrumPlotWidget::SetShowMarkers(bool on) {
  showMarkers_ = on;
  Redraw();
}

void SpectrumPlotWidget::SetSelectedSpectrum(int index) {
  selectedSpectrum_ = index;
  Redraw();
}

void SpectrumPlotWidget::SetSelectedTransponder(int index) {
  selectedTransponder_ = index;
  Redraw();
}

uint32_t SpectrumPlotWidget::ColourRef(int index) const {
  if (index < 0 || index >= kColourCount) return 0;
  return colours_[static_cast<size_t>(index)];
}

void SpectrumPlotWidget::SetColourRef(int index, uint32_t ref) {
  if (index < 0 || index >= kColourCount) return;
  // Colours are stored masked to 24 bits. An out-of-range index is ignored here and reads as 0 in
  // ColourRef.
  colours_[static_cast<size_t>(index)] = ref & 0xFFFFFF;
}

// ---- geometry helpers ----------------------------------------------------------------

SpectrumPlotWidget::Spec0 SpectrumPlotWidget::Spectrum0() const {
  Spec0 s;
  // With no set or no spectra, present stays false and callers treat spectrum 0 as absent.
  if (!set_ || set_->spectra.empty()) return s;
  const SpectrumRecord& r = set_->spectra[0].record;
  s.present = true;
  s.origin = IfStart(r);
  s.pointCount = r.pointCount;
  // For example, a 500 MHz span over 1000 points gives a spacing of 0.5 MHz.
  s.spacing = r.pointCount > 0 ? double(r.spanMHz) / r.pointCount : 0.0;
  s.invertedRf = showRf_ && InvertedLo(r.loMHz);
  s.lastIndex = r.pointCount - 1;
  // With the live extra point, the last index becomes pointCount. It is then clamped to the
  // samples actually held: 1000 points with 1000 samples give 999.
  if (liveExtraPoint_ && r.pointCount > 0) s.lastIndex = r.pointCount;
  s.lastIndex = std::min(s.lastIndex, static_cast<int>(set_->spectra[0].samples.size()) - 1);
  return s;
}

void SpectrumPlotWidget::ComputeDataRange() {
  // lo starts high and hi at 0 so that the first spectrum sets both. With no spectra both are
  // forced to 0.
  double lo = 1e20, hi = 0;
  const size_t count = set_ ? std::min<size_t>(set_->spectra.size(), kMaxSpectra) : 0;
  for (size_t i = 0; i < count; ++i) {
    const SpectrumRecord& r = set_->spectra[i].record;
    // On the IF axis an LO of 0 is passed.
    const uint16_t loMHz = showRf_ ? r.loMHz : 0;
    double a = RfFromIf(loMHz, IfStart(r));
    double b = RfFromIf(loMHz, IfEnd(r));
    // Both ends are used, because an inverted band gives a start above its end.
    lo = std::min({lo, a, b});
    hi = std::max({hi, a, b});
  }
  if (count == 0) lo = hi = 0;
  view_.dataLow = lo;
  view_.dataHigh = hi;
  view_.Normalise();
  for (int i = 0; i < markerCount_; ++i) {
    double& m = markers_[static_cast<size_t>(i)];
    // A marker outside the new range moves to its low end, e.g. after switching between IF and RF.
    if (m < lo || m > hi) m = lo;
  }
  if (count > 0) {
    // The header keeps the range as drawn; an inverted band on the RF axis stores it
    // the other way round (upper end first).
    if (showRf_ && InvertedLo(set_->spectra[0].record.loMHz)) {
      set_->header.minFreqMHz = hi;
      set_->header.maxFreqMHz = lo;
    } else {
      set_->header.minFreqMHz = lo;
      set_->header.maxFreqMHz = hi;
    }
  }
}

double SpectrumPlotWidget::MarkerLevel(double mhz) {
  const Spec0 s0 = Spectrum0();
  if (!s0.present) return 0;
  // Spectrum 0's own point nearest to the frequency (0 where spectrum 0 does not reach),
  // by the rule that places the points on the plot and in the CSV table.
  std::lock_guard<std::mutex> lock(plotLock_);
  // The nearest index is found under the lock, since the live samples may change. Spectrum0 is
  // taken before locking.
  const int idx = NearestPoint(set_->spectra[0].record, mhz, showRf_, s0.lastIndex);
  const auto& samples = set_->spectra[0].samples;
  if (idx < 0 || static_cast<size_t>(idx) >= samples.size()) return 0;
  // Samples are tenths of a dB: 523 gives 52.3, or -56.5 in dBm after the 108.8 offset.
  return samples[static_cast<size_t>(idx)] * 0.1 - (levelUnits_ == 1 ? kDbmOffset : 0.0);
}

QString SpectrumPlotWidget::MarkerReadout(int i) {
  if (i < 0 || i >= markerCount_) return {};
  const double freq = markers_[static_cast<size_t>(i)];
  // Level of spectrum 0 at the marker.
  const double level = MarkerLevel(freq);
  const QString levelUnit = levelUnits_ == 1 ? Qs(Text(57)) : Qs(Text(58));
  // The frequency is shown with three decimals and the level with one, each followed by its unit
  // text.
  return QStringLiteral("M%1").arg(i) + QString::asprintf(": F=%.3f ", freq) + Qs(Text(61)) +
         QString::asprintf("  L=%.1f ", level) + levelUnit;
}

QStringList SpectrumPlotWidget::MarkerReadouts() {
  QStringList texts;
  for (int i = 0; i < markerCount_; ++i) texts << MarkerReadout(i);
  return texts;
}

int SpectrumPlotWidget::XOfFrequency(double mhz) const {
  return plot::FrequencyToX(mhz, view_.viewLow, view_.ViewWidth(), lastWidth_, leftX_);
}

double SpectrumPlotWidget::FrequencyAtX(int x) const {
  return plot::XToFrequency(x, leftX_ + 1, lastWidth_, view_.viewLow, view_.ViewTop(), Spectrum0().invertedRf);
}

// ---- drawing -------------------------------------------------------------------------

void SpectrumPlotWidget::Redraw() {
  // The whole widget is marked damaged first. For the panel, Render narrows damage_ to what
  // actually changed, and update repaints only that.
  damage_ = QRegion(rect());
  Render(image_, width(), height());
  UpdateScrollBar();
  update(damage_);
}

void SpectrumPlotWidget::UpdateScrollBar() {
  const bool shown = set_ && !set_->spectra.empty() && view_.Zoomed();
  scrollBar_->setGeometry(1, height() - 1 - plot::kScrollBarHeight, std::max(width() - 2, 0), plot::kScrollBarHeight);
  if (shown != scrollBar_->isVisible()) scrollBar_->setVisible(shown);
  // updatingScroll_ makes OnScroll ignore the valueChanged that setValue sends, so showing the
  // view's position does not move the view again.
  if (scrollBar_->value() != view_.scrollPos) {
    updatingScroll_ = true;
    scrollBar_->setValue(view_.scrollPos);
    updatingScroll_ = false;
  }
}

void SpectrumPlotWidget::RenderTo(QImage& image, int width, int height) {
  // The print colours and markers are swapped in, the picture is rendered into the caller's image,
  // and the screen settings are restored. Redraw then redraws the panel, whose static key holds
  // the colours, in screen colours. For the marker, the screen ref 0x0000FF on black becomes
  // 0xFFFF00, which XORed with white paper gives 0x0000FF again.
  const auto savedColours = colours_;
  const bool savedMarkers = showMarkers_;
  colours_[kBackground] = kPrintBackground;
  colours_[kAxes] = kPrintAxes;
  colours_[0] = kPrintSpectrum0;
  colours_[1] = kPrintSpectrum1;
  colours_[kMaxHoldColour] = kPrintMaxHold;
  // The markers are printed as shown: drawn over white paper in the marker colour of the
  // screen (their lines are drawn XOR with the background).
  colours_[kMarkerColour] = kDefaultMarker ^ kDefaultBackground ^ kPrintBackground;
  showMarkers_ = true;
  Render(image, width, height);
  colours_ = savedColours;
  showMarkers_ = savedMarkers;
  Redraw();
}

void SpectrumPlotWidget::RenderTo(QPaintDevice* device, int width, int height) {
  // Nothing is drawn for a null device or a non-positive size.
  if (!device || width <= 0 || height <= 0) return;
  QImage picture;
  RenderTo(picture, width, height);
  if (picture.isNull()) return;
  QPainter painter(device);
  painter.drawImage(QRect(0, 0, width, height), picture);
}

// Fills tracePoints_ with the trace's polyline and returns its size; holdCount gets the size of
// the max-hold line in holdPoints_.
int SpectrumPlotWidget::BuildTrace(int index, int W, bool withMaxHold, int& holdCount) {
  holdCount = 0;
  const SpectrumEntry& e = set_->spectra[static_cast<size_t>(index)];
  const SpectrumRecord& r = e.record;
  const int p = r.pointCount;
  if (p <= 0) return 0;
  // Stored spectra hold exactly p samples; the live spectrum may hold point p as well.
  int last = p - 1;
  // Only spectrum 0 may have the extra live point.
  if (index == 0 && liveExtraPoint_) last = p;
  last = std::min(last, static_cast<int>(e.samples.size()) - 1);
  if (last < 0) return 0;
  last = std::min(last, static_cast<int>(xOfPoint_.size()) - 1);

  const double s = double(r.spanMHz) / p;
  const uint16_t lo = showRf_ ? r.loMHz : 0;
  const double start = RfFromIf(lo, IfStart(r));
  const double end = RfFromIf(lo, IfEnd(r));
  // dir is -1 when the RF scale runs opposite to the IF scale; point k lies at start + dir·k·s.
  const double dir = start > end ? -1.0 : 1.0;
  const bool spec0Inverted = showRf_ && InvertedLo(set_->spectra[0].record.loMHz);
  const double viewLow = view_.viewLow;
  const double viewTop = view_.ViewTop();
  const double viewWidth = view_.ViewWidth();
  // One spacing of slack on each side lets the line run on to the edge of the view; spectrum 0 on
  // an inverted band gets four spacings above the top.
  const double lowLimit = viewLow - s;
  const double highLimit = viewTop + s * (spec0Inverted ? 4 : 1);

  // The points used form one run of indexes, since the frequency moves one way with k.
  int kFirst = -1, kLast = -1;
  // For example, start 950, s 0.5 and a view of 1000–1100 give limits 999.5 and 1100.5, so k runs
  // 99..301. The loop breaks after the run because the frequency is monotonic in k.
  for (int k = 0; k <= last; ++k) {
    double f = start + dir * k * s;
    if (f >= lowLimit && f <= highLimit) {
      if (kFirst < 0) kFirst = k;
      kLast = k;
    } else if (kFirst >= 0) {
      break;
    }
  }
  if (kFirst < 0) return 0;

  // All points at the same sample value: nothing is drawn for this spectrum.
  const uint16_t* samples = e.samples.data();
  bool allEqual = true;
  // A flat visible run, or a single point, draws nothing for this spectrum.
  for (int k = kFirst + 1; k <= kLast && allEqual; ++k) allEqual = samples[k] == samples[kFirst];
  if (allEqual) return 0;

  const bool hold = withMaxHold && index == 0;
  auto holdValue = [&](int k) -> uint16_t {
    // A hold value of 0 falls back to the sample. Points beyond the hold array also fall back to
    // it.
    uint16_t m = static_cast<size_t>(k) < maxHold_.size() ? maxHold_[static_cast<size_t>(k)] : 0;
    return m != 0 ? m : samples[k];
  };
  // Pixel columns of the points. Spectra taken alike (the usual case) share them, so
  // they are worked out once per drawing for each placement.
  const XPlacement placement{start, dir, s, kFirst, kLast};
  // The x columns are cached per placement. BuildTraceLayer invalidates the cache once per
  // drawing, and spectra with the same placement reuse it.
  if (!(xPlacementValid_ && placement == xPlacement_)) {
    for (int k = kFirst; k <= kLast; ++k)
      xOfPoint_[static_cast<size_t>(k)] = plot::FrequencyToX(PointFrequency(r, k, showRf_), viewLow, viewWidth, W, leftX_);
    xPlacement_ = placement;
    xPlacementValid_ = true;
  }
  auto xOf = [&](int k) { return xOfPoint_[static_cast<size_t>(k)]; };
  auto yOf = [&](uint16_t v) { return sampleY_[v]; };

  PolylineBuilder trace(tracePoints_.data(), kMaxPolyline);
  PolylineBuilder holdLine(holdPoints_.data(), kMaxPolyline);
  const int used = kLast - kFirst + 1;
  if (used <= kMaxPolyline) {
    for (int k = kFirst; k <= kLast; ++k) {
      const int x = xOf(k);
      trace.Add(x, yOf(samples[k]));
      if (hold) holdLine.Add(x, yOf(holdValue(k)));
    }
  } else {
    // More points than one polyline holds: each group of g points gives its lowest and
    // highest point, in index order, so peaks survive the reduction.
    const int half = kMaxPolyline / 2;
    // g = ceil(used / half), so there are at most half groups and at most kMaxPolyline points from
    // them.
    const int g = (used + half - 1) / half;
    for (int k0 = kFirst; k0 <= kLast; k0 += g) {
      const int k1 = std::min(k0 + g - 1, kLast);
      int kMin = k0, kMax = k0, hMin = k0, hMax = k0;
      for (int k = k0 + 1; k <= k1; ++k) {
        if (samples[k] < samples[kMin]) kMin = k;
        if (samples[k] > samples[kMax]) kMax = k;
        if (hold) {
          if (holdValue(k) < holdValue(hMin)) hMin = k;
          if (holdValue(k) > holdValue(hMax)) hMax = k;
        }
      }
      // The two extremes are added in index order, so the line stays ordered along x.
      const int a = std::min(kMin, kMax), b = std::max(kMin, kMax);
      trace.Add(xOf(a), yOf(samples[a]));
      if (b != a) trace.Add(xOf(b), yOf(samples[b]));
      if (hold) {
        const int ha = std::min(hMin, hMax), hb = std::max(hMin, hMax);
        holdLine.Add(xOf(ha), yOf(holdValue(ha)));
        if (hb != ha) holdLine.Add(xOf(hb), yOf(holdValue(hb)));
      }
    }
  }
  holdCount = hold ? holdLine.Finish() : 0;
  return trace.Finish();
}

void SpectrumPlotWidget::PrepareTraceLayer(int W, int H) {
  // layer_ is column-major (column x starts at x·H), so a vertical run is one contiguous memset.
  const size_t size = static_cast<size_t>(W) * static_cast<size_t>(H);
  // The layer is reallocated only on a size change. Otherwise it is reused, which relies on the
  // composite and clear passes zeroing every drawn column.
  if (W != layerWidth_ || H != layerHeight_ || layer_.size() != size) {
    layer_.assign(size, 0);
    // top INT_MAX and bottom -1 mark an empty column (bottom < top).
    layerTop_.assign(static_cast<size_t>(W), INT_MAX);
    layerBottom_.assign(static_cast<size_t>(W), -1);
    layerWidth_ = W;
    layerHeight_ = H;
  }
}

void SpectrumPlotWidget::LayerRun(int x, int y0, int y1, uint8_t index) {
  if (x < 0 || x >= layerWidth_) return;
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, layerHeight_ - 1);
  if (y0 > y1) return;
  // Index 0 means no trace. A later run overwrites an earlier one, so what is drawn last lies on
  // top.
  std::memset(layer_.data() + static_cast<size_t>(x) * layerHeight_ + y0, index, static_cast<size_t>(y1 - y0 + 1));
  int& top = layerTop_[static_cast<size_t>(x)];
  int& bottom = layerBottom_[static_cast<size_t>(x)];
  top = std::min(top, y0);
  bottom = std::max(bottom, y1);
}

void SpectrumPlotWidget::LayerPolyline(const QPoint* pts, int count, uint8_t index, bool thick) {
  // A thick line is the same line drawn one pixel to the right and one pixel lower.
  auto run = [&](int x, int y0, int y1) {
    if (y0 > y1) std::swap(y0, y1);
    LayerRun(x, y0, y1 + (thick ? 1 : 0), index);
    if (thick) LayerRun(x + 1, y0, y1 + 1, index);
  };
  if (count == 1) run(pts[0].x(), pts[0].y(), pts[0].y());
  for (int i = 0; i + 1 < count; ++i) {
    QPoint a = pts[i], b = pts[i + 1];
    // After the swap, a is the left end.
    if (a.x() > b.x()) std::swap(a, b);
    const int dx = b.x() - a.x();
    if (dx == 0) {
      run(a.x(), a.y(), b.y());
      continue;
    }
    // Each column takes the part of the segment that falls within half a pixel of it;
    // the end columns start and stop at the end points.
    const long long dy = b.y() - a.y();
    // y at x - x0 + h / 2 (h = -1 or +1), rounded to the nearest pixel.
    auto yAt = [&](int t, int h) {
      // Rounds dy·(t + h/2)/dx to the nearest pixel. For a = (0,0), b = (4,10), column 1 spans y
      // 1..4 (1.25 to 3.75) and column 0 spans y 0..1.
      const long long num = dy * (2LL * t + h), den = 2LL * dx;
      return a.y() + static_cast<int>(num >= 0 ? (num + dx) / den : -((-num + dx) / den));
    };
    // Clipping starts at column -1 because a thick run at x -1 also fills column 0.
    const int xFirst = std::max(a.x(), -1), xLast = std::min(b.x(), layerWidth_);
    for (int x = xFirst; x <= xLast; ++x) {
      const int t = x - a.x();
      run(x, x == a.x() ? a.y() : yAt(t, -1), x == b.x() ? b.y() : yAt(t, 1));
    }
  }
}

void SpectrumPlotWidget::CompositeTraceLayer(uchar* bits, qsizetype bytesPerLine, const std::array<QRgb, 256>& colours) {
  for (int x = 0; x < layerWidth_; ++x) {
    int& top = layerTop_[static_cast<size_t>(x)];
    int& bottom = layerBottom_[static_cast<size_t>(x)];
    if (bottom < top) continue;
    uint8_t* column = layer_.data() + static_cast<size_t>(x) * layerHeight_;
    for (int y = top; y <= bottom; ++y) {
      // Only set pixels are written, so the picture under the traces shows through everywhere
      // else.
      if (const uint8_t v = column[y]) reinterpret_cast<QRgb*>(bits + y * bytesPerLine)[x] = colours[v];
    }
    // Clearing only the column's recorded extent leaves the layer all zero, which
    // PrepareTraceLayer relies on when it keeps the layer.
    std::memset(column + top, 0, static_cast<size_t>(bottom - top + 1));  // ready for the next drawing
    top = INT_MAX;
    bottom = -1;
  }
}

void SpectrumPlotWidget::Render(QImage& image, int W, int H) {
  // The panel picture is the one that is rendered incrementally; any other image, such as a print,
  // is drawn whole.
  const bool panel = &image == &image_;
  if (W <= 0 || H <= 0) {
    image = QImage();
    // The static picture is invalidated so that the next panel drawing rebuilds it.
    if (panel) staticValid_ = false;
    return;
  }
  // The image is reallocated only when its size or format differs.
  if (image.width() != W || image.height() != H || image.format() != QImage::Format_RGB32)
    image = QImage(W, H, QImage::Format_RGB32);
  // XOfFrequency uses this width.
  lastWidth_ = W;

  Frame f;
  f.W = W;
  f.H = H;
  f.spectrumCount = set_ ? std::min<size_t>(set_->spectra.size(), kMaxSpectra) : 0;
  f.hasSpectra = f.spectrumCount > 0;
  f.hasMarks = set_ && !set_->marks.empty();

  // ComputeDataRange also writes the header range and clamps the markers.
  ComputeDataRange();
  const bool scrollShown = f.hasSpectra && view_.Zoomed();

  // Scale, fonts and margins.
  f.scale = plot::Scale(W);
  f.labelFont = LabelFont(plot::LabelFontHeight(f.scale));
  const QFontMetrics fm(f.labelFont);
  f.textHeight = fm.height();
  plotBottom_ = plot::PlotBottom(H, scrollShown);
  f.stripTop = plot::StripTop(plotBottom_);
  const int refWidth = fm.horizontalAdvance(QString::asprintf("%5.2f", 8888.88));
  const int lineLimit = plot::GridLineLimit(W, refWidth);
  f.viewLow = view_.viewLow;
  f.viewWidth = view_.ViewWidth();
  f.step = plot::ChooseFrequencyStep(f.viewWidth, lineLimit);
  // The first grid line lies at the step multiple at or below the view's low end, e.g. 1000 for
  // 1013 with a step of 50. Its label's width sets the left margin.
  const double firstLine = std::floor(f.viewLow / f.step.stepMHz) * f.step.stepMHz;
  leftX_ = plot::LeftMargin(fm.horizontalAdvance(Qs(plot::GridLabel(f.step.LabelValue(firstLine), f.step.decimals))));

  // Level range (reads the live and max-hold samples under the lock).
  double minDb = 1e9, maxDb = -1e9;
  bool hasSamples = false;
  if (autoLevel_ && f.hasSpectra) {
    std::lock_guard<std::mutex> lock(plotLock_);
    for (size_t i = 0; i < f.spectrumCount; ++i) {
      const SpectrumEntry& e = set_->spectra[i];
      const size_t n = std::min<size_t>(e.record.pointCount, e.samples.size());
      for (size_t k = 0; k < n; ++k) {
        hasSamples = true;
        const double v = e.samples[k] * 0.1;
        double top = v;
        // Max-hold raises only the top of the range, never the bottom.
        if (i == 0 && k < maxHold_.size() && maxHold_[k] * 0.1 > top) top = maxHold_[k] * 0.1;
        minDb = std::min(minDb, v);
        maxDb = std::max(maxDb, top);
      }
    }
  }
  levels_ = plot::ComputeLevelRange(f.hasSpectra, autoLevel_, levelUnits_ == 1, hasSamples, minDb, maxDb);
  f.pxPerDb = levels_.PixelsPerDb(f.stripTop);
  f.levelGrid = plot::ComputeLevelGrid(levels_);
  // Level labels are right-aligned at leftX - 1: keep the margin wide enough for the
  // widest of them, so that a short first frequency label never cuts them off.
  if (f.levelGrid.count >= 0) {
    int widest = 0;
    for (int j = 0; j <= f.levelGrid.count; ++j)
      widest = std::max(widest, fm.horizontalAdvance(QString::asprintf("%2.0f", levels_.low + j * f.levelGrid.step)));
    // The margin is at least the widest level label plus 3 pixels.
    leftX_ = std::max(leftX_, widest + 3);
  }

  f.background = ColourFromRef(colours_[kBackground]);
  // The text colour is white minus the background: black gives white, and the white print paper
  // gives black.
  colours_[kTextColour] = (0xFFFFFF - colours_[kBackground]) & 0xFFFFFF;
  colours_[kBandColour] = (0xCCCCCC - colours_[kBackground]) & 0xFFFFFF;
  f.textColour = ColourFromRef(colours_[kTextColour]);
  f.gridColour = ColourFromRef(colours_[kGrid]);
  f.axesColour = ColourFromRef(colours_[kAxes]);
  f.levelUnitLabel = levelUnits_ == 1 ? Qs(Text(57)) : Qs(Text(58));
  // Marks need marks in the set, spectra, the RF axis and a non-zero LO on spectrum 0.
  f.marksDrawn = f.hasMarks && f.hasSpectra && showRf_ && set_->spectra[0].record.loMHz != 0;

  if (!panel) {
    // Prints and exports: the whole picture in one go.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    QPainter p(&image);
    StartPainter(p, f);
    DrawStatic(p, f);
    if (f.hasSpectra) {
      BuildTraceLayer(f);
      CompositeTraceLayer(bits, bytesPerLine, layerColours_);
    }
    DrawMarks(p, f, false, nullptr);
    LayoutOverlay(f);
    PaintOverlay(p, bits, bytesPerLine, f);
    return;
  }

  // The panel: the parts that change only with the geometry, the scales, the colours and
  // the transponder marks are kept in a picture of their own; a drawing puts back what the
  // last one drew over it and draws the traces, markers and read-outs again.
  MakeStaticKey(f, keyScratch_);
  QRegion damage;
  // The new key is built in keyScratch_ and swapped in on a rebuild, so each key's storage is
  // reused on the next drawing.
  if (!staticValid_ || !(keyScratch_ == staticKey_) || staticImage_.size() != image.size()) {
    RebuildStatic(f);
    std::swap(staticKey_, keyScratch_);
    staticValid_ = true;
    // The two images have the same size and format, so one memcpy copies the whole picture.
    std::memcpy(image.bits(), staticImage_.constBits(), static_cast<size_t>(image.sizeInBytes()));
    damage = QRegion(0, 0, W, H);
  } else {
    // The last markers, read-outs and unit labels off: the picture as it was under them.
    for (const QRect& r : overlayRects_) {
      // The previous markers and labels are taken off before any trace pixel is compared or
      // changed.
      CopyPixels(underOverlay_, image, r);
      damage += r;
    }
    for (const QRect& r : overlayLines_) {
      CopyLinePixels(underOverlay_, image, r);
      damage += r;
    }
  }
  overlayRects_.clear();
  overlayLines_.clear();

  uchar* const bits = image.bits();
  const qsizetype bytesPerLine = image.bytesPerLine();
  PrepareTraceLayer(W, H);
  if (f.hasSpectra) BuildTraceLayer(f);
  // Rewrites only the pixels whose trace differs from the last drawing.
  const QRect traceArea = UpdateTraces(bits, bytesPerLine);
  if (!traceArea.isEmpty()) damage += traceArea;
  if (!markHits_.empty()) {
    // A trace under the text of a mark: those texts are drawn again over the traces there.
    QRegion hitRegion;
    // A trace that landed under a mark's text covers it, so the text must be drawn again over the
    // traces.
    for (int i : markHits_) hitRegion += markTextRects_[static_cast<size_t>(i)];
    for (const QRect& r : hitRegion) {
      // The base picture without marks is restored, the traces are put back, and the hit marks are
      // then redrawn clipped to this region, so the text lies over the traces.
      CopyPixels(staticBase_, image, r);
      CompositeTraceRect(bits, bytesPerLine, r);
    }
    QPainter p(&image);
    StartPainter(p, f);
    p.setClipRegion(hitRegion);
    DrawMarks(p, f, false, nullptr, &hitRegion);
    damage += hitRegion;
    markHits_.clear();
  }
  // This must come after the mark repair, because CompositeTraceRect reads layer_, which
  // KeepTraceLayer swaps out and clears.
  KeepTraceLayer();

  // The areas the markers, read-outs and unit labels take are kept as they are without
  // them, to be put back before the next drawing.
  LayoutOverlay(f);
  // LayoutOverlay has just laid out the markers and labels; their areas are kept for the next
  // drawing.
  overlayRects_ = overlay_.rects;
  overlayLines_ = overlay_.lines;
  // The pixels are saved after the traces, so putting them back later restores the traces too.
  if (underOverlay_.size() != image.size()) underOverlay_ = QImage(W, H, QImage::Format_RGB32);
  for (const QRect& r : overlayRects_) {
    CopyPixels(image, underOverlay_, r);
    damage += r;
  }
  for (const QRect& r : overlayLines_) {
    CopyLinePixels(image, underOverlay_, r);
    damage += r;
  }
  QPainter p(&image);
  StartPainter(p, f);
  PaintOverlay(p, bits, bytesPerLine, f);
  damage_ = damage;
}

void SpectrumPlotWidget::StartPainter(QPainter& p, const Frame& f) const {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setFont(f.labelFont);
}

// The key covers every input of DrawStatic and DrawMarks; any difference rebuilds the static
// picture.
void SpectrumPlotWidget::MakeStaticKey(const Frame& f, StaticKey& key) const {
  key.width = f.W;
  key.height = f.H;
  key.leftX = leftX_;
  key.plotBottom = plotBottom_;
  key.levelLow = levels_.low;
  key.levelHigh = levels_.high;
  key.viewLow = f.viewLow;
  key.viewWidth = f.viewWidth;
  key.hasSpectra = f.hasSpectra;
  key.showRf = showRf_;
  key.marksDrawn = f.marksDrawn;
  // -1 means no selection band.
  key.bandLow = key.bandHigh = -1;
  if (selecting_ && selectAnchor_ >= 0 && selectCurrent_ >= 0) {
    key.bandLow = std::min(selectAnchor_, selectCurrent_);
    key.bandHigh = std::max(selectAnchor_, selectCurrent_);
  }
  key.selectedTransponder = selectedTransponder_;
  key.colours = colours_;
  key.marks.clear();
  if (f.marksDrawn) {
    // Each mark is packed into one 64-bit value: frequency in bits 0–15, polarisation from 16,
    // fecMod from 24, shown at bit 32 and the symbol rate from bit 33.
    for (const TrrMark& m : set_->marks) {
      const TrrTransponder& t = m.record;
      key.marks.push_back(uint64_t(t.freqMHz) | uint64_t(t.polarisation) << 16 | uint64_t(t.fecMod) << 24 |
                          uint64_t(m.shown ? 1 : 0) << 32 | uint64_t(t.symbolRate) << 33);
    }
  }
}

void SpectrumPlotWidget::RebuildStatic(const Frame& f) {
  const int W = f.W, H = f.H;
  staticBase_ = QImage(W, H, QImage::Format_RGB32);
  {
    QPainter p(&staticBase_);
    StartPainter(p, f);
    DrawStatic(p, f);
  }
  // staticBase_ holds the picture without marks and staticImage_ the picture with them.
  staticImage_ = staticBase_.copy();
  {
    QPainter p(&staticImage_);
    StartPainter(p, f);
    DrawMarks(p, f, false, nullptr);
  }
  // Where the marks lie: 1 on the pixels of their lines (drawn over the traces, so a trace
  // leaves them alone), 2 within their texts (blended with what is under them, so a trace
  // there has the text drawn again).
  const size_t size = static_cast<size_t>(W) * static_cast<size_t>(H);
  // The mask has the same column-major layout as the trace layer.
  markMask_.assign(size, 0);
  markTextRects_.clear();
  markBounds_.clear();
  if (f.marksDrawn) {
    QImage lines(W, H, QImage::Format_ARGB32_Premultiplied);
    lines.fill(Qt::transparent);
    {
      QPainter p(&lines);
      StartPainter(p, f);
      DrawMarks(p, f, true, &markTextRects_);
    }
    for (int y = 0; y < H; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(lines.constScanLine(y));
      for (int x = 0; x < W; ++x) {
        if (qAlpha(row[x]) == 0) continue;
        // Any pixel a mark line touches, even faintly, is marked 1.
        markMask_[static_cast<size_t>(x) * H + y] = 1;
      }
    }
    const QRect all(0, 0, W, H);
    for (QRect& r : markTextRects_) {
      // Cells inside a text rectangle become 2, overriding any 1 from a line.
      r = r.intersected(all);
      for (int x = r.left(); x <= r.right(); ++x)
        std::memset(markMask_.data() + static_cast<size_t>(x) * H + r.top(), 2, static_cast<size_t>(r.height()));
    }
  }
  // The new picture holds no trace and no marker.
  drawnLayer_.assign(size, 0);
  drawnTop_.assign(static_cast<size_t>(W), INT_MAX);
  drawnBottom_.assign(static_cast<size_t>(W), -1);
  overlayRects_.clear();
  overlayLines_.clear();
}

void SpectrumPlotWidget::CopyPixels(const QImage& from, QImage& to, const QRect& rect) {
  // The rectangle is clipped to both images, so a rectangle reaching past either edge is safe.
  const QRect r = rect.intersected(to.rect()).intersected(from.rect());
  if (r.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(r.width()) * sizeof(QRgb);
  const qsizetype fromLine = from.bytesPerLine(), toLine = to.bytesPerLine();
  const uchar* in = from.constBits() + r.top() * fromLine + r.left() * sizeof(QRgb);
  uchar* out = to.bits() + r.top() * toLine + r.left() * sizeof(QRgb);
  for (int y = r.top(); y <= r.bottom(); ++y, in += fromLine, out += toLine) std::memcpy(out, in, bytes);
}

void SpectrumPlotWidget::CopyLinePixels(const QImage& from, QImage& to, const QRect& column) {
  const int x = column.left();
  if (x < 0 || x >= std::min(from.width(), to.width())) return;
  const int bottom = std::min({column.bottom(), from.height() - 1, to.height() - 1});
  // Only every third pixel of the column is restored, matching what XorDottedColumn changed.
  const uchar* const in = from.constBits();
  uchar* const out = to.bits();
  const qsizetype inLine = from.bytesPerLine(), outLine = to.bytesPerLine();
  for (int y = std::max(column.top(), 0); y <= bottom; y += 3)
    reinterpret_cast<QRgb*>(out + y * outLine)[x] = reinterpret_cast<const QRgb*>(in + y * inLine)[x];
}

void SpectrumPlotWidget::DrawStatic(QPainter& p, const Frame& f) {
  const int W = f.W, H = f.H, stripTop = f.stripTop;
  // Background.
  p.fillRect(0, 0, W, H, f.background);

  // Zoom selection band.
  if (selecting_ && selectAnchor_ >= 0 && selectCurrent_ >= 0) {
    const int a = std::min(selectAnchor_, selectCurrent_), b = std::max(selectAnchor_, selectCurrent_);
    // The band covers columns a to b inclusive and stops 3 pixels above the label strip.
    p.fillRect(QRect(a, 0, b - a + 1, std::max(stripTop - 3, 0)), ColourFromRef(colours_[kBandColour]));
  }

  // Frequency grid and labels.
  if (f.hasSpectra) {
    const auto lines = plot::FrequencyGridLines(f.viewLow, f.viewWidth, f.step, W, leftX_);
    p.setPen(DottedPen(f.gridColour, 1));
    for (const auto& line : lines) p.drawLine(line.x, 1, line.x, stripTop);
    p.setPen(f.textColour);
    for (const auto& line : lines) {
      if (!line.labelled) continue;
      const QString label = Qs(plot::GridLabel(f.step.LabelValue(line.freqMHz), f.step.decimals));
      // Each label is centred in a 200-pixel box around its line.
      p.drawText(QRect(line.x - 100, stripTop, 200, plot::kLabelStrip), Qt::AlignHCenter | Qt::AlignVCenter, label);
    }
  }

  // Level grid and labels.
  const int unitBottom = 3 + f.textHeight;
  if (f.levelGrid.count >= 0) {
    std::vector<int> lineY;
    for (int j = 0; j <= f.levelGrid.count; ++j)
      lineY.push_back(plot::LevelToY(levels_.low + j * f.levelGrid.step, levels_, stripTop, f.pxPerDb));
    // LevelLabelTops gives -1 for a label that would crowd its neighbour; such a label is skipped
    // while its line is still drawn.
    const std::vector<int> tops = LevelLabelTops(lineY, f.textHeight, unitBottom, H);
    for (int j = 0; j <= f.levelGrid.count; ++j) {
      const int y = lineY[static_cast<size_t>(j)];
      p.setPen(DottedPen(f.gridColour, 1));
      p.drawLine(leftX_ + 1, y, W - 2, y);
      const int ty = tops[static_cast<size_t>(j)];
      if (ty < 0) continue;
      p.setPen(f.textColour);
      p.drawText(QRect(0, ty, std::max(leftX_ - 1, 0), f.textHeight), Qt::AlignRight | Qt::AlignVCenter,
                 QString::asprintf("%2.0f", levels_.low + j * f.levelGrid.step));
    }
  }

  // Axes.
  p.setPen(QPen(f.axesColour, 1));
  p.drawLine(leftX_ + 1, 1, leftX_ + 1, stripTop);
  p.drawLine(leftX_ + 1, stripTop, W - 2, stripTop);
}

void SpectrumPlotWidget::BuildTraceLayer(const Frame& f) {
  const int W = f.W, H = f.H;
  // y of every sample value once per drawing: the same mapping as every level.
  std::lock_guard<std::mutex> lock(plotLock_);
  // sampleY_ is filled only up to the largest value held, over all samples and the max-hold array.
  int maxSample = 0;
  for (size_t i = 0; i < f.spectrumCount; ++i)
    for (uint16_t v : set_->spectra[i].samples) maxSample = std::max<int>(maxSample, v);
  for (uint16_t v : maxHold_) maxSample = std::max<int>(maxSample, v);
  const double dbShift = levelUnits_ == 1 ? kDbmOffset : 0.0;
  for (int v = 0; v <= maxSample; ++v)
    sampleY_[static_cast<size_t>(v)] = plot::LevelToY(v * 0.1 - dbShift, levels_, f.stripTop, f.pxPerDb);

  // Colour index i + 1 for spectrum i, kMaxSpectra + 1 for the max-hold trace.
  constexpr uint8_t kHoldIndex = kMaxSpectra + 1;
  // Index 0 stays colourless, meaning no trace. Spectra take 1..spectrumCount and the max-hold
  // line takes kHoldIndex.
  layerColours_.fill(0);
  for (size_t i = 0; i < f.spectrumCount; ++i) layerColours_[i + 1] = ColourFromRef(colours_[i]).rgb();
  layerColours_[kHoldIndex] = ColourFromRef(colours_[kMaxHoldColour]).rgb();
  PrepareTraceLayer(W, H);
  // The view may have changed since the last drawing, so the cached x columns are recomputed.
  xPlacementValid_ = false;
  // Traces, from the last spectrum to spectrum 0 so that spectrum 0 lies on top.
  for (int i = static_cast<int>(f.spectrumCount) - 1; i >= 0; --i) {
    const SpectrumEntry& e = set_->spectra[static_cast<size_t>(i)];
    if (!e.shown) continue;
    int holdCount = 0;
    const int n = BuildTrace(i, W, maxHoldOn_, holdCount);
    // The selected spectrum is drawn thick.
    const bool thick = i == selectedSpectrum_;
    // The hold line goes in before the trace, so the spectrum's own trace covers it.
    if (holdCount > 0) LayerPolyline(holdPoints_.data(), holdCount, kHoldIndex, thick);
    if (n > 0) LayerPolyline(tracePoints_.data(), n, static_cast<uint8_t>(i + 1), thick);
  }
}

QRect SpectrumPlotWidget::UpdateTraces(uchar* bits, qsizetype bytesPerLine) {
  const uchar* const from = staticImage_.constBits();
  const qsizetype fromLine = staticImage_.bytesPerLine();
  const int H = layerHeight_;
  int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
  for (int x = 0; x < layerWidth_; ++x) {
    const size_t xs = static_cast<size_t>(x);
    // The union of the old and new extents also restores pixels that the old trace covered and the
    // new one does not.
    const int y0 = std::min(layerTop_[xs], drawnTop_[xs]);
    const int y1 = std::max(layerBottom_[xs], drawnBottom_[xs]);
    if (y1 < y0) continue;
    const uint8_t* now = layer_.data() + xs * H;
    const uint8_t* before = drawnLayer_.data() + xs * H;
    // A column drawn as before is left alone (a live sweep changes a part of the trace).
    if (layerTop_[xs] == drawnTop_[xs] && layerBottom_[xs] == drawnBottom_[xs] &&
        std::memcmp(now + y0, before + y0, static_cast<size_t>(y1 - y0 + 1)) == 0)
      continue;
    const uint8_t* mask = markMask_.data() + xs * H;
    int changedTop = INT_MAX, changedBottom = -1;
    for (int y = y0; y <= y1; ++y) {
      const uint8_t v = now[y];
      // A pixel marked 1 is left alone, so mark lines always stay on top.
      if (v == before[y] || mask[y] == 1) continue;  // a mark's line stays on top of the traces
      QRgb& pixel = reinterpret_cast<QRgb*>(bits + y * bytesPerLine)[x];
      if (v) {
        pixel = layerColours_[v];
        // The hit text is drawn again later in Render.
        if (mask[y] == 2) NoteMarkHits(x, y, y);
      } else {
        // No trace here any more: the kept picture, with a mark's text as it was drawn.
        pixel = reinterpret_cast<const QRgb*>(from + y * fromLine)[x];
      }
      changedTop = std::min(changedTop, y);
      changedBottom = y;
    }
    if (changedBottom < 0) continue;
    left = std::min(left, x);
    right = x;
    top = std::min(top, changedTop);
    bottom = std::max(bottom, changedBottom);
  }
  if (right < 0) return {};
  // Returns the bounding rectangle of all changed pixels, or an empty rectangle when nothing
  // changed.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

void SpectrumPlotWidget::KeepTraceLayer() {
  // The layer just drawn becomes the one to compare with; the other one is cleared.
  std::swap(layer_, drawnLayer_);
  std::swap(layerTop_, drawnTop_);
  std::swap(layerBottom_, drawnBottom_);
  // Clears the layer left from the drawing before, ready to be reused.
  ClearTraceLayer();
}

void SpectrumPlotWidget::NoteMarkHits(int x, int y0, int y1) {
  // Each text rectangle is recorded at most once, however many pixels hit it.
  for (size_t i = 0; i < markTextRects_.size(); ++i) {
    const QRect& r = markTextRects_[i];
    if (x < r.left() || x > r.right() || y1 < r.top() || y0 > r.bottom()) continue;
    if (std::find(markHits_.begin(), markHits_.end(), static_cast<int>(i)) == markHits_.end())
      markHits_.push_back(static_cast<int>(i));
  }
}

void SpectrumPlotWidget::CompositeTraceRect(uchar* bits, qsizetype bytesPerLine, const QRect& rect) {
  const QRect r = rect.intersected(QRect(0, 0, layerWidth_, layerHeight_));
  for (int x = r.left(); x <= r.right(); ++x) {
    const uint8_t* column = layer_.data() + static_cast<size_t>(x) * layerHeight_;
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (const uint8_t v = column[y]) reinterpret_cast<QRgb*>(bits + y * bytesPerLine)[x] = layerColours_[v];
  }
}

void SpectrumPlotWidget::ClearTraceLayer() {
  for (int x = 0; x < layerWidth_; ++x) {
    int& top = layerTop_[static_cast<size_t>(x)];
    int& bottom = layerBottom_[static_cast<size_t>(x)];
    if (bottom >= top)
      std::memset(layer_.data() + static_cast<size_t>(x) * layerHeight_ + top, 0, static_cast<size_t>(bottom - top + 1));
    top = INT_MAX;
    bottom = -1;
  }
}

void SpectrumPlotWidget::DrawMarks(QPainter& p, const Frame& f, bool linesOnly, std::vector<QRect>* textRects,
                                   const QRegion* only) {
  // Transponder marks, only on the RF axis of a spectrum taken through an LNB.
  if (!f.marksDrawn) return;
  const int W = f.W, stripTop = f.stripTop;
  const double viewLow = f.viewLow, viewWidth = f.viewWidth;
  // Mark texts use 80 % of the base font height, scaled like the labels.
  const QFont markFont = MarkFont(Trunc(plot::kBaseFontHeight * 0.8 * f.scale));
  const QFontMetrics mfm(markFont);
  const double viewTop = view_.ViewTop();
  p.setFont(markFont);
  // Marks are drawn from the last to the first, so mark 0 lies on top.
  for (int i = static_cast<int>(set_->marks.size()) - 1; i >= 0; --i) {
    const TrrMark& mark = set_->marks[static_cast<size_t>(i)];
    if (!mark.shown) continue;
    const TrrTransponder& t = mark.record;
    const double freq = t.freqMHz;
    if (freq < viewLow || freq > viewTop) continue;
    // With a region given, only marks whose bounds meet it are drawn; markBounds_ comes from the
    // text-rectangle pass in RebuildStatic.
    if (only && (static_cast<size_t>(i) >= markBounds_.size() || !only->intersects(markBounds_[static_cast<size_t>(i)])))
      continue;
    const int x = plot::FrequencyToX(freq, viewLow, viewWidth, W, leftX_);
    // The modulation is in the top three bits and the code rate in the low five: 0x43 gives
    // modulation 2 and code rate 3.
    const int modulation = t.fecMod >> 5;
    const int codeRate = t.fecMod & 0x1F;
    const char letter = kPolarisationLetters[t.polarisation & 3];
    // The symbol rate is shown divided by 1000, e.g. 27500 prints as 27.500.
    QString label = QString::asprintf(" %i %c  %1.3f %s ", int(t.freqMHz), letter, t.symbolRate * 0.001,
                                      CodeRateText(codeRate, modulation).c_str());
    if (modulation <= 4) label += QStringLiteral("  ") + QString::fromLatin1(kStandardModulationShort[modulation]);
    const int len = mfm.horizontalAdvance(label);
    // Modulations 1 to 5 use the kMarkS2 colour; all others use kMarkOther.
    const QColor colour = ColourFromRef(colours_[modulation >= 1 && modulation <= 5 ? kMarkS2 : kMarkOther]);
    p.setPen(DottedPen(colour, i == selectedTransponder_ ? 2 : 1));
    // The dotted line runs from y 5 to 30, breaks for the text (from 35, len pixels long), and
    // resumes at 40 + len.
    p.drawLine(x, 5, x, 30);
    if (40 + len < stripTop) p.drawLine(x, 40 + len, x, stripTop);
    const QRect textRect(-len / 2 - 1, -mfm.height() / 2, len + 2, mfm.height());
    p.save();
    p.translate(x, 35 + len / 2);
    p.rotate(-90);
    // Where the text's pixels may fall, with a margin for the smoothing of its edges.
    if (textRects) {
      // The rectangle is mapped through the rotation, so it bounds the vertical text on the
      // screen.
      textRects->push_back(p.transform().mapRect(textRect).adjusted(-3, -3, 3, 3));
      if (markBounds_.size() < set_->marks.size()) markBounds_.resize(set_->marks.size());
      // The bounds cover the text and a 3-pixel-wide column around the line.
      markBounds_[static_cast<size_t>(i)] = textRects->back() | QRect(x - 1, 5, 3, std::max(stripTop - 4, 1));
    }
    if (!linesOnly) {
      p.setPen(colour);
      p.drawText(textRect, Qt::AlignCenter, label);
    }
    p.restore();
  }
  p.setFont(f.labelFont);
}

void SpectrumPlotWidget::LayoutOverlay(const Frame& f) {
  Overlay& o = overlay_;
  const int W = f.W, stripTop = f.stripTop, textHeight = f.textHeight;
  const QFontMetrics fm(f.labelFont);
  o.ascent = fm.ascent();
  o.markers.clear();
  o.rects.clear();
  o.lines.clear();
  // The area a drawing touches, with a margin for smoothed text edges.
  auto touched = [&](const QRect& r) { o.rects.push_back(r.normalized().adjusted(-3, -3, 3, 3)); };

  // Markers and their read-outs.
  if (showMarkers_ && markerCount_ > 0) {
    const double q = 5 * f.scale;
    o.q = q;
    for (int i = 0; i < markerCount_; ++i) {
      OverlayMarker m;
      const double freq = markers_[static_cast<size_t>(i)];
      // A linear map from frequency to column. With a view of 1000 MHz plus 500 MHz, W 800 and
      // leftX 50, 1250 MHz lands at 425.
      m.x = f.viewWidth > 0 ? Trunc((freq - f.viewLow) * (W - leftX_) / f.viewWidth + leftX_) : leftX_ + 1;
      markerX_[static_cast<size_t>(i)] = m.x;
      // The line stops q above the strip top, where the marker's box begins.
      m.lineBottom = stripTop - Trunc(q);
      // The line touches every third pixel of its own column only.
      o.lines.push_back(QRect(QPoint(m.x, 2), QPoint(m.x, std::max(m.lineBottom, 2))));
      // The box is q·4/3 wide and 2q tall, centred on the marker and straddling the strip top.
      m.box = QRectF(m.x - q * 2 / 3, stripTop - q, q * 4 / 3, 2 * q);
      touched(m.box.toAlignedRect());
      m.name = QStringLiteral("M%1").arg(i);
      m.namePos = QPoint(m.x + 5, stripTop - 20 + o.ascent);
      touched(QRect(m.x + 5, stripTop - 20, fm.horizontalAdvance(m.name), textHeight));
      m.text = MarkerReadout(i);
      // Read-outs stack down from the second text row at x 50, leaving the first row to the level
      // unit label.
      const int ty = (textHeight + 3) * (i + 1);
      m.readout = QRect(50, ty, fm.horizontalAdvance(m.text), textHeight);
      touched(m.readout);
      o.markers.push_back(std::move(m));
    }
  }

  // Unit labels.
  o.levelUnitRect = QRect(2, 3, fm.horizontalAdvance(f.levelUnitLabel) + 2, textHeight);
  // The level unit label is always shown, with or without spectra.
  touched(o.levelUnitRect);
  o.unitShown = f.hasSpectra || f.hasMarks;
  if (o.unitShown) {
    // Left-aligned 30 pixels (scaled) from the right edge, moved left when the unit's
    // text is wider than that, so that it is never cut off.
    o.unit = Qs(Text(f.step.Unit()));
    const int advance = fm.horizontalAdvance(o.unit);
    // For W 800 at scale 1 and a 40-pixel unit, the values are 768 and 758; the smaller, 758,
    // keeps the text inside the panel.
    const int ux = std::min(Trunc(W - 2 - 30 * f.scale), W - 2 - advance);
    const int uy = Trunc(plotBottom_ - 18 - 18 * f.scale);
    o.unitPos = QPoint(ux, uy + o.ascent);
    o.unitRect = QRect(ux - 1, uy, advance + 2, textHeight);
    touched(o.unitRect);
  }
}

void SpectrumPlotWidget::PaintOverlay(QPainter& p, uchar* bits, qsizetype bytesPerLine, const Frame& f) {
  const Overlay& o = overlay_;
  if (!o.markers.empty()) {
    const QColor readoutBack = ColourFromRef(colours_[kReadoutBackground] ^ colours_[kBackground]);
    const QColor markerColour = ColourFromRef(colours_[kMarkerColour]);
    const double q = o.q;
    for (const OverlayMarker& m : o.markers) {
      // The XOR line is written straight into the pixels; the box, name and read-out are then
      // painted over it.
      XorDottedColumn(bits, bytesPerLine, f.W, f.H, m.x, 2, m.lineBottom, markerColour.rgb());
      p.setPen(QPen(f.axesColour, 1));
      p.setBrush(QColor(255, 0, 0));
      p.drawRoundedRect(m.box, Trunc(q) / 2.0, Trunc(q) / 2.0);
      p.setBrush(Qt::NoBrush);
      p.setPen(f.textColour);
      p.drawText(m.namePos, m.name);

      p.fillRect(m.readout, readoutBack);
      p.drawText(QPoint(m.readout.left(), m.readout.top() + o.ascent), m.text);
    }
  }

  // Unit labels, on the background colour so that a trace or grid line passing under
  // them does not make them unreadable.
  p.setPen(f.textColour);
  // The filled background keeps a trace or grid line under the label from showing through.
  p.fillRect(o.levelUnitRect, f.background);
  p.drawText(QPoint(3, 3 + o.ascent), f.levelUnitLabel);
  if (o.unitShown) {
    p.fillRect(o.unitRect, f.background);
    p.drawText(o.unitPos, o.unit);
  }
}

void SpectrumPlotWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // A null picture (after a zero size) shows only the background colour.
  if (image_.isNull()) {
    p.fillRect(rect(), ColourFromRef(colours_[kBackground]));
    return;
  }
  // Only the parts asked for: a live drawing changes a part of the picture.
  for (const QRect& r : event->region()) p.drawImage(r, image_, r);
}

void SpectrumPlotWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Redraw();
}

void SpectrumPlotWidget::UpdateReadouts() { emit readoutsChanged(Marker0Text(), set_ ? Qs(set_->header.Title()) : QString()); }

// Marker 0 always holds a frequency, even when no marker is shown.
QString SpectrumPlotWidget::Marker0Text() const { return QString::asprintf("%2.3f", markers_[0]); }

// ---- markers -------------------------------------------------------------------------

bool SpectrumPlotWidget::AddMarker() {
  // Only arms the add mode; the next left-button release places the marker.
  if (markerCount_ >= plot::kMaxMarkers) return false;
  addMarkerMode_ = true;
  setCursor(Qt::UpArrowCursor);
  return true;
}

void SpectrumPlotWidget::ClearMarkers() {
  addMarkerMode_ = false;
  grabbedMarker_ = -1;
  // The stored frequencies are kept; a count of 0 simply hides every marker.
  markerCount_ = 0;
  unsetCursor();
  Redraw();
  emit markersChanged(markerCount_);
}

bool SpectrumPlotWidget::SetMarkerFromEdit(const QString& text, bool enter) {
  if (!set_) return false;
  QString t = text.trimmed();
  // A comma is accepted as the decimal separator, e.g. "1234,5" gives 1234.5.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  // The header holds the range upper end first for an inverted band on the RF axis.
  const double lo = std::min(set_->header.minFreqMHz, set_->header.maxFreqMHz);
  const double hi = std::max(set_->header.minFreqMHz, set_->header.maxFreqMHz);
  // A value outside the header's range is rejected and changes nothing.
  if (v < lo || v > hi) return false;
  markers_[0] = v;
  // A frequency typed while no marker is shown shows marker 0 at it.
  const bool added = markerCount_ == 0;
  if (added) markerCount_ = 1;
  Redraw();
  if (added) emit markersChanged(markerCount_);
  if (enter) emit modified();
  return true;
}

int SpectrumPlotWidget::MarkerNear(int x) const {
  // The search starts from the last marker, so the one drawn on top is grabbed first.
  for (int i = markerCount_ - 1; i >= 0; --i)
    if (std::abs(markerX_[static_cast<size_t>(i)] - x) < kMarkerHitPixels) return i;
  return -1;
}

void SpectrumPlotWidget::AddMarkerAt(int x) {
  if (markerCount_ >= plot::kMaxMarkers) {
    addMarkerMode_ = false;
    unsetCursor();
    return;
  }
  const Spec0 s0 = Spectrum0();
  const double f = FrequencyAtX(x);
  // The new marker is snapped to spectrum 0's points by the plot's rule.
  markers_[static_cast<size_t>(markerCount_)] = plot::SnapAddedMarker(f, s0.origin, s0.spacing);
  ++markerCount_;
  addMarkerMode_ = false;
  grabbedMarker_ = -1;
  dragArmed_ = false;
  unsetCursor();
  Redraw();
  UpdateReadouts();
  emit markersChanged(markerCount_);
}

// ---- view range ----------------------------------------------------------------------

void SpectrumPlotWidget::ToggleZoomSelect() {
  if (!selecting_) {
    selecting_ = true;
    selectAnchor_ = -1;
    selectCurrent_ = -1;
    emit zoomModeChanged(true);
    return;
  }
  // Switched off again before a selection was made: back to the whole range.
  EndSelection();
  // Leaving zoom selection without a selection returns to the full range.
  view_.Reset();
  Redraw();
}

void SpectrumPlotWidget::EndSelection() {
  selectAnchor_ = -1;
  selectCurrent_ = -1;
  selecting_ = false;
  emit zoomModeChanged(false);
}

void SpectrumPlotWidget::ZoomBy(int n) {
  // The data range is brought up to date before the zoom is applied to it.
  ComputeDataRange();
  plot::ZoomBy(view_, n);
  Redraw();
}

void SpectrumPlotWidget::ResetView() {
  view_.Reset();
  Redraw();
}

void SpectrumPlotWidget::ToggleFrequencyMode() {
  showRf_ = !showRf_;
  Redraw();
  emit frequencyModeChanged(showRf_);
}

void SpectrumPlotWidget::OnScroll(int position) {
  if (updatingScroll_) return;
  ComputeDataRange();
  plot::ScrollTo(view_, position);
  Redraw();
}

// ---- mouse and keyboard --------------------------------------------------------------

void SpectrumPlotWidget::mousePressEvent(QMouseEvent* event) {
  // A right click only takes the focus.
  if (event->button() == Qt::RightButton) {
    setFocus(Qt::MouseFocusReason);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  if (selecting_) {
    selectAnchor_ = selectCurrent_ = pos.x();
    return;
  }
  // A marker under the pointer is grabbed before the add mode or a plot drag is considered.
  if (grabbedMarker_ < 0 && showMarkers_) {
    const int m = MarkerNear(pos.x());
    if (m >= 0) {
      grabbedMarker_ = m;
      return;
    }
  }
  // In add mode the press does nothing; mouseReleaseEvent places the marker.
  if (addMarkerMode_) return;  // the release adds the marker
  if (!rect().contains(pos)) return;
  // The plot itself: a drag onto another analyser window starts once the pointer moves.
  dragArmed_ = true;
  // pressPos_ measures how far the pointer has moved before a drag starts.
  pressPos_ = pos;
  setFocus(Qt::MouseFocusReason);
  Redraw();
}

void SpectrumPlotWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const bool left = event->buttons() & Qt::LeftButton;
  if (grabbedMarker_ >= 0 && left) {
    // Outside the plot area the cursor forbids the move, and the marker stays where it was.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= width() || pos.y() >= plotBottom_ - 2) {
      setCursor(Qt::ForbiddenCursor);
      return;
    }
    setCursor(Qt::SplitHCursor);
    // The column is clamped to the plot area before it becomes a frequency.
    const int x = std::clamp(pos.x(), PlotLeft(), std::max(PlotLeft(), PlotRight()));
    const Spec0 s0 = Spectrum0();
    double& m = markers_[static_cast<size_t>(grabbedMarker_)];
    m = plot::SnapDraggedMarker(m, FrequencyAtX(x), s0.origin, s0.spacing);
    Redraw();
    return;
  }
  if (selecting_) {
    if (selectAnchor_ >= 0 && left) selectCurrent_ = pos.x();
    Redraw();
    return;
  }
  // The drag starts once the pointer moves the platform's start-drag distance, so a plain click
  // never starts it.
  if (dragArmed_ && left && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    dragArmed_ = false;
    StartPlotDrag();
    return;
  }
  UpdateCursor(pos);
}

void SpectrumPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  dragArmed_ = false;
  if (selecting_) {
    if (selectAnchor_ < 0) return;
    // The end column is clamped to the widget, so a release outside still zooms to its edge.
    plot::ApplyZoomSelection(view_, selectAnchor_, std::clamp(x, 0, std::max(width() - 1, 0)), width());
    EndSelection();
    Redraw();
    return;
  }
  if (addMarkerMode_) {
    AddMarkerAt(x);
    return;
  }
  if (grabbedMarker_ >= 0) {
    const Spec0 s0 = Spectrum0();
    const double f = FrequencyAtX(std::clamp(x, 0, std::max(width() - 1, 0)));
    double& m = markers_[static_cast<size_t>(grabbedMarker_)];
    m = plot::SnapReleasedMarker(m, f, s0.origin, s0.spacing);
    grabbedMarker_ = -1;
    Redraw();
    UpdateReadouts();
    setFocus(Qt::MouseFocusReason);
    UpdateCursor(event->position().toPoint());
  }
}

void SpectrumPlotWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  dragArmed_ = false;
  // A double click in the label strip also toggles the frequency axis; any double click resets the
  // view.
  if (event->position().toPoint().y() > plotBottom_ - plot::kLabelStrip) {
    showRf_ = !showRf_;
    emit frequencyModeChanged(showRf_);
  }
  view_.Reset();
  Redraw();
}

void SpectrumPlotWidget::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  const int delta = angle.y() != 0 ? angle.y() : angle.x();  // Shift may turn the wheel sideways
  // 120 units make one notch. Smaller deltas, as from touchpads, count as one notch in their
  // direction: 40 gives 1 and -240 gives -2.
  int notches = delta / 120;
  if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;
  if (notches == 0) return;
  if (event->modifiers() & Qt::ShiftModifier) {
    ZoomBy(notches);
  } else if (scrollBar_->isVisible()) {
    // Turning the wheel away from the user lowers the scroll value.
    scrollBar_->setValue(scrollBar_->value() - notches * scrollBar_->singleStep());
  }
  event->accept();
}

void SpectrumPlotWidget::keyPressEvent(QKeyEvent* event) {
  if ((event->modifiers() & Qt::KeypadModifier) && (event->key() == Qt::Key_4 || event->key() == Qt::Key_6) &&
      markerCount_ > 0) {
    // Keypad 4 and 6 move marker 0 one step down or up, limited by the data range's high end.
    markers_[0] = plot::NudgeMarker(markers_[0], event->key() == Qt::Key_4 ? -1 : 1, view_.dataHigh);
    Redraw();
    UpdateReadouts();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SpectrumPlotWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  Redraw();
  UpdateReadouts();
}

void SpectrumPlotWidget::UpdateCursor(const QPoint& pos) {
  if (addMarkerMode_) {
    setCursor(Qt::UpArrowCursor);
  } else if (showMarkers_ && MarkerNear(pos.x()) >= 0) {
    setCursor(Qt::SplitHCursor);
  } else {
    unsetCursor();
  }
}

void SpectrumPlotWidget::StartPlotDrag() {
  auto* mime = new QMimeData;
  // The payload is "pid:id", which ties it to this process's registry.
  mime->setData(QString::fromLatin1(kPlotMimeType),
                QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(ViewId(this)));
  QToolTip::showText(QCursor::pos(), Qs(Text(kMsgPickCompareTrace)), this);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // exec blocks until the drop ends; the tooltip is then hidden.
  drag->exec(Qt::CopyAction);
  QToolTip::hideText();
}

SpectrumPlotWidget* SpectrumPlotWidget::FromMimeData(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(QString::fromLatin1(kPlotMimeType))) return nullptr;
  const QList<QByteArray> parts = mime->data(QString::fromLatin1(kPlotMimeType)).split(':');
  if (parts.size() != 2) return nullptr;
  bool ok1 = false, ok2 = false;
  const qint64 pid = parts[0].toLongLong(&ok1);
  const quint64 id = parts[1].toULongLong(&ok2);
  // An id means something only in the process that made it, so other processes' payloads are
  // refused.
  if (!ok1 || !ok2 || pid != QCoreApplication::applicationPid()) return nullptr;
  const auto it = ViewRegistry().find(id);
  // A view destroyed since the drag began is no longer registered, so null is returned.
  return it == ViewRegistry().end() ? nullptr : it->second;
}

// Places the level labels from the lowest level upward, giving -1 for a label that does not fit.
// The first label sits above its line and the last below it, all within the panel and below the
// unit label. For example, lines at y 300, 250 and 200 with 16-pixel text (gap 4) give tops 284,
// 234 and 192.
std::vector<int> LevelLabelTops(const std::vector<int>& lineY, int textHeight, int unitBottom, int panelHeight) {
  std::vector<int> tops(lineY.size(), -1);
  const int count = static_cast<int>(lineY.size()) - 1;
  const int gap = std::max(2, textHeight / 4);
  int freeBelow = panelHeight;  // the next label up must end above this y
  for (int j = 0; j <= count; ++j) {
    int ty = lineY[static_cast<size_t>(j)] - textHeight / 2;
    if (j == 0) ty -= textHeight / 2;
    if (j == count) ty += textHeight / 2;
    ty = std::min(ty, panelHeight - 2 - textHeight);
    ty = std::max(ty, 2);
    ty = std::max(ty, unitBottom + gap);
    // A label must end at least gap above the top of the label placed before it; otherwise it is
    // skipped and the next one is measured against the same top.
    if (j > 0 && ty + textHeight + gap > freeBelow) continue;
    tops[static_cast<size_t>(j)] = ty;
    freeBelow = ty;
  }
  return tops;
}

}  // namespace dravion
