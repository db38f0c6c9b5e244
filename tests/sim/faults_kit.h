// Shared pieces of the link fault tests and the soak test: a simulated meter with
// records in every store, served on a pseudo-terminal to a link with short time-outs,
// the five line faults with the error code each must end in, and a barrier that waits
// until answers the link gave up on have left the meter.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_vx40.h"
#include "satdir/sat_commands.h"
#include "sim/sim_line.h"
#include "sim/sim_meter.h"
#include "sim/sim_protocol.h"
#include "sim/sim_pty.h"
#include "sim_test_util.h"

namespace dravion::faultkit {

using sim::test::StatusRecorder;

enum class LineFault { Drop, Corrupt, Address, Truncate, Late, Garbage };

inline const char* FaultName(LineFault f) {
  switch (f) {
    case LineFault::Drop: return "Drop";
    case LineFault::Corrupt: return "Corrupt";
    case LineFault::Address: return "Address";
    case LineFault::Truncate: return "Truncate";
    case LineFault::Late: return "Late";
    case LineFault::Garbage: return "Garbage";
  }
  return "?";
}

// The simulator rule for a fault on one command, firing `count` times.
inline std::string FaultRuleText(LineFault f, uint8_t command, int count, int lateMs) {
  std::string action;
  switch (f) {
    case LineFault::Drop: action = "drop"; break;
    case LineFault::Corrupt: action = "corrupt"; break;
    case LineFault::Address: action = "address"; break;
    case LineFault::Truncate: action = "truncate"; break;
    case LineFault::Late: action = "delay=" + std::to_string(lateMs); break;
    case LineFault::Garbage: action = "garbage"; break;
  }
  char sel[48];
  std::snprintf(sel, sizeof sel, ",cmd=0x%02X,count=%d", command, count);
  return action + sel;
}

// The error code a fault ends in. `silenceCode` is what the command makes of no answer
// (2, or 16 where the command says so).
inline int ExpectedCode(LineFault f, int silenceCode) {
  switch (f) {
    case LineFault::Drop:
    case LineFault::Late: return silenceCode;
    case LineFault::Corrupt: return kErrCrc;
    case LineFault::Address: return kErrWrongDevice;
    case LineFault::Truncate: return kErrShortBody;
    case LineFault::Garbage: return kErrWrongDevice;
  }
  return -1;
}

// Noise in front of an answer is mostly taken for a wrong address; when a noise byte
// happens to equal the response address the frame is read on and fails on its length,
// its body or its check byte.
inline bool CodeInFamily(LineFault f, int silenceCode, int code) {
  if (f != LineFault::Garbage) return code == ExpectedCode(f, silenceCode);
  return code == kErrWrongDevice || code == kErrCrc || code == kErrShortBody || code == kErrFormat ||
         code == silenceCode;
}

// Fault phase: everything short so that silence costs little. Good phase: generous, so
// that a loaded machine does not turn a good exchange into a time-out.
inline void SetLinkTimeouts(TCommVX40& link, int ms, int intervalMs) {
  link.SetResponseTimeout(ms);
  LinkTimeouts& t = link.Timeouts();
  t.writeSatMs = t.writeLnbMs = t.writeMeasMs = ms;
  t.readSpectrumMs = t.spectrumSweepMs = t.measVectorMs = ms;
  t.serialReadIntervalMs = intervalMs;
  t.serialReadMultiplierMs = 0;
  t.receiveRetryMs = 2;
}

inline constexpr int kSatWithManyTps = 1;
inline constexpr int kSpectrumSlot = 0;

inline sim::Satellite MakeSatellite(int slot, int transponders) {
  sim::Satellite s;
  s.name = "Sat " + std::to_string(slot);
  s.posDegrees = 5 + slot;
  s.posTenths = slot % 10;
  s.band = 1;
  for (int i = 0; i < transponders; ++i) {
    sim::Transponder tp;
    tp.freqMHz = 10700 + 13 * i;
    tp.polarisation = i % 2;
    tp.fecMod = (1 << 5) | (i % 6);
    tp.symbolRate = 22000 + 500 * (i % 12);
    s.transponders.push_back(tp);
  }
  return s;
}

// Records in every store: satellites 0..4 (slot 1 with a full 150 transponders), LNB
// profiles 0..2, measurements 0..4, a 2400-point spectrum in slot 0 and one in slot 1.
inline void FillMeter(sim::SimMeter& m) {
  for (int slot = 0; slot < 5; ++slot)
    m.SetSatellite(slot, sim::EncodeSatellite(MakeSatellite(slot, slot == kSatWithManyTps ? 150 : 2 + slot), slot));
  for (int slot = 0; slot < 3; ++slot) {
    sim::SimLnb lnb;
    lnb.name = "LNB " + std::to_string(slot);
    lnb.conv[0].loLow = 9750;
    lnb.conv[0].loHigh = 10600;
    lnb.conv[0].oscSelect = 1;
    m.SetLnbProfile(slot, sim::EncodeLnbProfile(lnb));
  }
  for (int slot = 0; slot < 5; ++slot) {
    sim::MeasFigures f;
    f.name = "M" + std::to_string(slot);
    f.merTenths = 90 + slot;
    f.levelTenthsDbm = -400 - slot;
    f.rfMHz = 11000 + slot;
    m.SetMeasRecord(slot, sim::EncodeMeasRecord(f));
  }
  for (int slot = 0; slot < 2; ++slot) {
    sim::SimSpectrumHeader h;
    h.name = "Spectrum " + std::to_string(slot);
    h.spanMHz = 1200;
    h.centreMHz = 1550;
    h.loMHz = 9750;
    std::vector<uint16_t> samples(slot == kSpectrumSlot ? 2400 : 100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(400 + (i * 7) % 300);
    m.SetSpectrum(slot, sim::EncodeSpectrum(h, samples));
  }
  m.SetPresets(0, kSatWithManyTps, 2);
}

// What the meter holds, for telling which slots a failed exchange changed.
struct MeterSnapshot {
  std::vector<std::optional<Bytes>> sats, lnbs, meas, spectra;
  std::array<uint8_t, 7> presets{};
  bool operator==(const MeterSnapshot&) const = default;
};

inline MeterSnapshot TakeSnapshot(const sim::SimMeter& m) {
  MeterSnapshot s;
  for (int i = 0; i < sim::kSatSlots; ++i) s.sats.push_back(m.Satellite(i));
  for (int i = 0; i < sim::kLnbSlots; ++i) {
    auto p = m.LnbProfileRecord(i);
    s.lnbs.push_back(p ? std::optional<Bytes>(Bytes(p->begin(), p->end())) : std::nullopt);
  }
  for (int i = 0; i < sim::kMeasSlots; ++i) s.meas.push_back(m.MeasRecord(i));
  for (int i = 0; i < sim::kSpectrumSlots; ++i) s.spectra.push_back(m.Spectrum(i));
  s.presets = m.Presets();
  return s;
}

// Waits until every answer still on its way (late ones included) has left the meter and
// throws it away: sends the meter a marker request of its own on the port and reads the
// line up to the marker's answer. The link must be closed. Returns false on time-out.
inline bool DrainLine(sim::PtyServer& server, uint8_t avoidCommand, int timeoutMs = 5000) {
  sim::SimMeter& m = server.Meter();
  const uint8_t marker = avoidCommand == sim::kCmdDeviceInfo ? sim::kCmdReadPresets : sim::kCmdDeviceInfo;
  Bytes expected;
  if (marker == sim::kCmdDeviceInfo) {
    const auto info = m.DeviceInfo();
    expected = sim::BuildResponseFrame(m.ResponseAddress(), marker, Bytes(info.begin(), info.end()));
  } else {
    const auto p = m.Presets();
    expected = sim::BuildResponseFrame(m.ResponseAddress(), marker, Bytes(p.begin(), p.end()));
  }
  const int fd = ::open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  sim::LineSettings line;
  line.baud = m.BaudRate();
  line.parity = true;
  line.oddParity = true;
  line.stopBits = m.StopBits();
  bool ok = sim::WriteLineSettings(fd, line);
  const Bytes request = sim::BuildRequestFrame(Bytes{marker});
  ok = ok && ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool found = false;
  while (ok && !found) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
    found = got.size() >= expected.size() && std::equal(expected.begin(), expected.end(), got.end() - expected.size());
  }
  ::close(fd);
  return found;
}

// A meter filled with records on a pseudo-terminal and a link to it; the tests set the
// link's time-outs themselves (SetLinkTimeouts).
struct LinkBench : sim::test::SimMeterLink {
  explicit LinkBench(int variant, bool pace = false) : SimMeterLink(variant, Options(pace)) {
    FillMeter(*meter);
    link.SetLogLevel(0);
  }
  static sim::test::SimLinkOptions Options(bool pace) {
    sim::test::SimLinkOptions o;
    o.pace = pace;
    o.responseTimeoutMs = o.probeTimeoutMs = o.writeTimeoutMs = 0;
    return o;
  }
};

}  // namespace dravion::faultkit
