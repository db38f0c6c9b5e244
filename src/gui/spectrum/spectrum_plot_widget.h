// SpectrumPlotWidget: the plot panel of an analyser window. It draws the window's spectrum set
// (level axis, frequency axis, dotted grid, one trace per shown spectrum, the max-hold
// trace of the live spectrum, transponder marks and up to ten markers with read-outs)
// into an off-screen image and only copies that image when the widget repaints.
// The background, grid, labels and transponder marks are kept in a picture of their own,
// made again only when the size, view range, level scale, colours or marks change; a
// drawing puts back the pixels the last one drew over it, draws the traces, markers and
// read-outs, and repaints only the part of the widget that changed.
// It also owns the mouse and keyboard behaviour of the plot: markers, zoom, scrolling,
// the RF/IF switch and the start of a drag of the whole plot.
//
// Threading: only the interface thread draws. The live samples (spectrum 0 of the set)
// and the max-hold samples are written by the sweep merge under PlotLock(); drawing
// holds the same lock while it reads them.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "spectrum/plot_geometry.h"

class QMimeData;
class QPaintDevice;
class QPainter;
class QScrollBar;

namespace dravion {

struct SpectrumSet;

class SpectrumPlotWidget : public QWidget {
  Q_OBJECT

 public:
  // Mime type of a plot being dragged onto another analyser window.
  static constexpr const char* kPlotMimeType = "application/x-dravion-plot";
  static constexpr int kMaxPolyline = 4096;  // points of one drawn trace at most

  // Colour table: entries 0..99 are the traces of spectra 0..99, then these.
  enum ColourIndex {
    kBackground = 100,
    kGrid = 101,
    kAxes = 102,
    kReadoutBackground = 103,
    kMarkOther = 104,     // transponder marks with modulation code 0, 6 or 7
    kMarkS2 = 105,        // transponder marks with modulation code 1..5
    kMarkerColour = 106,  // markers (XOR with the background)
    kMaxHoldColour = 107,
    kTextColour = 108,
    kBandColour = 109,
    kColourCount = 110
  };

  explicit SpectrumPlotWidget(QWidget* parent = nullptr);
  ~SpectrumPlotWidget() override;

  // ---- data -------------------------------------------------------------------------
  // The spectrum set drawn; owned by the window, which keeps it alive while the view
  // refers to it. nullptr draws an empty plot.
  void SetSpectrumSet(SpectrumSet* set);
  SpectrumSet* Set() const { return set_; }
  // The lock of the live and max-hold samples, shared with the sweep merge.
  std::mutex& PlotLock() { return plotLock_; }
  // The max-hold trace of spectrum 0 (16,384 samples, all 0 at creation).
  std::span<uint16_t> MaxHold() { return maxHold_; }
  void ClearMaxHold();
  // Sweep position of the live acquisition (kept here for the window's merge).
  int SweepPosition() const { return sweepPosition_; }
  void SetSweepPosition(int position) { sweepPosition_ = position; }
  // Draw point k = pointCount of the live spectrum as well (a VX-30 sweep delivers one
  // point more than it counts). Only the live spectrum 0 is affected, and only when its
  // sample array holds that point.
  void SetLiveExtraPoint(bool on) { liveExtraPoint_ = on; }
  bool LiveExtraPoint() const { return liveExtraPoint_; }

  // ---- display options --------------------------------------------------------------
  bool ShowRf() const { return showRf_; }
  void SetShowRf(bool rf);
  bool AutoLevel() const { return autoLevel_; }
  void SetAutoLevel(bool on);
  int LevelUnits() const { return levelUnits_; }  // 0 dBµV, 1 dBm
  void SetLevelUnits(int units);
  bool MaxHoldOn() const { return maxHoldOn_; }
  void SetMaxHoldOn(bool on);
  bool ShowMarkers() const { return showMarkers_; }
  void SetShowMarkers(bool on);
  int SelectedSpectrum() const { return selectedSpectrum_; }
  void SetSelectedSpectrum(int index);
  int SelectedTransponder() const { return selectedTransponder_; }
  void SetSelectedTransponder(int index);
  // Colour table entries as colour references 0xBBGGRR.
  uint32_t ColourRef(int index) const;
  void SetColourRef(int index, uint32_t ref);

  // ---- drawing ----------------------------------------------------------------------
  // Builds the picture for the widget's current size and shows it.
  void Redraw();
  // Builds the picture at the given size with the print colours, the markers as shown
  // (the print layout), then redraws the panel with its own colours.
  void RenderTo(QImage& image, int width, int height);
  void RenderTo(QPaintDevice* device, int width, int height);
  // The last picture of the panel (for JPEG export).
  const QImage& Image() const { return image_; }
  // Emits readoutsChanged with marker 0 as "%2.3f" and the set's title.
  void UpdateReadouts();
  QString Marker0Text() const;

  // ---- markers ----------------------------------------------------------------------
  int MarkerCount() const { return markerCount_; }
  // The read-out of marker i as the plot writes it ("M0: F=… МГц  L=… дБмкВ"), in the
  // current level unit; the read-outs of all markers in order.
  QString MarkerReadout(int i);
  QStringList MarkerReadouts();
  double Marker(int i) const { return markers_[static_cast<size_t>(i)]; }
  int MarkerX(int i) const { return markerX_[static_cast<size_t>(i)]; }
  bool CanAddMarker() const { return markerCount_ < plot::kMaxMarkers; }
  // The next left click adds a marker; false (nothing changes) at 10 markers.
  bool AddMarker();
  bool AddMarkerMode() const { return addMarkerMode_; }
  void ClearMarkers();
  // Marker 0 from the main window's marker edit: applied when the text is a number
  // within the set's frequency range. `enter` marks the window modified when applied.
  bool SetMarkerFromEdit(const QString& text, bool enter);
  int GrabbedMarker() const { return grabbedMarker_; }

  // ---- view range -------------------------------------------------------------------
  const plot::ViewRange& View() const { return view_; }
  bool Selecting() const { return selecting_; }
  void ToggleZoomSelect();
  void ZoomBy(int n);
  void ToggleFrequencyMode();
  void ResetView();
  QScrollBar* ScrollBar() const { return scrollBar_; }

  // ---- last drawing geometry (hit tests, tests) --------------------------------------
  int LeftX() const { return leftX_; }
  int PlotLeft() const { return leftX_ + 1; }
  int PlotRight() const { return width() - 1; }
  int PlotBottom() const { return plotBottom_; }
  int StripTop() const { return plotBottom_ - plot::kLabelStrip; }
  const plot::LevelRange& Levels() const { return levels_; }
  // Pixel column of a frequency in the last drawing (as the traces are placed).
  int XOfFrequency(double mhz) const;
  // Frequency under a pointer column (the marker and zoom arithmetic).
  double FrequencyAtX(int x) const;
  // The level a marker at `mhz` reads (L=): spectrum 0's point nearest to it, in the
  // plot's units; 0 where spectrum 0 does not reach. Takes the plot lock.
  double MarkerLevel(double mhz);

  // The view a dragged plot came from, when it is still alive; nullptr otherwise.
  static SpectrumPlotWidget* FromMimeData(const QMimeData* mime);

 signals:
  // The window's document changed (a marker typed and confirmed with Enter).
  void modified();
  // Marker 0 as "%2.3f" and the set's title, for the main window's edits.
  void readoutsChanged(const QString& marker0, const QString& title);
  // Zoom selection mode switched (the panel's zoom button shows it pressed).
  void zoomModeChanged(bool selecting);
  // The RF/IF state changed (the panel's RF/IF button shows showRf pressed).
  void frequencyModeChanged(bool showRf);
  // Markers added or removed (the "add marker" action is disabled at 10).
  void markersChanged(int count);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  struct Spec0 {
    bool present = false;
    double origin = 0;    // IF start: the snapping origin
    double spacing = 0;   // MHz per point
    int pointCount = 0;
    bool invertedRf = false;
    int lastIndex = -1;     // the last point drawn
  };

  // What one drawing works out before it draws.
  struct Frame {
    int W = 0, H = 0;
    double scale = 1;
    QFont labelFont;
    int textHeight = 0;
    int stripTop = 0;
    double viewLow = 0, viewWidth = 0;
    plot::FrequencyStep step;
    plot::LevelGrid levelGrid;
    double pxPerDb = 0;
    size_t spectrumCount = 0;
    bool hasSpectra = false, hasMarks = false;
    bool marksDrawn = false;  // transponder marks on the picture
    QColor background, textColour, gridColour, axesColour;
    QString levelUnitLabel;
  };
  // Everything the kept picture of the background, grid, labels and marks depends on.
  struct StaticKey {
    int width = 0, height = 0, leftX = 0, plotBottom = 0, levelLow = 0, levelHigh = 0;
    double viewLow = 0, viewWidth = 0;
    bool hasSpectra = false, showRf = false, marksDrawn = false;
    int bandLow = -1, bandHigh = -1, selectedTransponder = -1;
    std::array<uint32_t, kColourCount> colours{};
    std::vector<uint64_t> marks;
    bool operator==(const StaticKey&) const = default;
  };

  // Draws the picture: the panel's own (image_) from the kept parts, any other whole.
  void Render(QImage& image, int width, int height);
  void StartPainter(QPainter& p, const Frame& f) const;
  // Background, zoom band, grid, labels and axes.
  void DrawStatic(QPainter& p, const Frame& f);
  // Transponder marks; linesOnly leaves the texts out. textRects receives where each
  // text's pixels may fall (and markBounds_ each mark's area); with only, just the marks
  // whose area meets that region are drawn.
  void DrawMarks(QPainter& p, const Frame& f, bool linesOnly, std::vector<QRect>* textRects,
                 const QRegion* only = nullptr);
  // Markers, read-outs and unit labels: where they go (and the areas they take, in
  // overlay_.rects), then drawn.
  void LayoutOverlay(const Frame& f);
  void PaintOverlay(QPainter& p, uchar* bits, qsizetype bytesPerLine, const Frame& f);
  void MakeStaticKey(const Frame& f, StaticKey& key) const;
  void RebuildStatic(const Frame& f);
  static void CopyPixels(const QImage& from, QImage& to, const QRect& rect);
  // Every third pixel of a one-pixel column from its top: what a marker's line touches.
  static void CopyLinePixels(const QImage& from, QImage& to, const QRect& column);
  void ComputeDataRange();
  void UpdateScrollBar();
  Spec0 Spectrum0() const;
  double ViewTopFreq() const { return view_.ViewTop(); }
  int MarkerNear(int x) const;
  void AddMarkerAt(int x);
  void StartPlotDrag();
  void UpdateCursor(const QPoint& pos);
  void EndSelection();
  void OnScroll(int position);

  // Builds one trace (and the max-hold trace of spectrum 0) into the fixed point
  // buffers, under the plot lock. Returns the trace's point count.
  int BuildTrace(int spectrumIndex, int width, bool withMaxHold, int& holdCount);
  // The traces are rasterised into a layer of colour indexes held column by column (a
  // trace is mostly vertical runs, which are then contiguous), and the layer is copied
  // onto the picture once. Later traces overwrite earlier ones, as painting would.
  void PrepareTraceLayer(int width, int height);
  void BuildTraceLayer(const Frame& f);
  void LayerPolyline(const QPoint* points, int count, uint8_t index, bool thick);
  void LayerRun(int x, int y0, int y1, uint8_t index);
  void CompositeTraceLayer(uchar* bits, qsizetype bytesPerLine, const std::array<QRgb, 256>& colours);
  // The panel's picture: the pixels where the layer differs from the one drawn last
  // time become the trace's colour or the kept picture's pixel (mark lines stay on top).
  // Returns the area changed.
  QRect UpdateTraces(uchar* bits, qsizetype bytesPerLine);
  void KeepTraceLayer();
  // Marks whose text lies over rows y0..y1 of column x: drawn again over the traces.
  void NoteMarkHits(int x, int y0, int y1);
  void CompositeTraceRect(uchar* bits, qsizetype bytesPerLine, const QRect& rect);
  void ClearTraceLayer();

  SpectrumSet* set_ = nullptr;
  std::vector<uint16_t> maxHold_;
  std::mutex plotLock_;
  int sweepPosition_ = 0;
  bool liveExtraPoint_ = false;

  bool showRf_ = true;
  bool autoLevel_ = true;
  int levelUnits_ = 0;
  bool maxHoldOn_ = true;
  bool showMarkers_ = true;
  int selectedSpectrum_ = -1;
  int selectedTransponder_ = -1;
  std::array<uint32_t, kColourCount> colours_{};

  std::array<double, plot::kMaxMarkers> markers_{};
  std::array<int, plot::kMaxMarkers> markerX_{};
  int markerCount_ = 0;
  bool addMarkerMode_ = false;
  int grabbedMarker_ = -1;

  bool selecting_ = false;
  int selectAnchor_ = -1;
  int selectCurrent_ = -1;

  plot::ViewRange view_;
  plot::LevelRange levels_;
  int leftX_ = 0;
  int plotBottom_ = 0;
  int lastWidth_ = 0;  // width of the last drawing (for pointer arithmetic)

  QPoint pressPos_;
  bool dragArmed_ = false;

  QImage image_;
  QScrollBar* scrollBar_ = nullptr;
  bool updatingScroll_ = false;

  // Fixed buffers of the trace being built (no allocation per frame).
  std::vector<QPoint> tracePoints_;
  std::vector<QPoint> holdPoints_;
  // Level -> y for every sample value of the current drawing.
  std::vector<int> sampleY_;
  // Pixel column of each point index for the placement last worked out in this drawing.
  struct XPlacement {
    double start = 0, dir = 0, spacing = 0;
    int first = 0, last = -1;
    bool operator==(const XPlacement&) const = default;
  };
  std::vector<int> xOfPoint_;
  XPlacement xPlacement_;
  bool xPlacementValid_ = false;
  // The trace layer (width x height colour indexes, column-major; 0 = nothing) and the
  // rows touched in each column.
  std::vector<uint8_t> layer_;
  std::vector<int> layerTop_, layerBottom_;
  int layerWidth_ = 0, layerHeight_ = 0;
  std::array<QRgb, 256> layerColours_{};

  // The kept parts of the panel's picture: without and with the transponder marks.
  QImage staticBase_, staticImage_;
  StaticKey staticKey_, keyScratch_;
  bool staticValid_ = false;
  // Column-major like the layer: 1 on a mark's line, 2 within a mark's text.
  std::vector<uint8_t> markMask_;
  std::vector<QRect> markTextRects_;
  std::vector<QRect> markBounds_;  // by mark: its text and line, empty when not drawn
  std::vector<int> markHits_;  // marks whose text a trace reached in this drawing
  // The trace layer on the panel's picture now (and the rows of each column it covers),
  // and the areas of its markers, read-outs and unit labels: what the next drawing
  // compares with and puts back.
  std::vector<uint8_t> drawnLayer_;
  std::vector<int> drawnTop_, drawnBottom_;
  std::vector<QRect> overlayRects_, overlayLines_;
  QRegion damage_;  // the part of the picture the last drawing changed
  QImage underOverlay_;  // the panel's picture under overlayRects_
  struct OverlayMarker {
    int x = 0, lineBottom = 0;
    QRectF box;
    QString name, text;
    QPoint namePos;
    QRect readout;
  };
  struct Overlay {
    int ascent = 0;
    double q = 0;
    std::vector<OverlayMarker> markers;
    QRect levelUnitRect, unitRect;
    bool unitShown = false;
    QString unit;
    QPoint unitPos;
    std::vector<QRect> rects;
    // The markers' lines, one pixel wide: only every third row of them is drawn.
    std::vector<QRect> lines;
  };
  Overlay overlay_;
};

// Where the level labels stand: for each grid line j (0 = the lowest level) at y
// lineY[j], the top of its label, or -1 when it is left out. A label is centred on its
// line (the lowest moved up and the highest down by half a text height) and kept inside
// the panel; one that would reach into the level unit above `unitBottom` goes just
// below it; one that would then run into the label below it is left out. The lowest
// label is always shown.
std::vector<int> LevelLabelTops(const std::vector<int>& lineY, int textHeight, int unitBottom, int panelHeight);

}  // namespace dravion
