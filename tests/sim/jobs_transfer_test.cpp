// The satellite directory jobs against the simulated meter: what the read sends and
// hands to the window, failures and termination, the store with its retries, and that
// the interface thread never deadlocks on the link while a read holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>

#include "jobs_test_util.h"
#include "satdir/sat_transfer.h"
#include "spectrum/live_meter.h"
#include "sim/sim_records.h"

namespace dravion {
namespace {

using jobs_test::InterfaceThread;
using jobs_test::SimMeterLink;

sim::Satellite MakeSat(const std::string& name, int degrees, int transponders) {
  sim::Satellite s;
  s.name = name;
  s.posDegrees = degrees;
  for (int i = 0; i < transponders; ++i) s.transponders.push_back(sim::Transponder{10700 + 100 * i + degrees, i % 2, 0, 27500});
  return s;
}

int CountOf(const std::vector<uint8_t>& log, uint8_t command) {
  return static_cast<int>(std::count(log.begin(), log.end(), command));
}

// The editor's side, recorded.
struct RecordingView : SatTransferView {
  std::vector<std::string> hints, captions, files, transponders;
  std::vector<int> positions;
  int resets = 0, refreshes = 0, readOvers = 0, storeFailures = 0, storeSuccesses = 0;
  bool succeeded = false;
  std::optional<Presets> presets;
  std::string failCaption, failText;
  void SetHint(const std::string& t) override { hints.push_back(t); }
  void SetProgress(int p) override { positions.push_back(p); }
  void ResetProgress() override { ++resets; }
  void AddSatellite(int, const std::string& caption, const std::string& file) override {
    captions.push_back(caption);
    files.push_back(file);
  }
  void AddTransponder(int sat, int, const std::string& caption) override {
    transponders.push_back(std::to_string(sat) + ":" + caption);
  }
  void ReadOver(bool ok, const std::optional<Presets>& p) override {
    ++readOvers;
    succeeded = ok;
    presets = p;
  }
  void RefreshSatellitePanel() override { ++refreshes; }
  void StoreFailed(const std::string& c, const std::string& t) override {
    ++storeFailures;
    failCaption = c;
    failText = t;
  }
  void StoreSucceeded() override { ++storeSuccesses; }
  std::vector<int> refused;
  void StoreRefused(const std::vector<int>& indices) override { refused = indices; }
};

TEST(JobsReadSatList, ReadsOccupiedSlotsUntilTheAnnouncedCountAndHandsEachToTheWindow) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  m.meter->SetSatellite(0, sim::EncodeSatellite(MakeSat("Astra", 19, 2), 0));
  m.meter->SetSatellite(5, sim::EncodeSatellite(MakeSat("Hot Bird", 13, 1), 0));
  m.meter->SetSatellite(7, sim::EncodeSatellite(MakeSat("Sirius", 5, 3), 0));
  m.meter->SetPresets(0, 5, 7);
  m.meter->ClearRequestLog();

  SatDirectory window;
  RecordingView view;
  SatTransferHandler handler(window, view, &m.link);
  handler.SetProgressRange(0, 98 * 2);
  std::vector<int> countsSeen;
  DirectDispatcher direct;
  handler.BeginRead();
  TReadSatList job(m.link, direct, [&](TReadSatList& j) {
    countsSeen.push_back(j.SatCount());
    handler.OnReadProgress(j);
  });
  job.Start();
  job.WaitFor();

  // The state, then slots 0..7, and nothing after slot 7.
  const std::vector<uint8_t> expected = {0x63, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x60};
  EXPECT_EQ(m.Requests(), expected);
  EXPECT_EQ(job.SlotsRead(), 8);
  EXPECT_EQ(job.ResultFlag(), 1);
  EXPECT_TRUE(job.Finished());
  EXPECT_FALSE(job.Busy());
  EXPECT_TRUE(m.link.OperationIdle());
  EXPECT_EQ(countsSeen, (std::vector<int>{1, 2, 3, 3}));

  ASSERT_EQ(window.SatCount(), 3);
  EXPECT_EQ(window.Sat(0).slot, 0u);
  EXPECT_EQ(window.Sat(1).slot, 5u);
  EXPECT_EQ(window.Sat(2).slot, 7u);
  EXPECT_EQ(window.Sat(1).Name(), "Hot Bird");
  ASSERT_EQ(window.TransponderCount(), 6);
  EXPECT_EQ(window.TranspondersOf(0).size(), 2u);
  EXPECT_EQ(window.TranspondersOf(1).size(), 1u);
  EXPECT_EQ(window.TranspondersOf(2).size(), 3u);
  for (const TransponderRecord& tp : window.TranspondersOf(2)) EXPECT_EQ(tp.owner, 2);

  EXPECT_EQ(view.hints, (std::vector<std::string>{"Страница №1", "Страница №2", "Страница №3"}));
  EXPECT_EQ(view.files[2], "Таблица параметров спутников. Страница № 3");
  EXPECT_EQ(handler.FileNames(), view.files);
  EXPECT_EQ(view.positions, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(view.captions[1], SatCaption(window.Sat(1)));
  EXPECT_EQ(view.transponders.size(), 6u);
  EXPECT_EQ(view.transponders[2], "1:" + TransponderCaption(window.Transponder(2)));
  // The read is over: presets read for the LNB marks, panel refreshed once.
  EXPECT_EQ(view.readOvers, 1);
  EXPECT_TRUE(view.succeeded);
  ASSERT_TRUE(view.presets);
  EXPECT_EQ(view.presets->Lnb1Satellite(), 5);
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_EQ(handler.Mode(), SatTransferMode::kIdle);
}

TEST(JobsReadSatList, AnEmptyMeterGetsOnlyTheStateRequest) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  m.meter->ClearRequestLog();
  DirectDispatcher direct;
  int calls = 0;
  TReadSatList job(m.link, direct, [&](TReadSatList&) { ++calls; });
  job.Run();
  EXPECT_EQ(m.Requests(), (std::vector<uint8_t>{0x63}));
  EXPECT_EQ(job.SatCount(), 0);
  EXPECT_EQ(job.ResultFlag(), 1);
  EXPECT_EQ(calls, 1);
}

TEST(JobsReadSatList, ALinkFailureKeepsTheSatellitesReadAndMarksTheReadFailed) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  for (int slot = 0; slot < 4; ++slot)
    m.meter->SetSatellite(slot, sim::EncodeSatellite(MakeSat("S" + std::to_string(slot), slot, 1), 0));
  m.meter->ClearRequestLog();
  // Frame 1 is the state request; frame 4 the third satellite read.
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x07,frame=4"));

  SatDirectory window;
  RecordingView view;
  SatTransferHandler handler(window, view, &m.link);
  DirectDispatcher direct;
  handler.BeginRead();
  TReadSatList job(m.link, direct, [&](TReadSatList& j) { handler.OnReadProgress(j); });
  job.Run();

  EXPECT_EQ(m.Requests(), (std::vector<uint8_t>{0x63, 0x07, 0x07, 0x07}));  // nothing after the failure
  EXPECT_EQ(job.SatCount(), kFailedSatCount);
  EXPECT_TRUE(job.Failed());
  EXPECT_EQ(job.ResultFlag(), 1);
  EXPECT_EQ(window.SatCount(), 2);
  EXPECT_EQ(view.captions.size(), 2u);
  EXPECT_EQ(view.readOvers, 1);
  EXPECT_FALSE(view.succeeded);
  EXPECT_FALSE(view.presets);  // no presets after a failed read
  EXPECT_TRUE(m.status.Saw("Ошибка чтения справочника!"));
  EXPECT_EQ(handler.Mode(), SatTransferMode::kIdle);
}

TEST(JobsReadSatList, ALinkThatCannotBeOpenedIsAFailedRead) {
  TCommVX40 link;
  link.SetPortName("/nonexistent/dravion-tty");
  SatDirectory window;
  RecordingView view;
  SatTransferHandler handler(window, view, &link);
  DirectDispatcher direct;
  handler.BeginRead();
  TReadSatList job(link, direct, [&](TReadSatList& j) { handler.OnReadProgress(j); });
  job.Start();
  job.WaitFor();
  EXPECT_EQ(job.SatCount(), kFailedSatCount);
  EXPECT_EQ(view.readOvers, 1);
  EXPECT_FALSE(view.succeeded);
  EXPECT_EQ(handler.Mode(), SatTransferMode::kIdle);
}

TEST(JobsReadSatList, TerminationStopsBeforeTheNextSlot) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  for (int slot : {0, 1, 2}) m.meter->SetSatellite(slot, sim::EncodeSatellite(MakeSat("T", slot, 1), 0));
  m.meter->ClearRequestLog();
  DirectDispatcher direct;
  int calls = 0;
  TReadSatList job(m.link, direct, [&](TReadSatList& j) {
    ++calls;
    j.Terminate();  // the window closes while the first satellite is shown
  });
  job.Start();
  job.WaitFor();
  EXPECT_EQ(m.Requests(), (std::vector<uint8_t>{0x63, 0x07}));
  EXPECT_EQ(calls, 1);  // no final call after a termination
  EXPECT_EQ(job.SatCount(), 1);
  EXPECT_EQ(job.ResultFlag(), 1);
  EXPECT_TRUE(m.link.OperationIdle());
}

// A frame-panel change on the interface thread while a read holds the link: it must be
// refused (or kept pending) rather than wait for LinkLock, since the read waits for the
// interface thread at every satellite.
TEST(JobsReadSatList, APanelChangeDuringAReadIsDeferredNotDeadlocked) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  for (int slot : {0, 5, 7}) m.meter->SetSatellite(slot, sim::EncodeSatellite(MakeSat("D", slot, 1), 0));
  m.meter->SetPresets(0, 0, 0);

  struct Refusals : LinkObserver {
    std::atomic<int> count{0};
    std::string text;
    void OperationRefused(const std::string&, const std::string& t) override {
      ++count;
      text = t;
    }
  } refusals;
  m.link.SetObserver(std::shared_ptr<LinkObserver>(std::shared_ptr<LinkObserver>(), &refusals));

  // The analyser's own front-end path: the live meter as the window drives it from the
  // interface thread. A change it cannot send now stays pending (the engine re-sends it).
  LinkLiveMeter panelMeter(m.link);
  MeasParams frontEnd;
  frontEnd.ifMHz = 1200;
  frontEnd.lnbInput = 1;
  std::vector<bool> attempts;
  bool dirty = true;
  bool idleCheckDuringRead = true;
  auto applyPanel = [&] {
    if (!dirty) return;
    panelMeter.SetInterfaceThread(std::this_thread::get_id());
    const bool sent = panelMeter.SetMeasParams(frontEnd);
    attempts.push_back(sent);
    if (sent) dirty = false;
    else EXPECT_TRUE(panelMeter.LastCallBusy());
  };

  InterfaceThread ui;
  std::atomic<int> calls{0};
  TReadSatList job(m.link, ui, [&](TReadSatList&) {
    if (++calls == 1) {
      // Queued behind this call: runs on the interface thread while the read still
      // holds the link and waits for the next satellite's call.
      ui.Post([&] {
        applyPanel();
        idleCheckDuringRead = m.link.CheckOperationIdle();
      });
    }
  });
  job.Start();
  EXPECT_FALSE(m.link.OperationIdle());  // marked busy from the start on

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!job.Finished()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the read and the interface thread are deadlocked";
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  job.WaitFor();
  EXPECT_EQ(job.SatCount(), 3);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_FALSE(attempts[0]);
  EXPECT_TRUE(dirty);  // the change is still pending
  EXPECT_FALSE(idleCheckDuringRead);
  EXPECT_EQ(refusals.count.load(), 1);
  EXPECT_EQ(refusals.text, "Предыдущая операция не завершена. Идет обмен данными....");
  EXPECT_EQ(m.meter->RequestCount(0x50), 0);  // nothing reached the meter meanwhile

  // Once the read is over the pending change goes out.
  std::promise<void> applied;
  ui.Post([&] {
    applyPanel();
    applied.set_value();
  });
  applied.get_future().wait();
  EXPECT_TRUE(attempts.back());
  EXPECT_FALSE(dirty);
  EXPECT_EQ(m.meter->RequestCount(0x50), 1);
  m.link.SetObserver(nullptr);
}

SatDirectory ThreeSatellites() {
  SatDirectory dir;
  for (int i = 0; i < 3; ++i) {
    SatRecord sat;
    sat.SetName("W" + std::to_string(i));
    sat.slot = static_cast<uint32_t>(2 + 3 * i);
    sat.posDegrees = static_cast<uint8_t>(10 + i);
    const int index = dir.AddSatellite(sat);
    for (int t = 0; t <= i; ++t) {
      TransponderRecord tp;
      tp.freqMHz = static_cast<uint16_t>(11000 + 10 * t + i);
      tp.symbolRate = 27500;
      dir.AddTransponder(index, tp);
    }
  }
  return dir;
}

TEST(JobsStoreSatList, WritesTheStoreListAndRetriesAFailedWrite) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  SatDirectory dir = ThreeSatellites();
  // The first write gets no answer and is tried again.
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x06,count=1"));
  m.meter->ClearRequestLog();

  RecordingView view;
  SatDirectory window = dir;
  SatTransferHandler handler(window, view, &m.link);
  handler.SetProgressRange(0, 100);
  for (int index : {2, 0, 2, -1}) handler.NoteChanged(index);
  handler.BeginStore();
  TStoreSatList job(m.link, dir, handler.StoreList());
  job.Start();
  job.WaitFor();

  EXPECT_EQ(CountOf(m.Requests(), 0x06), 4);  // three writes, one of them twice
  EXPECT_EQ(job.WritesSent(), 3);
  EXPECT_EQ(job.ResultFlag(), 1);
  EXPECT_EQ(job.ProgressIndex(), 3);
  const auto stored = sim::DecodeSatellite(*m.meter->Satellite(8));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "W2");
  EXPECT_EQ(stored->transponders.size(), 3u);
  EXPECT_TRUE(m.meter->Satellite(2));
  EXPECT_FALSE(m.meter->Satellite(5));  // not in the list
  EXPECT_TRUE(m.status.Saw("Запись справочника..."));

  handler.OnStoreComplete(job);
  EXPECT_EQ(view.positions, (std::vector<int>{100}));  // 3 of recorded length 4
  EXPECT_EQ(view.storeSuccesses, 1);
  EXPECT_EQ(view.storeFailures, 0);
  EXPECT_TRUE(handler.StoreList().empty());
  EXPECT_EQ(handler.Mode(), SatTransferMode::kIdle);
}

TEST(JobsStoreSatList, AFailedWriteSkipsTheRestAndReportsTheLostLink) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  SatDirectory dir = ThreeSatellites();
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x06"));
  m.meter->ClearRequestLog();
  RecordingView view;
  SatTransferHandler handler(dir, view, &m.link);
  for (int index : {0, 1, 2}) handler.NoteChanged(index);
  handler.BeginStore();
  TStoreSatList job(m.link, dir, handler.StoreList());
  job.Run();
  EXPECT_EQ(CountOf(m.Requests(), 0x06), 2);  // the first write, tried twice; nothing after it
  EXPECT_EQ(job.ResultFlag(), 0);
  EXPECT_EQ(job.ProgressIndex(), kFailedStoreIndex);
  EXPECT_TRUE(m.status.Saw("Ошибка записи справочника!"));
  handler.OnStoreComplete(job);
  EXPECT_TRUE(view.positions.empty());
  EXPECT_EQ(view.storeFailures, 1);
  EXPECT_EQ(view.failCaption, "Ошибка работы с прибором");
  EXPECT_EQ(view.failText, "Связь с прибором прервана!");
  EXPECT_EQ(view.storeSuccesses, 0);

  EXPECT_TRUE(view.refused.empty());

  // A link that cannot be opened is reported the same way.
  TCommVX40 dead;
  dead.SetPortName("/nonexistent/dravion-tty");
  TStoreSatList none(dead, dir, {0});
  none.Run();
  EXPECT_EQ(none.ResultFlag(), 0);
  EXPECT_EQ(none.ProgressIndex(), kFailedStoreIndex);
}

TEST(JobsStoreSatList, ARefusedWriteIsARefusalNotALostLinkAndTheOthersAreWritten) {
  SimMeterLink m;
  ASSERT_TRUE(m.ok);
  SatDirectory dir = ThreeSatellites();
  // The meter takes 150 transponders per satellite: the second satellite holds one more.
  while (dir.TransponderCountOf(1) < 151) dir.AddTransponder(1, TransponderRecord{});
  m.meter->ClearRequestLog();
  RecordingView view;
  SatTransferHandler handler(dir, view, &m.link);
  for (int index : {0, 1, 2}) handler.NoteChanged(index);
  handler.BeginStore();
  TStoreSatList job(m.link, dir, handler.StoreList());
  job.Run();
  EXPECT_EQ(job.Refused(), (std::vector<int>{1}));
  EXPECT_EQ(job.ResultFlag(), 0);  // not every satellite was written
  EXPECT_NE(job.ProgressIndex(), kFailedStoreIndex);
  EXPECT_TRUE(m.meter->Satellite(2));
  EXPECT_FALSE(m.meter->Satellite(5));
  EXPECT_TRUE(m.meter->Satellite(8));
  handler.OnStoreComplete(job);
  EXPECT_EQ(view.refused, (std::vector<int>{1}));
  EXPECT_EQ(view.storeFailures, 0);

  // The same status byte on a delete: refused, not lost.
  m.meter->AddFault(*sim::ParseFaultRule("status=3,cmd=0x09"));
  bool refused = false;
  EXPECT_FALSE(DeleteSatRecord(m.link, 2, &refused));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(m.meter->Satellite(2));
  m.meter->ClearFaults();
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x09"));
  EXPECT_FALSE(DeleteSatRecord(m.link, 2, &refused));
  EXPECT_FALSE(refused);
  m.meter->ClearFaults();
}

}  // namespace
}  // namespace dravion
