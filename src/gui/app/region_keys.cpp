/*
 * Moves keyboard focus between the frame's regions with F6 (forward) and Shift+F6 (back), wrapping
 * at either end. Each region's widget is fetched at every move, so a region that is null or hidden
 * is passed over. Before leaving a region, Move stores the focused widget in last_. Enter gives
 * that widget the focus again when the region is next entered; otherwise it picks the region's
 * first tabbable control, or the region itself.
 */
#include "app/region_keys.h"

#include <QApplication>
#include <QShortcut>
#include <QWidget>

namespace dravion {

RegionKeys::RegionKeys(QWidget* frame, std::vector<Region> regions)
    : QObject(frame), frame_(frame), regions_(std::move(regions)), last_(regions_.size()) {
  for (const bool forward : {true, false}) {
    auto* key = new QShortcut(forward ? QKeySequence(Qt::Key_F6) : QKeySequence(Qt::SHIFT | Qt::Key_F6), frame);
    // The keys act anywhere in the frame's window, not just on the frame widget.
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, forward] { Move(forward); });
  }
}

int RegionKeys::RegionOf(QWidget* w) const {
  for (size_t i = 0; i < regions_.size(); ++i) {
    QWidget* region = regions_[i]();
    if (region && w && (w == region || region->isAncestorOf(w))) return static_cast<int>(i);
  }
  return -1;
}

bool RegionKeys::Enter(QWidget* region, QWidget* remembered) {
  if (!region || !region->isVisible()) return false;
  if (remembered && remembered->isVisible() && remembered->isEnabled() && region->isAncestorOf(remembered)) {
    remembered->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  // The first control in tab order inside the region that takes the keyboard.
  for (QWidget* w = region->nextInFocusChain(); w && w != region; w = w->nextInFocusChain()) {
    if (!region->isAncestorOf(w)) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
  }
  if (region->focusPolicy() & Qt::TabFocus) {
    region->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  return false;
}

bool RegionKeys::Move(bool forward) {
  const int count = static_cast<int>(regions_.size());
  if (count == 0) return false;
  QWidget* focus = QApplication::focusWidget();
  const int current = RegionOf(focus);
  if (current >= 0) last_[static_cast<size_t>(current)] = focus;
  for (int step = 1; step <= count; ++step) {
    // For example, with count 3 and current 2, forward step 1 gives 0. With no current region,
    // forward starts at 0 and backward at 2.
    const int next = ((current < 0 ? (forward ? -1 : 0) : current) + (forward ? step : -step) + count * 2) % count;
    // At step == count the index comes back to the current region, which is skipped so focus never
    // re-enters where it already is.
    if (next == current) continue;
    if (Enter(regions_[static_cast<size_t>(next)](), last_[static_cast<size_t>(next)])) return true;
  }
  return false;
}

}  // namespace dravion
