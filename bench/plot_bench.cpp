// Drawing the spectrum plot at full HD: one live spectrum with max hold, and a full set
// of 100 stored spectra, each of 2400 points.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <random>

#include "spectrum/trr_file.h"
#include "spectrum/spectrum_plot_widget.h"

namespace {

using dravion::SpectrumEntry;
using dravion::SpectrumSet;
using dravion::SpectrumPlotWidget;

QApplication* App() {
  static int argc = 1;
  static char name[] = "dravion_bench_plot";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

SpectrumSet MakeSet(int spectra, int points) {
  SpectrumSet set;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(0, 60);
  for (int s = 0; s < spectra; ++s) {
    SpectrumEntry e;
    e.record.centreMHz = 1550;
    e.record.spanMHz = 1200;
    e.record.loMHz = 9750;
    e.record.pointCount = static_cast<uint16_t>(points);
    e.samples.resize(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
      // A noise floor with carriers every 50 MHz.
      const bool carrier = (i / 50) % 2 == 0;
      e.samples[static_cast<size_t>(i)] = static_cast<uint16_t>(400 + s + (carrier ? 180 : 0) + noise(rng));
    }
    set.spectra.push_back(std::move(e));
  }
  return set;
}

void RedrawBench(benchmark::State& state, int spectra) {
  App();
  SpectrumSet set = MakeSet(spectra, 2400);
  SpectrumPlotWidget view;
  view.resize(1920, 1080);
  view.SetSpectrumSet(&set);
  {
    std::lock_guard<std::mutex> lock(view.PlotLock());
    for (size_t i = 0; i < 2400; ++i) view.MaxHold()[i] = static_cast<uint16_t>(set.spectra[0].samples[i] + 30);
  }
  for (auto _ : state) {
    view.Redraw();
    benchmark::DoNotOptimize(view.Image().constBits());
  }
}

void BM_Redraw_1Spectrum_MaxHold(benchmark::State& state) { RedrawBench(state, 1); }
void BM_Redraw_100Spectra(benchmark::State& state) { RedrawBench(state, 100); }

BENCHMARK(BM_Redraw_1Spectrum_MaxHold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw_100Spectra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
