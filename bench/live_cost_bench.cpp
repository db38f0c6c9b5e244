// What the live analyser costs the machine: the program's frame with the analyser window
// sweeping a simulated VX-40 that answers at the speed of its line (as a real meter and
// "--demo" do), on the off-screen platform. The process's CPU time over 5 s of sweeping
// is taken against the wall time (the simulated meter's thread included, so the figure is
// an upper bound for the program alone).
// Counters: cpu = CPU seconds per second, sweeps_per_s;
// ratio = cpu / 0.10 (the analyser at wire speed costs under a tenth of a core), limit 1.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QtTest>

#include <chrono>
#include <cstdlib>

#include "app/integration.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"

namespace {

using namespace dravion;

QApplication* App() {
  static int argc = 1;
  static char name[] = "dravion_bench_live_cost";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_LiveAnalyserCpu(benchmark::State& state) {
  App();
  sim::PtyOptions options;
  options.pace = true;
  sim::PtyServer server(sim::MakeDemoMeter(kVariantVX40), options);
  if (!server.Start()) {
    state.SkipWithError("the simulated meter did not start");
    return;
  }
  MemorySettingsStore settings;
  settings.WriteSettingString("SerialPortName", server.SlavePath());
  TMainWindow frame(settings);
  ShellLink link;
  ConnectDeviceLink(link, settings);
  frame.SetLink(link);
  frame.resize(1500, 950);
  frame.show();
  TTRReviewForm* w = EnterAnalyserMode(frame, settings);
  if (!w || !QTest::qWaitFor([&] { return w->Engine().CompletedSweeps() >= 2; }, 30000)) {
    state.SkipWithError("the analyser did not sweep");
    return;
  }
  double cpu = 0, wall = 0;
  uint64_t sweeps = 0;
  for (auto _ : state) {
    const uint64_t sweepsBefore = w->Engine().CompletedSweeps();
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    QTest::qWait(5000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuSeconds() - cpuBefore;
    wall += seconds;
    sweeps += w->Engine().CompletedSweeps() - sweepsBefore;
    state.SetIterationTime(seconds);
  }
  w->parentWidget()->close();
  QTest::qWait(100);
  state.counters["cpu"] = cpu / wall;
  state.counters["sweeps_per_s"] = static_cast<double>(sweeps) / wall;
  state.counters["ratio"] = cpu / wall / 0.10;
  state.counters["limit"] = 1.0;
}

BENCHMARK(BM_LiveAnalyserCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
