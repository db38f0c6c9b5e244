// The constellation drawing off the interface thread: TQPSKPaint, a short-lived worker
// that draws one picture of a histogram snapshot and hands it to the interface thread,
// and ConstellationPanel, which keeps the histogram and makes sure at most one such
// worker exists.
//
// Threading rules:
//  - ConstellationPanel is used on the interface thread only; its dispatcher must run
//    calls there (never on the calling worker), and its `show` runs there too.
//  - A renderer draws its own copy of the histogram, never the array updates write.
//  - A renderer is stopped and joined, its picture dropped, before Reset, before the next
//    renderer starts, and in Close / the destructor; an update that finds one running
//    leaves its samples in the histogram for the next drawing.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/dispatcher.h"
#include "common/worker_thread.h"
#include "measure/constellation.h"

namespace dravion {

class TQPSKPaint : public WorkerThread {
 public:
  using PictureSink = std::function<void(ConstellationPicture&&)>;
  // `sink` runs on the interface thread (through `dispatcher`) with the finished picture;
  // a stopped renderer never calls it.
  TQPSKPaint(Dispatcher* dispatcher, const ConstellationCells& snapshot, int width, int height,
             uint32_t background, PictureSink sink);
  ~TQPSKPaint() override;

 protected:
  void Body() override;

 private:
  const ConstellationCells snapshot_;
  const int width_;
  const int height_;
  const uint32_t background_;
  PictureSink sink_;
};

class ConstellationPanel {
 public:
  using PictureSink = std::function<void(ConstellationPicture&&)>;
  // `show` receives every finished picture (from a renderer or from Reset) on the
  // interface thread.
  ConstellationPanel(Dispatcher* dispatcher, PictureSink show);
  ~ConstellationPanel();
  ConstellationPanel(const ConstellationPanel&) = delete;
  ConstellationPanel& operator=(const ConstellationPanel&) = delete;

  // The size the next drawing has.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBackground(uint32_t colour) { background_ = colour; }

  // One update: stamp the samples (count below 0 counts as none), decay, and start a
  // renderer on a snapshot when none runs.
  void AddSamples(const IqSample* samples, int count);
  // Stops a running renderer (its picture is dropped), draws the histogram as it is
  // synchronously and shows it, then clears the histogram.
  void Reset();
  // Stops a running renderer; nothing is shown after this returns: later updates only
  // stamp the histogram, and Reset only clears it.
  void Close();
  bool Closed() const { return closed_; }

  const ConstellationHistogram& Histogram() const { return histogram_; }
  // No renderer is drawing.
  bool Idle() const;
  int RenderersStarted() const { return started_; }
  int PicturesShown() const { return shown_; }

 private:
  void StopRenderer();

  Dispatcher* dispatcher_;
  PictureSink show_;
  ConstellationHistogram histogram_;
  int width_ = 0;
  int height_ = 0;
  uint32_t background_ = kConstellationBackground;
  std::unique_ptr<TQPSKPaint> renderer_;
  // Set when the running renderer's picture has been taken (written and read on the
  // interface thread; a faulted renderer counts as idle once its body has ended).
  bool pictureTaken_ = true;
  bool closed_ = false;
  int started_ = 0;
  int shown_ = 0;
};

}  // namespace dravion
