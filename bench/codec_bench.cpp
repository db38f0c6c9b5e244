// File codecs: a full spectrum set (.trr: 100 spectra of 2400 points and 22,077
// transponder records) and a full measurement protocol (.tmf: 100 records), encoded and
// parsed in memory and saved and loaded through the file system. Reports MB/s and the
// time of one operation against its budget:
//   ratio = time per operation / budget; .trr 100 ms, .tmf 10 ms (a file opened or saved
//   from a window should not keep the user waiting).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "common/tables.h"
#include "measure/meas_protocol.h"
#include "spectrum/trr_file.h"

namespace {

using namespace dravion;

// Both budgets are in milliseconds. Report divides the average time of one operation by them, so a
// .trr encode averaging 50 ms gives ratio 0.5 against the limit of 1.
constexpr double kTrrBudgetMs = 100;
constexpr double kTmfBudgetMs = 10;

// The generator's fixed seed of 3 yields the same spectra on every run, so image sizes and timings
// compare across runs. Only the samples depend on it.
SpectrumSet MakeTrr() {
  SpectrumSet set;
  set.header.SetTitle("Benchmark set");
  std::mt19937 rng(3);
  for (int s = 0; s < kMaxSpectra; ++s) {
    SpectrumEntry e;
    e.record.slot = static_cast<uint32_t>(s);
    e.record.SetName("Spectrum " + std::to_string(s));
    e.record.spanMHz = 1200;
    e.record.centreMHz = 1550;
    e.record.loMHz = 9750;
    e.record.pointCount = 2400;
    e.samples.resize(2400);
    // Each sample lies in 350..749, since rng() % 400 gives 0..399.
    for (auto& v : e.samples) v = static_cast<uint16_t>(350 + rng() % 400);
    set.spectra.push_back(std::move(e));
  }
  for (int t = 0; t < kMaxTrrTransponders; ++t) {
    TrrMark m;
    // Frequencies wrap every 2000 marks, so mark 2000 repeats 10700 MHz and the set holds
    // duplicate frequencies.
    m.record.freqMHz = static_cast<uint16_t>(10700 + t % 2000);
    m.record.polarisation = static_cast<uint8_t>(t % 2);
    m.record.symbolRate = 27500;
    // Integer division gives runs of 223 consecutive marks one owner: marks 0..222 get owner 0 and
    // mark 223 gets owner 1.
    m.record.owner = static_cast<uint16_t>(t / 223);
    set.marks.push_back(m);
  }
  return set;
}

// The protocol lives in a function-local static and is filled only while empty, so the encode,
// save and load benchmarks all share the same records, built on the first call.
MeasProtocol& Tmf() {
  static MeasProtocol p;
  if (p.records.empty()) {
    for (int i = 0; i < kMaxMeasRecords; ++i) {
      TMeasRecord r;
      r.slot = static_cast<uint16_t>(i);
      // For i = 5 the name is "013.0E-11005V".
      SetFixedText(r.name, "013.0E-" + std::to_string(11000 + i) + "V");
      SetFixedText(r.comment, "Comment of record " + std::to_string(i));
      // The MER cycles through 80..119, and the level falls by one per record from -400.
      r.mer = static_cast<uint8_t>(80 + i % 40);
      r.block.level = static_cast<int16_t>(-400 - i);
      p.records.push_back(r);
    }
  }
  return p;
}

// Putting the process id into the name keeps two benchmark processes running at once from writing
// the same file.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("dravion_bench_") + std::to_string(getpid()) + "_" + name))
      .string();
}

// The ratio uses total seconds over iterations. For example, 20 iterations taking 0.4 s against
// the 10 ms budget give 20 ms per operation and ratio 2.0.
void Report(benchmark::State& state, size_t bytes, double budgetMs, double seconds, bool ok) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["ratio"] = seconds * 1e3 / static_cast<double>(state.iterations()) / budgetMs;
  state.counters["limit"] = 1.0;
  if (!ok) state.SkipWithError("codec failed");
}

template <typename F>
double Timed(benchmark::State& state, bool& ok, F f) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ok = f() && ok;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

void BM_TrrEncode(benchmark::State& state) {
  // The set is built before the loop, so only encoding is timed.
  const SpectrumSet set = MakeTrr();
  size_t size = 0;
  bool ok = true;
  const double s = Timed(state, ok, [&] {
    const Bytes image = EncodeTrr(set);
    // Only the last image's size reaches Report, which is enough because every encode sees the
    // same set.
    size = image.size();
    benchmark::DoNotOptimize(image.data());
    return !image.empty();
  });
  Report(state, size, kTrrBudgetMs, s, ok);
}

void BM_TrrParse(benchmark::State& state) {
  // The image is encoded once outside timing. Each iteration parses it into a fresh set and also
  // checks the spectrum and mark counts.
  const Bytes image = EncodeTrr(MakeTrr());
  bool ok = true;
  const double s = Timed(state, ok, [&] {
    SpectrumSet set;
    return ParseTrr(image, set).ok && set.spectra.size() == kMaxSpectra &&
           set.marks.size() == static_cast<size_t>(kMaxTrrTransponders);
  });
  Report(state, image.size(), kTrrBudgetMs, s, ok);
}

void BM_TrrSave(benchmark::State& state) {
  SpectrumSet set = MakeTrr();
  const std::string path = TempPath("save.trr");
  bool ok = true;
  const double s = Timed(state, ok, [&] { return SaveTrr(path, set); });
  // The reported size is that of the file from the last timed save, and the file is removed
  // afterwards.
  Report(state, std::filesystem::file_size(path), kTrrBudgetMs, s, ok);
  std::filesystem::remove(path);
}

void BM_TrrLoad(benchmark::State& state) {
  SpectrumSet source = MakeTrr();
  const std::string path = TempPath("load.trr");
  // ok starts as the result of the setup save, so a failed save marks the benchmark failed.
  bool ok = SaveTrr(path, source);
  const double s = Timed(state, ok, [&] {
    SpectrumSet set;
    return LoadTrr(path, set).ok && set.spectra.size() == kMaxSpectra;
  });
  Report(state, std::filesystem::file_size(path), kTrrBudgetMs, s, ok);
  std::filesystem::remove(path);
}

void BM_TmfEncode(benchmark::State& state) {
  MeasProtocol& p = Tmf();
  size_t size = 0;
  bool ok = true;
  const double s = Timed(state, ok, [&] {
    const Bytes image = p.EncodeFile(kVariantVX40);
    size = image.size();
    benchmark::DoNotOptimize(image.data());
    // A result counts as correct only if its size is exactly kTmfMagicSize plus 549 bytes for each
    // record.
    return image.size() == kTmfMagicSize + 549 * kMaxMeasRecords;
  });
  Report(state, size, kTmfBudgetMs, s, ok);
}

void BM_TmfSave(benchmark::State& state) {
  MeasProtocol& p = Tmf();
  const std::string path = TempPath("save.tmf");
  bool ok = true;
  const double s = Timed(state, ok, [&] { return p.SaveFileAs(path, kVariantVX40); });
  Report(state, std::filesystem::file_size(path), kTmfBudgetMs, s, ok);
  std::filesystem::remove(path);
}

void BM_TmfLoad(benchmark::State& state) {
  const std::string path = TempPath("load.tmf");
  // The shared protocol is written once before timing. Each iteration opens it into a new protocol
  // and checks the record count.
  bool ok = Tmf().SaveFileAs(path, kVariantVX40);
  const double s = Timed(state, ok, [&] {
    MeasProtocol p;
    return p.OpenFile(path).ok && p.records.size() == static_cast<size_t>(kMaxMeasRecords);
  });
  Report(state, std::filesystem::file_size(path), kTmfBudgetMs, s, ok);
  std::filesystem::remove(path);
}

// Every benchmark here reports its times in milliseconds.
BENCHMARK(BM_TrrEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrrParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrrSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrrLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmfEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmfSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmfLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
