// The simulated meter the benchmarks run against: served on a pseudo-terminal whose
// answers take their wire time at the meter's rate (VX-40: 115200 baud, 1 stop bit; VX-30:
// 250000 baud, 2 stop bits), and the wire time of the bytes an exchange moves (1 start +
// 8 data + 1 parity + the stop bits a byte).
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "common/tables.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"

namespace dravion::bench {

// The directory the directory-read benchmarks fill: 99 satellites, each with a VX-40
// record's full 150 transponders.
constexpr int kSatellites = 99;
constexpr int kTransponders = 150;

// Frame sizes on the wire: start, address, LEN (2), command, data, check byte.
constexpr size_t FrameBytes(size_t dataBytes) { return 6 + dataBytes; }

inline double WireSeconds(int variant, size_t bytes) {
  const MeterVariant* v = VariantInfo(variant);
  return static_cast<double>(bytes) * (1 + 8 + 1 + v->stopBits) / v->baudRate;
}

// A started server pacing its answers; null when it could not start.
inline std::unique_ptr<sim::PtyServer> StartPacedMeter(const std::shared_ptr<sim::SimMeter>& meter) {
  sim::PtyOptions options;
  options.pace = true;
  auto server = std::make_unique<sim::PtyServer>(meter, options);
  if (!server->Start()) return nullptr;
  return server;
}

// Slots 0..satellites-1 each with `transponders` DVB-S2 transponders 12 MHz apart.
inline void FillDirectory(sim::SimMeter& meter, int satellites, int transponders) {
  for (int slot = 0; slot < satellites; ++slot) {
    sim::Satellite s;
    s.name = "Sat " + std::to_string(slot);
    s.posDegrees = slot;
    s.band = 1;
    for (int i = 0; i < transponders; ++i) {
      sim::Transponder tp;
      tp.freqMHz = 10700 + 12 * i;
      tp.polarisation = i % 2;
      tp.fecMod = (1 << 5) | 3;
      tp.symbolRate = 27500;
      s.transponders.push_back(tp);
    }
    meter.SetSatellite(slot, sim::EncodeSatellite(s, slot));
  }
}

// The wire bytes of reading one satellite slot holding `transponders`: the request (slot,
// 0) and the answer (count, header, transponders).
constexpr size_t SatRecordExchangeBytes(size_t transponders) {
  return FrameBytes(2) + FrameBytes(2 + 25 + 10 * transponders);
}

}  // namespace dravion::bench
