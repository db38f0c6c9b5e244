// Line faults on every meter command over the pseudo-terminal: a lost answer, a bad
// check byte, a foreign address, a body cut short and an answer that comes after the
// time-out. Each must end in its error code and the command's failure text, leave the
// caller's records and the meter's other slots as they were, count once per try, and
// leave the link ready for the next command.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "faults_kit.h"
#include "compass/compass_commands.h"
#include "lnb/lnb_commands.h"
#include "measure/meas_commands.h"
#include "satdir/sat_commands.h"
#include "spectrum/spectrum_commands.h"
#include "measure/meas_protocol.h"
#include "satdir/sat_directory.h"
#include "satdir/sat_transfer.h"

namespace dravion {
namespace {

using faultkit::LineFault;
using faultkit::LinkBench;

constexpr int kFaultTimeoutMs = 100;  // ResponseTimeout and the command time-outs under a fault
// A whole wrong frame (bad check byte, wrong address) ends the wait as soon as it is there:
// a long time-out costs nothing and keeps a busy machine from turning it into silence.
constexpr int kWholeFrameFaultTimeoutMs = 1500;

int FaultTimeout(LineFault fault) {
  return fault == LineFault::Corrupt || fault == LineFault::Address ? kWholeFrameFaultTimeoutMs : kFaultTimeoutMs;
}
constexpr int kLateMs = 350;          // beyond both tries of a retried command
constexpr int kGoodTimeoutMs = 2000;

// Which meter store a command writes into (its slot may change even when the answer is
// lost: the meter acted before answering).
enum class Store { None, Sat, Lnb, Meas, Spectrum, Presets };

struct CommandCase {
  const char* name;
  uint8_t command;
  const char* failureText;  // status text after a failed exchange ("" for commands without one)
  int tries;                // requests the meter sees when every try fails
  int silenceCode;
  Store store;
  int slot;
  // Runs the command once with outputs pre-set to marker values; when it fails the
  // outputs must still hold them.
  std::function<bool(TCommVX40&)> run;
};

SatRecord MarkerSat() {
  SatRecord s;
  s.slot = 77;
  s.SetName("keep me");
  s.posDegrees = 42;
  return s;
}

std::vector<TransponderRecord> MarkerTps() {
  TransponderRecord t;
  t.freqMHz = 12345;
  t.symbolRate = 2750;
  return std::vector<TransponderRecord>(3, t);
}

template <typename T, size_t N>
std::array<uint8_t, N> Raw(const T& v) {
  std::array<uint8_t, N> a{};
  v.ToBytes(a.data());
  return a;
}

std::vector<CommandCase> Commands() {
  const char* readDir = "Ошибка чтения справочника!";
  const char* writeDir = "Ошибка записи справочника!";
  std::vector<CommandCase> c;
  c.push_back({"ReadDeviceInfo", 0x99, "Ошибка чтения информации о приборе!", 1, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 const auto before = l.DeviceInfoBytes();
                 const bool ok = l.ReadDeviceInfo();
                 if (!ok) {
                   EXPECT_EQ(l.DeviceInfoBytes(), before);
                 }
                 return ok;
               }});
  c.push_back({"ReadSatRecord", 0x07, readDir, 1, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 SatRecord sat = MarkerSat();
                 auto tps = MarkerTps();
                 const bool ok = ReadSatRecord(l, faultkit::kSatWithManyTps, sat, tps);
                 if (!ok) {
                   EXPECT_EQ(sat, MarkerSat());
                   EXPECT_EQ(tps, MarkerTps());
                 } else {
                   EXPECT_EQ(tps.size(), 150u);
                 }
                 return ok;
               }});
  c.push_back({"WriteSatRecord", 0x06, writeDir, 2, kErrTimeout, Store::Sat, 0, [](TCommVX40& l) {
                 return WriteSatRecord(l, 0, MarkerSat(), MarkerTps());
               }});
  c.push_back({"DeleteSatRecord", 0x09, "Ошибка удаления записи справочника SAT!", 1, kErrTimeout, Store::Sat, 2,
               [](TCommVX40& l) { return DeleteSatRecord(l, 2); }});
  c.push_back({"ReadLnbRecord", 0x04, readDir, 1, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 LnbProfile p = DefaultLnbProfile("marker", 9);
                 const LnbProfile before = p;
                 const bool ok = ReadLnbRecord(l, 1, p);
                 if (!ok) {
                   EXPECT_EQ(p, before);
                 }
                 return ok;
               }});
  c.push_back({"WriteLnbRecord", 0x03, writeDir, 1, kErrTimeout, Store::Lnb, 4, [](TCommVX40& l) {
                 return WriteLnbRecord(l, 4, DefaultLnbProfile("new one"));
               }});
  c.push_back({"DeleteLnbRecord", 0x05, "Ошибка удаления записи справочника LNB!", 1, kErrTimeout, Store::Lnb, 1,
               [](TCommVX40& l) { return DeleteLnbRecord(l, 1); }});
  c.push_back({"SetMeasParams", 0x50, "Ошибка установки параметров измерения!", 2, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 MeasParams p;
                 p.ifMHz = 1420;
                 p.symbolRate = 27500;
                 TMeasStatus st;
                 st.level = -1234;
                 st.state = 0x80;
                 st.s2 = 0x55;
                 const TMeasStatus before = st;
                 const bool ok = SetMeasParams(l, p, st);
                 if (!ok) {
                   EXPECT_EQ(st, before);
                 }
                 return ok;
               }});
  c.push_back({"ReadPresets", 0x60, "Ошибка чтения предустановок прибора!", 1, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 Presets p;
                 p.SetActiveLnb(33);
                 const Presets before = p;
                 const bool ok = ReadPresets(l, p);
                 if (!ok) {
                   EXPECT_EQ(p, before);
                 }
                 return ok;
               }});
  c.push_back({"WritePresets", 0x61, "Ошибка записи предустановок прибора!", 1, kErrTimeout, Store::Presets, -1,
               [](TCommVX40& l) {
                 Presets p;
                 p.SetActiveLnb(2);
                 p.SetLnb1Satellite(3);
                 p.SetLnb2Satellite(4);
                 return WritePresets(l, p);
               }});
  c.push_back({"ReadDecoderParams", 0x62, "Ошибка чтения параметров декодера!", 1, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 MeasParams p;
                 p.ifMHz = 999;
                 p.ifKHz = 7;
                 const MeasParams before = p;
                 const bool ok = ReadDecoderParams(l, p);
                 if (!ok) {
                   EXPECT_EQ(p, before);
                 }
                 return ok;
               }});
  c.push_back({"ReadDirectoryState", 0x63, "Ошибка чтения состояния справочника!", 1, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 DirectoryState s;
                 s.lnbCount = 11;
                 s.satCount = 22;
                 const DirectoryState before = s;
                 const bool ok = ReadDirectoryState(l, s);
                 if (!ok) {
                   EXPECT_EQ(s, before);
                 }
                 else {
                   EXPECT_EQ(s.satCount, 5);
                 }
                 return ok;
               }});
  c.push_back({"ReadMeasRecord", 0x31, readDir, 2, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 bool empty = true;
                 std::array<uint8_t, kMeasRecordLinkSize> bytes;
                 bytes.fill(0xA5);
                 const bool ok = ReadMeasRecord(l, 3, empty, bytes);
                 if (!ok) {
                   EXPECT_TRUE(empty);
                   EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xA5; }));
                 }
                 return ok;
               }});
  c.push_back({"WriteMeasRecord", 0x30, writeDir, 2, kErrTimeout, Store::Meas, 7, [](TCommVX40& l) {
                 std::array<uint8_t, kMeasRecordLinkSize> bytes{};
                 bytes[0] = 'X';
                 return WriteMeasRecord(l, 7, bytes);
               }});
  c.push_back({"DeleteMeasRecord", 0x32, "Ошибка удаления записи справочника измерений!", 2, kErrTimeout, Store::Meas,
               2, [](TCommVX40& l) { return DeleteMeasRecord(l, 2); }});
  c.push_back({"ReadSpectrumHeader", 0x43, readDir, 1, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 SpectrumRecord r;
                 r.slot = 55;
                 r.SetName("marker");
                 const auto before = r.ToBytes();
                 const bool ok = ReadSpectrumHeader(l, 1, r);
                 if (!ok) {
                   EXPECT_EQ(r.ToBytes(), before);
                 }
                 return ok;
               }});
  c.push_back({"ReadSpectrumRecord", 0x42, readDir, 1, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 SpectrumRecord r;
                 r.slot = 55;
                 r.SetName("marker");
                 const auto before = r.ToBytes();
                 std::vector<uint16_t> samples(5, 9);
                 const bool ok = ReadSpectrumRecord(l, faultkit::kSpectrumSlot, r, samples);
                 if (!ok) {
                   EXPECT_EQ(r.ToBytes(), before);
                   EXPECT_EQ(samples, std::vector<uint16_t>(5, 9));
                 } else {
                   EXPECT_EQ(samples.size(), 2400u);
                 }
                 return ok;
               }});
  c.push_back({"DeleteSpectrumRecord", 0x40, "Ошибка удаления записи справочника спектров!", 1, kErrTimeout,
               Store::Spectrum, 1, [](TCommVX40& l) { return DeleteSpectrumRecord(l, 1); }});
  c.push_back({"SetSpectrumMode", 0x45, "Ошибка установки параметров режима измерения спектра!", 1, kErrTimeout,
               Store::None, -1, [](TCommVX40& l) { return SetSpectrumMode(l, {0, 5, 1}); }});
  c.push_back({"ReadSpectrumSweep", 0x44, "", 2, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 std::vector<uint16_t> samples(4, 1);
                 const bool ok = ReadSpectrumSweep(l, 950, 1825, samples);
                 if (!ok) {
                   EXPECT_EQ(samples, std::vector<uint16_t>(4, 1));
                 }
                 else {
                   // 175 points travel as 88 groups: floor(2 * 264 / 3) samples.
                   EXPECT_EQ(samples.size(), 176u);
                 }
                 return ok;
               }});
  c.push_back({"ReadMeasVector", 0x65, "Ошибка чтения вектора измерений!", 2, kErrFormat, Store::None, -1,
               [](TCommVX40& l) {
                 auto block = std::make_unique<TMeasBlock>();
                 block->n = 255;
                 block->status.level = -777;
                 block->quality.mer = 201;
                 block->ident.posLetter = 'Q';
                 for (auto& s : block->samples) s = IqSample{5, -5};
                 const auto quality = Raw<TMeasQuality, 17>(block->quality);
                 const auto ident = Raw<TMeasIdent, 36>(block->ident);
                 const TMeasStatus status = block->status;
                 const bool ok = ReadMeasVector(l, *block);
                 if (!ok) {
                   EXPECT_EQ(block->status, status);
                   EXPECT_EQ((Raw<TMeasQuality, 17>(block->quality)), quality);
                   EXPECT_EQ((Raw<TMeasIdent, 36>(block->ident)), ident);
                   EXPECT_TRUE(std::all_of(block->samples.begin(), block->samples.end(),
                                           [](IqSample s) { return s.i == 5 && s.q == -5; }));
                 }
                 return ok;
               }});
  c.push_back({"ReadChannelTable", 0x68, "", 1, kErrTimeout, Store::None, -1, [](TCommVX40& l) {
                 int status = 99, count = 98;
                 std::vector<ChannelEntry> entries(2);
                 entries[0].SetName("keep");
                 const bool ok = ReadChannelTable(l, 1, status, count, entries);
                 if (!ok) {
                   EXPECT_EQ(status, 99);
                   EXPECT_EQ(count, 98);
                   EXPECT_EQ(entries.size(), 2u);
                   EXPECT_EQ(entries[0].Name(), "keep");
                 }
                 return ok;
               }});
  c.push_back({"CompassRegister", 0x95, "Ошибка работы с компасом/акселерометром!", 1, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 uint8_t value = 0xEE;
                 const bool ok = CompassRegister(l, kCompassOpRead, 3, 0, &value);
                 if (!ok) {
                   EXPECT_EQ(value, 0xEE);
                 }
                 return ok;
               }});
  c.push_back({"ReadCompassVector", 0x95, "Ошибка работы с компасом/акселерометром!", 1, kErrTimeout, Store::None, -1,
               [](TCommVX40& l) {
                 CompassVector v;
                 v.x = 111;
                 v.y = 222;
                 v.z = 333;
                 const CompassVector before = v;
                 const bool ok = ReadCompassVector(l, v);
                 if (!ok) {
                   EXPECT_EQ(v, before);
                 }
                 return ok;
               }});
  return c;
}

// The snapshot with the command's own target left out.
faultkit::MeterSnapshot OthersOf(faultkit::MeterSnapshot s, Store store, int slot) {
  auto blank = [&](std::vector<std::optional<Bytes>>& v) {
    if (slot >= 0 && slot < static_cast<int>(v.size())) v[static_cast<size_t>(slot)] = Bytes{0xDE, 0xAD};
  };
  switch (store) {
    case Store::Sat: blank(s.sats); break;
    case Store::Lnb: blank(s.lnbs); break;
    case Store::Meas: blank(s.meas); break;
    case Store::Spectrum: blank(s.spectra); break;
    case Store::Presets: s.presets.fill(0); break;
    case Store::None: break;
  }
  return s;
}

const LineFault kFaults[] = {LineFault::Drop, LineFault::Corrupt, LineFault::Address, LineFault::Truncate,
                             LineFault::Late};

using FaultParam = std::tuple<size_t, LineFault>;

class LinkFaults : public ::testing::TestWithParam<FaultParam> {};

TEST_P(LinkFaults, FailsWithItsCodeAndKeepsTheLinkAndTheData) {
  const auto commands = Commands();
  const CommandCase& cmd = commands[std::get<0>(GetParam())];
  const LineFault fault = std::get<1>(GetParam());

  LinkBench bench(kVariantVX40);
  ASSERT_TRUE(bench.ok);
  TCommVX40& link = bench.link;
  sim::SimMeter& meter = *bench.meter;

  const faultkit::MeterSnapshot before = faultkit::TakeSnapshot(meter);
  const auto countersBefore = link.ErrorCounters();
  meter.AddFault(*sim::ParseFaultRule(faultkit::FaultRuleText(fault, cmd.command, cmd.tries, kLateMs)));
  faultkit::SetLinkTimeouts(link, FaultTimeout(fault), 20);

  EXPECT_FALSE(cmd.run(link));
  const int code = faultkit::ExpectedCode(fault, cmd.silenceCode);
  EXPECT_EQ(link.ErrorMask(), code);
  EXPECT_EQ(bench.status.Last(), cmd.failureText);
  EXPECT_FALSE(link.ExchangeBusy());
  EXPECT_FALSE(link.LinkIsOpen());
  // One receive attempt per request: a silent line is waited on for ResponseTimeout once,
  // not a second time because the read gave up a fraction of a millisecond early.
  EXPECT_EQ(link.PendingCount(), 0);
  // Every try is counted under each bit of its code.
  const auto counters = link.ErrorCounters();
  for (int bit : {2, 4, 8, 16}) {
    const int delta = counters[static_cast<size_t>(bit)] - countersBefore[static_cast<size_t>(bit)];
    EXPECT_EQ(delta, (code & bit) ? cmd.tries : 0) << "counter " << bit;
  }

  // A late answer, or the rest of a long frame refused at its header, may still be on its
  // way; wait for the line to fall quiet before going on.
  ASSERT_TRUE(faultkit::DrainLine(*bench.server, cmd.command));
  EXPECT_EQ(meter.RequestCount(cmd.command), cmd.tries);
  EXPECT_EQ(OthersOf(faultkit::TakeSnapshot(meter), cmd.store, cmd.slot),
            OthersOf(before, cmd.store, cmd.slot));

  // The link is usable at once: the same command and another one succeed.
  meter.ClearFaults();
  faultkit::SetLinkTimeouts(link, kGoodTimeoutMs, 500);
  EXPECT_TRUE(cmd.run(link));
  EXPECT_EQ(link.ErrorMask(), 0);
  EXPECT_EQ(bench.status.Last(), "");
  if (cmd.command != 0x99) {
    EXPECT_TRUE(link.ReadDeviceInfo());
    EXPECT_EQ(link.DeviceInfoBytes(), meter.DeviceInfo());
  }
}

std::string CaseName(const ::testing::TestParamInfo<FaultParam>& info) {
  return std::string(Commands()[std::get<0>(info.param)].name) + "_" + faultkit::FaultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, LinkFaults,
                         ::testing::Combine(::testing::Range<size_t>(0, Commands().size()),
                                            ::testing::ValuesIn(kFaults)),
                         CaseName);

// A directory read that fails part-way keeps the records it read before the failure, and
// the next read picks up the whole directory.
TEST(LinkFaultsInMemory, MeasurementDirectoryKeepsWhatItReadBeforeAFault) {
  for (LineFault fault : kFaults) {
    SCOPED_TRACE(faultkit::FaultName(fault));
    LinkBench bench(kVariantVX40);
    ASSERT_TRUE(bench.ok);
    faultkit::SetLinkTimeouts(bench.link, FaultTimeout(fault), 20);
    LinkMeasDirectory dir(bench.link);
    MeasProtocol protocol;
    protocol.meter = &dir;
    // Frame 1 reads the directory state, 2 and 3 slots 0 and 1; both tries of slot 2 fail.
    bench.meter->ClearRequestLog();
    for (int frame : {4, 5}) {
      auto rule = *sim::ParseFaultRule(faultkit::FaultRuleText(fault, 0x31, 1, kLateMs));
      rule.frame = frame;
      bench.meter->AddFault(rule);
    }
    EXPECT_FALSE(protocol.LoadFromMeter());
    EXPECT_FALSE(protocol.synced);
    ASSERT_EQ(protocol.records.size(), 2u);
    for (int slot = 0; slot < 2; ++slot) {
      const TMeasRecord& r = protocol.records[static_cast<size_t>(slot)];
      EXPECT_EQ(r.slot, slot);
      const auto bytes = r.LinkBytes();
      EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), *bench.meter->MeasRecord(slot));
    }
    ASSERT_TRUE(faultkit::DrainLine(*bench.server, 0x31));
    bench.meter->ClearFaults();
    faultkit::SetLinkTimeouts(bench.link, kGoodTimeoutMs, 500);
    EXPECT_TRUE(protocol.LoadFromMeter());
    EXPECT_EQ(protocol.records.size(), 5u);
  }
}

// The satellite directory read job under a fault part-way: it stops at the failed slot,
// reports the read as failed, keeps the satellites it read before, and leaves the link
// ready for the next read, which brings the whole directory.
TEST(LinkFaultsInMemory, SatelliteDirectoryReadStopsAtAFaultAndKeepsEarlierSatellites) {
  for (LineFault fault : kFaults) {
    SCOPED_TRACE(faultkit::FaultName(fault));
    LinkBench bench(kVariantVX40);
    ASSERT_TRUE(bench.ok);
    TCommVX40& link = bench.link;
    faultkit::SetLinkTimeouts(link, FaultTimeout(fault), 20);
    bench.meter->ClearRequestLog();
    // Frame 1 reads the directory state, frames 2 to 4 slots 0 to 2; slot 3 fails.
    auto rule = *sim::ParseFaultRule(faultkit::FaultRuleText(fault, 0x07, 1, kLateMs));
    rule.frame = 5;
    bench.meter->AddFault(rule);

    DirectDispatcher direct;
    std::vector<int> counts;
    {
      TReadSatList job(link, direct, [&](TReadSatList& j) { counts.push_back(j.SatCount()); });
      job.Start();
      job.WaitFor();
      EXPECT_TRUE(job.Failed());
      EXPECT_EQ(job.SlotsRead(), 4);
      EXPECT_EQ(link.ErrorMask(), faultkit::ExpectedCode(fault, kErrTimeout));
      const SatDirectory& dir = job.Directory();
      ASSERT_EQ(dir.SatCount(), 3);
      for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(dir.Sat(slot).Name(), "Sat " + std::to_string(slot));
        EXPECT_EQ(dir.TransponderCountOf(slot), slot == faultkit::kSatWithManyTps ? 150 : 2 + slot);
      }
    }
    // One call per satellite read, then the failed end.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, kFailedSatCount}));
    EXPECT_FALSE(link.LinkIsOpen());
    EXPECT_TRUE(link.OperationIdle());
    ASSERT_TRUE(faultkit::DrainLine(*bench.server, 0x07));

    faultkit::SetLinkTimeouts(link, kGoodTimeoutMs, 500);
    TReadSatList again(link, direct, [](TReadSatList&) {});
    again.Start();
    again.WaitFor();
    EXPECT_FALSE(again.Failed());
    EXPECT_EQ(again.SatCount(), 5);
    EXPECT_EQ(again.TransponderCount(), 2 + 150 + 4 + 5 + 6);
  }
}

// The answer to a request the link gave up on comes in while it waits for the next one's
// (no drain in between): it must not be taken for that answer. ReadPresets takes any
// length, so a late device-information answer used to pass for presets; the others would
// have failed or decoded the wrong record.
TEST(LinkFaultsInMemory, LateAnswerDuringTheNextExchangeIsNotItsAnswer) {
  struct Case {
    const char* what;
    uint8_t late;  // the command whose answer comes late
    std::function<bool(TCommVX40&)> first;
    // The next command; checks its outcome against the meter.
    std::function<void(TCommVX40&, sim::SimMeter&)> next;
  };
  auto readInfo = [](TCommVX40& l) { return l.ReadDeviceInfo(); };
  auto readPresets = [](TCommVX40& l) {
    Presets p;
    return ReadPresets(l, p);
  };
  auto presetsMatch = [](TCommVX40& l, sim::SimMeter& m) {
    Presets p;
    ASSERT_TRUE(ReadPresets(l, p));
    const auto held = m.Presets();
    EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), held.begin()));
    EXPECT_EQ(p.ActiveLnb(), 0);
    EXPECT_EQ(p.Lnb1Satellite(), faultkit::kSatWithManyTps);
  };
  const std::vector<Case> cases = {
      {"device information late, then presets", 0x99, readInfo, presetsMatch},
      {"presets late, then the directory state", 0x60, readPresets,
       [](TCommVX40& l, sim::SimMeter&) {
         DirectoryState s;
         ASSERT_TRUE(ReadDirectoryState(l, s));
         EXPECT_EQ(s.satCount, 5);
         EXPECT_EQ(s.lnbCount, 3);
       }},
      {"a long satellite record late, then device information", 0x07,
       [](TCommVX40& l) {
         SatRecord sat;
         std::vector<TransponderRecord> tps;
         return ReadSatRecord(l, faultkit::kSatWithManyTps, sat, tps);
       },
       [](TCommVX40& l, sim::SimMeter& m) {
         ASSERT_TRUE(l.ReadDeviceInfo());
         EXPECT_EQ(l.DeviceInfoBytes(), m.DeviceInfo());
       }},
  };
  for (const int variant : {kVariantVX40, kVariantVX30}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", variant " + std::to_string(variant));
      LinkBench bench(variant);
      ASSERT_TRUE(bench.ok);
      TCommVX40& link = bench.link;
      bench.meter->AddFault(*sim::ParseFaultRule(faultkit::FaultRuleText(LineFault::Late, c.late, 1, kLateMs)));
      faultkit::SetLinkTimeouts(link, kFaultTimeoutMs, 20);
      EXPECT_FALSE(c.first(link));
      EXPECT_EQ(link.ErrorMask(), kErrTimeout);
      // At once, while the late answer is still to come: it arrives during this wait.
      faultkit::SetLinkTimeouts(link, kGoodTimeoutMs, 500);
      const int staleBefore = link.StaleAnswers();
      c.next(link, *bench.meter);
      EXPECT_EQ(link.ErrorMask(), 0);
      EXPECT_EQ(link.StaleAnswers() - staleBefore, 1);
      EXPECT_EQ(bench.meter->RequestLog().size(), 2u);
      ASSERT_TRUE(faultkit::DrainLine(*bench.server, c.late));
    }
  }
}

}  // namespace
}  // namespace dravion
