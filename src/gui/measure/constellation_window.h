// The constellation window (TSVWindow, "Сигнальное созвездие") and its view (TQPSKView).
// The view keeps the I/Q density histogram (core/measure/constellation.h); after each
// update it hands a snapshot of the histogram to one short-lived renderer thread
// (TQPSKPaint), which draws the picture off-screen and passes the finished image back to
// the interface thread. Updates that arrive while a renderer runs stay in the histogram
// and are drawn by the next one.
//
// Threading rules:
//  - AddSamples, Reset, painting and resizing run on the interface thread only.
//  - At most one renderer exists; it works on its own copy of the histogram.
//  - A renderer is stopped and joined (its image never shown) before Reset, before the
//    next one starts and before the view is destroyed; a resize or a double click never
//    starts one while one runs.
#pragma once
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

#include "app/document.h"
#include "common/tables.h"
#include "measure/constellation.h"
#include "measure/constellation_paint.h"
#include "measure/meas_block.h"

class QLabel;
class QPushButton;

namespace dravion {

class QtDispatcher;

// The drawing panel: histogram, renderer, kept picture.
class TQPSKView : public QWidget {
  Q_OBJECT
 public:
  explicit TQPSKView(QWidget* parent = nullptr);
  ~TQPSKView() override;

  // Stamps `count` samples (at most kMaxViewSamples are taken, none below 0), runs the
  // decay step and starts a renderer when none runs.
  void AddSamples(const IqSample* samples, int count);
  // Stops a running renderer, draws the current histogram synchronously, then clears it
  // (the next five updates build up without decay).
  void Reset();

  // Samples one update takes at most.
  static constexpr int kMaxViewSamples = 1000;

  const ConstellationHistogram& Histogram() const { return panel_->Histogram(); }
  // The kept picture (what paint requests copy to the screen).
  QImage Image() const { return image_; }
  // A renderer is drawing and has not handed its picture back.
  bool RenderBusy() const { return !panel_->Idle(); }
  // Renderers started so far and pictures shown (tests, diagnostics).
  int RenderersStarted() const { return panel_->RenderersStarted(); }
  int PicturesShown() const { return panel_->PicturesShown(); }
  // Stops a running renderer for good (the window is closing); later updates still
  // stamp the histogram.
  void Close();

 signals:
  // A picture was taken from a renderer or drawn by Reset.
  void PictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Show(ConstellationPicture&& picture);

  QImage image_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<ConstellationPanel> panel_;
};

class TSVWindow : public QWidget, public TDocumentWindow {
  Q_OBJECT
 public:
  explicit TSVWindow(QWidget* parent = nullptr);
  ~TSVWindow() override;

  WindowKind Kind() const override { return WindowKind::kSatelliteView; }
  void RefreshLanguage() override;

  // The measurement window after a parameter send: clear the picture.
  void ResetView();
  // A measurement: block.n samples of block.samples (at most TQPSKView::kMaxViewSamples);
  // the modulation found and the sample count go into the window's text line.
  void AddSamples(const TMeasBlock& block);

  // The meter variant whose status layout AddSamples reads for the modulation found
  // (DeviceVariant; -1, the default, reads the DVB-S2 modulation of status byte 3).
  void SetMeterVariant(int variant);

  TQPSKView* View() const { return view_; }
  // The text line under the buttons: modulation found and samples of the last update.
  QString Description() const;

  // The size it opens with: a sub-window of the frame takes it from here.
  QSize sizeHint() const override;

 signals:
  // The window is closing: the measurement window enables "Созвездие" again.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOut();
  void UpdateDescription();

  TQPSKView* view_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QLabel* infoLabel_ = nullptr;
  QSize lastSize_;
  bool sizing_ = false;
  bool closedSent_ = false;
  bool haveMeasurement_ = false;
  int lastModulation_ = -1;
  bool lastLocked_ = false;
  int lastCount_ = 0;
  int meterVariant_ = kVariantVX30;
};

}  // namespace dravion
