/*
 * Adapts a TTRRView to the live engine's plot interface. Every call except Redraw goes straight to
 * the view; Redraw merges requests into one deferred, timed redraw.
 */
#include "spectrum/view_live_plot.h"

#include <QTimer>
#include <chrono>

#include "spectrum/trr_view.h"

namespace dravion {

ViewLivePlot::ViewLivePlot(TTRRView* view) : view_(view) {}
std::mutex& ViewLivePlot::PlotLock() { return view_->PlotLock(); }
std::span<uint16_t> ViewLivePlot::MaxHold() { return view_->MaxHold(); }
int ViewLivePlot::SweepPosition() const { return view_->SweepPosition(); }
void ViewLivePlot::SetSweepPosition(int position) { view_->SetSweepPosition(position); }
void ViewLivePlot::ResetView() { view_->ResetView(); }
void ViewLivePlot::SetMaxHoldOn(bool on) { view_->SetMaxHoldOn(on); }
void ViewLivePlot::SetLevelUnits(int units) { view_->SetLevelUnits(units); }

void ViewLivePlot::Redraw() {
  if (pending_) return;
  pending_ = true;
  // pending_ stays true until this timer fires, so any number of calls before then cost one
  // redraw. With view_ as the context object, the lambda runs on the view's thread and is not run
  // if the view is destroyed first.
  QTimer::singleShot(1, view_, [this] {
    pending_ = false;
    const auto start = std::chrono::steady_clock::now();
    view_->Redraw();
    redrawSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++redraws_;
  });
}

}  // namespace dravion
