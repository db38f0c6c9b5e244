// Meter jobs side by side over one link, against the simulated meter on a pseudo-terminal,
// with an interface thread of their own as in the program: a live sweep and a directory
// read at the same time, and a directory read whose window handler throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "jobs_test_util.h"
#include "satdir/sat_transfer.h"
#include "sim/sim_records.h"
#include "spectrum/live_engine.h"
#include "support/waitable_dispatcher.h"

namespace dravion {
namespace {

using jobs_test::InterfaceThread;
using jobs_test::SimMeterLink;
using test::Watchdog;
using namespace std::chrono_literals;

void PutSatellites(sim::SimMeter& meter) {
  for (int slot : {0, 4, 9}) {
    sim::Satellite s;
    s.name = "Sat " + std::to_string(slot);
    s.posDegrees = 10 + slot;
    for (int i = 0; i < 2; ++i) s.transponders.push_back(sim::Transponder{10700 + 100 * i + slot, i % 2, 0, 27500});
    meter.SetSatellite(slot, sim::EncodeSatellite(s, 0));
  }
}

// The sweep keeps running while the editor reads the directory. The read holds the link
// for its whole batch and waits for the interface thread after every satellite; the sweep
// sends a changed sweep mode from the interface thread. Neither may wait for the other:
// the read completes with every satellite, the mode is sent once the read has let the link
// go, and the sweep completes sweeps after it.
TEST(JobsConcurrency, LiveSweepAndDirectoryReadBothComplete) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  PutSatellites(*m.meter);
  m.link.SetBandLimits(950, 2150);
  Watchdog watchdog("a live sweep beside a directory read", 120s);

  InterfaceThread ui;
  SpectrumSet set;
  PrepareLiveSpectrum(set, 950, 2150);
  MemoryLivePlot plot;
  LinkLiveMeter live(m.link);
  live.SetInterfaceThread(ui.Id());
  auto engine = std::make_unique<LiveEngine>(live, ui, set, plot);

  LiveStartResult started;
  ui.Invoke([&] {
    LiveStartInput in;
    in.span = {"500", 3, false};
    started = engine->StartLive(in);
  });
  ASSERT_TRUE(started.started);
  ASSERT_TRUE(engine->WaitForSweeps(1, 30s));

  std::atomic<int> progressCalls{0};
  const int modesBefore = m.meter->RequestCount(0x45);
  TReadSatList job(m.link, ui, [&](TReadSatList&) {
    // On the interface thread, while the read holds the link: the panel changes the span,
    // so the sweep's next parameter hook tries to send the mode from here too.
    if (++progressCalls == 1) engine->ApplyPanelChange({"200", 2, false}, 0, true);
  });
  const uint64_t sweepsBefore = engine->CompletedSweeps();
  ui.Invoke([&] { job.Start(); });
  while (!job.Finished()) std::this_thread::sleep_for(5ms);
  job.WaitFor();

  EXPECT_FALSE(job.Faulted());
  EXPECT_FALSE(job.Failed());
  EXPECT_EQ(job.SatCount(), 3);
  EXPECT_EQ(job.TransponderCount(), 6);
  EXPECT_EQ(progressCalls, 4);  // three satellites and the end

  // The sweep goes on after the read: the changed mode is sent and sweeps complete.
  ASSERT_TRUE(engine->WaitForSweeps(sweepsBefore + 2, 60s));
  EXPECT_GT(m.meter->RequestCount(0x45), modesBefore);

  // The read's requests came as one batch: nothing of the sweep (no chunk, no mode) went
  // out while it held the link.
  const std::vector<uint8_t> log = m.meter->RequestLog();
  const auto first = std::find(log.begin(), log.end(), 0x63);
  ASSERT_NE(first, log.end());
  const auto last = std::find(log.rbegin(), log.rend(), 0x07).base();
  ASSERT_TRUE(first < last);
  EXPECT_TRUE(std::all_of(first + 1, last, [](uint8_t c) { return c == 0x07; }));

  // The window closes on the interface thread while the sweep may be waiting there.
  ui.Invoke([&] {
    engine->StopLive();
    engine.reset();
  });
}

// The editor's progress handler throws: the read ends as a failure (never std::terminate),
// the fault is reported, the link is let go and no longer marked busy, and a later batch
// gets the link.
TEST(JobsConcurrency, DirectoryReadWhoseHandlerThrowsEndsAsAReportedFailure) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  PutSatellites(*m.meter);
  Watchdog watchdog("a directory read whose handler throws", 60s);

  InterfaceThread ui;
  std::atomic<int> calls{0};
  std::atomic<bool> sawFailure{false};
  std::promise<std::string> reported;
  TReadSatList job(m.link, ui, [&](TReadSatList& j) {
    if (++calls == 1) throw std::runtime_error("editor broke");
    sawFailure = j.Failed();
  });
  job.OnFault = [&](const std::string& what) { reported.set_value(what); };
  ui.Invoke([&] { job.Start(); });
  auto report = reported.get_future();
  ASSERT_EQ(report.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(report.get(), "editor broke");
  job.WaitFor();
  EXPECT_TRUE(job.Faulted());
  EXPECT_TRUE(job.Finished());
  EXPECT_TRUE(job.Failed());
  EXPECT_EQ(job.ResultFlag(), 1);
  EXPECT_EQ(calls, 2);  // the throwing call and the final one telling the failure
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(m.link.OperationIdle());
  std::unique_lock<std::recursive_mutex> lock(m.link.LinkLock(), std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
}  // namespace dravion
