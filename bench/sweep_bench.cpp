// The live sweep end to end: the analyser engine with its worker thread, the link and
// the simulated VX-40 on a pseudo-terminal whose answers take their wire time at
// 115200 baud (11 bits a byte), the hooks on the interface thread through the program's
// dispatcher and the plot widget redrawn after every chunk, as in the program.
// 500 MHz are swept at 1 MHz per point in chunks of 175 points (175, 175, 150).
// Counters: chunks_per_s measured, wire_chunks_per_s = what the line allows for the bytes
// each chunk moves (request and answer), ratio = measured time / wire time (limit
// 1 / 0.90), redraw_ms, the mean time of one plot redraw, and redraws_per_chunk.
#include <benchmark/benchmark.h>

#include "bench_qt_main.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "link/comm_vx40.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "spectrum/live_engine.h"
#include "spectrum/qt_dispatcher.h"
#include "spectrum/spectrum_plot_widget.h"
#include "spectrum/widget_live_plot.h"

namespace {

using namespace dravion;
using Clock = std::chrono::steady_clock;

// Counts the bytes each chunk puts on the line.
class CountingMeter : public LinkLiveMeter {
 public:
  using LinkLiveMeter::LinkLiveMeter;
  bool ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& values) override {
    const bool ok = LinkLiveMeter::ReadSpectrumSweep(startMHz, stopMHz, values);
    if (ok) {
      wireBytes += 6 + 4 + 6 + PackedSampleBytes(values.size());
      ++chunks;
    }
    return ok;
  }
  std::atomic<long> wireBytes{0};
  std::atomic<long> chunks{0};
};

void BM_LiveSweep500(benchmark::State& state) {
  auto meter = std::make_shared<sim::SimMeter>(kVariantVX40);
  sim::PtyOptions options;
  options.pace = true;
  sim::PtyServer server(meter, options);
  if (!server.Start()) {
    state.SkipWithError("cannot start the simulated meter");
    return;
  }
  TCommVX40 link;
  link.SetPortName(server.SlavePath());
  link.SetDeviceVariant(kVariantVX40);
  link.SetBandLimits(950, 2150);
  link.SetLogLevel(0);
  const double bitsPerByte = 1 + 8 + 1 + VariantInfo(kVariantVX40)->stopBits;
  const double baud = VariantInfo(kVariantVX40)->baudRate;

  SpectrumPlotWidget view;
  view.resize(1200, 520);
  SpectrumSet set;
  PrepareLiveSpectrum(set, 950, 2150);
  view.SetSpectrumSet(&set);
  WidgetLivePlot plot(&view);
  QtDispatcher dispatcher(&view);
  CountingMeter live(link);
  LiveEngine engine(live, dispatcher, set, plot);
  LiveStartInput in;
  in.span = {"500", 3, false};
  if (!engine.StartLive(in).started) {
    state.SkipWithError("the sweep did not start");
    return;
  }
  // 1 MHz per point, normal chunks: 500 points in chunks of 175.
  engine.Params().SetMode({0, 5, 5});
  engine.Params().paramsChanged = true;
  QEventLoop loop;
  uint64_t target = 1;
  engine.onChunkMerged = [&] {
    if (engine.CompletedSweeps() >= target) loop.quit();
  };
  QTimer::singleShot(0, [&] {});
  loop.exec();  // the first sweep sets the mode and warms up

  double seconds = 0;
  long bytes = 0, chunks = 0;
  const double redraw0 = plot.RedrawSeconds();
  const long redraws0 = plot.Redraws();
  const long merged0 = static_cast<long>(engine.MergedChunks());
  for (auto _ : state) {
    const long b0 = live.wireBytes, c0 = live.chunks;
    target = engine.CompletedSweeps() + 1;
    const auto t = Clock::now();
    loop.exec();
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(s);
    seconds += s;
    bytes += live.wireBytes - b0;
    chunks += live.chunks - c0;
  }
  engine.StopLive();
  dispatcher.Cancel();
  engine.Terminate();
  server.Stop();

  const double wireSeconds = bytes * bitsPerByte / baud;
  state.counters["chunks_per_s"] = chunks / seconds;
  state.counters["wire_chunks_per_s"] = chunks / wireSeconds;
  // As the other link benchmarks: time against the wire time, within the limit 1 / 0.90.
  state.counters["ratio"] = seconds / wireSeconds;
  state.counters["limit"] = 1.0 / 0.90;
  state.counters["wire_share"] = wireSeconds / seconds;
  state.counters["redraw_ms"] = 1e3 * (plot.RedrawSeconds() - redraw0) / std::max(1L, plot.Redraws() - redraws0);
  // Redraws per merged chunk: 1 when the plot keeps up with the sweep.
  state.counters["redraws_per_chunk"] = double(plot.Redraws() - redraws0) /
                                        std::max(1L, static_cast<long>(engine.MergedChunks()) - merged0);
  state.counters["points"] = set.spectra[0].record.pointCount;
}
BENCHMARK(BM_LiveSweep500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

DRAVION_BENCHMARK_QT_MAIN()
