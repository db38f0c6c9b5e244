// F6 and Shift+F6: the keyboard moves between the frame's regions (the active document,
// the control bar, the spectra panel), as in other multi-document programs; Tab stays
// inside a region. Each region is entered where its focus was last, else at its first
// control that takes the keyboard.
#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

namespace dravion {

class RegionKeys : public QObject {
  Q_OBJECT
 public:
  // A region is asked for its widget each time (null or hidden: skipped).
  using Region = std::function<QWidget*()>;
  RegionKeys(QWidget* frame, std::vector<Region> regions);

  // Moves the focus to the next (or previous) shown region; false when none takes it.
  bool Move(bool forward);

 private:
  int RegionOf(QWidget* w) const;
  static bool Enter(QWidget* region, QWidget* remembered);

  QWidget* frame_;
  std::vector<Region> regions_;
  std::vector<QPointer<QWidget>> last_;  // the focus each region had when it was left
};

}  // namespace dravion
