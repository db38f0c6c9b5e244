#include "measure/constellation_paint.h"

#include <algorithm>
#include <utility>

namespace dravion {

TQPSKPaint::TQPSKPaint(Dispatcher* dispatcher, const ConstellationCells& snapshot, int width, int height,
                       uint32_t background, PictureSink sink)
    : WorkerThread(dispatcher, "QPSKPaint"),
      snapshot_(snapshot),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      background_(background),
      sink_(std::move(sink)) {}

TQPSKPaint::~TQPSKPaint() { Stop(); }

void TQPSKPaint::Body() {
  ConstellationPicture picture;
  picture.width = width_;
  picture.height = height_;
  picture.pixels.resize(static_cast<size_t>(width_) * height_);
  const bool complete = RenderConstellation(snapshot_, width_, height_, picture.pixels.data(), width_,
                                            background_, [this] { return StopRequested(); });
  if (!complete || StopRequested()) return;
  // Waits while the interface thread takes the picture; a Stop() there releases the wait
  // and the picture is dropped.
  Interface().Invoke([this, &picture] {
    if (sink_) sink_(std::move(picture));
  });
}

ConstellationPanel::ConstellationPanel(Dispatcher* dispatcher, PictureSink show)
    : dispatcher_(dispatcher), show_(std::move(show)) {}

ConstellationPanel::~ConstellationPanel() { Close(); }

void ConstellationPanel::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

bool ConstellationPanel::Idle() const {
  return !renderer_ || pictureTaken_ || renderer_->BodyDone();
}

void ConstellationPanel::StopRenderer() {
  if (renderer_) {
    renderer_->Stop();
    renderer_.reset();
  }
  pictureTaken_ = true;
}

void ConstellationPanel::AddSamples(const IqSample* samples, int count) {
  histogram_.Update(samples, std::max(count, 0));
  if (closed_ || !Idle()) return;  // the running drawing is left alone; the next one shows these
  // The previous renderer has handed its picture over (or ended): join it before the
  // next one starts, so there is never more than one.
  StopRenderer();
  pictureTaken_ = false;
  renderer_ = std::make_unique<TQPSKPaint>(
      dispatcher_, histogram_.Cells(), width_, height_, background_, [this](ConstellationPicture&& picture) {
        pictureTaken_ = true;
        ++shown_;
        if (show_) show_(std::move(picture));
      });
  ++started_;
  renderer_->Start();
}

void ConstellationPanel::Reset() {
  StopRenderer();
  if (closed_) {
    histogram_.Reset();
    return;
  }
  ConstellationPicture picture = RenderConstellation(histogram_.Cells(), width_, height_, background_);
  ++shown_;
  if (show_) show_(std::move(picture));
  histogram_.Reset();
}

void ConstellationPanel::Close() {
  closed_ = true;
  StopRenderer();
}

}  // namespace dravion
