// The spectrum plot widget: what it draws where it matters, and its markers and zoom
// driven through the widget's own API and mouse and keyboard events.
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <random>

#include "plot_fixture.h"
#include "spectrum/plot_geometry.h"
#include "spectrum/spectrum_plot_widget.h"

using namespace dravion;
using namespace dravion::plottest;

namespace {

const QRgb kYellow = qRgb(255, 255, 0);   // spectrum 0
const QRgb kOrange = qRgb(255, 128, 0);   // max hold
const QRgb kRed = qRgb(255, 0, 0);        // marker line on black

// One spectrum over IF 950..1450 MHz, 1000 points (0.5 MHz apart), no LNB: a slope from
// 40 dB upwards so that every point has its own level.
SpectrumSet SlopeSet(uint16_t lo = 0) {
  SpectrumSet set;
  SpectrumEntry e;
  e.record.centreMHz = 1200;
  e.record.spanMHz = 500;
  e.record.pointCount = 1000;
  e.record.loMHz = lo;
  e.samples.resize(1000);
  for (int i = 0; i < 1000; ++i) e.samples[static_cast<size_t>(i)] = static_cast<uint16_t>(400 + i / 2);
  set.spectra.push_back(e);
  return set;
}

int CountColour(const QImage& img, QRgb colour, QRect area = {}) {
  if (area.isNull()) area = img.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
  return n;
}

int YOf(const SpectrumPlotWidget& v, double levelDb) {
  return plot::LevelToY(levelDb, v.Levels(), v.StripTop(), v.Levels().PixelsPerDb(v.StripTop()));
}

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPoint pos) {
  Mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

bool OnGrid(double value, double origin, double step) {
  const double n = (value - origin) / step;
  return std::fabs(n - std::round(n)) < 1e-9;
}

}  // namespace

class PlotTest : public QObject {
  Q_OBJECT

 private slots:
  void traceAndMaxHoldPixels();
  void equalSamplesDrawNoTrace();
  void markerBeyondDataDrawnAtDataLow();
  void printColoursAndRestore();
  void transponderMarksOnlyOnRfAxis();
  void longTraceKeepsItsPeak();
  void degenerateInputsDoNotCrash();
  void addMarkerSnapsAndStopsAtTen();
  void dragAndReleaseSnap();
  void keypadAndEdit_data();
  void keypadAndEdit();
  void markerReadsSpectrumZeroAtItsNearestPoint();
  void liveExtraPointIsDrawnAndRead();
  void typedMarkerShowsWithoutOne();
  void zoomSelectionAndScrolling();
  void doubleClickTogglesRfInLabelStrip();
  void levelLabelsNeverOverlap_data();
  void levelLabelsNeverOverlap();
  void liveDrawingsMatchAFreshPicture();
};

void PlotTest::traceAndMaxHoldPixels() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(1200, 600);
  view.SetSpectrumSet(&set);
  {
    std::lock_guard<std::mutex> lock(view.PlotLock());
    for (int k = 600; k <= 620; ++k) view.MaxHold()[static_cast<size_t>(k)] = set.spectra[0].samples[k] + 150;
  }
  view.Redraw();
  QCOMPARE(view.Levels().low, 40);
  QCOMPARE(view.Levels().high, 90);

  const QImage& img = view.Image();
  // The trace passes through each of its points in the colour of spectrum 0.
  for (int k : {10, 250, 500, 900}) {
    const double f = 950 + k * 0.5;
    const int x = view.XOfFrequency(f);
    const int y = YOf(view, set.spectra[0].samples[static_cast<size_t>(k)] * 0.1);
    QCOMPARE(img.pixel(x, y) & 0xFFFFFF, kYellow & 0xFFFFFF);
  }
  // The max-hold trace lies above the trace where the held samples are higher.
  const int xh = view.XOfFrequency(950 + 610 * 0.5);
  const int yh = YOf(view, (set.spectra[0].samples[610] + 150) * 0.1);
  QCOMPARE(img.pixel(xh, yh) & 0xFFFFFF, kOrange & 0xFFFFFF);

  view.SetMaxHoldOn(false);
  QCOMPARE(CountColour(view.Image(), kOrange), 0);
  QVERIFY(CountColour(view.Image(), kYellow) > 500);
}

void PlotTest::equalSamplesDrawNoTrace() {
  SpectrumSet set = SlopeSet();
  std::fill(set.spectra[0].samples.begin(), set.spectra[0].samples.end(), uint16_t{0});
  SpectrumPlotWidget view;
  view.resize(800, 400);
  view.SetSpectrumSet(&set);
  QCOMPARE(CountColour(view.Image(), kYellow), 0);
  QCOMPARE(CountColour(view.Image(), kOrange), 0);

  // One differing sample within the view: the trace is drawn.
  set.spectra[0].samples[500] = 300;
  view.Redraw();
  QVERIFY(CountColour(view.Image(), kYellow) > 100);

  // A differing sample outside the zoomed view does not count.
  std::fill(set.spectra[0].samples.begin(), set.spectra[0].samples.end(), uint16_t{500});
  set.spectra[0].samples[999] = 700;
  view.ZoomBy(2);  // the middle quarter
  QVERIFY(view.View().Zoomed());
  QCOMPARE(CountColour(view.Image(), kYellow), 0);
}

void PlotTest::markerBeyondDataDrawnAtDataLow() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(1200, 600);
  view.SetSpectrumSet(&set);
  QVERIFY(view.AddMarker());
  Click(&view, QPoint(view.XOfFrequency(1400), 100));
  QCOMPARE(view.MarkerCount(), 1);
  QVERIFY(std::fabs(view.Marker(0) - 1400) <= 1);

  // The data moves down by 100 MHz: the marker now lies beyond it.
  set.spectra[0].record.centreMHz = 1100;
  view.Redraw();
  QCOMPARE(view.View().dataLow, 850.0);
  QCOMPARE(view.Marker(0), 850.0);
  const int x = view.MarkerX(0);
  QCOMPARE(x, view.LeftX());
  QVERIFY(CountColour(view.Image(), kRed, QRect(x, 2, 1, view.StripTop() - 10)) > 20);
  // The read-out shows marker 0 in the edit's format.
  QCOMPARE(view.Marker0Text(), QStringLiteral("850.000"));
}

void PlotTest::printColoursAndRestore() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(800, 400);
  view.SetSpectrumSet(&set);
  view.AddMarker();
  Click(&view, QPoint(400, 100));
  QCOMPARE(view.MarkerCount(), 1);

  QImage print;
  view.RenderTo(print, 1000, 500);
  QCOMPARE(print.size(), QSize(1000, 500));
  QCOMPARE(print.pixel(500, 499) & 0xFFFFFF, 0xFFFFFFu);  // white background
  // The marker is printed as shown: its dotted line red on the white paper.
  // (Nothing else is red in print colours.)
  QVERIFY(CountColour(print, kRed) > 20);
  QCOMPARE(CountColour(print, kYellow), 0);
  QVERIFY(CountColour(print, qRgb(0, 0, 0)) > 500);  // spectrum 0 and the axes in black

  // The panel keeps its own colours and markers.
  QCOMPARE(view.Image().size(), QSize(800, 400));
  QCOMPARE(view.Image().pixel(400, 399) & 0xFFFFFF, 0u);
  QVERIFY(CountColour(view.Image(), kYellow) > 100);
  QVERIFY(view.ShowMarkers());
}

void PlotTest::transponderMarksOnlyOnRfAxis() {
  const QRgb green = qRgb(0, 255, 0);    // modulation codes 1..5
  const QRgb purple = qRgb(128, 0, 128);  // modulation codes 0, 6, 7
  SpectrumSet set = SlopeSet(9750);        // RF 10700..11200
  set.marks.push_back(MakeMark(10850, 1, 2, 3, 27500));
  set.marks.push_back(MakeMark(11050, 0, 0, 2, 22000));
  set.marks.push_back(MakeMark(11500, 0, 1, 2, 22000));  // beyond the data: not drawn
  SpectrumPlotWidget view;
  view.resize(1200, 600);
  view.SetSpectrumSet(&set);
  const int xs2 = view.XOfFrequency(10850);
  const int xs = view.XOfFrequency(11050);
  QVERIFY(CountColour(view.Image(), green, QRect(xs2, 5, 1, 26)) > 5);
  QVERIFY(CountColour(view.Image(), purple, QRect(xs, 5, 1, 26)) > 5);
  QVERIFY(CountColour(view.Image(), green, QRect(xs2 + 20, 0, 400, 600)) == 0);
  // The label stands rotated beside the line's gap, between y 35 and the lower line.
  QVERIFY(CountColour(view.Image(), green, QRect(xs2 - 8, 35, 17, 100)) > 20);

  // A hidden record is not drawn.
  set.marks[0].shown = false;
  view.Redraw();
  QCOMPARE(CountColour(view.Image(), green), 0);
  set.marks[0].shown = true;

  // On the IF axis, or without an LNB, there are no marks.
  view.ToggleFrequencyMode();
  QCOMPARE(CountColour(view.Image(), green) + CountColour(view.Image(), purple), 0);
  view.ToggleFrequencyMode();
  set.spectra[0].record.loMHz = 0;
  view.Redraw();
  QCOMPARE(CountColour(view.Image(), green) + CountColour(view.Image(), purple), 0);
}

void PlotTest::longTraceKeepsItsPeak() {
  // A live sweep of 16,000 points with one narrow spike: more points than one polyline
  // holds, and the spike must survive the reduction.
  SpectrumSet set;
  SpectrumEntry e;
  e.record.centreMHz = 1550;
  e.record.spanMHz = 1200;
  e.record.pointCount = 16000;
  e.samples.assign(16000, 450);
  for (size_t i = 0; i < e.samples.size(); ++i) e.samples[i] = static_cast<uint16_t>(450 + (i * 7919 % 40));
  e.samples[12345] = 1000;
  set.spectra.push_back(e);
  SpectrumPlotWidget view;
  view.resize(1920, 800);
  view.SetLiveExtraPoint(true);  // the array holds exactly pointCount samples: no point p
  view.SetSpectrumSet(&set);
  const int x = view.XOfFrequency(950 + 12345 * 1200.0 / 16000);
  const int y = YOf(view, 100.0);
  bool found = false;
  for (int dx = -1; dx <= 1 && !found; ++dx)
    found = (view.Image().pixel(x + dx, y) & 0xFFFFFF) == (kYellow & 0xFFFFFF);
  QVERIFY(found);
}

void PlotTest::degenerateInputsDoNotCrash() {
  SpectrumPlotWidget view;
  view.resize(600, 300);
  view.Redraw();  // no set
  QVERIFY(!view.Image().isNull());
  QVERIFY(view.AddMarker());
  Click(&view, QPoint(300, 100));  // a marker with no spectrum
  QCOMPARE(view.MarkerCount(), 1);
  view.ZoomBy(1);
  view.ToggleZoomSelect();
  Click(&view, QPoint(10, 10));
  QVERIFY(!view.Selecting());

  SpectrumSet set;
  SpectrumEntry empty;  // pointCount 0, span 0
  set.spectra.push_back(empty);
  view.SetSpectrumSet(&set);
  QVERIFY(view.AddMarker());
  Click(&view, QPoint(200, 100));
  QCOMPARE(view.MarkerCount(), 2);
  QVERIFY(!view.SetMarkerFromEdit(QStringLiteral("nonsense"), true));

  view.resize(0, 0);
  view.Redraw();
  QVERIFY(view.Image().isNull());
  view.resize(1, 1);
  view.Redraw();
  QVERIFY(!view.Image().isNull());
}

void PlotTest::addMarkerSnapsAndStopsAtTen() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(1200, 600);
  view.SetSpectrumSet(&set);
  QSignalSpy counts(&view, &SpectrumPlotWidget::markersChanged);
  QSignalSpy readouts(&view, &SpectrumPlotWidget::readoutsChanged);

  QVERIFY(view.AddMarker());
  QVERIFY(view.AddMarkerMode());
  const int x = 333;
  const double f = view.FrequencyAtX(x);
  Click(&view, QPoint(x, 120));
  QVERIFY(!view.AddMarkerMode());
  QCOMPARE(view.MarkerCount(), 1);
  QCOMPARE(view.Marker(0), plot::SnapAddedMarker(f, 950, 0.5));
  QVERIFY(OnGrid(view.Marker(0), 950, 0.5));
  QVERIFY(std::fabs(view.Marker(0) - f) <= 0.5);
  QVERIFY(!readouts.isEmpty());
  QCOMPARE(readouts.last().at(0).toString(), QString::asprintf("%2.3f", view.Marker(0)));

  // Up to ten; the eleventh is refused and the add mode is not entered.
  for (int i = 1; i < 10; ++i) {
    QVERIFY(view.AddMarker());
    Click(&view, QPoint(120 + i * 100, 120));
  }
  QCOMPARE(view.MarkerCount(), 10);
  QVERIFY(!view.CanAddMarker());
  QVERIFY(!view.AddMarker());
  QVERIFY(!view.AddMarkerMode());
  Click(&view, QPoint(700, 120));
  QCOMPARE(view.MarkerCount(), 10);
  QCOMPARE(counts.count(), 10);

  view.ClearMarkers();
  QCOMPARE(view.MarkerCount(), 0);
  QCOMPARE(counts.last().at(0).toInt(), 0);
  QVERIFY(view.AddMarker());
}

void PlotTest::dragAndReleaseSnap() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(1200, 600);
  view.SetSpectrumSet(&set);
  view.AddMarker();
  Click(&view, QPoint(500, 120));
  const double start = view.Marker(0);

  // Grab it a few pixels off its line and drag: whole-MHz steps from the origin 950.
  const int grabX = view.MarkerX(0) + 4;
  Mouse(&view, QEvent::MouseButtonPress, QPoint(grabX, 200), Qt::LeftButton, Qt::LeftButton);
  QCOMPARE(view.GrabbedMarker(), 0);
  Mouse(&view, QEvent::MouseMove, QPoint(grabX + 157, 200), Qt::NoButton, Qt::LeftButton);
  const double dragged = view.Marker(0);
  QVERIFY(dragged != start);
  QVERIFY(OnGrid(dragged, 950, 1.0));
  QVERIFY(std::fabs(dragged - view.FrequencyAtX(grabX + 157)) <= 1.0);

  // Outside the plot area the marker stays.
  Mouse(&view, QEvent::MouseMove, QPoint(grabX + 300, view.PlotBottom() + 1), Qt::NoButton, Qt::LeftButton);
  QCOMPARE(view.Marker(0), dragged);

  // Releasing further on snaps to the 0.5 MHz point grid.
  const int releaseX = grabX + 171;
  Mouse(&view, QEvent::MouseButtonRelease, QPoint(releaseX, 200), Qt::LeftButton, Qt::NoButton);
  QCOMPARE(view.GrabbedMarker(), -1);
  QVERIFY(OnGrid(view.Marker(0), 950, 0.5));
  QVERIFY(std::fabs(view.Marker(0) - view.FrequencyAtX(releaseX)) <= 0.5);
}

void PlotTest::keypadAndEdit_data() {
  QTest::addColumn<int>("lo");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<double>("value");
  QTest::newRow("within") << 0 << "1200.25" << true << 1200.25;
  QTest::newRow("comma") << 0 << "1100,5" << true << 1100.5;
  QTest::newRow("lower edge") << 0 << "950" << true << 950.0;
  QTest::newRow("above") << 0 << "1450.5" << false << 0.0;
  QTest::newRow("below") << 0 << "900" << false << 0.0;
  QTest::newRow("not a number") << 0 << "12a" << false << 0.0;
  // LO 5150: RF 3700..4200, kept upper end first in the header.
  QTest::newRow("inverted band") << 5150 << "3900" << true << 3900.0;
  QTest::newRow("inverted band outside") << 5150 << "4250" << false << 0.0;
}

void PlotTest::keypadAndEdit() {
  QFETCH(int, lo);
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  QFETCH(double, value);
  SpectrumSet set = SlopeSet(static_cast<uint16_t>(lo));
  SpectrumPlotWidget view;
  view.resize(1000, 500);
  view.SetSpectrumSet(&set);
  if (lo == 5150) QVERIFY(set.header.minFreqMHz > set.header.maxFreqMHz);
  view.AddMarker();
  Click(&view, QPoint(500, 100));
  const double before = view.Marker(0);
  QSignalSpy modified(&view, &SpectrumPlotWidget::modified);

  QCOMPARE(view.SetMarkerFromEdit(text, false), accepted);
  QCOMPARE(modified.count(), 0);
  QCOMPARE(view.SetMarkerFromEdit(text, true), accepted);
  QCOMPARE(modified.count(), accepted ? 1 : 0);
  QCOMPARE(view.Marker(0), accepted ? value : before);

  // Numeric keypad 6 / 4 move marker 0 by one MHz; the digit keys do not.
  const double m = view.Marker(0);
  QTest::keyClick(&view, Qt::Key_6, Qt::KeypadModifier);
  QCOMPARE(view.Marker(0), m + 1);
  QTest::keyClick(&view, Qt::Key_4, Qt::KeypadModifier);
  QTest::keyClick(&view, Qt::Key_4, Qt::KeypadModifier);
  // (a marker moved below the data is drawn at its lower end)
  const double moved = std::max(m - 1, view.View().dataLow);
  QCOMPARE(view.Marker(0), moved);
  QTest::keyClick(&view, Qt::Key_6);
  QCOMPARE(view.Marker(0), moved);
}

// L= reads spectrum 0 by its own range at its nearest point, also when another spectrum
// makes the set's range wider, on the IF and on an inverted RF axis.
void PlotTest::markerReadsSpectrumZeroAtItsNearestPoint() {
  struct Case {
    const char* what;
    uint16_t lo;
    bool rf;
    double marker;
    double level;  // sample i is 100 + i tenths of dB
  };
  const Case cases[] = {
      {"half-MHz point", 0, false, 1000.5, (100 + 101) * 0.1},
      {"nearest, not truncated", 0, false, 1200.9, (100 + 502) * 0.1},
      {"beyond spectrum 0, inside the set", 0, false, 1700, 0},
      {"inverted band on the RF axis", 5150, true, 5150 - 1000.5, (100 + 101) * 0.1},
      {"its IF axis", 5150, false, 1000.5, (100 + 101) * 0.1},
  };
  for (const Case& c : cases) {
    SpectrumSet set;
    SpectrumEntry s0;
    s0.record.centreMHz = 1200;
    s0.record.spanMHz = 500;
    s0.record.pointCount = 1000;
    s0.record.loMHz = c.lo;
    for (int i = 0; i < 1000; ++i) s0.samples.push_back(static_cast<uint16_t>(100 + i));
    SpectrumEntry wide = MakeSpectrum(1550, 1200, 240, c.lo, {}, 40, 2);
    set.spectra = {s0, wide};
    SpectrumPlotWidget view;
    view.resize(1000, 500);
    view.SetSpectrumSet(&set);
    view.SetShowRf(c.rf);
    QVERIFY2(std::fabs(view.MarkerLevel(c.marker) - c.level) < 1e-9, c.what);
  }
}

// The VX-30's point k = p of the live spectrum lies at the end of the span: drawn and
// read only when the window says the meter delivers it.
void PlotTest::liveExtraPointIsDrawnAndRead() {
  SpectrumSet set = SlopeSet();
  set.spectra[0].samples.resize(1001);
  set.spectra[0].samples[1000] = 300;  // 30 dB at IF 1450: far below the slope's end (~90 dB)
  // A flat stored spectrum (drawn as nothing) widens the view beyond 1450 MHz, so that
  // the point at the end of spectrum 0 lies inside the plot.
  SpectrumEntry wide;
  wide.record.centreMHz = 1550;
  wide.record.spanMHz = 1200;
  wide.record.pointCount = 100;
  wide.samples.assign(100, 500);
  set.spectra.push_back(wide);
  SpectrumPlotWidget view;
  view.resize(1000, 500);
  view.SetSpectrumSet(&set);
  view.SetMaxHoldOn(false);
  QCOMPARE(view.MarkerLevel(1450), 0.0);
  view.Redraw();
  // The low rows at the right end of the plot, where only the drop to point p can reach.
  const int x0 = view.XOfFrequency(1440);
  const QRect corner(x0, YOf(view, 60), view.XOfFrequency(1460) - x0, view.StripTop() - YOf(view, 60));
  QCOMPARE(CountColour(view.Image(), kYellow, corner), 0);

  view.SetLiveExtraPoint(true);
  QCOMPARE(view.MarkerLevel(1450), 30.0);
  view.Redraw();
  QVERIFY(CountColour(view.Image(), kYellow, corner) > 0);
}

// A frequency typed into "М:" while no marker is shown shows marker 0 there.
void PlotTest::typedMarkerShowsWithoutOne() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(1000, 500);
  view.SetSpectrumSet(&set);
  QSignalSpy markers(&view, &SpectrumPlotWidget::markersChanged);
  QCOMPARE(view.MarkerCount(), 0);
  QVERIFY(!view.SetMarkerFromEdit("5000", false));  // outside the data: nothing
  QCOMPARE(view.MarkerCount(), 0);
  QVERIFY(view.SetMarkerFromEdit("1100.5", false));
  QCOMPARE(view.MarkerCount(), 1);
  QCOMPARE(view.Marker(0), 1100.5);
  QCOMPARE(markers.count(), 1);
  QVERIFY(view.MarkerX(0) > view.PlotLeft());
  QVERIFY(view.SetMarkerFromEdit("1200", true));  // a shown marker just moves
  QCOMPARE(view.MarkerCount(), 1);
  QCOMPARE(markers.count(), 1);
}

void PlotTest::zoomSelectionAndScrolling() {
  SpectrumSet set = SlopeSet();
  SpectrumPlotWidget view;
  view.resize(1200, 600);
  view.SetSpectrumSet(&set);
  view.show();
  QSignalSpy zoomMode(&view, &SpectrumPlotWidget::zoomModeChanged);
  const plot::ViewRange whole = view.View();
  QCOMPARE(whole.ViewWidth(), 500.0);

  // A selection under 15 MHz changes nothing but ends the selection mode.
  view.ToggleZoomSelect();
  QVERIFY(view.Selecting());
  QCOMPARE(zoomMode.last().at(0).toBool(), true);
  Mouse(&view, QEvent::MouseButtonPress, QPoint(600, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(&view, QEvent::MouseMove, QPoint(630, 100), Qt::NoButton, Qt::LeftButton);
  Mouse(&view, QEvent::MouseButtonRelease, QPoint(630, 100), Qt::LeftButton, Qt::NoButton);
  QVERIFY(!view.Selecting());
  QCOMPARE(zoomMode.last().at(0).toBool(), false);
  QCOMPARE(view.View().viewLow, whole.viewLow);
  QCOMPARE(view.View().ViewTop(), whole.ViewTop());
  QVERIFY(view.ScrollBar()->isHidden());

  // A wide selection zooms and brings up the scroll bar.
  view.ToggleZoomSelect();
  Mouse(&view, QEvent::MouseButtonPress, QPoint(720, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(&view, QEvent::MouseButtonRelease, QPoint(240, 100), Qt::LeftButton, Qt::NoButton);
  QVERIFY(!view.Selecting());
  QCOMPARE(view.View().viewLow, 950 + 240 * 500.0 / 1200);
  QCOMPARE(view.View().ViewWidth(), 480 * 500.0 / 1200);
  QVERIFY(!view.ScrollBar()->isHidden());
  QCOMPARE(view.ScrollBar()->height(), 17);
  QCOMPARE(view.ScrollBar()->maximum(), 99);
  QVERIFY(view.PlotBottom() == 600 - 2 - 20);

  // Scrolling reaches both ends of the data.
  const double w = view.View().ViewWidth();
  view.ScrollBar()->setValue(99);
  QCOMPARE(view.View().ViewTop(), 1450.0);
  QVERIFY(std::fabs(view.View().ViewWidth() - w) < 1e-9);
  view.ScrollBar()->setValue(0);
  QCOMPARE(view.View().viewLow, 950.0);

  // Zooming in stops at 30 MHz; Shift and the wheel zoom too.
  view.ZoomBy(10);
  QCOMPARE(view.View().ViewWidth(), 30.0);
  view.ZoomBy(-1);
  QCOMPARE(view.View().ViewWidth(), 60.0);
  QWheelEvent wheel(QPointF(600, 100), view.mapToGlobal(QPointF(600, 100)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  QCOMPARE(view.View().ViewWidth(), 30.0);
  // The wheel without Shift scrolls.
  const int pos = view.ScrollBar()->value();
  QWheelEvent down(QPointF(600, 100), view.mapToGlobal(QPointF(600, 100)), QPoint(), QPoint(0, -240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &down);
  QCOMPARE(view.ScrollBar()->value(), pos + 2);

  // Zooming out past the data shows it all and hides the scroll bar.
  view.ZoomBy(-10);
  QVERIFY(!view.View().Zoomed());
  QVERIFY(view.ScrollBar()->isHidden());

  // Selection mode switched off without a selection resets the view.
  view.ZoomBy(2);
  view.ToggleZoomSelect();
  view.ToggleZoomSelect();
  QVERIFY(!view.Selecting());
  QCOMPARE(view.View().ViewWidth(), 500.0);
}

void PlotTest::doubleClickTogglesRfInLabelStrip() {
  SpectrumSet set = SlopeSet(9750);
  SpectrumPlotWidget view;
  view.resize(1000, 500);
  view.SetSpectrumSet(&set);
  QSignalSpy modes(&view, &SpectrumPlotWidget::frequencyModeChanged);
  QCOMPARE(view.View().dataLow, 10700.0);
  view.ZoomBy(2);
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 100));
  QVERIFY(view.ShowRf());
  QVERIFY(!view.View().Zoomed());
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, view.PlotBottom() - 5));
  QVERIFY(!view.ShowRf());
  QCOMPARE(modes.count(), 1);
  QCOMPARE(view.View().dataLow, 950.0);
  view.ToggleFrequencyMode();
  QVERIFY(view.ShowRf());
  QCOMPARE(view.View().dataHigh, 11200.0);
}

void PlotTest::levelLabelsNeverOverlap_data() {
  QTest::addColumn<int>("spacing");  // pixels between grid lines
  QTest::addColumn<int>("textHeight");
  QTest::addColumn<int>("lines");
  QTest::newRow("roomy screen plot") << 58 << 18 << 9;
  QTest::newRow("lines closer than a label") << 12 << 18 << 12;
  QTest::newRow("small print plot") << 20 << 16 << 9;
  QTest::newRow("single label") << 0 << 18 << 1;
}

// Labels stand bottom up; none reaches into the level unit in the corner or into
// another label, the lowest is always shown, and with room to spare all are shown.
void PlotTest::levelLabelsNeverOverlap() {
  QFETCH(int, spacing);
  QFETCH(int, textHeight);
  QFETCH(int, lines);
  const int panelHeight = 500, bottomLine = 470, unitBottom = 3 + textHeight;
  std::vector<int> lineY;
  for (int j = 0; j < lines; ++j) lineY.push_back(bottomLine - j * spacing);
  const std::vector<int> tops = LevelLabelTops(lineY, textHeight, unitBottom, panelHeight);
  QCOMPARE(tops.size(), lineY.size());
  QVERIFY(tops[0] >= 0);
  int shown = 0, below = panelHeight;
  for (size_t j = 0; j < tops.size(); ++j) {
    if (tops[j] < 0) continue;
    ++shown;
    QVERIFY2(tops[j] > unitBottom, qPrintable(QString("label %1 under the unit").arg(j)));
    QVERIFY2(tops[j] + textHeight < below, qPrintable(QString("label %1 overlaps the one below").arg(j)));
    QVERIFY(tops[j] + textHeight <= panelHeight - 2);
    below = tops[j];
  }
  if (spacing >= 2 * textHeight) QCOMPARE(shown, lines);
  if (spacing > 0 && spacing < textHeight) QVERIFY(shown < lines);
}

// The panel redraws only what changed since its last picture (traces, markers, read-outs
// and the texts of marks a trace ran over). After a run of live changes its picture must
// be the one a new view draws from scratch for the same data.
void PlotTest::liveDrawingsMatchAFreshPicture() {
  SpectrumSet set = SlopeSet(9750);  // RF 10700..11200
  // Busy marks, close enough for their texts to overlap.
  for (int i = 0; i < 24; ++i) set.marks.push_back(MakeMark(10710 + 20 * i, i % 2, i % 3, 2 + i % 4, 27500));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> level(400, 900);
  auto sweep = [&](int from, int count) {
    for (int k = from; k < from + count; ++k) set.spectra[0].samples[static_cast<size_t>(k % 1000)] =
        static_cast<uint16_t>(level(rng));
  };
  sweep(0, 1000);

  SpectrumPlotWidget live;
  live.resize(1200, 600);
  live.SetSpectrumSet(&set);
  auto placeMarkers = [](SpectrumPlotWidget& v) {
    for (int i = 0; i < 6; ++i) {
      QVERIFY(v.AddMarker());
      Click(&v, QPoint(150 + i * 160, 120));
    }
  };
  placeMarkers(live);
  for (int round = 0; round < 40; ++round) {
    {
      std::lock_guard<std::mutex> lock(live.PlotLock());
      sweep(round * 175, 175);
      for (size_t k = 0; k < 1000; ++k) live.MaxHold()[k] = std::max(live.MaxHold()[k], set.spectra[0].samples[k]);
    }
    live.Redraw();
    // Marker 0 moves now and then: its old line comes off, the new one goes on.
    if (round % 10 == 5) QTest::keyClick(&live, Qt::Key_6, Qt::KeypadModifier);
  }

  SpectrumPlotWidget fresh;
  fresh.resize(1200, 600);
  {
    std::lock_guard<std::mutex> lock(fresh.PlotLock());
    std::copy(live.MaxHold().begin(), live.MaxHold().end(), fresh.MaxHold().begin());
  }
  fresh.SetSpectrumSet(&set);
  placeMarkers(fresh);
  for (int i = 0; i < 4; ++i) QTest::keyClick(&fresh, Qt::Key_6, Qt::KeypadModifier);
  QCOMPARE(fresh.MarkerCount(), live.MarkerCount());
  QCOMPARE(fresh.Marker(0), live.Marker(0));
  const QImage a = live.Image().convertToFormat(QImage::Format_RGB32);
  const QImage b = fresh.Image().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(a.size(), b.size());
  int differing = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
        if (differing++ == 0) first = QPoint(x, y);
      }
  if (differing) qWarning("%d pixels differ, the first at (%d, %d)", differing, first.x(), first.y());
  QCOMPARE(differing, 0);
  // Traces run through the texts of the marks; the texts stay on top of them (the first
  // marks lie under the markers' read-outs).
  for (int i = 8; i < 24; ++i) {
    const QRgb colour = i % 3 == 0 ? qRgb(128, 0, 128) : qRgb(0, 255, 0);
    const int x = live.XOfFrequency(10710 + 20 * i);
    QVERIFY2(CountColour(a, colour, QRect(x - 8, 35, 17, 100)) > 10, qPrintable(QString::number(i)));
  }
}

QTEST_MAIN(PlotTest)
#include "test_gui_plot.moc"
