// The constellation picture's cost per measurement: one histogram update of 255 samples
// (stamping and the decay step) plus one drawing of the histogram at 600 × 600 pixels,
// which is what the renderer does after each measurement. It must stay well inside one
// measurement cycle.
// Counters: ratio = time per update and drawing / 5 ms, limit 1; lit = cells drawn.
// Cases: a QPSK cloud at good C/N (a few thousand cells lit), a 32APSK cloud at poor C/N,
// and every cell lit (the worst case of the drawing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "measure/constellation.h"

namespace {

using namespace dravion;

constexpr double kBudgetMs = 5.0;
constexpr int kSamples = 255;

// `rounds` measurements of a constellation of `points` on a circle of radius 90, spread by
// `sigma`.
std::vector<std::vector<IqSample>> Bursts(int points, double sigma, int rounds) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, sigma);
  std::uniform_int_distribution<int> pick(0, points - 1);
  std::vector<std::vector<IqSample>> out(rounds, std::vector<IqSample>(kSamples));
  for (auto& burst : out)
    for (auto& s : burst) {
      const double a = 2 * 3.14159265358979 * pick(rng) / points + 3.14159265358979 / 4;
      s.i = static_cast<int8_t>(std::clamp<long>(std::lround(90 * std::cos(a) + noise(rng)), -127, 127));
      s.q = static_cast<int8_t>(std::clamp<long>(std::lround(90 * std::sin(a) + noise(rng)), -127, 127));
    }
  return out;
}

void Run(benchmark::State& state, ConstellationHistogram& h, const std::vector<std::vector<IqSample>>& bursts,
         bool refill) {
  std::vector<uint32_t> pixels(600 * 600);
  double seconds = 0;
  size_t k = 0;
  for (auto _ : state) {
    if (refill) {
      state.PauseTiming();
      // Every cell lit, again for each round (the decay step thins it out).
      std::vector<IqSample> grid;
      for (int q = -127; q <= 127; ++q)
        for (int i = -127; i <= 127; ++i) grid.push_back({static_cast<int8_t>(i), static_cast<int8_t>(q)});
      h = ConstellationHistogram();
      h.Stamp(grid.data(), static_cast<int>(grid.size()));
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto& burst = bursts[k++ % bursts.size()];
    h.Update(burst.data(), kSamples);
    RenderConstellation(h.Cells(), 600, 600, pixels.data(), 600);
    benchmark::DoNotOptimize(pixels.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["lit"] = h.LitCells();
  state.counters["ratio"] = seconds * 1e3 / static_cast<double>(state.iterations()) / kBudgetMs;
  state.counters["limit"] = 1.0;
}

void BM_UpdateAndRender600_QpskGoodCn(benchmark::State& state) {
  const auto bursts = Bursts(4, 3.0, 64);
  ConstellationHistogram h;
  for (const auto& b : bursts) h.Update(b.data(), kSamples);  // a built-up picture
  Run(state, h, bursts, false);
}

void BM_UpdateAndRender600_32ApskPoorCn(benchmark::State& state) {
  const auto bursts = Bursts(16, 14.0, 64);
  ConstellationHistogram h;
  for (const auto& b : bursts) h.Update(b.data(), kSamples);
  Run(state, h, bursts, false);
}

void BM_UpdateAndRender600_EveryCellLit(benchmark::State& state) {
  const auto bursts = Bursts(4, 40.0, 8);
  ConstellationHistogram h;
  Run(state, h, bursts, true);
}

}  // namespace

BENCHMARK(BM_UpdateAndRender600_QpskGoodCn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateAndRender600_32ApskPoorCn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateAndRender600_EveryCellLit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
