// The plot widget as the live engine sees it: its lock, max-hold trace and sweep
// position. A redraw asked for by a chunk merge is done shortly after, on the interface
// thread, once for any number of requests in between, and no more often than the display
// shows pictures and at most 30 times a second (a sweeping trace looks smooth at that
// rate, and the drawing is most of the analyser's cost): a meter that answers faster
// costs no more drawing. The worker sends its next request while the plot is
// drawn, instead of waiting for the drawing.
#pragma once
#include <QObject>

#include <chrono>

#include "spectrum/live_engine.h"

namespace dravion {

class SpectrumPlotWidget;

class WidgetLivePlot : public LivePlot {
 public:
  explicit WidgetLivePlot(SpectrumPlotWidget* view);
  std::mutex& PlotLock() override;
  std::span<uint16_t> MaxHold() override;
  int SweepPosition() const override;
  void SetSweepPosition(int position) override;
  void Redraw() override;
  void ResetView() override;
  void SetMaxHoldOn(bool on) override;
  void SetLevelUnits(int units) override;
  // Redraws done (statistics).
  long Redraws() const { return redraws_; }
  double RedrawSeconds() const { return redrawSeconds_; }
  // The shortest time between two redraws of the live plot.
  std::chrono::milliseconds FrameInterval() const;

 private:
  SpectrumPlotWidget* view_;
  bool pending_ = false;
  std::chrono::steady_clock::time_point lastRedraw_{};
  long redraws_ = 0;
  double redrawSeconds_ = 0;
};

}  // namespace dravion
