/*
 * Builds the frame's status bar: a picture cell drawn from SVG status images, two sunken text
 * labels and a progress bar, all placed by hand at fixed offsets rather than by a layout. The
 * picture index comes from a DeviceStatusAnimator. SetDeviceStatus and SetStatusRun set it at
 * once, while the timer's Tick feeds it the shared atomic device status once per interval.
 * FrameLinkObserver hands the bar's link label and progress bar, together with the same atomic, to
 * a link observer, so link activity reaches widgets the bar owns.
 */
#include "app/status_panel.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QThread>

#include "common/files.h"

namespace dravion {

std::shared_ptr<QtLinkObserver> FrameLinkObserver(TFrameStatusBar& bar, std::atomic<int>& deviceStatus,
                                                  QLabel* counterLabel, QWidget* frame) {
  QtLinkObserver::Targets t;
  t.statusText = bar.LinkStatusLabel();
  t.progress = bar.Progress();
  t.deviceStatus = &deviceStatus;
  t.counters = counterLabel;
  t.dialogParent = frame;
  return std::make_shared<QtLinkObserver>(std::move(t));
}

// ---- TStatusImage -----------------------------------------------------------------------

TStatusImage::TStatusImage(QWidget* parent) : QWidget(parent) {
  setObjectName("StatusImage");
  for (int i = 0; i < kStatusImageCount; ++i) {
    // Files are named with a two-digit index: i = 3 gives icons/status_03.svg and i = 12 gives
    // icons/status_12.svg.
    const std::string path = FindDataFile("icons/status_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".svg");
    auto r = std::make_unique<QSvgRenderer>(QString::fromStdString(path));
    // A renderer that failed to load leaves its slot empty; paintEvent then draws only the
    // background, and ImagesLoaded reports false.
    if (r->isValid()) images_[static_cast<size_t>(i)] = std::move(r);
  }
}

TStatusImage::~TStatusImage() = default;

bool TStatusImage::ImagesLoaded() const {
  for (const auto& r : images_)
    if (!r) return false;
  return true;
}

void TStatusImage::SetImage(int index) {
  // An out-of-range index falls back to picture 0, so paintEvent can index images_ without a
  // check: SetImage(-1) and SetImage(kStatusImageCount) both show image 0.
  if (index < 0 || index >= kStatusImageCount) index = 0;
  image_ = index;
  update();
}

void TStatusImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(200, 220, 238));
  // The SVG is scaled to the whole widget rect; a missing image leaves just the fill.
  if (const auto& r = images_[static_cast<size_t>(image_)]) r->render(&p, QRectF(rect()));
}

// ---- TFrameStatusBar ---------------------------------------------------------------------

TFrameStatusBar::TFrameStatusBar(std::atomic<int>& deviceStatus, QWidget* parent)
    : QStatusBar(parent), deviceStatus_(deviceStatus) {
  setObjectName("StatusBar");
  setSizeGripEnabled(false);
  setFixedHeight(kHeight);
  frame_ = new QFrame(this);
  frame_->setObjectName("StatusFrame");
  frame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame_->setLineWidth(1);
  image_ = new TStatusImage(this);
  hint_ = new QLabel(this);
  hint_->setObjectName("HintText");
  linkStatus_ = new QLabel(this);
  linkStatus_->setObjectName("LinkStatusText");
  for (QLabel* l : {hint_, linkStatus_}) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    l->setIndent(2);
  }
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  // Only set up here; the timer runs once StartAnimation is called.
  timer_.setInterval(kDeviceStatusTickMs);
  connect(&timer_, &QTimer::timeout, this, &TFrameStatusBar::Tick);
  // Starting from state 0 and laying out once gives a valid picture and geometry before the first
  // resize event.
  SetDeviceStatus(0);
  LayOut();
}

void TFrameStatusBar::LayOut() {
  // Before the widget has a real size, height() can be 0, so the fixed bar height is used instead.
  const int h = height() > 0 ? height() : kHeight;
  frame_->setGeometry(2, 1, 36, h - 2);
  image_->setGeometry(3, 3, 34, h - 4);
  // Fields run left to right with 2-pixel gaps. The frame spans x 2..37, so the hint starts at
  // 37+1+2 = 40, the link text at 40+259+2 = 301 and the progress bar at 301+225+2 = 528.
  const int hintX = frame_->geometry().right() + 1 + 2;
  hint_->setGeometry(hintX, 2, 259, h - 2);
  const int linkX = hintX + 259 + 2;
  linkStatus_->setGeometry(linkX, 2, 225, h - 2);
  const int progressX = linkX + 225 + 2;
  // The progress bar takes what is left, up to 2 pixels from the right edge; a bar 530 pixels wide
  // or narrower gives it width 0 rather than a negative width.
  progress_->setGeometry(progressX, 2, std::max(0, width() - 2 - progressX), h - 2);
}

void TFrameStatusBar::resizeEvent(QResizeEvent* e) {
  QStatusBar::resizeEvent(e);
  LayOut();
}

void TFrameStatusBar::paintEvent(QPaintEvent*) {
  // Only the bar colour: the fields are the bar's content, never a temporary message.
  QPainter p(this);
  p.fillRect(rect(), QColor(200, 220, 238));
}

void TFrameStatusBar::SetDeviceStatus(int state) {
  animator_.SetState(state);
  image_->SetImage(animator_.Image());
}

void TFrameStatusBar::SetStatusRun(int first, int count) {
  animator_.SetRun(first, count);
  image_->SetImage(animator_.Image());
}

void TFrameStatusBar::StartAnimation() { timer_.start(); }

void TFrameStatusBar::Tick() {
  // The animator reads the shared device status on each tick; the after-tick hook runs only once
  // the picture is set.
  image_->SetImage(animator_.Tick(deviceStatus_));
  if (afterTick_) afterTick_();
}

void TFrameStatusBar::SetHintText(const QString& hint) {
  // Only the first line is shown: for "Done\r\nmore" the cut is at index 4 and the label shows
  // "Done"; a hint without a line break is shown whole.
  const int cut = hint.indexOf(QRegularExpression("[\r\n]"));
  hint_->setText(cut >= 0 ? hint.left(cut) : hint);
}

}  // namespace dravion
