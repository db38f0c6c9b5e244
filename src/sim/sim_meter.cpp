/*
 * Simulates a signal meter on the far side of a framed serial protocol, plus its USB vendor
 * requests. OnRequestFrame validates and logs each request, matches the fault rules, and passes
 * the data to Execute. Execute answers from the stores (satellites, LNB profiles, measurements,
 * spectra, presets, decoder parameters) or from a synthetic signal model. In that model, Visible
 * turns the active LNB and satellite into carriers at an IF, DensityDbuv and Measure turn those
 * into levels and locks, and the answer builders pack the results. Every public entry point takes
 * mu_, and the private helpers assume it is held. VendorRequest switches into a boot-loader mode
 * in which frames are logged but never answered and firmware pages can be written.
 */
#include "sim/sim_meter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "common/cp1251.h"
#include "sim/sim_protocol.h"

namespace dravion::sim {
namespace {

// kCrossPolDb is subtracted from carriers on the other polarisation in Visible. kRollOff shapes
// each carrier in DensityDbuv: at 27.5 Msym/s the top is flat to ±8.9375 MHz and reaches zero at
// ±18.5625 MHz.
constexpr double kPi = 3.14159265358979323846;
constexpr double kCrossPolDb = 22.0;
constexpr double kRollOff = 0.35;

// These commands answer with a single status byte, so a Status fault can stand in for their
// answer. OnRequestFrame also lets Status faults hit the compass and channel-table commands.
bool IsStatusCommand(uint8_t cmd) {
  switch (cmd) {
    case kCmdWriteLnb: case kCmdDeleteLnb: case kCmdWriteSat: case kCmdDeleteSat: case kCmdWriteMeas:
    case kCmdDeleteMeas: case kCmdDeleteSpectrum: case kCmdSpectrumMode: case kCmdWritePresets:
      return true;
    default:
      return false;
  }
}

// Carrier-to-noise a demodulator needs, dB, by modulation code and code-rate code.
double RequiredCn(int modulation, int rate) {
  // One row per modulation code 0 to 4. A rate code outside a row gives that row's last entry:
  // modulation 2 with rate 9 gives 7.9. A modulation outside 0..4 gives 6.8 without using any row.
  static const std::vector<double> dvbs = {4.1, 5.9, 6.8, 7.8, 8.4, 6.8};
  static const std::vector<double> qpsk = {-2.4, -1.2, -0.3, 1.0, 2.2, 3.1, 4.0, 4.6, 5.2, 6.2, 6.4, 4.0};
  static const std::vector<double> psk8 = {5.5, 6.6, 7.9, 9.4, 10.7, 11.0, 7.9};
  static const std::vector<double> apsk16 = {9.0, 10.2, 11.0, 11.6, 12.9, 13.1, 10.2};
  static const std::vector<double> apsk32 = {12.7, 13.6, 14.3, 15.7, 16.1, 12.7};
  static const std::vector<double>* tables[] = {&dvbs, &qpsk, &psk8, &apsk16, &apsk32};
  if (modulation < 0 || modulation > 4) return 6.8;
  const auto& t = *tables[modulation];
  return rate >= 0 && rate < static_cast<int>(t.size()) ? t[rate] : t.back();
}

// Constellation points of a modulation on a unit circle scale.
std::vector<std::pair<double, double>> Constellation(int modulation) {
  std::vector<std::pair<double, double>> pts;
  auto ring = [&](int n, double r, double phase) {
    for (int i = 0; i < n; ++i) pts.emplace_back(r * std::cos(phase + 2 * kPi * i / n), r * std::sin(phase + 2 * kPi * i / n));
  };
  // Code 2 gives 8 points, code 3 gives 4+12 and code 4 gives 4+12+16. Codes 0, 1 and any other
  // value give four points at 45°, so the list is never empty.
  switch (modulation) {
    case 2: ring(8, 1.0, 0); break;
    case 3: ring(4, 0.38, kPi / 4); ring(12, 1.0, kPi / 12); break;
    case 4: ring(4, 0.28, kPi / 4); ring(12, 0.64, kPi / 12); ring(16, 1.0, 0); break;
    default: ring(4, 1.0, kPi / 4); break;
  }
  return pts;
}

// A bit mixer that is deterministic, so a carrier keeps the same level on every call and across
// runs.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

}  // namespace

// Bytes 0 to 3 hold the firmware version, and VendorRequest packs their low nibbles. Each variant
// fills its own bytes from 4 upward, and every other byte stays zero.
std::array<uint8_t, kDeviceInfoSize> DefaultDeviceInfo(int variant, bool oldFirmware) {
  std::array<uint8_t, kDeviceInfoSize> d{};
  const uint8_t fwNew[4] = {12, 3, 1, 0}, fwOld[4] = {12, 2, 2, 5};
  std::copy(oldFirmware ? fwOld : fwNew, (oldFirmware ? fwOld : fwNew) + 4, d.begin());
  switch (variant) {
    case kVariantVX40:
      d[4] = 0x40; d[5] = 0x12; d[6] = 0x34;
      d[7] = 1; d[8] = 6; d[9] = 2;
      d[10] = 0x51; d[11] = 0x00; d[12] = 0x17;
      d[13] = 2; d[14] = 1; d[15] = 0;
      break;
    case kVariantVX20:
      d[4] = 0x20; d[5] = 0x10; d[6] = 0x05;
      d[7] = 1; d[8] = 4; d[9] = 0;
      break;
    case kVariantVX21:
      d[4] = 0x21; d[5] = 0x00; d[6] = 0x42;
      d[7] = 1; d[8] = 5; d[9] = 0;
      d[10] = 0x0A;  // fourth byte of the serial number
      break;
    default:
      d[4] = 0x30; d[5] = 0x00; d[6] = 0x77;
      d[7] = 12; d[8] = oldFirmware ? 4 : 6; d[9] = 2;
      break;
  }
  return d;
}

// A variant outside 0..3 falls back to kVariantVX40, which keeps variant_ usable as an index into
// kMeterVariants. born_ is the time origin for the compass heading. Bank 1 register 0 starts at
// 0x10, so it reads back that value before any write.
SimMeter::SimMeter(int variant, bool oldFirmware, uint64_t seed)
    : variant_(variant >= 0 && variant < 4 ? variant : kVariantVX40), rng_(seed),
      born_(std::chrono::steady_clock::now()) {
  info_ = DefaultDeviceInfo(variant_, oldFirmware);
  Tuning t;
  t.ifMHz = 1550;
  t.symbolRate = 27500;
  decoder_ = EncodeTuning(t);
  registers_[1][0] = 0x10;
}

// ---------------------------------------------------------------------------
// Frames and faults

std::optional<Answer> SimMeter::OnRequestFrame(const Bytes& frame) {
  std::lock_guard lock(mu_);
  // Invalid frames are counted but not logged, so frame numbers and nth counts see only valid
  // requests.
  if (!IsValidRequest(frame)) {
    ++rejected_;
    return std::nullopt;
  }
  const uint8_t cmd = frame[4];
  log_.push_back(cmd);
  // This is the 1-based position of the frame since the log was last cleared.
  const long frameNo = static_cast<long>(log_.size());
  if (boot_) return std::nullopt;  // the boot loader does not speak the frame protocol

  // A rule with count 0 is used up, and a negative count never runs out because only positive
  // counts are decremented. A negative command, frame or nth acts as a wildcard. nth counts this
  // command's requests when command is set, otherwise all frames: with command X and nth 2, the
  // rule fires on the second X since the log was cleared.
  std::vector<FaultRule*> fired;
  for (FaultRule& r : faults_) {
    if (r.count == 0) continue;
    if (r.command >= 0 && r.command != cmd) continue;
    if (r.frame >= 0 && r.frame != frameNo) continue;
    if (r.nth >= 0 && r.nth != (r.command >= 0 ? std::count(log_.begin(), log_.end(), cmd) : frameNo)) continue;
    // A Status rule on a command without a status answer is skipped here, so it keeps its count.
    if (r.action == FaultAction::Status && !IsStatusCommand(cmd) && cmd != kCmdCompass && cmd != kCmdChannelTable)
      continue;
    if (r.count > 0) --r.count;
    fired.push_back(&r);
  }
  // When several Status rules fire, the last one in list order decides the byte.
  const FaultRule* status = nullptr;
  for (auto* r : fired)
    if (r->action == FaultAction::Status) status = r;

  std::optional<Bytes> data;
  // Data starts after the command byte at offset 4. The 6 bytes left out of n are the 5 header
  // bytes and the trailing check byte.
  const uint8_t* d = frame.data() + 5;
  const size_t n = frame.size() - 6;
  if (status) {
    const uint8_t s = static_cast<uint8_t>(status->value);
    // The compass answer keeps its two-byte shape: the addressed register's value, then the forced
    // status byte. With fewer than 2 data bytes the register byte is 0.
    if (cmd == kCmdCompass) data = Bytes{n >= 2 ? registers_[(d[0] >> 1) & 1][d[1]] : uint8_t(0), s};
    else data = Bytes{s};
  } else {
    data = Execute(cmd, d, n);
  }
  // No answer also means no fault actions run, even though the fired rules have already used a
  // count.
  if (!data) return std::nullopt;

  Answer a;
  // Actions run in rule order. A Drop anywhere discards the frame, whatever earlier rules did to
  // it.
  a.bytes = BuildResponseFrame(ResponseAddress(), cmd, *data);
  for (auto* r : fired) {
    switch (r->action) {
      case FaultAction::Drop:
        return std::nullopt;
      case FaultAction::Corrupt:
        // Flipping the check byte leaves the rest of the frame intact.
        a.bytes.back() ^= 0xFF;
        break;
      case FaultAction::WrongAddress:
        // The check byte is recomputed so that only the address is wrong. This also undoes an
        // earlier Corrupt on the same frame.
        a.bytes[1] = r->value >= 0 ? static_cast<uint8_t>(r->value) : static_cast<uint8_t>(ResponseAddress() ^ 0xFF);
        a.bytes.back() = XorCheck(a.bytes.data() + 1, a.bytes.data() + a.bytes.size() - 1);
        break;
      case FaultAction::Truncate: {
        // By default half the body is cut, at least 1 byte. With 3 data bytes the frame is 9 bytes
        // long, body is 4 and 2 bytes go, leaving the header and 2 data bytes. An explicit cut is
        // capped at the frame length, so a large value empties it.
        const size_t body = a.bytes.size() - 5;  // data and check byte behind the command byte
        size_t cut = r->value >= 0 ? static_cast<size_t>(r->value) : std::max<size_t>(1, body / 2);
        cut = std::min(cut, a.bytes.size());
        a.bytes.resize(a.bytes.size() - cut);
        break;
      }
      case FaultAction::Delay:
        // Delays from several rules add up, and negative values add nothing.
        a.delayMs += std::max(0, r->value);
        break;
      case FaultAction::Garbage: {
        // The junk is placed before the frame, with 8 bytes by default. Start bytes are replaced
        // so the junk cannot look like a frame start, and a reader must skip to the real one.
        const int count = r->value >= 0 ? r->value : 8;
        Bytes junk;
        for (int i = 0; i < count; ++i) {
          uint8_t b = static_cast<uint8_t>(rng_() & 0xFF);
          if (b == kFrameStart) b = 0xAA;
          junk.push_back(b);
        }
        a.bytes.insert(a.bytes.begin(), junk.begin(), junk.end());
        break;
      }
      // Already applied while the data was built.
      case FaultAction::Status:
        break;
    }
  }
  return a;
}

std::vector<uint8_t> SimMeter::RequestLog() const {
  std::lock_guard lock(mu_);
  return log_;
}

int SimMeter::RequestCount(uint8_t command) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count(log_.begin(), log_.end(), command));
}

long SimMeter::FramesRejected() const {
  std::lock_guard lock(mu_);
  return rejected_;
}

// Restarts frame numbering and per-command counts, which changes which frame/nth fault rules match
// afterwards.
void SimMeter::ClearRequestLog() {
  std::lock_guard lock(mu_);
  log_.clear();
  rejected_ = 0;
}

void SimMeter::AddFault(const FaultRule& rule) {
  std::lock_guard lock(mu_);
  faults_.push_back(rule);
}

void SimMeter::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

// ---------------------------------------------------------------------------
// Commands

std::optional<Bytes> SimMeter::Execute(uint8_t cmd, const uint8_t* d, size_t n) {
  // Malformed reads and unknown commands get nullopt, which means no answer at all. Writes and
  // deletes answer 1 for a bad slot or size and 0 on success. A read of an empty slot answers a
  // single 0.
  const Bytes ok{0}, refused{1};
  // Both lambdas need at least 2 data bytes. slot8 uses the first byte, and slot16 the first two
  // as a 16-bit number. Either gives -1 when the value is out of range.
  auto slot8 = [&](int limit) -> int { return n >= 2 && d[0] < limit ? d[0] : -1; };
  auto slot16 = [&](int limit) -> int { return n >= 2 && GetU16(d) < limit ? GetU16(d) : -1; };
  switch (cmd) {
    case kCmdDeviceInfo:
      return Bytes(info_.begin(), info_.end());

    case kCmdReadSat: {
      if (n != 2) return std::nullopt;
      const int s = slot8(kSatSlots);
      if (s < 0 || !sats_[s]) return Bytes{0};
      return *sats_[s];
    }
    case kCmdWriteSat: {
      const int s = slot8(kSatSlots);
      // The stored record starts at d+2 and begins with the transponder count, so a later read
      // returns the count with it. The length must match the count exactly, and the count may not
      // exceed the variant's transponder capacity.
      if (s < 0 || n < 4 + kSatHeaderSize) return refused;
      const size_t count = GetU16(d + 2);
      if (count > static_cast<size_t>(kMeterVariants[variant_].transponderCapacity)) return refused;
      if (n != 4 + kSatHeaderSize + count * kTransponderSize) return refused;
      sats_[s] = Bytes(d + 2, d + n);
      return ok;
    }
    case kCmdDeleteSat: {
      const int s = slot8(kSatSlots);
      if (s < 0 || n != 2) return refused;
      sats_[s].reset();
      return ok;
    }

    case kCmdReadLnb: {
      if (n != 2) return std::nullopt;
      const int s = slot8(kLnbSlots);
      if (s < 0 || !lnbs_[s]) return Bytes{0};
      return Bytes(lnbs_[s]->begin(), lnbs_[s]->end());
    }
    case kCmdWriteLnb: {
      const int s = slot8(kLnbSlots);
      // The profile must be exactly kLnbProfileSize bytes after the two slot bytes.
      if (s < 0 || n != 2 + kLnbProfileSize) return refused;
      std::array<uint8_t, kLnbProfileSize> p;
      std::copy(d + 2, d + n, p.begin());
      lnbs_[s] = p;
      return ok;
    }
    case kCmdDeleteLnb: {
      const int s = slot8(kLnbSlots);
      if (s < 0 || n != 2) return refused;
      lnbs_[s].reset();
      return ok;
    }

    case kCmdSetMeasParams: {
      if (n != kMeasParamsSize) return std::nullopt;
      // New decoder parameters cancel any pending channel-table decode, so part-2 polls answer 4
      // until part 1 is sent again. The answer is the 4-byte status of a fresh measurement.
      std::copy(d, d + n, decoder_.begin());
      const Tuning fe = DecodeTuning(decoder_.data());
      channelCountdown_ = -1;
      channelReady_ = false;
      return MeasStatusBytes(Measure(fe), fe);
    }
    case kCmdReadPresets:
      if (n != 0) return std::nullopt;
      return Bytes(presets_.begin(), presets_.end());
    case kCmdWritePresets:
      // The three bytes land in presets 0, 1 and 3, and the other presets are left as they were.
      // Visible reads 0 as the active LNB, and 1 and 3 as the satellite for input 0 and input 1.
      if (n != 3) return refused;
      presets_[0] = d[0];
      presets_[1] = d[1];
      presets_[3] = d[2];
      return ok;
    case kCmdReadDecoderParams:
      if (n != 0) return std::nullopt;
      return Bytes(decoder_.begin(), decoder_.end());
    case kCmdDirectoryState: {
      if (n != 0) return std::nullopt;
      auto used = [](const auto& arr) {
        return static_cast<uint8_t>(std::count_if(arr.begin(), arr.end(), [](const auto& o) { return o.has_value(); }));
      };
      // Each byte counts the filled slots of one store.
      return Bytes{used(lnbs_), used(sats_), used(meas_), used(spectra_)};
    }

    case kCmdReadMeas: {
      if (n != 2) return std::nullopt;
      const int s = slot16(kMeasSlots);
      if (s < 0 || !meas_[s]) return Bytes{0};
      return *meas_[s];
    }
    case kCmdWriteMeas: {
      const int s = slot16(kMeasSlots);
      if (s < 0 || n != 2 + kMeasRecordSize) return refused;
      meas_[s] = Bytes(d + 2, d + n);
      return ok;
    }
    case kCmdDeleteMeas: {
      const int s = slot16(kMeasSlots);
      if (s < 0 || n != 2) return refused;
      meas_[s].reset();
      return ok;
    }

    case kCmdReadSpectrumHeader:
    case kCmdReadSpectrum: {
      if (n != 2) return std::nullopt;
      const int s = slot16(kSpectrumSlots);
      if (s < 0 || !spectra_[s]) return Bytes{0};
      // SetSpectrum stores only records at least the header size long, so this copy stays in
      // bounds.
      if (cmd == kCmdReadSpectrumHeader) return Bytes(spectra_[s]->begin(), spectra_[s]->begin() + kSpectrumHeaderSize);
      return *spectra_[s];
    }
    case kCmdDeleteSpectrum: {
      const int s = slot16(kSpectrumSlots);
      if (s < 0 || n != 2) return refused;
      spectra_[s].reset();
      return ok;
    }

    case kCmdSpectrumMode:
      // The third byte indexes kResolutionStep and is range-checked here, so Sweep can index with
      // it later without a check.
      if (n != 3 || d[2] >= kResolutionStep.size()) return refused;
      std::copy(d, d + 3, spectrumMode_.begin());
      return ok;
    case kCmdSweep: {
      if (n != 4) return std::nullopt;
      const int start = GetU16(d), stop = GetU16(d + 2);
      const double step = kResolutionStep[spectrumMode_[2]];
      // The count is truncated and capped at kMaxSweepSamples, and a stop at or below start gives
      // an empty sweep. For example, start 950, stop 2150 and a step of 4 give 300 samples.
      int count = stop > start ? static_cast<int>((stop - start) / step) : 0;
      count = std::min(count, kMaxSweepSamples);
      const Tuning fe = DecodeTuning(decoder_.data());
      return PackSamples(Sweep(start, step, count, fe));
    }

    case kCmdMeasVector:
      if (n != 3) return std::nullopt;
      // Data byte 0 is not used, and bytes 1 and 2 give the number of constellation points.
      return MeasVector(GetU16(d + 1));
    case kCmdChannelTable:
      if (n != 1) return std::nullopt;
      return ChannelTableAnswer(d[0]);
    case kCmdCompass:
      if (n != 3) return std::nullopt;
      return CompassAnswer(d[0], d[1], d[2]);
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Signal model

double SimMeter::Gauss(double sigma) {
  // All noise is drawn from rng_, which is seeded in the constructor, so answers depend on the
  // seed and on the order of requests.
  std::normal_distribution<double> g(0.0, sigma);
  return g(rng_);
}

std::vector<SimMeter::VisibleTp> SimMeter::Visible(const Tuning& fe) const {
  std::vector<VisibleTp> out;
  // The active LNB comes from preset 0. Converter 1 is used only for input 1 on a two-converter
  // profile. The high LO is used only when requested and the converter has oscSelect set. The
  // satellite comes from preset 1 or 3, depending on the input.
  const int active = presets_[0];
  if (active >= kLnbSlots || !lnbs_[active]) return out;
  const SimLnb prof = DecodeLnbProfile(lnbs_[active]->data());
  const SimConverter& conv = prof.conv[fe.lnbInput == 1 && prof.converterCount == 2 ? 1 : 0];
  const int lo = fe.loSelect == 1 && conv.oscSelect != 0 ? conv.loHigh : conv.loLow;
  const int satSlot = presets_[fe.lnbInput == 1 ? 3 : 1];
  if (satSlot >= kSatSlots || !sats_[satSlot]) return out;
  const auto sat = DecodeSatellite(*sats_[satSlot]);
  if (!sat) return out;
  for (const Transponder& tp : sat->transponders) {
    VisibleTp v;
    v.tp = tp;
    v.satSlot = satSlot;
    double ifc;
    // An LO above 8000 converts below the carrier, so 11700 with LO 10600 gives 1100. An LO from 1
    // to 8000 converts above it, so 3900 with LO 5150 gives 1250. LO 0 passes the frequency
    // through as the IF.
    if (lo > 8000) ifc = tp.freqMHz - lo;
    else if (lo >= 1) ifc = lo - tp.freqMHz;
    else ifc = tp.freqMHz;
    // Drift is added after conversion. Carriers whose IF is then below 0 are dropped further down.
    v.ifCentre = ifc + lnbDriftMHz_;
    v.symbolRateMHz = tp.symbolRate * 0.001;
    // A converter with polSelect 0 passes both polarisations as copolar.
    v.copol = conv.polSelect == 0 || tp.polarisation == fe.polarisation;
    // The satellite slot is part of the hash key, so the same carrier in another slot gets a
    // different level.
    const uint32_t h = Mix(static_cast<uint32_t>(tp.freqMHz * 8 + tp.polarisation) ^ (static_cast<uint32_t>(satSlot) << 20));
    // 12 to 23 dB above the noise, fixed per carrier; the other polarisation leaks through
    // the LNB's cross-polar isolation only.
    v.strengthDb = 12.0 + (h % 110) * 0.1 - (v.copol ? 0.0 : kCrossPolDb) - signalLossDb_;
    // Linear power relative to the noise: 20 dB gives 100.
    v.power = std::pow(10.0, v.strengthDb / 10);
    if (v.ifCentre < 0) continue;
    out.push_back(v);
  }
  return out;
}

// The LNB's output noise as the meter sees it: a broad gain hump of the LNB's IF
// amplifier around 1.2-1.5 GHz and the cable's loss rising towards the top of the band.
double SimMeter::FloorDbuv(double ifMHz) const {
  // The hump adds 3 dB at 1350 MHz and falls to 1/e of that 650 MHz away. The tilt loses 2 dB
  // between 950 and 2650 MHz. At 950 MHz the result is about floor + 2.05, and at 1350 MHz floor +
  // 2.53.
  const double hump = (ifMHz - 1350.0) / 650.0;
  return noiseFloor_ + 3.0 * std::exp(-hump * hump) - 2.0 * (ifMHz - 950.0) / 1700.0;
}

double SimMeter::DensityDbuv(double f, const std::vector<VisibleTp>& tps, int attenuator, bool noisy,
                             double rbwMHz) {
  // Power of the carriers seen through the analyser's resolution filter: the raised-cosine
  // spectrum of each carrier (flat top, cosine skirts) averaged over the filter's width,
  // which rounds the shoulders and slopes the skirts as a real sweep shows them.
  constexpr int kTaps = 7;
  // Seven points span the filter width with trapezoid weights: the two ends get 1/12 and the
  // middle five get 1/6, which sums to 1. A width of 0 or less samples only f.
  const int taps = rbwMHz > 0 ? kTaps : 1;
  double carriers = 0;
  for (int k = 0; k < taps; ++k) {
    const double at = taps == 1 ? f : f + rbwMHz * (k - (taps - 1) / 2.0) / (taps - 1);
    const double weight = taps == 1 ? 1.0 : (k == 0 || k == taps - 1 ? 0.5 : 1.0) / (taps - 1);
    for (const VisibleTp& v : tps) {
      const double rs = v.symbolRateMHz;
      if (rs <= 0) continue;
      const double x = std::fabs(at - v.ifCentre);
      const double inner = rs * (1 - kRollOff) / 2, outer = rs * (1 + kRollOff) / 2;
      if (x >= outer) continue;
      // In the skirt the shape falls from 1 to 0. At 27.5 Msym/s, 13.75 MHz from the centre lies
      // halfway between 8.9375 and 18.5625, where the cosine is 0 and the shape is 0.5.
      const double shape = x <= inner ? 1.0 : 0.5 * (1 + std::cos(kPi / (kRollOff * rs) * (x - inner)));
      carriers += weight * v.power * shape;
    }
  }
  // The carrier power is relative to the noise, so the level is floor + 10·log10(1+S/N): a 20 dB
  // carrier adds 20.04 dB.
  double db = FloorDbuv(f) + 10 * std::log10(1.0 + carriers);
  // Attenuator codes 2 and 3 take 20 and 40 dB off, other codes nothing. The 18 dBµV floor is
  // applied before the random noise.
  if (attenuator == 2) db -= 20;
  if (attenuator == 3) db -= 40;
  db = std::max(db, 18.0);  // the meter's own noise
  if (noisy) db += Gauss(0.45);
  return db;
}

std::vector<uint16_t> SimMeter::RenderSweep(double startMHz, double stepMHz, int count, const Tuning& fe) {
  // Public entry point that takes the lock. Sweep itself runs under the lock that OnRequestFrame
  // already holds.
  std::lock_guard lock(mu_);
  return Sweep(startMHz, stepMHz, count, fe);
}

std::vector<uint16_t> SimMeter::Sweep(double startMHz, double stepMHz, int count, const Tuning& fe) {
  const auto tps = Visible(fe);
  // The resolution filter follows the point spacing within what the meter's filters offer.
  const double rbw = std::clamp(stepMHz, 2.0, 8.0);
  std::vector<uint16_t> out;
  out.reserve(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) {
    const double dbuv = DensityDbuv(startMHz + i * stepMHz, tps, fe.attenuator, true, rbw);
    // Tenths of a dBµV, clamped to 11 bits: 45.67 gives 457.
    out.push_back(static_cast<uint16_t>(std::clamp(std::lround(dbuv * 10), 0L, 2047L)));
  }
  return out;
}

SimMeter::Lock SimMeter::Measure(const Tuning& fe) {
  Lock l;
  const auto tps = Visible(fe);
  const double f = fe.IfMHz();
  for (const VisibleTp& v : tps) {
    // At 27500 ksym/s the frequency must be within 2.75 MHz and the symbol rate within 137.5. The
    // first carrier in list order that passes every test is the lock.
    const double tolerance = std::clamp(v.symbolRateMHz / 10, 1.0, 5.0);
    const double srTolerance = std::max(20.0, v.tp.symbolRate * 0.005);
    if (!v.copol || std::fabs(v.ifCentre - f) > tolerance) continue;
    if (std::fabs(fe.symbolRate - v.tp.symbolRate) > srTolerance) continue;
    // Only the VX-30's demodulator knows DVB-S2; the other models lock on DVB-S only.
    if (variant_ != kVariantVX30 && v.tp.Modulation() != 0) continue;
    // The carrier's level above the noise serves as its C/N.
    if (v.strengthDb < RequiredCn(v.tp.Modulation(), v.tp.RateCode())) continue;
    l.locked = true;
    l.tp = v;
    break;
  }
  // A locked carrier reads 3 dB above its centre density, otherwise the level is taken at the
  // tuned IF. Attenuator 0 is passed, so the reduction is applied below instead.
  double dbuv = l.locked ? DensityDbuv(l.tp.ifCentre, tps, 0, true) + 3.0 : DensityDbuv(f, tps, 0, true);
  double dbm = dbuv - kDbmToDbuv;
  switch (fe.attenuator) {
    // Automatic mode (0) switches in one stage above -25 dBm. Codes 2 and 3 force one and two
    // stages. Each stage takes 20 dB off the level, so -20 dBm in automatic mode reports -40.
    case 0: l.attInUse = dbm > -25 ? 1 : 0; break;
    case 2: l.attInUse = 1; break;
    case 3: l.attInUse = 2; break;
    default: l.attInUse = 0; break;
  }
  l.levelDbm = dbm - 20.0 * l.attInUse;
  return l;
}

// Bytes 0 and 1 hold the level in signed tenths of a dBm. Byte 2 holds the stages in bits 2–3, the
// lock in bit 1 and, for modulation 0 only, the rate code in bits 4–6. Byte 3 holds fecMod when
// locked.
Bytes SimMeter::MeasStatusBytes(const Lock& l, const Tuning&) const {
  Bytes s(4, 0);
  PutU16(s.data(), static_cast<uint16_t>(static_cast<int16_t>(std::lround(l.levelDbm * 10))));
  uint8_t st = static_cast<uint8_t>((l.attInUse & 3) << 2);
  if (l.locked) {
    st |= 0x02;
    if (l.tp.tp.Modulation() == 0) st |= static_cast<uint8_t>((l.tp.tp.RateCode() & 7) << 4);
    s[3] = static_cast<uint8_t>(l.tp.tp.fecMod);
  }
  s[2] = st;
  return s;
}

Bytes SimMeter::MeasVector(int count) {
  const Tuning fe = DecodeTuning(decoder_.data());
  const Lock l = Measure(fe);
  Bytes v = MeasStatusBytes(l, fe);
  // The layout is 4 status bytes, quality bytes from offset 4, identity bytes from offset 21 (17
  // text bytes, then the position at 38–40), zeros up to offset 56, and then two bytes per
  // constellation point from offset 57.
  v.resize(57 + 2 * static_cast<size_t>(count), 0);
  uint8_t* q = v.data() + 4;
  uint8_t* id = v.data() + 21;
  double mer = 0;
  if (l.locked) {
    const VisibleTp& t = l.tp;
    const double errMHz = t.ifCentre - fe.IfMHz();
    // A 0.5 MHz error packs as 50 on the VX-30 and 256 on the other models.
    const double unit = variant_ == kVariantVX30 ? 0.01 : 0.00195312;
    PutU16(q, static_cast<uint16_t>(static_cast<int16_t>(std::lround(errMHz / unit))));
    // C/N and MER are clamped to 0..25.5 so that their tenths fit one byte. MER sits 0.4 dB below
    // C/N.
    const double cn = std::clamp(t.strengthDb + Gauss(0.15), 0.0, 25.5);
    mer = std::clamp(cn - 0.4 + Gauss(0.1), 0.0, 25.5);
    const double margin = cn - RequiredCn(t.tp.Modulation(), t.tp.RateCode());
    // Pre-BER is 10^-(2+0.8·margin) with a little noise: margin 0 gives 1e-2 and margin 5 gives
    // 1e-6. Post-BER is near zero above 1 dB of margin, otherwise 10^-(4+3·margin), so margin 0
    // gives 1e-4.
    const float pre = static_cast<float>(std::clamp(std::pow(10.0, -(2.0 + 0.8 * margin)) * (1 + Gauss(0.1)), 1e-9, 0.1));
    const float post = margin > 1.0 ? static_cast<float>(std::fabs(Gauss(1e-9))) : static_cast<float>(std::pow(10.0, -(4.0 + 3 * margin)));
    PutF32(q + 2, pre);
    PutF32(q + 6, post);
    PutU16(q + 10, static_cast<uint16_t>(static_cast<int16_t>(std::lround(margin * 10))));
    q[14] = static_cast<uint8_t>(std::lround(mer * 10));
    q[15] = static_cast<uint8_t>(std::lround(cn * 10));
    // Codes 0 and 1 give 2 bits per symbol and codes 2 to 4 give 3 to 5. For 2 bits Eb/N0 is C/N
    // minus 1.76 dB.
    const int bitsPerSymbol = t.tp.Modulation() <= 1 ? 2 : t.tp.Modulation() + 1;
    const double ebno = cn - 10 * std::log10(bitsPerSymbol * 0.75);
    q[16] = static_cast<uint8_t>(std::clamp(std::lround(ebno * 10), 0L, 255L));
    // Network name and orbital position from the transport stream.
    std::string net = networks_[t.satSlot];
    const auto sat = DecodeSatellite(*sats_[t.satSlot]);
    if (net.empty() && sat) net = sat->name;
    SetFixedText(id, 17, net);
    if (sat) {
      id[17] = static_cast<uint8_t>(sat->posDegrees);
      id[18] = static_cast<uint8_t>(sat->posTenths * 10);
      id[19] = sat->posWest ? 'W' : 'E';
    } else {
      id[19] = 'x';
    }
  } else {
    // An unlocked answer marks the margin as -32000 and the position as 'x'.
    PutU16(q + 10, static_cast<uint16_t>(static_cast<int16_t>(-32000)));
    id[19] = 'x';
  }
  // Constellation: points of the modulation, spread by the noise.
  uint8_t* s = v.data() + 57;
  const auto pts = Constellation(l.locked ? l.tp.tp.Modulation() : 1);
  const double scale = 90.0;
  // A locked signal spreads points by 90·10^(-MER/20), so MER 20 dB gives 9. An unlocked one is
  // pure noise with sigma 45 and no points added.
  const double sigma = l.locked ? scale * std::pow(10.0, -mer / 20.0) : 45.0;
  // Constellation never returns an empty list, so the range 0..size-1 is valid.
  std::uniform_int_distribution<size_t> pick(0, pts.size() - 1);
  for (int i = 0; i < count; ++i) {
    double x = Gauss(sigma), y = Gauss(sigma);
    if (l.locked) {
      const auto& p = pts[pick(rng_)];
      x += p.first * scale;
      y += p.second * scale;
    }
    // Coordinates are clamped to ±127 before being stored as signed bytes.
    s[2 * i] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(x), -127L, 127L)));
    s[2 * i + 1] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(y), -127L, 127L)));
  }
  return v;
}

// Part 1 snapshots the service list of the locked carrier, arms the countdown and answers 2
// (busy). Part-2 polls answer 2 while the countdown runs, then the table. Other parts, polls with
// no decode started, and empty results answer 4. With channelPolls_ at 2 the sequence is part 1 →
// 2, poll → 2, poll → 2, poll → table.
Bytes SimMeter::ChannelTableAnswer(int part) {
  if (part == 1) {
    // Start decoding the service list of whatever the demodulator is locked to.
    const Tuning fe = DecodeTuning(decoder_.data());
    const Lock l = Measure(fe);
    channelResult_.clear();
    if (l.locked) {
      auto it = channels_.find({l.tp.tp.freqMHz, l.tp.tp.polarisation});
      if (it != channels_.end()) channelResult_ = it->second;
    }
    channelCountdown_ = channelPolls_;
    channelReady_ = false;
    return Bytes{2};
  }
  if (part != 2 || (channelCountdown_ < 0 && !channelReady_)) return Bytes{4};
  if (!channelReady_) {
    if (channelCountdown_ > 0) {
      --channelCountdown_;
      return Bytes{2};
    }
    channelReady_ = true;
    channelCountdown_ = -1;
  }
  if (channelResult_.empty()) return Bytes{4};
  // The count travels in one byte, so at most 255 entries are sent.
  const size_t c = std::min<size_t>(channelResult_.size(), 255);
  Bytes out{static_cast<uint8_t>(c)};
  for (size_t i = 0; i < c; ++i) out.insert(out.end(), channelResult_[i].begin(), channelResult_[i].end());
  return out;
}

double SimMeter::CompassHeading() const {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - born_).count();
  // The double fmod also wraps negative values: a heading of -30 gives fmod -30, plus 360 is 330,
  // and 330 stays.
  return std::fmod(std::fmod(compassHeading0_ + compassRate_ * t, 360.0) + 360.0, 360.0);
}

uint8_t SimMeter::SensorRegister(int bank, int reg) const {
  std::lock_guard lock(mu_);
  // The masks keep any bank or register number in range.
  return registers_[bank & 1][reg & 0xFF];
}

// Bit 0 of op clear means a write, which stores the value and echoes it. Bit 1 selects the bank.
// Reads of registers 3 to 8 draw a fresh sample on every read: 3 and 4 are X, 5 and 6 are Y, 7 and
// 8 are Z, high byte first. The high and low bytes of one axis can therefore come from different
// samples.
Bytes SimMeter::CompassAnswer(int op, int reg, int value) {
  const int bank = (op >> 1) & 1;
  auto& regs = registers_[bank];
  if ((op & 1) == 0) {
    regs[reg & 0xFF] = static_cast<uint8_t>(value);
    return Bytes{static_cast<uint8_t>(value), 0};
  }
  if (reg >= 3 && reg <= 8) {
    int16_t axes[3];
    if (bank == 1) {
      // Magnetometer: a circle around a hard-iron offset, so a calibration has work to do.
      const double h = CompassHeading() * kPi / 180.0;
      axes[0] = static_cast<int16_t>(std::lround(120 - 400 * std::cos(h) + Gauss(2)));
      axes[1] = static_cast<int16_t>(std::lround(-80 - 400 * std::sin(h) + Gauss(2)));
      axes[2] = static_cast<int16_t>(std::lround(-520 + Gauss(2)));
    } else {
      // Bank 0 reads noise around 0 on X and Y and around 256 on Z.
      axes[0] = static_cast<int16_t>(std::lround(Gauss(3)));
      axes[1] = static_cast<int16_t>(std::lround(Gauss(3)));
      axes[2] = static_cast<int16_t>(std::lround(256 + Gauss(3)));
    }
    const int16_t a = axes[(reg - 3) / 2];
    const uint8_t b = (reg - 3) % 2 == 0 ? static_cast<uint8_t>(static_cast<uint16_t>(a) >> 8) : static_cast<uint8_t>(a);
    // The byte is kept so that SensorRegister reports the last value read.
    regs[reg] = b;
    return Bytes{b, 0};
  }
  return Bytes{regs[reg & 0xFF], 0};
}

// ---------------------------------------------------------------------------
// Stores

void SimMeter::SetDeviceInfo(const std::array<uint8_t, kDeviceInfoSize>& info) {
  std::lock_guard lock(mu_);
  info_ = info;
}
std::array<uint8_t, kDeviceInfoSize> SimMeter::DeviceInfo() const {
  std::lock_guard lock(mu_);
  return info_;
}
void SimMeter::SetSatellite(int slot, const Bytes& stored) {
  std::lock_guard lock(mu_);
  // Out-of-range slots are ignored. The contents are not checked, and a record that
  // DecodeSatellite rejects just shows no carriers.
  if (slot >= 0 && slot < kSatSlots) sats_[slot] = stored;
}
std::optional<Bytes> SimMeter::Satellite(int slot) const {
  std::lock_guard lock(mu_);
  return slot >= 0 && slot < kSatSlots ? sats_[slot] : std::nullopt;
}
void SimMeter::SetNetworkName(int slot, const std::string& name) {
  std::lock_guard lock(mu_);
  if (slot >= 0 && slot < kSatSlots) networks_[slot] = name;
}
void SimMeter::SetLnbProfile(int slot, const std::array<uint8_t, kLnbProfileSize>& profile) {
  std::lock_guard lock(mu_);
  if (slot >= 0 && slot < kLnbSlots) lnbs_[slot] = profile;
}
std::optional<std::array<uint8_t, kLnbProfileSize>> SimMeter::LnbProfileRecord(int slot) const {
  std::lock_guard lock(mu_);
  return slot >= 0 && slot < kLnbSlots ? lnbs_[slot] : std::nullopt;
}
void SimMeter::SetPresets(int activeLnb, int lnb1Satellite, int lnb2Satellite) {
  std::lock_guard lock(mu_);
  // These are the same preset positions that WritePresets fills.
  presets_[0] = static_cast<uint8_t>(activeLnb);
  presets_[1] = static_cast<uint8_t>(lnb1Satellite);
  presets_[3] = static_cast<uint8_t>(lnb2Satellite);
}
std::array<uint8_t, 7> SimMeter::Presets() const {
  std::lock_guard lock(mu_);
  return presets_;
}
void SimMeter::SetMeasRecord(int slot, const Bytes& record) {
  std::lock_guard lock(mu_);
  // Only records of exactly kMeasRecordSize are stored, the same size the write command demands.
  if (slot >= 0 && slot < kMeasSlots && record.size() == kMeasRecordSize) meas_[slot] = record;
}
std::optional<Bytes> SimMeter::MeasRecord(int slot) const {
  std::lock_guard lock(mu_);
  return slot >= 0 && slot < kMeasSlots ? meas_[slot] : std::nullopt;
}
void SimMeter::SetSpectrum(int slot, const Bytes& stored) {
  std::lock_guard lock(mu_);
  // Records shorter than the header are ignored, which keeps header reads in bounds.
  if (slot >= 0 && slot < kSpectrumSlots && stored.size() >= kSpectrumHeaderSize) spectra_[slot] = stored;
}
std::optional<Bytes> SimMeter::Spectrum(int slot) const {
  std::lock_guard lock(mu_);
  return slot >= 0 && slot < kSpectrumSlots ? spectra_[slot] : std::nullopt;
}
void SimMeter::SetChannelTable(int freqMHz, int polarisation,
                               const std::vector<std::array<uint8_t, kChannelEntrySize>>& entries) {
  std::lock_guard lock(mu_);
  channels_[{freqMHz, polarisation}] = entries;
}
void SimMeter::SetChannelTablePolls(int polls) {
  std::lock_guard lock(mu_);
  channelPolls_ = std::max(0, polls);
}
std::array<uint8_t, kMeasParamsSize> SimMeter::DecoderParams() const {
  std::lock_guard lock(mu_);
  return decoder_;
}
void SimMeter::SetDecoderParams(const Tuning& t) {
  std::lock_guard lock(mu_);
  decoder_ = EncodeTuning(t);
}
std::array<uint8_t, 3> SimMeter::SpectrumMode() const {
  std::lock_guard lock(mu_);
  return spectrumMode_;
}
void SimMeter::SetNoiseFloor(double dbuv) {
  std::lock_guard lock(mu_);
  noiseFloor_ = dbuv;
}
void SimMeter::SetSignalLossDb(double db) {
  std::lock_guard lock(mu_);
  signalLossDb_ = db;
}
void SimMeter::SetCompassMotion(double headingDeg, double degPerSecond) {
  std::lock_guard lock(mu_);
  // Resetting the time origin makes the heading equal headingDeg now and turn at degPerSecond from
  // here.
  born_ = std::chrono::steady_clock::now();
  compassHeading0_ = headingDeg;
  compassRate_ = degPerSecond;
}

// ---------------------------------------------------------------------------
// Boot loader

bool SimMeter::InBootLoader() const {
  std::lock_guard lock(mu_);
  return boot_;
}
void SimMeter::LeaveBootLoader() {
  std::lock_guard lock(mu_);
  // Stored firmware pages are kept after leaving.
  boot_ = false;
}
std::map<int, Bytes> SimMeter::FirmwarePages() const {
  std::lock_guard lock(mu_);
  return pages_;
}
void SimMeter::SetPageWritePolls(int polls) {
  std::lock_guard lock(mu_);
  pageWritePolls_ = std::max(0, polls);
}

// Returns the number of bytes transferred, or -EPIPE for a stalled request. Request 3 works in
// either mode, and the others only in the boot loader.
int SimMeter::VendorRequest(bool toHost, int request, uint8_t* data, int size) {
  std::lock_guard lock(mu_);
  if (request == 3) {  // restart into the boot loader; no data stage
    boot_ = true;
    return 0;
  }
  if (!boot_) return -EPIPE;  // the main firmware knows only the restart request
  switch (request) {
    case 4: {
      if (!toHost || size < 12 || data == nullptr) return -EPIPE;
      std::fill(data, data + 12, 0);
      // Four nibbles form one word: version {12,3,1,0} gives 0xC310.
      const uint16_t fw = static_cast<uint16_t>(((info_[0] & 0xF) << 12) | ((info_[1] & 0xF) << 8) |
                                                ((info_[2] & 0xF) << 4) | (info_[3] & 0xF));
      PutU16(data + 2, fw);
      PutU16(data + 4, info_[7]);
      data[6] = info_[8];
      data[7] = info_[9];
      return 12;
    }
    case 1: {
      if (toHost || data == nullptr || size < 7) return -EPIPE;
      const uint16_t word = GetU16(data + 2);
      // The page must start with the start byte and 0x03, and its word must have 0xA in the top
      // nibble. The CRC covers bytes 1 to size-3 and is compared with the last two bytes. The low
      // 12 bits of the word number the page, and the payload sits between the word and the CRC.
      const bool framed = data[0] == kFrameStart && data[1] == 0x03 && (word & 0xF000) == 0xA000;
      const bool crcOk = PageCrc16(data + 1, static_cast<size_t>(size - 3)) == GetU16(data + size - 2);
      pageOk_ = framed && crcOk;
      // Every write restarts the status countdown, including a rejected one, whose status then
      // reads 0.
      pagePollsLeft_ = pageWritePolls_;
      if (pageOk_) pages_[word & 0x0FFF] = Bytes(data + 4, data + size - 2);
      return size;
    }
    case 2: {
      if (!toHost || size < 12 || data == nullptr) return -EPIPE;
      std::fill(data, data + 12, 0);
      // Status polls answer all zeros until pageWritePolls_ of them have passed, then report the
      // last page's result in byte 1.
      if (pagePollsLeft_ > 0) {
        --pagePollsLeft_;
      } else {
        data[1] = pageOk_ ? 1 : 0;
      }
      return 12;
    }
    default:
      return -EPIPE;
  }
}

}  // namespace dravion::sim
