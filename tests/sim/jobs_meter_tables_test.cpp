// The LNB dictionary and the spectra table against the simulated meter: what their reads
// send and keep, the presets and the active profile, writing, deleting and activating,
// stop requests and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "jobs_test_util.h"
#include "lnb/lnb_meter.h"
#include "satdir/meter_batch.h"
#include "sim/sim_records.h"
#include "spectrum/spectra_table.h"

namespace dravion {
namespace {

using jobs_test::SimMeterLink;

// Counts how often one command byte occurs in a request log, ignoring order.
int CountOf(const std::vector<uint8_t>& log, uint8_t command) {
  return static_cast<int>(std::count(log.begin(), log.end(), command));
}

// A profile with only its first converter set, from the low and high frequencies in MHz; its other
// three fields are 1.
sim::SimLnb Lnb(const std::string& name, int low, int high) {
  sim::SimLnb p;
  p.name = name;
  p.conv[0] = sim::SimConverter{low, high, 1, 1, 1};
  return p;
}

class JobsLnb : public ::testing::Test {
 protected:
  // Profiles sit in slots 1 and 3, the presets name slot 3 as active, and the request log is
  // cleared so each test counts only its own requests.
  void SetUp() override {
    ASSERT_TRUE(m.ok);
    m.meter->SetLnbProfile(1, sim::EncodeLnbProfile(Lnb("Universal", 9750, 10600)));
    m.meter->SetLnbProfile(3, sim::EncodeLnbProfile(Lnb("C-band", 5150, 5150)));
    m.meter->SetPresets(3, 0, 0);
    m.meter->ClearRequestLog();
  }
  SimMeterLink m;
};

TEST_F(JobsLnb, ReadsProfilesPresetsAndTheActiveProfile) {
  LnbMeterDictionary dict(m.link);
  std::vector<int> slots, states;
  MeterReadHooks hooks;
  hooks.onSlot = [&](int slot) { slots.push_back(slot); };
  hooks.deviceStatus = [&](int s) { states.push_back(s); };
  ASSERT_TRUE(dict.ReadMeterDictionary(hooks));
  EXPECT_TRUE(dict.Connected());
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3}));  // stops once both were found
  EXPECT_EQ(states, (std::vector<int>{3, 5}));
  const std::vector<uint8_t> log = m.Requests();
  EXPECT_EQ(CountOf(log, 0x04), 4);
  ASSERT_GE(log.size(), 6u);
  // The read's last six requests must be exactly one 0x63, four 0x04 for slots 0 to 3, and one
  // 0x60.
  EXPECT_EQ(std::vector<uint8_t>(log.end() - 6, log.end()), (std::vector<uint8_t>{0x63, 0x04, 0x04, 0x04, 0x04, 0x60}));
  ASSERT_EQ(dict.Table().RowCount(), 2);
  EXPECT_EQ(dict.Table().Row(0).slot, 1u);
  EXPECT_EQ(dict.Table().Row(0).Name(), "Universal");
  EXPECT_EQ(dict.Table().Row(1).converters[0].lowerMHz, 5150);
  EXPECT_EQ(dict.PresetsBuffer().ActiveLnb(), 3);
  // Active LNB 3 is a meter slot; its table row is 1 because slot 1 takes row 0.
  EXPECT_EQ(dict.ActiveRow(), 1);
  ASSERT_TRUE(dict.ActiveProfile());
  EXPECT_EQ(dict.ActiveProfile()->Name(), "C-band");
  // Slot 3 shows as page 4: the hint counts from one.
  EXPECT_EQ(SlotPageHint(3), "Страница №4");
}

TEST_F(JobsLnb, WritesDeletesAndActivatesMeterProfiles) {
  LnbMeterDictionary dict(m.link);
  // Not connected yet: an edit is not written.
  EXPECT_EQ(dict.WriteMeterProfile(0), LnbWriteResult::kSkipped);
  ASSERT_TRUE(dict.ReadMeterDictionary());

  // After the read, row 0 is slot 1, so this edit lands in the meter's slot 1 record.
  dict.Table().Row(0).SetName("Edited");
  EXPECT_EQ(dict.WriteMeterProfile(0), LnbWriteResult::kWritten);
  EXPECT_EQ(sim::DecodeLnbProfile(m.meter->LnbProfileRecord(1)->data()).name, "Edited");

  ASSERT_TRUE(dict.MakeActive(0));
  // Making row 0 active writes its slot, 1, into the first preset.
  EXPECT_EQ(m.meter->Presets()[0], 1);
  EXPECT_EQ(dict.ActiveRow(), 0);
  EXPECT_EQ(dict.ActiveProfile()->Name(), "Edited");

  // A local profile in the table is never written.
  const int local = dict.Table().CopyFrom({DefaultLnbProfile("x")}).at(0);
  dict.Table().Row(local).slot = kLocalLnbSlot;
  EXPECT_EQ(dict.WriteMeterProfile(local), LnbWriteResult::kSkipped);
  dict.Table().DeleteRows({local});

  // Deleting row 0 removes slot 1 from the meter; since that was the active profile, ActiveProfile
  // is now empty.
  EXPECT_EQ(dict.DeleteMeterRows({0}), 0);
  EXPECT_FALSE(m.meter->LnbProfileRecord(1));
  EXPECT_EQ(dict.Table().RowCount(), 1);
  EXPECT_FALSE(dict.ActiveProfile());

  // A write that fails ends the connection; a refused delete keeps the row.
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x03"));
  // The dropped write reply fails the write and ends the connection, so the dictionary is read
  // again before the refused delete below.
  EXPECT_EQ(dict.WriteMeterProfile(0), LnbWriteResult::kFailed);
  EXPECT_FALSE(dict.Connected());
  m.meter->ClearFaults();
  ASSERT_TRUE(dict.ReadMeterDictionary());
  m.meter->AddFault(*sim::ParseFaultRule("status=1,cmd=0x05"));
  // A delete refused with status 1 keeps the slot 3 row and its record, and ends the connection as
  // well.
  dict.DeleteMeterRows({0});
  EXPECT_EQ(dict.Table().RowCount(), 1);
  EXPECT_TRUE(m.meter->LnbProfileRecord(3));
  EXPECT_FALSE(dict.Connected());
}

TEST_F(JobsLnb, AMeterThatDoesNotAnswerIsNotConnected) {
  LnbMeterDictionary dict(m.link);
  // Only the first 0x04 reply is dropped, yet the read fails, sends no 0x60 and leaves the table
  // empty; the last status reported is 4.
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x04,count=1"));
  std::vector<int> states;
  MeterReadHooks hooks;
  hooks.deviceStatus = [&](int s) { states.push_back(s); };
  EXPECT_FALSE(dict.ReadMeterDictionary(hooks));
  EXPECT_FALSE(dict.Connected());
  EXPECT_EQ(dict.Table().RowCount(), 0);
  EXPECT_EQ(CountOf(m.Requests(), 0x60), 0);
  EXPECT_EQ(states.back(), 4);
}

// Header for a 200 MHz span with the given centre, LO and flags; every spectrum made here shares
// one timestamp.
sim::SimSpectrumHeader Header(const std::string& name, int centre, int lo, int flags) {
  sim::SimSpectrumHeader h;
  h.name = name;
  h.spanMHz = 200;
  h.centreMHz = centre;
  h.loMHz = lo;
  h.flags = flags;
  h.timeWord = (14 << 11) | (30 << 5) | 9;  // day 14, 09:30
  h.dateWord = (9 << 4) | 6;                // June of year field 9
  return h;
}

class JobsSpectra : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m.ok);
    samples.resize(101);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(300 + 7 * i);
    // Spectra are stored only in slots 0, 5 and 40, so the read walks past empty slots before it
    // finds the third.
    m.meter->SetSpectrum(0, sim::EncodeSpectrum(Header("first", 1200, 0, 0), samples));
    m.meter->SetSpectrum(5, sim::EncodeSpectrum(Header("second", 1100, 10600, 1 | (2 << 2)), samples));
    m.meter->SetSpectrum(40, sim::EncodeSpectrum(Header("third", 1000, 5150, 3 | (3 << 2)), samples));
    m.meter->ClearRequestLog();
  }
  SimMeterLink m;
  std::vector<uint16_t> samples;
};

TEST_F(JobsSpectra, ReadsHeadersUntilTheAnnouncedCountAndShowsTheirRows) {
  SpectraTable table(m.link);
  int lastSlot = -1;
  MeterReadHooks hooks;
  hooks.onSlot = [&](int slot) { lastSlot = slot; };
  ASSERT_TRUE(table.ReadTable(hooks));
  EXPECT_EQ(lastSlot, 40);
  // Header requests for slots 0 through 40, 41 in all: the read stops at slot 40 once the third
  // record, the announced count, is in.
  EXPECT_EQ(CountOf(m.Requests(), 0x43), 41);
  ASSERT_EQ(table.Count(), 3);
  EXPECT_EQ(table.Records()[1].slot, 5u);
  const auto row = SpectraRowTexts(table.Records()[1]);
  EXPECT_EQ(row[kSpectraColNumber], "6");
  EXPECT_EQ(row[kSpectraColName], "second");
  // The frequency joins centre and LO: 1100 + 10600 gives 11700 here, 5150 - 1000 gives 4150 for
  // the third, and with LO 0 the centre 1200 stands alone.
  EXPECT_EQ(row[kSpectraColFrequency], "11700");
  EXPECT_EQ(row[kSpectraColPolarisation], "Гориз");
  EXPECT_EQ(row[kSpectraColAttenuator], "20");
  // Day 14 and 09:30 come from the time word; month 6 and year field 9 come from the date word and
  // show as 2009.
  EXPECT_EQ(row[kSpectraColDateTime], "14-06-2009/09:30");
  const auto third = SpectraRowTexts(table.Records()[2]);
  EXPECT_EQ(third[kSpectraColFrequency], "4150");
  EXPECT_EQ(third[kSpectraColPolarisation], "Пр.вр.");
  EXPECT_EQ(third[kSpectraColAttenuator], "40");
  EXPECT_EQ(SpectraRowTexts(table.Records()[0])[kSpectraColFrequency], "1200");

  SpectrumRecord record;
  std::vector<uint16_t> values;
  ASSERT_TRUE(table.ReadStoredSpectrum(2, record, values));
  EXPECT_EQ(record.Name(), "third");
  // All 101 stored samples come back unchanged.
  EXPECT_EQ(values, samples);

  // Deleting the last row selects the new last row; the meter forgets the spectrum.
  EXPECT_EQ(table.DeleteRow(2), 1);
  EXPECT_FALSE(m.meter->Spectrum(40));
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.DeleteRow(0), 0);
  EXPECT_EQ(table.Records()[0].Name(), "second");
  // A refused deletion changes nothing.
  m.meter->AddFault(*sim::ParseFaultRule("status=1,cmd=0x40"));
  // A refused deletion returns -2 and keeps the row.
  EXPECT_EQ(table.DeleteRow(0), -2);
  EXPECT_EQ(table.Count(), 1);
  EXPECT_FALSE(table.ReadStoredSpectrum(5, record, values));  // no such row
}

TEST_F(JobsSpectra, StopFailureAndAnEmptyMeter) {
  SpectraTable table(m.link);
  MeterReadHooks stop;
  int polls = 0;
  // The stop hook answers true from its seventh call; by then six header requests went out and the
  // records at slots 0 and 5 were kept, but the read reports failure.
  stop.stopRequested = [&] { return ++polls > 6; };
  EXPECT_FALSE(table.ReadTable(stop));
  EXPECT_EQ(table.Count(), 2);  // slots 0 and 5 were read before the stop
  EXPECT_EQ(CountOf(m.Requests(), 0x43), 6);
  EXPECT_FALSE(table.ReadOk());

  m.meter->ClearRequestLog();
  // Dropping one header reply ends the read as a failure with one record kept; the fault is
  // cleared so it does not touch later reads.
  m.meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x43,frame=3"));
  EXPECT_FALSE(table.ReadTable());
  EXPECT_EQ(table.Count(), 1);
  m.meter->ClearFaults();

  SimMeterLink empty;
  ASSERT_TRUE(empty.ok);
  SpectraTable none(empty.link);
  EXPECT_TRUE(none.ReadTable());
  EXPECT_EQ(none.Count(), 0);
  // With no spectra on the meter the batch sends only its opening request.
  EXPECT_EQ(empty.Requests(), (std::vector<uint8_t>{0x63}));

  TCommVX40 dead;
  // A port that cannot be opened makes the read fail with no meter behind it.
  dead.SetPortName("/nonexistent/dravion-tty");
  SpectraTable unreachable(dead);
  EXPECT_FALSE(unreachable.ReadTable());
}

// Every batch holds LinkLock from its opening to its closing: another thread's command
// waits until the whole table is read, and a non-blocking try is refused meanwhile.
TEST_F(JobsSpectra, TheBatchHoldsTheLinkForItsWholeRun) {
  SpectraTable table(m.link);
  LinkTry tried = LinkTry::kDone;
  MeterReadHooks hooks;
  // At slot 1, inside the batch, another thread tries the link without blocking and must be told
  // it is busy; join makes the result ready before the read goes on.
  hooks.onSlot = [&](int slot) {
    if (slot != 1) return;
    std::thread other([&] { tried = TryLinkOperation(m.link, [] { return true; }); });
    other.join();
  };
  ASSERT_TRUE(table.ReadTable(hooks));
  EXPECT_EQ(tried, LinkTry::kBusy);
  // Once the batch has ended, the same try gets the link.
  std::thread after([&] { tried = TryLinkOperation(m.link, [] { return true; }); });
  after.join();
  EXPECT_EQ(tried, LinkTry::kDone);
}

}  // namespace
}  // namespace dravion
