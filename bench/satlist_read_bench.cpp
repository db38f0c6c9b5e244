// The satellite list window reading a full VX-40 directory (99 satellites of 150
// transponders) from the menu, as the user does, against the simulated meter whose answers
// take their wire time (115200 baud, 11 bits a byte). The time runs from the menu command
// to the end of the read.
// Counters: read_s measured, wire_s = the wire time of the exchanges (the directory state
// and every slot, request and answer), ratio = measured / wire (limit 1.10); ui_gap_ms, the
// longest the interface went without running its event loop during the read (a frozen
// window shows here); half_way_sats, the satellites in the tree when half the wire time had
// passed (the tree fills as satellites arrive).
#include <benchmark/benchmark.h>

#include "bench_qt_main.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>

#include "bench_meter.h"
#include "satdir/sat_list_window.h"
#include "support/meter_frame.h"

namespace {

using namespace dravion;
using Clock = std::chrono::steady_clock;

using bench::kSatellites;
using bench::kTransponders;
constexpr double kLimit = 1.10;

void BM_SatListWindowRead(benchmark::State& state) {
  auto meter = std::make_shared<sim::SimMeter>(kVariantVX40);
  bench::FillDirectory(*meter, kSatellites, kTransponders);
  auto server = bench::StartPacedMeter(meter);
  if (!server) {
    state.SkipWithError("cannot start the simulated meter");
    return;
  }
  MemorySettingsStore settings;
  auto frame = testing::StartFrameOnMeter(*server, settings);
  if (!frame) {
    state.SkipWithError("the frame did not start");
    return;
  }
  CommVX40().SetResponseTimeout(2000);  // the meter's own: a full slot takes 140 ms
  const size_t wireBytes = bench::FrameBytes(0) + bench::FrameBytes(4) +
                           kSatellites * bench::SatRecordExchangeBytes(kTransponders);
  const double wire = bench::WireSeconds(kVariantVX40, wireBytes);

  double seconds = 0, gapMs = 0;
  int halfWay = 0;
  for (auto _ : state) {
    // The interface's pulse: a timer that should fire every 5 ms.
    QElapsedTimer sinceTick;
    QTimer pulse;
    pulse.setInterval(5);
    double longest = 0;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
      longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
      sinceTick.restart();
    });
    const auto start = Clock::now();
    sinceTick.start();
    pulse.start();
    frame->Action("mnuSatDirectory")->trigger();
    TSatList* list = nullptr;
    for (QWidget* w : frame->Documents())
      if (auto* l = dynamic_cast<TSatList*>(w); l && l->FromMeter()) list = l;
    if (!list) {
      state.SkipWithError("the window did not open");
      return;
    }
    (void)QTest::qWaitFor([&] { return Clock::now() - start >= std::chrono::duration<double>(wire / 2); }, 60000);
    halfWay = list->RootItem()->childCount();
    if (!QTest::qWaitFor([&] { return !list->Reading(); }, 120000)) {
      state.SkipWithError("the read did not end");
      return;
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    pulse.stop();
    state.SetIterationTime(s);
    seconds += s;
    gapMs = std::max(gapMs, longest);
    if (list->Directory().SatCount() != kSatellites) state.SkipWithError("the read did not finish");
    if (auto* sub = qobject_cast<QMdiSubWindow*>(list->parentWidget())) sub->close();
    QApplication::processEvents();
  }
  frame.reset();
  server->Stop();

  const double measured = seconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["read_s"] = measured;
  state.counters["wire_s"] = wire;
  state.counters["ratio"] = measured / wire;
  state.counters["limit"] = kLimit;
  state.counters["ui_gap_ms"] = gapMs;
  state.counters["half_way_sats"] = halfWay;
  state.SetBytesProcessed(static_cast<int64_t>(wireBytes) * state.iterations());
}

BENCHMARK(BM_SatListWindowRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

DRAVION_BENCHMARK_QT_MAIN()
