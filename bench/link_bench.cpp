// Link exchanges against the simulated meter over a pseudo-terminal whose answers take
// their wire time at the meter's rate (VX-40: 115200 baud, 1 stop bit; VX-30: 250000
// baud, 2 stop bits). Each benchmark reports how long an exchange takes against the
// wire time of the bytes it moves, request and answer, at 1 start + 8 data + 1 parity +
// the stop bits per byte:
//   ratio = measured time / wire time, limit = 1.10 (directory read), 1.25 (short exchanges).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_meter.h"
#include "link/comm_vx40.h"
#include "measure/meas_commands.h"
#include "satdir/sat_commands.h"
#include "spectrum/spectrum_commands.h"
#include "sim/sim_line.h"
#include "sim/sim_meter.h"
#include "sim/sim_protocol.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"

namespace {

using namespace dravion;
using Clock = std::chrono::steady_clock;

using bench::kSatellites;
using bench::kTransponders;
constexpr int kMeasSamples = 255;
constexpr int kSweepPoints = 175;
constexpr double kDirectoryLimit = 1.10;
constexpr double kShortLimit = 1.25;

using bench::FrameBytes;

struct Rig {
  explicit Rig(int variant) : variant(variant) {
    meter = std::make_shared<sim::SimMeter>(variant);
    bench::FillDirectory(*meter, kSatellites, kTransponders);
    server = bench::StartPacedMeter(meter);
    if (!server) {
      std::fprintf(stderr, "cannot start the simulated meter\n");
      std::exit(1);
    }
    link.SetPortName(server->SlavePath());
    link.SetDeviceVariant(variant);
    link.SetLogLevel(0);
  }
  ~Rig() { server->Stop(); }
  double WireSeconds(size_t bytes) const { return bench::WireSeconds(variant, bytes); }

  int variant;
  std::shared_ptr<sim::SimMeter> meter;
  std::unique_ptr<sim::PtyServer> server;
  TCommVX40 link;
};

Rig& RigFor(int variant) {
  static std::unique_ptr<Rig> rigs[4];
  if (!rigs[variant]) rigs[variant] = std::make_unique<Rig>(variant);
  return *rigs[variant];
}

// Times `exchange` (returns false on failure), sets the ratio counters from the bytes one
// iteration moves.
template <typename F>
void Measure(benchmark::State& state, Rig& rig, size_t wireBytes, double limit, F exchange) {
  double seconds = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!exchange()) ++failures;
    const auto end = Clock::now();
    const double s = std::chrono::duration<double>(end - start).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  const double wire = rig.WireSeconds(wireBytes);
  const double measured = seconds / static_cast<double>(state.iterations());
  state.counters["wire_ms"] = wire * 1e3;
  state.counters["ratio"] = measured / wire;
  state.counters["limit"] = limit;
  state.counters["failures"] = static_cast<double>(failures);
  state.SetBytesProcessed(static_cast<int64_t>(wireBytes) * state.iterations());
  if (failures) state.SkipWithError("exchanges failed");
}

void BM_ReadDeviceInfo(benchmark::State& state) {
  Rig& rig = RigFor(static_cast<int>(state.range(0)));
  const size_t bytes = FrameBytes(0) + FrameBytes(16);
  Measure(state, rig, bytes, kShortLimit, [&] { return rig.link.ReadDeviceInfo(); });
}

void BM_SatDirectoryRead(benchmark::State& state) {
  Rig& rig = RigFor(static_cast<int>(state.range(0)));
  // Each slot: the request (slot, 0) and the answer (count, header, transponders).
  const size_t bytes = kSatellites * bench::SatRecordExchangeBytes(kTransponders);
  Measure(state, rig, bytes, kDirectoryLimit, [&] {
    std::lock_guard<std::recursive_mutex> batch(rig.link.LinkLock());
    for (int slot = 0; slot < kSatellites; ++slot) {
      SatRecord sat;
      std::vector<TransponderRecord> tps;
      if (!ReadSatRecord(rig.link, slot, sat, tps) || tps.size() != kTransponders) return false;
    }
    return true;
  });
}

void BM_MeasVector255(benchmark::State& state) {
  Rig& rig = RigFor(static_cast<int>(state.range(0)));
  auto block = std::make_unique<TMeasBlock>();
  block->n = kMeasSamples;
  const size_t bytes = FrameBytes(3) + FrameBytes(57 + 2 * kMeasSamples);
  Measure(state, rig, bytes, kShortLimit, [&] { return ReadMeasVector(rig.link, *block); });
}

void BM_SweepChunk175(benchmark::State& state) {
  Rig& rig = RigFor(static_cast<int>(state.range(0)));
  // 5 MHz per point (the meter's default mode): 175 points from 950 MHz.
  const size_t packed = (kSweepPoints + 1) / 2 * 3;
  const size_t bytes = FrameBytes(4) + FrameBytes(packed);
  std::vector<uint16_t> samples;
  Measure(state, rig, bytes, kShortLimit, [&] {
    return ReadSpectrumSweep(rig.link, 950, 950 + 5 * kSweepPoints, samples) && samples.size() == packed * 2 / 3;
  });
}

// The simulator alone, without the link: one satellite slot asked for with a raw frame
// on the port and its answer read whole. Shows how much of a ratio the simulator's own
// pacing accounts for.
void BM_SimOnlySatRecord(benchmark::State& state) {
  Rig& rig = RigFor(static_cast<int>(state.range(0)));
  const size_t answer = FrameBytes(2 + 25 + 10 * kTransponders);
  const size_t bytes = bench::SatRecordExchangeBytes(kTransponders);
  const int fd = ::open(rig.server->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  sim::LineSettings line;
  line.baud = VariantInfo(rig.variant)->baudRate;
  line.parity = true;
  line.oddParity = true;
  line.stopBits = VariantInfo(rig.variant)->stopBits;
  sim::WriteLineSettings(fd, line);
  const Bytes request = sim::BuildRequestFrame(Bytes{0x07, 1, 0});
  std::vector<uint8_t> buf(answer);
  Measure(state, rig, bytes, kDirectoryLimit, [&] {
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
    size_t got = 0;
    while (got < answer) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return false;
      const ssize_t n = ::read(fd, buf.data() + got, answer - got);
      if (n > 0) got += static_cast<size_t>(n);
    }
    return true;
  });
  ::close(fd);
}

void Variants(benchmark::internal::Benchmark* b) {
  b->ArgName("variant")->Arg(kVariantVX40)->Arg(kVariantVX30);
}

BENCHMARK(BM_ReadDeviceInfo)->Apply(Variants)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SatDirectoryRead)->Apply(Variants)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SimOnlySatRecord)->Apply(Variants)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MeasVector255)->Apply(Variants)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SweepChunk175)->Apply(Variants)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
