/*
 * Works out and applies where sub-windows sit in the MDI area. FitInside and CascadeRects are
 * plain rectangle arithmetic. TDocumentPlacer gives them the area's size: VisibleRoom subtracts
 * one scroll-bar width in each direction where the other windows stick out of the area. Each
 * window passed to Watch is filtered until its first Show event. It is then fitted, raised and
 * activated, and fitted again two event-loop turns later, after the posted layout requests have
 * run.
 */
#include "app/document_placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace dravion {

QRect FitInside(const QRect& window, const QSize& room, const QSize& minimum) {
  // The size is clamped to the room first and then raised to the minimum, so the minimum wins
  // where the two conflict. Example: 900x500 in a room of 800x600 with no minimum gives 800x500.
  const QSize size = window.size().boundedTo(room).expandedTo(minimum);
  // The window moves left only as far as it must to end at the room's right edge, and never past
  // 0. Room 800, size 800, x 120 gives x 0. Where the size exceeds the room, room minus size is
  // negative and max keeps x at 0.
  const int x = std::max(0, std::min(window.x(), room.width() - size.width()));
  const int y = std::max(0, std::min(window.y(), room.height() - size.height()));
  return {QPoint(x, y), size};
}

QList<QRect> CascadeRects(const QList<QSize>& sizes, const QSize& room, int step) {
  QList<QRect> rects;
  int offset = 0;
  for (const QSize& size : sizes) {
    // The offset wraps to 0 before placing the next window once it reaches a third of either side.
    // Room 900x600 with step 24 gives offsets 0, 24, ..., 192; then 216 is at least 200 and the
    // offset starts over.
    if (offset > 0 && (offset >= room.width() / 3 || offset >= room.height() / 3)) offset = 0;
    // This is the room left right of and below the offset. The window keeps its size unless it
    // would cross the area's right or bottom edge.
    const QSize left(room.width() - offset, room.height() - offset);
    rects << QRect(QPoint(offset, offset), size.boundedTo(left));
    offset += step;
  }
  return rects;
}

TDocumentPlacer::TDocumentPlacer(QMdiArea& area, QObject* parent) : QObject(parent), area_(area) {}

void TDocumentPlacer::Watch(QMdiSubWindow* sub) { sub->installEventFilter(this); }

QSize TDocumentPlacer::VisibleRoom(const QMdiSubWindow* placing) const {
  QSize room = area_.contentsRect().size();
  // The scroll bars that stay because other windows stick out take their room.
  QRect others;
  // This is the union of every other visible, non-minimized sub-window. The window being placed is
  // left out, so its own overhang does not count against it.
  for (QMdiSubWindow* sub : area_.subWindowList()) {
    if (sub == placing || !sub->isVisible() || sub->isMinimized()) continue;
    others |= sub->geometry();
  }
  const int bar = area_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &area_);
  // Something sticking out left or right brings a horizontal bar, which takes height. Something
  // sticking out above or below brings a vertical bar, which takes width. That is why "across"
  // cuts the height.
  const bool across = others.isValid() && (others.left() < 0 || others.right() >= room.width());
  const bool down = others.isValid() && (others.top() < 0 || others.bottom() >= room.height());
  if (across) room.rheight() -= bar;
  if (down) room.rwidth() -= bar;
  return room;
}

void TDocumentPlacer::Fit(QMdiSubWindow* sub) const {
  // The area itself handles maximized and minimized windows. An area that is not yet visible has
  // no settled contents size to fit into.
  if (!sub || !sub->isVisible() || sub->isMaximized() || sub->isMinimized() || !area_.isVisible()) return;
  const QRect fitted = FitInside(sub->geometry(), VisibleRoom(sub), sub->minimumSize());
  // The geometry is only set when it changes, so an unchanged window gets no move or resize event.
  if (fitted != sub->geometry()) sub->setGeometry(fitted);
}

void TDocumentPlacer::Cascade() const {
  QList<QMdiSubWindow*> subs;
  for (QMdiSubWindow* sub : area_.subWindowList(QMdiArea::StackingOrder))
    if (sub->isVisible() && !sub->isMinimized()) subs << sub;
  // With no visible, unminimized window there is nothing to cascade, and the active window is left
  // as it is.
  if (subs.isEmpty()) return;
  QMdiSubWindow* active = area_.activeSubWindow();
  QList<QSize> sizes;
  for (QMdiSubWindow* sub : subs) {
    // A maximized window is restored first, so that size() gives its normal size, which the
    // cascade keeps.
    if (sub->isMaximized()) sub->showNormal();
    sizes << sub->size();
  }
  // Each step shows the title bar of the window below.
  const int step = subs.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, subs.first()) + 4;
  // The full contents size is used rather than VisibleRoom, because CascadeRects keeps every
  // window inside the area.
  const QList<QRect> rects = CascadeRects(sizes, area_.contentsRect().size(), step);
  for (int i = 0; i < subs.size(); ++i) {
    subs[i]->setGeometry(rects[i]);
    // Windows are raised in stacking order from the bottom, so the stacking stays the same while
    // each one moves to its offset.
    subs[i]->raise();
  }
  // The window that was active before the raises is made active again.
  if (active) area_.setActiveSubWindow(active);
}

bool TDocumentPlacer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
      // The filter goes at the first show, so a later show of the same window is not fitted again.
      sub->removeEventFilter(this);
      Fit(sub);
      sub->raise();
      area_.setActiveSubWindow(sub);
      // The opener may place the window once more right after showing it, and the frame's
      // panels that come with it take their room only at the next layout: fit it again
      // once both are done.
      QTimer::singleShot(0, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
        // A QPointer lets the deferred fit see that the window was destroyed meanwhile. The nested
        // single-shot puts the second fit two turns of the event loop later.
        QTimer::singleShot(0, this, [this, sub] {
          if (!sub) return;
          // Pending layout requests are flushed and the central layout is activated, so the area
          // has its final size before it is measured.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          if (auto* frame = qobject_cast<QMainWindow*>(area_.window()))
            if (QWidget* centre = frame->centralWidget(); centre && centre->layout()) centre->layout()->activate();
          Fit(sub);
        });
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace dravion
