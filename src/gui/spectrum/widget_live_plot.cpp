#include "spectrum/widget_live_plot.h"

#include <QTimer>
#include <chrono>

#include "spectrum/spectrum_plot_widget.h"

namespace dravion {

WidgetLivePlot::WidgetLivePlot(SpectrumPlotWidget* view) : view_(view) {}
std::mutex& WidgetLivePlot::PlotLock() { return view_->PlotLock(); }
std::span<uint16_t> WidgetLivePlot::MaxHold() { return view_->MaxHold(); }
int WidgetLivePlot::SweepPosition() const { return view_->SweepPosition(); }
void WidgetLivePlot::SetSweepPosition(int position) { view_->SetSweepPosition(position); }
void WidgetLivePlot::ResetView() { view_->ResetView(); }
void WidgetLivePlot::SetMaxHoldOn(bool on) { view_->SetMaxHoldOn(on); }
void WidgetLivePlot::SetLevelUnits(int units) { view_->SetLevelUnits(units); }

void WidgetLivePlot::Redraw() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(1, view_, [this] {
    pending_ = false;
    const auto start = std::chrono::steady_clock::now();
    view_->Redraw();
    redrawSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++redraws_;
  });
}

}  // namespace dravion
