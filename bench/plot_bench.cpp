// Drawing the spectrum plot at full HD (1920 x 1080): one live spectrum with max hold,
// and a full set of 100 stored spectra, each of 2400 points; both with ten markers and
// their read-outs and the transponder marks of a busy satellite in the picture. The live
// spectrum gets the new values of a sweep before each picture (outside the timing).
// Counters: ratio = time per picture / budget, limit 1. Budgets: 2 ms for the live
// spectrum (its plot is redrawn up to 60 times a second while it sweeps), 16 ms for 100
// spectra (one frame at 60 Hz).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include <QMouseEvent>

#include "spectrum/plot_geometry.h"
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

// Transponder marks every 40 MHz over the RF range of the set, both polarisations.
void AddMarks(SpectrumSet& set) {
  for (int i = 0; i < 30; ++i) {
    dravion::TrrMark m;
    m.record.freqMHz = static_cast<uint16_t>(10720 + 40 * i);
    m.record.polarisation = static_cast<uint8_t>(i % 2);
    m.record.fecMod = static_cast<uint8_t>(((i % 3) << 5) | 2);
    m.record.symbolRate = 27500;
    set.marks.push_back(m);
  }
}

void RedrawBench(benchmark::State& state, int spectra, double budgetMs) {
  App();
  SpectrumSet set = MakeSet(spectra, 2400);
  AddMarks(set);
  SpectrumPlotWidget view;
  view.resize(1920, 1080);
  view.SetSpectrumSet(&set);
  {
    std::lock_guard<std::mutex> lock(view.PlotLock());
    for (size_t i = 0; i < 2400; ++i) view.MaxHold()[i] = static_cast<uint16_t>(set.spectra[0].samples[i] + 30);
  }
  // Ten markers spread over the plot, each with its read-out.
  view.Redraw();
  for (int i = 0; i < dravion::plot::kMaxMarkers; ++i) {
    if (!view.AddMarker()) break;
    const int x = view.PlotLeft() + 50 + i * (view.width() - view.PlotLeft() - 100) / dravion::plot::kMaxMarkers;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 200), QPointF(x, 200), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 200), QPointF(x, 200), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
  }
  if (view.MarkerCount() != dravion::plot::kMaxMarkers) state.SkipWithError("the markers were not placed");
  // While the live spectrum sweeps, each picture shows the chunks measured since the last
  // one: at 30 pictures and about 100 chunks of 175 points a second, three chunks of new
  // values (and the max-hold trace raised where they exceed it).
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(0, 60);
  int chunkStart = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (spectra == 1) {
      std::lock_guard<std::mutex> lock(view.PlotLock());
      auto& samples = set.spectra[0].samples;
      for (int k = 0; k < 3 * 175; ++k) {
        const size_t i = static_cast<size_t>((chunkStart + k) % 2400);
        const bool carrier = (i / 50) % 2 == 0;
        samples[i] = static_cast<uint16_t>(400 + (carrier ? 180 : 0) + noise(rng));
        view.MaxHold()[i] = std::max(view.MaxHold()[i], samples[i]);
      }
      chunkStart = (chunkStart + 3 * 175) % 2400;
    }
    const auto start = std::chrono::steady_clock::now();
    view.Redraw();
    benchmark::DoNotOptimize(view.Image().constBits());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio"] = seconds * 1e3 / static_cast<double>(state.iterations()) / budgetMs;
  state.counters["limit"] = 1.0;
}

void BM_Redraw_1Spectrum_MaxHold(benchmark::State& state) { RedrawBench(state, 1, 2.0); }
void BM_Redraw_100Spectra(benchmark::State& state) { RedrawBench(state, 100, 16.0); }

BENCHMARK(BM_Redraw_1Spectrum_MaxHold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw_100Spectra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
