// The measurement cycle end to end: the measurement worker with its hooks on the interface
// thread through the program's dispatcher, the link and the simulated meter on a
// pseudo-terminal whose answers take their wire time (VX-40: 115200 baud, 1 stop bit;
// VX-30: 250000 baud, 2 stop bits). Each cycle prepares the block on the interface thread
// (mode 2, 255 samples), reads the measurement vector and turns the answer into the
// figures the window shows. The parameter send and its settling wait are not part of a
// steady cycle.
// Counters: cycle_ms measured, wire_ms = the wire time of the cycle's exchange (request
// and answer, 1 start + 8 data + 1 parity + the stop bits a byte), ratio = measured /
// wire (limit 1.25, as the link's short exchanges). The hooks are synchronous calls, so
// results never queue up behind the interface: each cycle waits for its result to be shown.
#include <benchmark/benchmark.h>

#include "bench_qt_main.h"

#include <QApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <memory>

#include "bench_meter.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "measure/meas_commands.h"
#include "measure/meas_thread.h"
#include "measure/meas_view.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "spectrum/qt_dispatcher.h"

namespace {

using namespace dravion;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 255;
constexpr double kLimit = 1.25;

using bench::FrameBytes;

void BM_MeasCycle(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  auto meter = std::make_shared<sim::SimMeter>(variant);
  auto server = bench::StartPacedMeter(meter);
  if (!server) {
    state.SkipWithError("cannot start the simulated meter");
    return;
  }
  TCommVX40 link;
  link.SetPortName(server->SlavePath());
  link.SetDeviceVariant(variant);
  link.SetLogLevel(0);
  const size_t wireBytes = FrameBytes(3) + FrameBytes(57 + 2 * kSamples);
  const double wireSeconds = bench::WireSeconds(variant, wireBytes);
  if (!link.LinkOpen()) {
    state.SkipWithError("the link did not open");
    return;
  }

  QObject owner;
  QtDispatcher dispatcher(&owner);
  TMeasThread thread(dispatcher, MakeMeasureHook(link));
  QEventLoop loop;
  long results = 0, failures = 0;
  long target = 1;
  std::atomic<bool> run{true};
  MeasFieldTexts shown;
  thread.OnPrepare = [&](TMeasBlock& block, TMeasThread& t) {
    block.mode = 2;
    block.n = kSamples;
    t.Paused = !run.load();
  };
  thread.OnResult = [&](const TMeasBlock& block) {
    // What the window does with every result: the level and the figures as text.
    shown = MeasFieldsFor(block.status, block.quality, block.ident, variant);
    std::string label = LevelLabel(LevelInUnit(block.status, true, 0), "dBuV");
    benchmark::DoNotOptimize(label);
    benchmark::DoNotOptimize(shown);
    if (++results >= target) loop.quit();
  };
  thread.OnFailure = [&] {
    ++failures;
    loop.quit();
  };
  thread.Start();
  loop.exec();  // the first cycle warms up

  double seconds = 0;
  for (auto _ : state) {
    target = results + 1;
    const auto t0 = Clock::now();
    loop.exec();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    seconds += s;
    if (failures) break;
  }
  run = false;
  dispatcher.Cancel();
  thread.Stop();
  link.LinkClose();
  server->Stop();

  const double measured = seconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["cycle_ms"] = measured * 1e3;
  state.counters["wire_ms"] = wireSeconds * 1e3;
  state.counters["ratio"] = measured / wireSeconds;
  state.counters["limit"] = kLimit;
  state.SetBytesProcessed(static_cast<int64_t>(wireBytes) * state.iterations());
  if (failures) state.SkipWithError("measurements failed");
}

void Variants(benchmark::internal::Benchmark* b) {
  b->Arg(kVariantVX40)->Arg(kVariantVX30);
}
BENCHMARK(BM_MeasCycle)->Apply(Variants)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

DRAVION_BENCHMARK_QT_MAIN()
