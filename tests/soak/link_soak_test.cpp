// Ten thousand mixed meter exchanges over the pseudo-terminal with one in twenty hit by
// a random line fault (drawn from a fixed seed). Every clean exchange must succeed with
// the meter's data; every faulty one must either fail with its code family and the
// command's failure text or, for a retried command, succeed on its second try; and the
// link must carry on after each.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "compass/compass_commands.h"
#include "lnb/lnb_commands.h"
#include "measure/meas_commands.h"
#include "satdir/sat_commands.h"
#include "spectrum/spectrum_commands.h"
#include "sim/faults_kit.h"

namespace dravion {
namespace {

using faultkit::LineFault;

// About 500 exchanges are expected to be faulty, and the test demands more than half that number.
constexpr int kExchanges = 10000;
constexpr double kFaultShare = 0.05;
// The margins of the fault tests: a loaded machine must not turn a fault into another one.
constexpr int kFaultTimeoutMs = 100;  // ResponseTimeout and the command time-outs under a fault
// A whole wrong frame (bad check byte, wrong address) ends the wait as soon as it is there:
// a long time-out costs nothing and keeps a busy machine from turning it into silence.
constexpr int kWholeFrameFaultTimeoutMs = 1500;
constexpr int kLateMs = 350;  // beyond the second try as well

// Corrupt and Address faults deliver a whole wrong frame and get the long time-out. Every other
// fault gets 100 ms.
int FaultTimeout(LineFault fault) {
  return fault == LineFault::Corrupt || fault == LineFault::Address ? kWholeFrameFaultTimeoutMs : kFaultTimeoutMs;
}
constexpr int kGoodTimeoutMs = 1000;

// `command` is the request byte that the fault rule targets. `retried` marks commands the link
// tries a second time after a failed try. `silenceCode` is handed to CodeInFamily together with
// the fault. `failureText` is the last status text expected after a failure, and an empty one
// expects an empty text.
struct Op {
  const char* name;
  uint8_t command;
  bool retried;
  int silenceCode;
  const char* failureText;
  // Runs the exchange; on success checks what came back against the meter.
  std::function<bool(TCommVX40&, sim::SimMeter&, std::mt19937&, bool& dataOk)> run;
};

// Each exchange sets dataOk when the call failed, since there is nothing to compare, or when its
// result matches the simulated meter. ReadMeasVector and CompassRegister compare nothing.
std::vector<Op> Ops() {
  const char* readDir = "Ошибка чтения справочника!";
  std::vector<Op> ops;
  ops.push_back({"ReadDeviceInfo", 0x99, false, kErrTimeout, "Ошибка чтения информации о приборе!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937&, bool& dataOk) {
                   const bool ok = l.ReadDeviceInfo();
                   dataOk = !ok || l.DeviceInfoBytes() == m.DeviceInfo();
                   return ok;
                 }});
  ops.push_back({"ReadSatRecord", 0x07, false, kErrTimeout, readDir,
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   // Reads slots 0 to 4 and dereferences the stored satellite, so these slots must
                   // be filled in the simulated meter.
                   const int slot = static_cast<int>(rng() % 5);
                   SatRecord sat;
                   std::vector<TransponderRecord> tps;
                   const bool ok = ReadSatRecord(l, slot, sat, tps);
                   const auto stored = sim::DecodeSatellite(*m.Satellite(slot));
                   dataOk = !ok || (stored && sat.Name() == stored->name && tps.size() == stored->transponders.size());
                   return ok;
                 }});
  ops.push_back({"WriteSatRecord", 0x06, true, kErrTimeout, "Ошибка записи справочника!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   // Writes go to slots 10 to 14, with 0 to 19 transponders each. The check then
                   // reads the stored record back through DecodeSatellite.
                   const int slot = 10 + static_cast<int>(rng() % 5);
                   SatRecord sat;
                   sat.SetName("W" + std::to_string(rng() % 1000));
                   std::vector<TransponderRecord> tps(rng() % 20);
                   for (size_t i = 0; i < tps.size(); ++i) tps[i].freqMHz = static_cast<uint16_t>(10700 + i);
                   const bool ok = WriteSatRecord(l, slot, sat, tps);
                   const auto stored = m.Satellite(slot);
                   const auto decoded = stored ? sim::DecodeSatellite(*stored) : std::nullopt;
                   dataOk = !ok || (decoded && decoded->name == sat.Name() && decoded->transponders.size() == tps.size());
                   return ok;
                 }});
  ops.push_back({"ReadLnbRecord", 0x04, false, kErrTimeout, readDir,
                 [](TCommVX40& l, sim::SimMeter&, std::mt19937& rng, bool& dataOk) {
                   const int slot = static_cast<int>(rng() % 3);
                   LnbProfile p;
                   const bool ok = ReadLnbRecord(l, slot, p);
                   // Slots 0 to 2 are expected to carry the names "LNB 0" to "LNB 2".
                   dataOk = !ok || (p.slot == static_cast<uint32_t>(slot) && p.Name() == "LNB " + std::to_string(slot));
                   return ok;
                 }});
  ops.push_back({"ReadPresets", 0x60, false, kErrTimeout, "Ошибка чтения предустановок прибора!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937&, bool& dataOk) {
                   Presets p;
                   const bool ok = ReadPresets(l, p);
                   const auto stored = m.Presets();
                   // Only the first p.bytes.size() stored bytes are compared.
                   dataOk = !ok || std::equal(p.bytes.begin(), p.bytes.end(), stored.begin());
                   return ok;
                 }});
  ops.push_back({"WritePresets", 0x61, false, kErrTimeout, "Ошибка записи предустановок прибора!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   Presets p;
                   p.SetActiveLnb(static_cast<int>(rng() % 3));
                   p.SetLnb1Satellite(static_cast<int>(rng() % 5));
                   p.SetLnb2Satellite(static_cast<int>(rng() % 5));
                   const bool ok = WritePresets(l, p);
                   const auto stored = m.Presets();
                   // Only bytes 0, 1 and 3 are compared.
                   dataOk = !ok || (stored[0] == p.bytes[0] && stored[1] == p.bytes[1] && stored[3] == p.bytes[3]);
                   return ok;
                 }});
  ops.push_back({"SetMeasParams", 0x50, true, kErrTimeout, "Ошибка установки параметров измерения!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   MeasParams p;
                   // The IF lies between 950 and 2149 MHz.
                   p.ifMHz = static_cast<uint16_t>(950 + rng() % 1200);
                   p.symbolRate = 27500;
                   TMeasStatus st;
                   const bool ok = SetMeasParams(l, p, st);
                   dataOk = !ok || m.DecoderParams() == p.ToBytes();
                   return ok;
                 }});
  ops.push_back({"ReadDecoderParams", 0x62, false, kErrTimeout, "Ошибка чтения параметров декодера!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937&, bool& dataOk) {
                   MeasParams p;
                   const bool ok = ReadDecoderParams(l, p);
                   dataOk = !ok || m.DecoderParams() == p.ToBytes();
                   return ok;
                 }});
  ops.push_back({"ReadDirectoryState", 0x63, false, kErrTimeout, "Ошибка чтения состояния справочника!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937&, bool& dataOk) {
                   DirectoryState s;
                   const bool ok = ReadDirectoryState(l, s);
                   int sats = 0;
                   for (int i = 0; i < sim::kSatSlots; ++i) sats += m.Satellite(i) ? 1 : 0;
                   // The satellite count follows the filled slots, which grow as WriteSatRecord
                   // fills slots 10 to 14 during the run.
                   dataOk = !ok || (s.satCount == sats && s.measCount == 5 && s.lnbCount == 3);
                   return ok;
                 }});
  ops.push_back({"ReadMeasRecord", 0x31, true, kErrTimeout, readDir,
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   const int slot = static_cast<int>(rng() % 6);
                   bool empty = false;
                   std::array<uint8_t, kMeasRecordLinkSize> bytes{};
                   const bool ok = ReadMeasRecord(l, slot, empty, bytes);
                   const auto stored = m.MeasRecord(slot);
                   // An empty meter slot must come back flagged empty, and a filled one must match
                   // byte for byte. Slots 0 to 5 are drawn.
                   dataOk = !ok || (stored ? !empty && Bytes(bytes.begin(), bytes.end()) == *stored : empty);
                   return ok;
                 }});
  ops.push_back({"ReadSpectrumHeader", 0x43, false, kErrTimeout, readDir,
                 [](TCommVX40& l, sim::SimMeter&, std::mt19937& rng, bool& dataOk) {
                   const int slot = static_cast<int>(rng() % 2);
                   SpectrumRecord r;
                   const bool ok = ReadSpectrumHeader(l, slot, r);
                   dataOk = !ok || (r.slot == static_cast<uint32_t>(slot) && r.Name() == "Spectrum " + std::to_string(slot));
                   return ok;
                 }});
  ops.push_back({"SetSpectrumMode", 0x45, false, kErrTimeout, "Ошибка установки параметров режима измерения спектра!",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   // Its third byte, 1 or 2, picks the sweep step used by ReadSpectrumSweep.
                   const std::array<uint8_t, 3> mode{0, 5, static_cast<uint8_t>(1 + rng() % 2)};
                   const bool ok = SetSpectrumMode(l, mode);
                   dataOk = !ok || m.SpectrumMode() == mode;
                   return ok;
                 }});
  ops.push_back({"ReadSpectrumSweep", 0x44, true, kErrTimeout, "",
                 [](TCommVX40& l, sim::SimMeter& m, std::mt19937& rng, bool& dataOk) {
                   // 10 to 175 points over 950 MHz plus step × points. Eleven points are expected
                   // back as 12 samples.
                   const int points = 10 + static_cast<int>(rng() % 166);
                   const int step = m.SpectrumMode()[2] == 1 ? 5 : 10;
                   std::vector<uint16_t> samples;
                   const bool ok = ReadSpectrumSweep(l, 950, 950 + step * points, samples);
                   // An odd count comes back padded to whole groups of two.
                   dataOk = !ok || samples.size() == static_cast<size_t>((points + 1) / 2 * 2);
                   return ok;
                 }});
  ops.push_back({"ReadMeasVector", 0x65, true, kErrFormat, "Ошибка чтения вектора измерений!",
                 [](TCommVX40& l, sim::SimMeter&, std::mt19937&, bool& dataOk) {
                   TMeasStatus st;
                   TMeasQuality q;
                   TMeasIdent id;
                   std::vector<IqSample> samples(64);
                   const bool ok = ReadMeasVector(l, 2, 64, st, q, id, samples.data(), samples.size());
                   dataOk = true;
                   return ok;
                 }});
  ops.push_back({"CompassRegister", 0x95, false, kErrTimeout, "Ошибка работы с компасом/акселерометром!",
                 [](TCommVX40& l, sim::SimMeter&, std::mt19937& rng, bool& dataOk) {
                   uint8_t value = 0;
                   // Reads one of registers 3 to 8.
                   const bool ok = CompassRegister(l, kCompassOpRead, static_cast<uint8_t>(3 + rng() % 6), 0, &value);
                   dataOk = true;
                   return ok;
                 }});
  return ops;
}

TEST(LinkSoak, TenThousandExchangesWithRandomFaults) {
  faultkit::LinkBench bench(kVariantVX30);
  ASSERT_TRUE(bench.ok);
  TCommVX40& link = bench.link;
  sim::SimMeter& meter = *bench.meter;
  const std::vector<Op> ops = Ops();
  const LineFault faults[] = {LineFault::Drop,     LineFault::Corrupt, LineFault::Address,
                              LineFault::Truncate, LineFault::Late,    LineFault::Garbage};
  // A fixed seed makes the run repeatable: the same ops, faults and random data come out in the
  // same order every time.
  std::mt19937 rng(20240613);
  std::uniform_real_distribution<double> share(0.0, 1.0);

  int faulty = 0, failedClean = 0, recovered = 0, problems = 0;
  // Every problem is counted, but only the first 20 are reported, so one fault repeated thousands
  // of times does not flood the log.
  auto problem = [&](int i, const Op& op, const char* fault, const std::string& what) {
    if (++problems <= 20) ADD_FAILURE() << "exchange " << i << " " << op.name << " fault " << fault << ": " << what;
  };
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kExchanges; ++i) {
    const Op& op = ops[rng() % ops.size()];
    const bool inject = share(rng) < kFaultShare;
    // The fault is drawn on every pass, so each exchange uses the same number of draws whether or
    // not it is faulty.
    const LineFault fault = faults[rng() % std::size(faults)];
    const char* faultName = inject ? faultkit::FaultName(fault) : "none";
    if (inject) {
      ++faulty;
      // Adds one rule aimed at this op's command. Under a fault the short time-outs apply;
      // otherwise the generous ones do.
      meter.AddFault(*sim::ParseFaultRule(faultkit::FaultRuleText(fault, op.command, 1, kLateMs)));
      faultkit::SetLinkTimeouts(link, FaultTimeout(fault), 20);
    } else {
      faultkit::SetLinkTimeouts(link, kGoodTimeoutMs, 500);
    }
    // Requests are counted from the meter's log, before and after the exchange.
    const size_t requestsBefore = meter.RequestLog().size();
    bench.status.Clear();
    bool dataOk = false;
    const bool ok = op.run(link, meter, rng, dataOk);
    const int code = link.ErrorMask();
    const std::string status = bench.status.Last();

    size_t requests = meter.RequestLog().size() - requestsBefore;
    // DrainLine sends one marker request of its own, so that request is subtracted from the count.
    if (inject && fault == LineFault::Late) {
      // The late answer (and a retry queued behind it) must leave before the next exchange.
      if (!faultkit::DrainLine(*bench.server, op.command)) problem(i, op, faultName, "line did not drain");
      requests = meter.RequestLog().size() - requestsBefore - 1;  // without the marker
    }
    // Clearing the rules keeps a rule that never fired from spoiling the next exchange.
    meter.ClearFaults();

    if (!dataOk) problem(i, op, faultName, "data differ from the meter's");
    // Each op must leave the link idle and closed, whether it succeeded or failed.
    if (link.ExchangeBusy() || link.LinkIsOpen()) problem(i, op, faultName, "link left busy or open");
    if (!inject) {
      // A clean exchange must succeed with code 0, an empty last status text, and exactly one
      // request.
      if (!ok || code != 0 || status != "") problem(i, op, faultName, "good exchange failed, code " + std::to_string(code));
      if (requests != 1) problem(i, op, faultName, "sent " + std::to_string(requests) + " requests");
      continue;
    }
    // One fault, one try spoiled: a retried command gets through on its second try unless
    // the meter is still busy with the late answer when the retry comes.
    const bool mustFail = !op.retried || fault == LineFault::Late;
    // Under a fault a retried command must show two requests and any other command one, whether or
    // not it ends in success.
    const size_t tries = op.retried ? 2 : 1;
    if (requests != tries) problem(i, op, faultName, "sent " + std::to_string(requests) + " requests");
    if (ok) {
      if (mustFail) problem(i, op, faultName, "faulty exchange reported success");
      else if (code != 0 || status != "") problem(i, op, faultName, "retried exchange left code or text");
      ++recovered;
      continue;
    }
    // A failed faulty exchange must report a code in its fault's family and the command's own
    // failure text.
    if (!faultkit::CodeInFamily(fault, op.silenceCode, code))
      problem(i, op, faultName, "code " + std::to_string(code));
    if (status != op.failureText) problem(i, op, faultName, "status \"" + status + "\"");
    ++failedClean;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("soak: %d exchanges in %.1f s, %d faulty (%d failed cleanly, %d recovered by a retry); counters %s\n",
              kExchanges, seconds, faulty, failedClean, recovered, link.CounterLine().c_str());
  EXPECT_EQ(problems, 0);
  // More than 250 faulty exchanges must have been drawn.
  EXPECT_GT(faulty, kExchanges * kFaultShare / 2);
  // Every faulty exchange lands in exactly one of the two counters.
  EXPECT_EQ(failedClean + recovered, faulty);
}

}  // namespace
}  // namespace dravion
