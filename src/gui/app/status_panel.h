// The frame's status bar: the animated device-status picture, the hint of the last
// command, the link's status text and the progress bar of long meter operations.
#pragma once
#include <QStatusBar>
#include <QTimer>
#include <array>
#include <functional>
#include <atomic>
#include <memory>

#include "common/frame_state.h"
#include "link/qt_link_observer.h"

class QLabel;
class QFrame;
class QProgressBar;
class QSvgRenderer;

namespace dravion {

// The picture of the device status: one of the 15 status images in a 34-pixel cell.
class TStatusImage : public QWidget {
 public:
  explicit TStatusImage(QWidget* parent);
  ~TStatusImage() override;
  void SetImage(int index);
  int ImageIndex() const { return image_; }
  // Whether every status image could be loaded from data/icons.
  bool ImagesLoaded() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::array<std::unique_ptr<QSvgRenderer>, kStatusImageCount> images_;
  int image_ = 0;
};

class TFrameStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  static constexpr int kHeight = 22;
  TFrameStatusBar(std::atomic<int>& deviceStatus, QWidget* parent = nullptr);

  // SetDeviceStatus: switches the picture to a state at once (above 5: 0).
  void SetDeviceStatus(int state);
  // The live analyser sets the run of pictures directly (7 and 6, 0 and 1).
  void SetStatusRun(int first, int count);
  // Starts the 1000 ms animation (first show of the frame).
  void StartAnimation();
  // One tick of the animation (the timer's handler).
  void Tick();
  // Runs after each tick (the frame enables "Таблица спектров" there).
  void SetAfterTick(std::function<void()> f) { afterTick_ = std::move(f); }

  // The hint of the last command executed, cut after its first line break.
  void SetHintText(const QString& hint);

  const DeviceStatusAnimator& Animator() const { return animator_; }
  TStatusImage* Image() const { return image_; }
  QLabel* HintLabel() const { return hint_; }
  QLabel* LinkStatusLabel() const { return linkStatus_; }
  QProgressBar* Progress() const { return progress_; }
  void LayOut();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  std::atomic<int>& deviceStatus_;
  DeviceStatusAnimator animator_;
  QFrame* frame_ = nullptr;
  TStatusImage* image_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* linkStatus_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer timer_;
  std::function<void()> afterTick_;
};

// The frame's observer of the device link: the status line and progress bar of `bar`,
// the device-status cell its picture takes requests from, the error counter label and
// refusal boxes over `frame`.
std::shared_ptr<QtLinkObserver> FrameLinkObserver(TFrameStatusBar& bar, std::atomic<int>& deviceStatus,
                                                  QLabel* counterLabel, QWidget* frame);

}  // namespace dravion
