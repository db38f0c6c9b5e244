/*
 * Adapts a SpectrumPlotWidget to the live engine's plot interface. Most calls pass straight to the
 * widget. Redraw merges requests into one timer shot, spaced at least FrameInterval after the
 * previous redraw, and adds the count and duration of each redraw to the statistics.
 */
#include "spectrum/widget_live_plot.h"

#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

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

std::chrono::milliseconds WidgetLivePlot::FrameInterval() const {
  double rate = 60.0;
  if (const QScreen* screen = view_->screen()) rate = screen->refreshRate();
  // A missing screen or a reported rate of zero or less falls back to 60, and the result is capped
  // at 30. For example, a 60 Hz screen gives 30, so ceil(1000/30) = 34 ms, and a 24 Hz screen
  // gives 42 ms.
  rate = std::clamp(rate > 0 ? rate : 60.0, 1.0, 30.0);
  return std::chrono::milliseconds(static_cast<int>(std::ceil(1000.0 / rate)));
}

void WidgetLivePlot::Redraw() {
  if (pending_) return;
  pending_ = true;
  // lastRedraw_ starts at the clock's epoch, so the first request sees a huge gap and is drawn
  // with no delay.
  const auto since = std::chrono::steady_clock::now() - lastRedraw_;
  const auto interval = FrameInterval();
  // Waits only for the part of the interval still left. For example, 10 ms after a redraw with a
  // 34 ms interval gives a delay of 24 ms.
  const int delayMs =
      since >= interval ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(interval - since).count());
  // A precise timer keeps the spacing close to the millisecond value; the default coarse timer may
  // fire several percent early or late.
  QTimer::singleShot(delayMs, Qt::PreciseTimer, view_, [this] {
    pending_ = false;
    const auto start = std::chrono::steady_clock::now();
    // Stamped at the start rather than the end, so the interval is measured from the start of one
    // drawing to the start of the next.
    lastRedraw_ = start;
    view_->Redraw();
    redrawSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++redraws_;
  });
}

}  // namespace dravion
