// Where document windows go in the frame's work area: a new window opens inside the part
// of the area the user sees (never below or beside it, where only scroll bars would tell
// of it), and "Каскадом" lines the windows up without shrinking them.
#pragma once
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QMdiArea;
class QMdiSubWindow;

namespace dravion {

// The window moved and, where it is larger, cut to lie inside an area of `room` (origin
// at 0, 0). A window that fits keeps its place; one that sticks out moves only as far as
// it must. `minimum`: the window cannot be made smaller than this; where even that does
// not fit, its top left corner (with the title bar) stays in view.
QRect FitInside(const QRect& window, const QSize& room, const QSize& minimum = QSize(0, 0));

// Cascade: window k of `sizes` (bottom first) at the offset k × step, keeping its size,
// cut where it would leave the area. Once the offset reaches a third of the area's width
// or height the next window starts again at the top left.
QList<QRect> CascadeRects(const QList<QSize>& sizes, const QSize& room, int step);

// Places the frame's sub-windows as they open: on its first show a window is fitted into
// the visible area, raised and activated; once the opener's own placement and the frame's
// layout have settled (the control bar and the docked panels take their room), it is
// fitted again.
class TDocumentPlacer : public QObject {
  Q_OBJECT
 public:
  explicit TDocumentPlacer(QMdiArea& area, QObject* parent = nullptr);
  // Watches a new sub-window until its first show.
  void Watch(QMdiSubWindow* sub);
  // The size of the area the user sees, without the scroll bars the other windows need.
  QSize VisibleRoom(const QMdiSubWindow* placing) const;
  // Fits one window into the visible area (a maximized or minimized one is left alone).
  void Fit(QMdiSubWindow* sub) const;
  // "Каскадом".
  void Cascade() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMdiArea& area_;
};

}  // namespace dravion
